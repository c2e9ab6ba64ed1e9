#pragma once

#include "host/account.h"
#include "host/contact.h"
#include "host/data.h"
#include "host/network.h"
#include "host/network_host.h"
#include "platform/critical_section.h"
#include "plugin/crefobj.h"
#include "plugin/host_string.h"

#include <boost/thread/thread.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace mslm {

// The MSN presence of one account. Host threads call the kel::inetwork_msn operations, which
// queue command records; the worker thread drains the queues at a fixed pace and runs each record
// through the command table.
class cnetwork : public kel::crefobj_t<kel::inetwork_msn> {
public:
    // Takes a reference on the account; the host is not counted. Starts the worker thread last;
    // throws when the thread cannot be started (then nothing is kept).
    cnetwork(kel::iaccount_msn* account, kel::inetwork_host* host);
    ~cnetwork() override;

    void on_final_release() override;

    std::int32_t get_host(kel::inetwork_host** out) override;
    std::int32_t get_network_code(std::uint32_t* out) override;
    std::int32_t get_signed_in(std::int32_t* out) override;
    std::int32_t set_status(std::int32_t status) override;
    std::int32_t get_status(std::int32_t* out) override;
    std::int32_t set_whatsup(char** text) override;
    std::int32_t get_whatsup(char** out) override;
    std::int32_t send_message(kel::icontact* user, char** msg, std::int32_t tag,
                              std::int32_t session_id) override;
    std::int32_t send_typing(kel::icontact* user, std::uint8_t stat, std::int32_t tag,
                             std::int32_t session_id) override;
    std::int32_t send_buzz(kel::icontact* user, std::int32_t tag, std::int32_t session_id) override;
    std::int32_t set_option(std::int32_t option) override;

    // A handler runs on the worker with queue_lock held; the record is valid during the call.
    using command_handler = std::function<std::int32_t(kel::data_t& command)>;

private:
    friend struct cnetwork_test_access;

    // Command queues.
    void post_command(int queue, kel::data_t* command);
    void drain_status_queue();
    void drain_chat_queues();
    void dispatch_front(int queue);

    // Command handlers.
    std::int32_t handle_stus(kel::data_t& command);
    std::int32_t handle_xmsg(kel::data_t& command);
    std::int32_t handle_typi(kel::data_t& command);
    std::int32_t handle_buzz(kel::data_t& command);

    // Contacts.
    std::int32_t make_unique_id(char** out, const char* sign_in_name);
    kel::icontact* find_contact(const char* sign_in_name);
    std::int32_t read_contact_name(kel::icontact* node, char** out);

    // Posts an event record with the topic under "event" and the keys `fill` writes.
    void post_event(const char* topic, const std::function<void(kel::data_t& event)>& fill);

    // The worker thread.
    void run();
    void stop_worker();

    platform::critical_section state_lock;
    kel::inetwork_host* host;
    kel::iaccount_msn* account;
    std::atomic<std::int32_t> signed_in{0};
    std::int32_t requested_status = 0;
    std::atomic<std::int32_t> current_status{0};
    host_string whatsup;
    std::unique_ptr<boost::thread> worker;
    std::uint8_t logout_guard = 0;
    std::int64_t reconnect_time = 0;
    platform::critical_section queue_lock;
    std::array<std::deque<kel::data_t*>, 3> queues;
    std::uint32_t chat_drain_time = 0;
    std::uint32_t status_drain_time = 0;
    std::uint32_t pending_pass_time = 0;
    std::uint32_t expiry_pass_time = 0;
    std::uint8_t ready = 0;
    std::map<std::uint32_t, command_handler> commands;
    // The socket registry and the notification-server connection join here with the socket
    // layer and the protocol library.
    std::string own_sign_in_name;
    std::string own_friendly_name;
};

} // namespace mslm
