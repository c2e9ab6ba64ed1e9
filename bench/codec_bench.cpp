// Codec throughput on recorded traffic. Two direct clients sign in (one with 1,000 contacts)
// and exchange 300 messages of mixed lengths while every byte they read is kept; the framer
// then reads the plain connections' bytes, the MIME reader the message payloads, and the
// service-reply readers the token, FindMembership and ABFindAll bodies.
#include "bench/accounts_file.h"
#include "bench/benches.h"
#include "bench/direct_client.h"
#include "bench/figures.h"
#include "test_server.h"

#include "codec/framer.h"
#include "sb/payloads.h"
#include "soap/addressbook.h"
#include "soap/token.h"

#include <msn/message.h>

#include <functional>
#include <stdexcept>

namespace bench {
namespace {

using std::chrono::milliseconds;

// The talker signs in with 1,000 generated contacts, so its contact-service replies are the large
// ones.
constexpr const char* talker = "talker@bench.example";
constexpr const char* listener = "listener@bench.example";
// Also the least number of text payloads the recording must hold.
constexpr int messages = 300;

// Everything the timed readers consume, filled once by record_traffic before any timing starts.
struct recorded {
    std::vector<std::string> plain;  // bytes of each notification and switchboard connection
    std::vector<std::string> payloads;  // MSG payloads the listener received
    // Bodies only, without HTTP headers, and taken from the talker's secure connections alone.
    std::string token_reply, membership_reply, address_book_reply;
};

// Message length varies with i: the phrase repeats 1 + (i*7) % 25 times, from 1 to 25 copies; i =
// 4 gives 28 % 25 + 1 = 4 copies.
std::string message_text(int i) {
    std::string text = "message " + std::to_string(i) + ": ";
    const std::string words = "the quick brown fox jumps over the lazy dog; ";
    for (int n = 0; n < 1 + (i * 7) % 25; ++n)
        text += words;
    return text;
}

// Returns everything after the first blank line of an HTTP response, or an empty string when no
// header end is found.
std::string http_body(const std::string& response) {
    const std::size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

// Signs both clients in with capture on, opens a conversation from talker to listener, sends the
// messages, then sorts the captures into plain connection bytes, text payloads and service
// replies; throws when a step times out or a part is missing.
recorded record_traffic() {
    e2e::test_server server(accounts_json({{talker, 1000, {listener}}, {listener, 0, {talker}}}));
    server.export_settings();
    direct_client a(talker, password);
    direct_client b(listener, password);
    a.set_capture(true);
    b.set_capture(true);
    a.sign_in();
    b.sign_in();
    // Stops on closed too, so a failed sign-in ends the wait early instead of running out the full
    // minute; readiness is checked afterwards.
    const auto both_ready = [&] { return (a.ready() || a.closed()) && (b.ready() || b.closed()); };
    if (!run_until({&a, &b}, both_ready, milliseconds(60000)) || !a.ready() || !b.ready())
        throw std::runtime_error("the clients did not sign in");
    a.open_conversation(listener);
    if (!run_until({&a, &b}, [&] { return a.conversation() != nullptr; }, milliseconds(30000)))
        throw std::runtime_error("the listener did not join");
    // Each send is followed by a 2 ms cycle of both clients; a message is skipped if the
    // conversation has dropped.
    for (int i = 0; i < messages; ++i) {
        if (MSN::SwitchboardServerConnection* conversation = a.conversation())
            conversation->sendMessage(message_text(i));
        run_until({&a, &b}, [] { return false; }, milliseconds(2));
    }
    // One more second of cycling lets the last messages arrive and be captured.
    run_until({&a, &b}, [] { return false; }, milliseconds(1000));

    recorded out;
    for (const direct_client* client : {&a, &b}) {
        for (const direct_client::capture& c : client->captures()) {
            if (!c.tls) {
                out.plain.push_back(c.bytes);
                continue;
            }
            // A later capture with the same marker overwrites an earlier one.
            if (c.bytes.find("RequestSecurityTokenResponse") != std::string::npos && client == &a)
                out.token_reply = http_body(c.bytes);
            else if (c.bytes.find("FindMembershipResponse") != std::string::npos && client == &a)
                out.membership_reply = http_body(c.bytes);
            else if (c.bytes.find("ABFindAllResponse") != std::string::npos && client == &a)
                out.address_book_reply = http_body(c.bytes);
        }
    }
    // Each plain capture is framed whole once here to pick out MSG commands carrying text/plain
    // payloads, whichever client read them.
    for (const std::string& bytes : out.plain) {
        MSN::Framer framer(MSN::Direction::from_server);
        framer.feed(bytes);
        MSN::Command command;
        while (framer.next(command) == MSN::FrameError::none)
            if (command.verb == "MSG" && command.payload.find("text/plain") != std::string::npos)
                out.payloads.push_back(command.payload);
    }
    // Any empty reply or fewer than 300 payloads means the recording cannot be measured.
    if (out.token_reply.empty() || out.membership_reply.empty() || out.address_book_reply.empty() ||
        out.payloads.size() < messages)
        throw std::runtime_error("the recording is incomplete");
    return out;
}

// Runs `work` repeatedly for about half a second, five times; the best round's seconds per run.
double seconds_per_run(const std::function<void()>& work) {
    // Each round runs work at least once and keeps going until half a second has passed; the round
    // with the lowest mean wins, e.g. 1,000 runs in 0.5 s gives 0.0005 s.
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        int runs = 0;
        double elapsed = 0;
        do {
            work();
            ++runs;
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } while (elapsed < 0.5);
        best = std::min(best, elapsed / runs);
    }
    return best;
}

std::size_t total_size(const std::vector<std::string>& parts) {
    std::size_t n = 0;
    for (const std::string& p : parts)
        n += p.size();
    return n;
}

// Readers store their results here; a volatile write cannot be dropped, so the work feeding it is
// kept.
volatile std::size_t sink;  // keeps the readers' results alive

} // namespace

int codec_bench() {
    const recorded traffic = record_traffic();

    // A fresh framer per connection, fed in 8,192-byte slices and drained after each slice, so
    // commands split across slices are carried over as with socket reads.
    const double framing = seconds_per_run([&] {
        std::size_t commands = 0;
        for (const std::string& bytes : traffic.plain) {
            MSN::Framer framer(MSN::Direction::from_server);
            for (std::size_t at = 0; at < bytes.size(); at += 8192) {
                framer.feed(std::string_view(bytes).substr(at, 8192));
                MSN::Command command;
                while (framer.next(command) == MSN::FrameError::none)
                    ++commands;
            }
        }
        sink = commands;
    });
    // Payloads that fail to parse are skipped; the rest are split, wrapped in a message and
    // touched through Content-Type and the body.
    const double mime = seconds_per_run([&] {
        std::size_t n = 0;
        for (const std::string& payload : traffic.payloads) {
            MSN::ReceivedPayload received;
            if (!MSN::parseReceivedPayload(payload, received))
                continue;
            const MSN::Message message(received.body, received.header);
            n += message["Content-Type"].size() + message.getBody().size();
        }
        sink = n;
    });
    // Counted once outside timing, for the labels and per-contact rates below.
    const std::size_t contacts = MSN::parseABFindAll(traffic.address_book_reply).contacts.size();
    const std::size_t members = MSN::parseFindMembership(traffic.membership_reply).lists.size();
    const double token = seconds_per_run([&] { sink = MSN::parseTokenResponse(traffic.token_reply).tokens.size(); });
    const double membership =
        seconds_per_run([&] { sink = MSN::parseFindMembership(traffic.membership_reply).lists.size(); });
    const double address_book =
        seconds_per_run([&] { sink = MSN::parseABFindAll(traffic.address_book_reply).contacts.size(); });

    // Byte figures are bytes divided by seconds per run, then by one million.
    const double mb = 1e6;
    print_heading("codec throughput on recorded traffic (best of 5 rounds)");
    print_figure("framer, " + std::to_string(total_size(traffic.plain)) + " bytes in 8 KiB reads",
                 static_cast<double>(total_size(traffic.plain)) / framing / mb, "MB/s");
    print_figure("MIME payloads (split, headers, Content-Type), " + std::to_string(traffic.payloads.size()) +
                     " messages",
                 static_cast<double>(total_size(traffic.payloads)) / mime / mb, "MB/s");
    // Seconds per reply converted to replies per millisecond: 0.0002 s per reply gives 1e-3 /
    // 0.0002 = 5.
    print_figure("token reply reader, " + std::to_string(traffic.token_reply.size()) + " bytes", 1e-3 / token,
                 "replies/ms");
    // Items per run divided by seconds, then by 1,000 for a per-millisecond rate.
    print_figure("FindMembership reader, " + std::to_string(members) + " members",
                 static_cast<double>(members) / membership / 1e3, "contacts/ms");
    print_figure("ABFindAll reader, " + std::to_string(contacts) + " contacts",
                 static_cast<double>(contacts) / address_book / 1e3, "contacts/ms");
    return 0;
}

} // namespace bench
