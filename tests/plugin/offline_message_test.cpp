// Offline messages waiting on the server, as the library lists them and answers their fetches and
// deletions: what the plugin asks for, in which order, and what the host sees. The library's
// retrieval calls go through a stand-in that records them; the test answers them as the library
// would, also from inside the call.
#include "network/offline_inbox.h"
#include "network_fixture.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>

namespace {

using lines = std::vector<std::string>;
using NS = MSN::NotificationServerConnection;

// Plays the library's retrieval calls: one log line per call. With `answer_at_once` each call is
// answered as failed from inside it, as the library answers a call it cannot make.
struct played_inbox final : mslm::inbox_calls {
    lines& log;
    MSN::Callbacks& callbacks;
    bool is_open = true;
    bool answer_at_once = false;

    played_inbox(lines& log_, MSN::Callbacks& callbacks_) : log(log_), callbacks(callbacks_) {}

    bool open(NS&) override { return is_open; }
    void fetch(NS& ns, const std::string& id) override {
        log.push_back("fetch " + id);
        if (answer_at_once)
            callbacks.gotOIM(&ns, false, id, "");
    }
    void remove(NS& ns, const std::string& id) override {
        log.push_back("delete " + id);
        if (answer_at_once)
            callbacks.gotOIMDeleteConfirmation(&ns, false, id);
    }
};

MSN::eachOIM oim(const std::string& from, const std::string& id, std::int64_t received) {
    MSN::eachOIM message;
    message.from = from;
    message.fromFN = "Someone";
    message.id = id;
    message.receivedTime = received;
    return message;
}

// Bob's network with the worker stopped and the test playing the library; alice and carol have
// contact nodes, nobody else does. Library calls and host events go to one log, in order.
struct OfflineMessages : NetworkFixture {
    lines log;
    played_inbox* calls = nullptr;
    NS* ns = nullptr;
    std::map<std::string, kel::contact_node*> contacts;

    OfflineMessages() {
        access::stop_worker(net());
        auto played = std::make_unique<played_inbox>(log, net());
        calls = played.get();
        access::set_inbox_calls(net(), std::move(played));
        fetching(true);
        add_contact("alice@example.com");
        add_contact("carol@example.com");
        host.set_subscriber([this](kel::data_t& event) { log.push_back(render(fields(&event))); });
        clock.set_seconds(1000000);
        clock.set_tick(5000);
    }
    ~OfflineMessages() override {
        for (auto& contact : contacts)
            contact.second->release();
    }

    void fetching(bool on) {
        mslm::network_settings settings;
        settings.fetch_offline_messages = on;
        access::set_settings(net(), settings);
    }
    void add_contact(const std::string& name) {
        kel::icontact* made = nullptr;
        host.contacts().create(&made);
        auto* node = static_cast<kel::contact_node*>(made);
        node->fields().set_string("unique_id", (name + "/acc/1/mslm").c_str(), 0);
        node->fields().set_string("name", name.c_str(), 0);
        host.contacts().add(node);
        contacts[name] = node;
    }
    std::string uid(const std::string& name) { return std::to_string(*contacts[name]->fields().int_value("uid")); }

    std::string shown(const std::string& from, const std::string& text, std::int64_t time) {
        return "kel/chat/recv_msg id=" + uid(from) + " msg=" + text + " tag=0 session_id=0 offline=1 time=" +
               std::to_string(time);
    }

