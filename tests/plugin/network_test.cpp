/*
 * Tests the network object's public calls and inner helpers through NetworkFixture and the test
 * access struct. With the worker stopped, the operation calls are checked by the records they
 * leave in queues 0, 1 and 2, read back key by key in the order the keys were set. Other tests
 * cover getter results and the codes for null outputs, unique id building, contact lookup and name
 * reading, and event posting. The rest cover reference counts on release and the running worker's
 * own drain.
 */
#include "network_fixture.h"

#include "plugin/crefobj.h"

#include <atomic>
#include <cstdint>

namespace {

using Network = NetworkFixture;
using mslm::cnetwork_test_access;
using field = kel::record::field_value;
using entries = std::vector<std::pair<std::string, field>>;

// Pairs each key with its value in the record's key order, so a comparison checks the order as
// well as the content.
entries contents(kel::data_t* data) {
    entries result;
    auto& record = dynamic_cast<kel::record&>(*data);
    for (const auto& key : record.keys())
        result.emplace_back(key, *record.find(key));
    return result;
}

TEST_F(Network, EachOperationQueuesItsRecordWithKeysInOrder) {
    access::stop_worker(net());
    // The test expects this pointer's numeric value back as the "user" field.
    auto* user = reinterpret_cast<kel::icontact*>(static_cast<std::uintptr_t>(0x7F00DEADBEEF));
    const std::int64_t user_value = 0x7F00DEADBEEF;
    char* text = kel::new_host_string("hello there", 11);

    // set_status goes to queue 0; what's-up text, messages and typing go to queue 1; buzzes go to
    // queue 2.
    EXPECT_EQ(network->set_status(kel::status_away), 0);
    EXPECT_EQ(network->set_whatsup(&text), 0);
    EXPECT_EQ(network->send_message(user, &text, -5, INT32_MIN), 0);
    EXPECT_EQ(network->send_typing(user, 0xFF, 7, 8), 0);
    EXPECT_EQ(network->send_buzz(user, 9, -1), 0);
    // The text is freed before the queues are read, so the queued records must hold their own
    // copies of it.
    kel::free_host_string(text);

    const auto status = access::queued(net(), 0);
    const auto chat = access::queued(net(), 1);
    const auto buzz = access::queued(net(), 2);
    ASSERT_EQ(status.size(), 1u);
    ASSERT_EQ(chat.size(), 3u);
    ASSERT_EQ(buzz.size(), 1u);
    EXPECT_EQ(contents(status[0]),
              (entries{{"cmd", std::int64_t{0x73747573}}, {"status", std::int64_t{2}}}));
    EXPECT_EQ(contents(chat[0]),
              (entries{{"cmd", std::int64_t{0x77617473}}, {"whatsup", std::string("hello there")}}));
    EXPECT_EQ(contents(chat[1]), (entries{{"cmd", std::int64_t{0x786D7367}},
                                          {"user", user_value},
                                          {"msg", std::string("hello there")},
                                          {"tag", std::int64_t{-5}},
                                          {"session_id", std::int64_t{INT32_MIN}}}));
    EXPECT_EQ(contents(chat[2]), (entries{{"cmd", std::int64_t{0x74797069}},
                                          {"user", user_value},
                                          {"stat", std::int64_t{255}},
                                          {"tag", std::int64_t{7}},
                                          {"session_id", std::int64_t{8}}}));
    EXPECT_EQ(contents(buzz[0]), (entries{{"cmd", std::int64_t{0x62757A7A}},
                                          {"user", user_value},
                                          {"tag", std::int64_t{9}},
                                          {"session_id", std::int64_t{-1}}}));
}

TEST_F(Network, NullTextIsQueuedAsAnEmptyString) {
    access::stop_worker(net());
    char* null_text = nullptr;
    // A null text pointer and a pointer to a null string are both queued as empty text, and a null
    // contact is queued as user 0.
    network->set_whatsup(nullptr);
    network->send_message(nullptr, &null_text, 0, 0);
    const auto chat = access::queued(net(), 1);
    ASSERT_EQ(chat.size(), 2u);
    EXPECT_EQ(fields(chat[0]).string_value("whatsup"), "");
    EXPECT_EQ(fields(chat[1]).string_value("msg"), "");
    EXPECT_EQ(fields(chat[1]).int_value("user"), 0);
}

TEST_F(Network, GettersAnswerTheirValuesAndThreeForNullOut) {
    kel::inetwork_host* got_host = nullptr;
    EXPECT_EQ(network->get_host(&got_host), 0);
    EXPECT_EQ(got_host, &host);
    // Each getter answers 3 when given a null output pointer.
    EXPECT_EQ(network->get_host(nullptr), 3);

    std::int32_t value = -1;
    EXPECT_EQ(network->get_signed_in(&value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(network->get_status(&value), 0);
    EXPECT_EQ(value, 0);
    char* whatsup = kel::new_host_string("old", 3);
    EXPECT_EQ(network->get_whatsup(&whatsup), 0);
    // The previous "old" contents are replaced by a fresh network's empty what's-up text.
    EXPECT_EQ(kel::to_std_string(whatsup), "");
    kel::free_host_string(whatsup);

    EXPECT_EQ(network->get_signed_in(nullptr), 3);
    EXPECT_EQ(network->get_status(nullptr), 3);
    EXPECT_EQ(network->get_whatsup(nullptr), 3);
    EXPECT_EQ(network->get_network_code(nullptr), 3);
    EXPECT_EQ(network->set_option(0), 5);
}

TEST_F(Network, GettersSeeTheWorkersWrites) {
    // Fields written straight into the object, as the worker would write them, are what the
    // getters report.
    access::set_signed_in(net(), 1);
    access::set_current_status(net(), kel::status_busy);
    std::int32_t value = 0;
    network->get_signed_in(&value);
    EXPECT_EQ(value, 1);
    network->get_status(&value);
    EXPECT_EQ(value, kel::status_busy);
}

TEST_F(Network, UniqueIdsAreNameSlashAccountSlashMslm) {
    char* out = kel::new_host_string("previous contents", 17);
    EXPECT_EQ(access::make_unique_id(net(), &out, "alice@example.com"), 0);
    // The id is the name, a slash, the account id "acc/1", a slash and "mslm"; the output's old
    // contents are overwritten.
    EXPECT_EQ(kel::to_std_string(out), "alice@example.com/acc/1/mslm");
    EXPECT_EQ(access::make_unique_id(net(), &out, nullptr), 0);
    // A null name leaves the id starting with the slash.
    EXPECT_EQ(kel::to_std_string(out), "/acc/1/mslm");
    kel::free_host_string(out);
}

// An account whose id cannot be read.
struct failing_account final : kel::crefobj_t<kel::iaccount_msn> {
    // get_id returns 4, the failure code the test expects to be passed through unchanged.
    std::int32_t get_id(char**) override { return 4; }
    std::int32_t get_network_code(std::uint32_t*) override { return 0; }
    std::int32_t set_username(const char*) override { return 0; }
    std::int32_t set_password(const char*) override { return 0; }
    std::int32_t get_username(char**) override { return 1; }
    std::int32_t get_password(char**) override { return 1; }
};

TEST(NetworkAccount, AFailingGetIdIsPassedOnAndLeavesTheOutputAlone) {
    fake_clock clock;
    kel::network_host host;
    auto* account = new failing_account();
    auto* network = new mslm::cnetwork(account, &host);
    // The creator holds one reference and the network took one, so the probe's add_ref returns 3.
    EXPECT_EQ(account->add_ref(), 3);  // creator, network, this probe
    account->release();

    char* out = kel::new_host_string("keep", 4);
    EXPECT_EQ(cnetwork_test_access::make_unique_id(*network, &out, "bob@example.com"), 4);
    // On failure the output string keeps its previous text.
    EXPECT_EQ(kel::to_std_string(out), "keep");
    kel::free_host_string(out);

    kel::icontact* node = nullptr;
    host.contacts().create(&node);
    // This is the id that an empty account id would produce, and the lookup must not match it when
    // the account id cannot be read.
    node->data()->set_string("unique_id", "bob@example.com//mslm", 0);
    host.contacts().add(node);
    node->release();
    EXPECT_EQ(cnetwork_test_access::find_contact(*network, "bob@example.com"), nullptr);

    // Releasing the last network reference gives back its account reference, so the creator's
    // release ends the account.
    EXPECT_EQ(network->release(), 0);
    EXPECT_EQ(account->release(), 0);  // the network gave its reference back
}

TEST_F(Network, FindContactLooksUpTheUniqueIdInTheStore) {
    kel::icontact* bob = nullptr;
    host.contacts().create(&bob);
    bob->data()->set_string("unique_id", "bob@example.com/acc/1/mslm", 0);
    host.contacts().add(bob);

    kel::icontact* found = access::find_contact(net(), "bob@example.com");
    // The found contact carries a new reference: releasing it leaves 2, the store's and the
    // test's.
    EXPECT_EQ(found, bob);
    EXPECT_EQ(found->release(), 2);  // the store and the test keep theirs
    EXPECT_EQ(access::find_contact(net(), "carol@example.com"), nullptr);
    bob->release();
}

TEST_F(Network, ReadContactNameCopiesTheNameWhenThereIsOne) {
    kel::icontact* node = nullptr;
    host.contacts().create(&node);
    char* out = kel::new_host_string("before", 6);
    // A contact with no name answers 1 and leaves the output untouched; a null contact answers 3.
    EXPECT_EQ(access::read_contact_name(net(), node, &out), 1);
    EXPECT_EQ(kel::to_std_string(out), "before");
    node->data()->set_string("name", "Bob the Builder", 0);
    EXPECT_EQ(access::read_contact_name(net(), node, &out), 0);
    EXPECT_EQ(kel::to_std_string(out), "Bob the Builder");
    EXPECT_EQ(access::read_contact_name(net(), nullptr, &out), 3);
    kel::free_host_string(out);
    node->release();
}

TEST_F(Network, PostedEventsReachTheSubscriberTopicFirst) {
    std::vector<entries> seen;
    host.set_subscriber([&](kel::data_t& event) { seen.push_back(contents(&event)); });
    access::post_event(net(), "kel/system/login",
                       [](kel::data_t& event) { event.set_int("code", 0, 0); });
    ASSERT_EQ(seen.size(), 1u);
    // The event key comes first, then the keys the fill function set.
    EXPECT_EQ(seen[0], (entries{{"event", std::string("kel/system/login")},
                                {"code", std::int64_t{0}}}));
}

TEST_F(Network, FinalReleaseReleasesQueuedRecordsOnceWithoutRunningThem) {
    std::atomic<int> runs{0};
    for (const std::uint32_t code : {mslm::cmd_stus, mslm::cmd_xmsg, mslm::cmd_buzz})
        access::set_handler(net(), code, [&](kel::data_t&) {
            ++runs;
            return 0;
        });
    kel::data_t* mine[3] = {kel::create_data(), kel::create_data(), kel::create_data()};
    mine[0]->set_int("cmd", mslm::cmd_stus, 0);
    mine[1]->set_int("cmd", mslm::cmd_xmsg, 0);
    mine[2]->set_int("cmd", mslm::cmd_buzz, 0);
    // Each record goes to the queue of the same index, and the test keeps its own reference to
    // count later.
    for (int q = 0; q < 3; ++q)
        access::post(net(), q, mine[q]);
    network->set_status(kel::status_online);
    network->send_buzz(nullptr, 1, 1);

    // The release ends the object with records still queued; network is cleared so the fixture
    // does not release it again.
    EXPECT_EQ(network->release(), 0);
    network = nullptr;
    // The clock is still at tick 0, so the worker never reached a drain slot, and the final
    // release ran no handler.
    EXPECT_EQ(runs.load(), 0);
    for (kel::data_t* record : mine) {
        EXPECT_EQ(record->add_ref(), 2);  // only the test's reference was left
        record->release();
        EXPECT_EQ(record->release(), 0);
    }
}

TEST_F(Network, TheWorkerDrainsOnItsOwnOnceTimeMovesOn) {
    std::atomic<int> runs{0};
    access::set_handler(net(), mslm::cmd_stus, [&](kel::data_t&) {
        ++runs;
        return 0;
    });
    network->set_status(kel::status_online);
    // Moving the clock to 1000 opens the first 200 ms status slot for the running worker.
    clock.set_tick(1000);
    // Waits up to about five seconds for the worker, and stops as soon as the handler has run.
    for (int i = 0; i < 5000 && runs.load() == 0; ++i)
        boost::this_thread::sleep(boost::posix_time::milliseconds(1));
    // Exactly one run, because set_status queued a single record.
    EXPECT_EQ(runs.load(), 1);
}

} // namespace
