/*
 * Checks the network host's query and event paths. The host hands out its contact store as a
 * counted reference and refuses other identifiers and null output slots. It passes posted events
 * to a single subscriber in posting order and keeps no reference to them afterwards.
 */
#include "kel/host.h"
#include "kel/network_host.h"
#include "kel/record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(NetworkHost, OffersItsContactStoreCounted) {
    kel::network_host host;
    void* out = nullptr;
    ASSERT_EQ(host.query(kel::iid_contact_store, &out), 0);
    auto* store = static_cast<kel::icontact_store*>(out);
    EXPECT_EQ(store, static_cast<kel::icontact_store*>(&host.contacts()));
    // A result of 1 shows that query added one reference on top of the host's own, so the caller
    // must release what query gives.
    EXPECT_EQ(store->release(), 1);  // the host keeps its own
}

TEST(NetworkHost, AnswersOtherIdentifiersWithoutWritingOut) {
    kel::network_host host;
    void* out = nullptr;
    EXPECT_EQ(host.query(kel::iid_plugin_registry, &out), kel::no_interface);
    EXPECT_EQ(out, nullptr);
    // A null output slot is refused with 3, even for a supported identifier.
    EXPECT_EQ(host.query(kel::iid_contact_store, nullptr), 3);
}

TEST(NetworkHost, HandsEachEventToTheSubscriberInOrder) {
    kel::network_host host;
    // A null event is refused with 3.
    EXPECT_EQ(host.post_event(nullptr), 3);

    kel::data_t* unheard = kel::create_data();
    EXPECT_EQ(host.post_event(unheard), 0);  // nobody listens yet
    unheard->release();

    std::vector<std::string> topics;
    kel::data_t* kept = nullptr;
    host.set_subscriber([&](kel::data_t& event) {
        topics.push_back(dynamic_cast<kel::record&>(event).string_value("event").value_or(""));
        // The extra reference is kept on the first event only, so that event outlives the poster's
        // release below.
        if (!kept) {
            event.add_ref();
            kept = &event;
        }
    });
    for (const char* topic : {"kel/system/login", "kel/system/logout"}) {
        kel::data_t* event = kel::create_data();
        event->set_string("event", topic, 0);
        EXPECT_EQ(host.post_event(event), 0);
        event->release();
    }
    EXPECT_EQ(topics, (std::vector<std::string>{"kel/system/login", "kel/system/logout"}));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(dynamic_cast<kel::record*>(kept)->string_value("event"), "kel/system/login");
    // Returning 0 means the subscriber's reference was the last one: the host kept none after
    // posting.
    EXPECT_EQ(kept->release(), 0);
}

} // namespace