    // A new notification connection, accepted: the library's gotNewConnection, after which the
    // sign-in's listing may come.
    void connect() {
        auto made = std::make_unique<NS>(MSN::Passport("bob@example.com"), "secret", net());
        ns = made.get();
        access::set_ns_connection(net(), std::move(made));
        calls->is_open = true;
        net().gotNewConnection(ns);
    }
    void complete_sign_in() { net().connectionReady(ns); }
    void listed(const std::vector<MSN::eachOIM>& messages) { net().gotOIMList(ns, messages); }
    void fetched(const std::string& id, const std::string& text) { net().gotOIM(ns, true, id, text); }
    void fetch_failed(const std::string& id) { net().gotOIM(ns, false, id, ""); }
    void deleted(const std::string& id, bool ok = true) { net().gotOIMDeleteConfirmation(ns, ok, id); }
    // The connection ends: as the library does it, the call under way is answered as failed while
    // the connection no longer takes calls, then it reports its closing.
    void lose(const std::function<void()>& abandon_call) {
        calls->is_open = false;
        if (abandon_call)
            abandon_call();
        net().closingConnection(ns);
    }
    // A sign-in on a new connection whose listing holds `messages`; the log starts afresh.
    void sign_in_listing(const std::vector<MSN::eachOIM>& messages) {
        connect();
        listed(messages);
        complete_sign_in();
    }
};

// Without MSLM_OFFLINE_MESSAGES=fetch the host sees what it always saw: listings lead nowhere,
// nothing is fetched or deleted, and an answer nobody asked for posts nothing.
TEST_F(OfflineMessages, NothingIsFetchedUnlessAskedFor) {
    fetching(false);
    connect();
    listed({oim("alice@example.com", "m1", 100)});
    complete_sign_in();
    listed({oim("alice@example.com", "m1", 100), oim("carol@example.com", "m2", 200)});
    fetched("m1", "hello");
    deleted("m1");
    EXPECT_EQ(log, lines{"kel/system/login code=0"});
}

// The sign-in's listing waits for the sign-in to complete; then one message at a time, oldest
// first, each posted before it is deleted, and the next fetched only after the deletion's answer.
TEST_F(OfflineMessages, OldestFirstEachPostedBeforeItIsDeleted) {
    connect();
    listed({oim("alice@example.com", "m2", 200), oim("carol@example.com", "m1", 100),
            oim("alice@example.com", "m3", 300)});
    EXPECT_EQ(log, lines{});
    complete_sign_in();
    EXPECT_EQ(log, (lines{"kel/system/login code=0", "fetch m1"}));
    fetched("m1", "first");
    deleted("m1");
    fetched("m2", "second");
    deleted("m2");
    fetched("m3", "");
    deleted("m3");
    EXPECT_EQ(log, (lines{"kel/system/login code=0", "fetch m1", shown("carol@example.com", "first", 100),
                          "delete m1", "fetch m2", shown("alice@example.com", "second", 200), "delete m2",
                          "fetch m3", shown("alice@example.com", "", 300), "delete m3"}));
}

// A notification while signed in starts the fetching at once; a later one that lists the same
// messages again adds only the new ones, in time order among those still waiting.
TEST_F(OfflineMessages, ListingsWhileSignedInAddOnlyNewMessages) {
    sign_in_listing({});
    listed({oim("alice@example.com", "m5", 500), oim("alice@example.com", "m7", 700)});
    listed({oim("alice@example.com", "m7", 700), oim("carol@example.com", "m6", 600),
            oim("alice@example.com", "m5", 500)});
    fetched("m5", "five");
    deleted("m5");
    fetched("m6", "six");
    deleted("m6");
    listed({oim("alice@example.com", "m7", 700)});
    fetched("m7", "seven");
    deleted("m7");
    EXPECT_EQ(log, (lines{"kel/system/login code=0", "fetch m5", shown("alice@example.com", "five", 500),
                          "delete m5", "fetch m6", shown("carol@example.com", "six", 600), "delete m6", "fetch m7",
                          shown("alice@example.com", "seven", 700), "delete m7"}));
}

// A message whose sender has no contact node is neither fetched nor deleted, at sign-in or when
// listed again; the others go on.
TEST_F(OfflineMessages, ASenderWithoutAContactNodeLeavesTheMessageOnTheServer) {
    sign_in_listing({oim("stranger@example.com", "x1", 100), oim("alice@example.com", "a1", 200)});
    fetched("a1", "hi");
    deleted("a1");
    listed({oim("stranger@example.com", "x1", 100)});
    EXPECT_EQ(log, (lines{"kel/system/login code=0", "fetch a1", shown("alice@example.com", "hi", 200), "delete a1"}));
}

// A table row's name, for the tests' names.
template <class Row>
std::string row_name(const ::testing::TestParamInfo<Row>& row) {
    return row.param.name;
}

// A message posted once is not posted again in this process, whatever became of its deletion;
// at the next sign-in it is only deleted. One whose fetch never got an answer is fetched and
// posted then. Either way the host sees it once.
struct ReconnectRow {
    const char* name;
    std::function<void(OfflineMessages&)> first_connection;  // from "fetch m1" on
    bool fetched_again;
};

void PrintTo(const ReconnectRow& row, std::ostream* out) { *out << row.name; }

struct Reconnect : OfflineMessages, ::testing::WithParamInterface<ReconnectRow> {};

TEST_P(Reconnect, TheHostSeesTheMessageOnce) {
    const MSN::eachOIM message = oim("alice@example.com", "m1", 100);
    sign_in_listing({message});
    ASSERT_EQ(log.back(), "fetch m1");
    GetParam().first_connection(*this);
    const lines first = log;
    log.clear();

    sign_in_listing({message});
    if (GetParam().fetched_again)
        fetched("m1", "hello");
    deleted("m1");
    listed({message});  // a notification that was on its way before the deletion
    lines expected{"kel/system/login code=0"};
    if (GetParam().fetched_again)
        expected.insert(expected.end(), {"fetch m1", shown("alice@example.com", "hello", 100)});
    expected.push_back("delete m1");
    EXPECT_EQ(log, expected);

    lines both = first;
    both.insert(both.end(), log.begin(), log.end());
    EXPECT_EQ(std::count(both.begin(), both.end(), shown("alice@example.com", "hello", 100)), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Reconnect,
    ::testing::Values(
        ReconnectRow{"LostWhileTheDeletionWasUnderWay",
                     [](OfflineMessages& self) {
                         self.fetched("m1", "hello");
                         self.lose([&] { self.deleted("m1", false); });
                     },
                     false},
        ReconnectRow{"DeletionRefusedByTheService",
                     [](OfflineMessages& self) {
                         self.fetched("m1", "hello");
                         self.deleted("m1", false);
                         self.lose(nullptr);
                     },
                     false},
        ReconnectRow{"LostWhileTheFetchWasUnderWay", [](OfflineMessages& self) { self.lose([&] { self.fetch_failed("m1"); }); },
                     true}),
    row_name<ReconnectRow>);

// A service that answers every request with a fault (as the revival server does): each message is
// asked for once on this connection, however often the server lists it again, and nothing is
// deleted; the next sign-in asks again. Also when the library refuses from inside the call.
struct FaultRow {
    const char* name;
    bool answer_at_once;
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }

struct Faults : OfflineMessages, ::testing::WithParamInterface<FaultRow> {};

TEST_P(Faults, EachMessageIsAskedForOncePerSignIn) {
    calls->answer_at_once = GetParam().answer_at_once;
    const std::vector<MSN::eachOIM> waiting{oim("alice@example.com", "m1", 100), oim("carol@example.com", "m2", 200)};
    for (int sign_in = 0; sign_in < 2; ++sign_in) {
        log.clear();
        sign_in_listing(waiting);
        if (!GetParam().answer_at_once) {
            fetch_failed("m1");
            fetch_failed("m2");
        }
        for (int notification = 0; notification < 3; ++notification)
            listed(waiting);
        EXPECT_EQ(log, (lines{"kel/system/login code=0", "fetch m1", "fetch m2"})) << "sign-in " << sign_in;
        lose(nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Faults,
                         ::testing::Values(FaultRow{"AnsweredLater", false}, FaultRow{"AnsweredFromInsideTheCall", true}),
                         row_name<FaultRow>);

// A connection that is being closed takes no more requests: the fetch it abandons is not followed
// by the next one, and what waited is listed again at the next sign-in.
TEST_F(OfflineMessages, NoRequestsOnAClosingConnection) {
    sign_in_listing({oim("alice@example.com", "m1", 100), oim("alice@example.com", "m2", 200)});
    lose([&] { fetch_failed("m1"); });
    EXPECT_EQ(log, (lines{"kel/system/login code=0", "fetch m1", "kel/system/logout"}));
    log.clear();
    sign_in_listing({oim("alice@example.com", "m2", 200)});
    EXPECT_EQ(log, (lines{"kel/system/login code=0", "fetch m2"}));
}

// The memory of shown messages is bounded: past its capacity the earliest are forgotten (and
// would be shown again were they still on the server), the latest are still known.
TEST(OfflineInbox, TheMemoryOfShownMessagesIsBounded) {
    mslm::offline_inbox inbox;
    const auto anyone = [](const std::string&) { return true; };
    const std::size_t count = mslm::offline_inbox::shown_capacity + 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = "m" + std::to_string(i);
        inbox.listed({oim("alice@example.com", id, static_cast<std::int64_t>(i))});
        const mslm::inbox_call fetch = inbox.next(anyone);
        ASSERT_EQ(fetch.kind, mslm::inbox_call::fetch);
        ASSERT_TRUE(inbox.fetched(id, true));
        inbox.shown();
        ASSERT_EQ(inbox.next(anyone).kind, mslm::inbox_call::remove);
        inbox.deleted(id);
    }
    EXPECT_FALSE(inbox.was_shown("m0"));
    EXPECT_TRUE(inbox.was_shown("m1"));
    EXPECT_TRUE(inbox.was_shown("m" + std::to_string(count - 1)));

    inbox.restart();
    inbox.listed({oim("alice@example.com", "m0", 0), oim("alice@example.com", "m1", 1)});
    EXPECT_EQ(inbox.next(anyone).kind, mslm::inbox_call::fetch);  // m0: forgotten
    inbox.fetched("m0", false);
    EXPECT_EQ(inbox.next(anyone).kind, mslm::inbox_call::remove);  // m1: still known
}

} // namespace
