// Stress: 50 accounts in one host process sign in, chat with a partner and sign out, several
// rounds, while host threads call every host-facing operation of random network objects. Nothing
// may deadlock (every wait is bounded), every message sent must arrive exactly once, each round
// must bring exactly one login and one logout per account, and the final releases must return.
// Rounds: MSLM_STRESS_ROUNDS (default 2).
#include "../e2e/session.h"
#include "../e2e/test_server.h"

#include "kel/host_string.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <shared_mutex>
#include <sstream>
#include <thread>

namespace reliability {
namespace {

using namespace std::chrono_literals;
using e2e::event;

constexpr int accounts = 50;
constexpr int messages_per_round = 3;  // from each account to its partner
constexpr int host_threads = 4;

std::string email(int i) {
    std::ostringstream s;
    s << "u" << (i < 10 ? "0" : "") << i << "@example.com";
    return s.str();
}
int partner(int i) { return i ^ 1; }

// Accounts u00..u49, each on its partner's forward and allow lists (u00 with u01, u02 with u03...).
std::string accounts_json() {
    std::ostringstream s;
    s << "{";
    for (int i = 0; i < accounts; ++i) {
        const std::string p = email(partner(i));
        s << (i ? "," : "") << "\"" << email(i) << "\": {\"password\": \"pw" << i << "\", \"name\": \"U" << i
          << "\", \"forward\": [\"" << p << "\"], \"allow\": [\"" << p << "\"]}";
    }
    return s.str() + "}";
}

int rounds() {
    const char* text = std::getenv("MSLM_STRESS_ROUNDS");
    const int n = text ? std::atoi(text) : 2;
    return n > 0 ? n : 2;
}

std::size_t count_topic(const std::vector<event>& events, const std::string& topic) {
    std::size_t n = 0;
    for (const event& e : events)
        n += e.topic() == topic ? 1 : 0;
    return n;
}

// The host's threads: every host-facing operation of the network object, on random accounts.
// Status changes (never offline) only while `online` holds, under the shared side of `phase`.
class host_callers {
public:
    host_callers(std::vector<std::unique_ptr<e2e::session>>& sessions, std::shared_mutex& phase,
                 const std::atomic<bool>& online)
        : sessions_(sessions), phase_(phase), online_(online) {
        for (int t = 0; t < host_threads; ++t)
            threads_.emplace_back([this, t] { run(static_cast<unsigned>(t)); });
    }
    ~host_callers() { stop(); }

    void stop() {
        stop_ = true;
        for (std::thread& t : threads_)
            if (t.joinable())
                t.join();
    }
    long calls() const { return calls_; }

private:
    void run(unsigned seed) {
        std::mt19937 random(seed);
        while (!stop_) {
            const int i = static_cast<int>(random() % accounts);
            e2e::session& s = *sessions_[static_cast<std::size_t>(i)];
            kel::inetwork_msn& net = s.network();
            std::int32_t value = 0;
            std::uint32_t code = 0;
            const unsigned operation = random() % 10;
            // Operations that queue network work come at a pace a person could make them
            // (about one a second per account): the plugin runs one status command every 200 ms
            // and one chat command per queue every 500 ms, so a flood of them would hold up
            // everything queued behind it. The getters run at full speed.
            const bool queues_work = operation == 4 || operation == 7 || operation == 8 || operation == 9;
            switch (queues_work && random() % 40 != 0 ? ~0u : operation) {
            case 0: net.get_signed_in(&value); break;
            case 1: net.get_status(&value); break;
            case 2: net.get_network_code(&code); break;
            case 3: {
                kel::inetwork_host* host = nullptr;
                net.get_host(&host);
                break;
            }
            case 4: {
                char* text = kel::new_host_string("busy ✓", 8);
                net.set_whatsup(&text);
                kel::free_host_string(text);
                break;
            }
            case 5: {
                char* text = kel::new_host_string("", 0);
                net.get_whatsup(&text);
                kel::free_host_string(text);
                break;
            }
            case 6: net.set_option(1); break;
            case 7:
            case 8: {
                kel::contact_node* node = s.contacts().find_by_unique_id(s.unique_id(email(partner(i))));
                if (!node)
                    break;
                if (random() % 2)
                    net.send_typing(node, 1, 0, 0);
                else
                    net.send_buzz(node, 0, 0);
                node->release();
                break;
            }
            case 9: {
                const std::shared_lock<std::shared_mutex> hold(phase_);
                if (online_)
                    net.set_status(random() % 2 ? kel::status_away : kel::status_busy);
                break;
            }
            }
            ++calls_;
            std::this_thread::sleep_for(1ms);
        }
    }

    std::vector<std::unique_ptr<e2e::session>>& sessions_;
    std::shared_mutex& phase_;
    const std::atomic<bool>& online_;
    std::atomic<bool> stop_{false};
    std::atomic<long> calls_{0};
    std::vector<std::thread> threads_;
};

TEST(Stress, FiftyAccountsSignInChatAndSignOutWhileTheHostCallsEveryOperation) {
    e2e::test_server server(accounts_json());
    server.export_settings();
    std::vector<std::unique_ptr<e2e::session>> sessions;
    for (int i = 0; i < accounts; ++i)
        sessions.push_back(std::make_unique<e2e::session>("acc/" + std::to_string(i), email(i), "pw" + std::to_string(i)));

    std::shared_mutex phase;
    std::atomic<bool> online{false};
    host_callers callers(sessions, phase, online);
    const int total_rounds = rounds();

    for (int round = 1; round <= total_rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            const std::unique_lock<std::shared_mutex> hold(phase);
            for (auto& s : sessions)
                s->network().set_status(kel::status_online);
            online = true;
        }
        for (int i = 0; i < accounts; ++i)
            ASSERT_TRUE(sessions[i]->wait_topic("kel/system/login", static_cast<std::size_t>(round), 120s)) << email(i);
        for (int i = 0; i < accounts; ++i)
            ASSERT_TRUE(e2e::eventually(
                [&] { return sessions[i]->node_integer(email(partner(i)), "status").value_or(0) != kel::status_offline; },
                60s))
                << email(i) << " never saw " << email(partner(i));

        for (int k = 1; k <= messages_per_round; ++k)
            for (int i = 0; i < accounts; ++i) {
                e2e::session& s = *sessions[static_cast<std::size_t>(i)];
                kel::contact_node* node = s.contacts().find_by_unique_id(s.unique_id(email(partner(i))));
                ASSERT_NE(node, nullptr);
                const std::string text = "round " + std::to_string(round) + " from " + email(i) + " #" + std::to_string(k);
                char* chars = kel::new_host_string(text.data(), text.size());
                s.network().send_message(node, &chars, 100 + round, 0);
                kel::free_host_string(chars);
                node->release();
            }
        const std::size_t expected = static_cast<std::size_t>(round * messages_per_round);
        for (int i = 0; i < accounts; ++i)
            EXPECT_TRUE(sessions[i]->wait_topic("kel/chat/recv_msg", expected, 120s))
                << email(i) << " got " << sessions[i]->events("kel/chat/recv_msg").size() << " of " << expected;

        {
            const std::unique_lock<std::shared_mutex> hold(phase);
            online = false;
            for (auto& s : sessions)
                s->network().set_status(kel::status_offline);
        }
        for (int i = 0; i < accounts; ++i)
            ASSERT_TRUE(sessions[i]->wait_topic("kel/system/logout", static_cast<std::size_t>(round), 120s)) << email(i);
    }
    callers.stop();
    std::cout << callers.calls() << " host calls during " << total_rounds << " rounds\n";

    for (int i = 0; i < accounts; ++i) {
        SCOPED_TRACE(email(i));
        e2e::session& s = *sessions[static_cast<std::size_t>(i)];
        s.release_network();
        const std::vector<event> all = s.events();
        EXPECT_EQ(count_topic(all, "kel/system/login"), static_cast<std::size_t>(total_rounds));
        EXPECT_EQ(count_topic(all, "kel/system/logout"), static_cast<std::size_t>(total_rounds));
        // Every message from the partner exactly once, and nothing else.
        std::map<std::string, int> received;
        for (const event& e : s.events("kel/chat/recv_msg"))
            ++received[e.text("msg").value_or("")];
        std::map<std::string, int> wanted;
        for (int round = 1; round <= total_rounds; ++round)
            for (int k = 1; k <= messages_per_round; ++k)
                wanted["round " + std::to_string(round) + " from " + email(partner(i)) + " #" + std::to_string(k)] = 1;
        EXPECT_EQ(received, wanted);
    }
}

} // namespace
} // namespace reliability
