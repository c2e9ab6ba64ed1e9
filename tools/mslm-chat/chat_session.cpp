#include "chat_session.h"

#include "event_format.h"
#include "json_line.h"
#include "kel/host_string.h"
#include "terminal_text.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace mslm_chat {
namespace {

constexpr std::uint32_t mslm_network_code = 0x6D736C6D;
// How long the end of the program waits for the sign-out, and then for the plugin to stop.
constexpr std::chrono::seconds sign_out_wait{10};
constexpr std::chrono::seconds stop_wait{10};

bool is_chat_topic(const std::string& topic) {
    return topic == "kel/chat/recv_msg" || topic == "kel/chat/typing" ||
           topic == "kel/chat/buzz";
}

// A host string holding `text`, freed when it goes.
class host_text {
public:
    explicit host_text(const std::string& text)
        : chars_(kel::new_host_string(text.data(), text.size())) {}
    ~host_text() { kel::free_host_string(chars_); }
    host_text(const host_text&) = delete;
    host_text& operator=(const host_text&) = delete;
    char** get() { return &chars_; }

private:
    char* chars_;
};

} // namespace

chat_session::chat_session(options chosen, console& out)
    : options_(std::move(chosen)), console_(out), contacts_(network_host_.contacts()) {}

chat_session::~chat_session() {
    if (network_ && !release_network())
        std::_Exit(1);
    if (account_)
        account_->release();
    if (plugin_)
        plugin_->release();
}

bool chat_session::start(entry_function entry, const std::string& password,
                         std::string& error) {
    const std::int32_t registered = entry(&host_);
    if (registered != 0) {
        error = "kel_plugin_entry failed with " + std::to_string(registered);
        return false;
    }
    plugin_ = host_.registry().find(mslm_network_code);
    if (!plugin_) {
        error = "the library registered no plugin for the network mslm";
        return false;
    }
    if (plugin_->create_account("console", &account_) != 0 || !account_) {
        error = "the plugin could not make an account";
        return false;
    }
    account_->set_username(options_.sign_in_name.c_str());
    account_->set_password(password.c_str());
    network_host_.set_subscriber([this](kel::data_t& event) { on_event(event); });
    if (plugin_->create_network(account_, &network_host_, &network_) != 0 || !network_) {
        network_ = nullptr;
        error = "the plugin could not make a network object";
        return false;
    }
    if (!options_.offline)
        request_status(kel::status_online);
    else if (!options_.json)
        console_.out("offline: /status online signs in as " + options_.sign_in_name);
    return true;
}

void chat_session::execute(const command& c) {
    switch (c.kind) {
    case command_kind::status: request_status(c.status); break;
    case command_kind::psm: set_personal_message(c.text); break;
    case command_kind::contacts: list_contacts(); break;
    case command_kind::msg:
    case command_kind::nudge:
    case command_kind::typing: send_to_contact(c); break;
    case command_kind::none:
    case command_kind::quit: break;
    }
}

int chat_session::finish() {
    int result = 0;
    std::unique_lock<std::mutex> guard(lock_);
    quitting_ = true;
    if (signed_in_ && network_) {
        const std::uint64_t before = logouts_;
        guard.unlock();
        network_->set_status(kel::status_offline);
        guard.lock();
        if (!changed_.wait_for(guard, sign_out_wait, [&] { return logouts_ != before; })) {
            console_.err("the sign-out was not confirmed within " +
                         std::to_string(sign_out_wait.count()) + " s");
            result = 1;
        }
    }
    guard.unlock();
    if (network_ && !release_network()) {
        console_.err("the plugin did not stop within " + std::to_string(stop_wait.count()) +
                     " s; exiting without it");
        std::_Exit(1);
    }
    return result;
}

// The network's final release joins its worker; it is done on a helper thread so that a plugin
// that does not stop cannot hold the program forever.
bool chat_session::release_network() {
    kel::inetwork_msn* network = network_;
    network_ = nullptr;
    std::packaged_task<void()> release([network] { network->release(); });
    std::future<void> done = release.get_future();
    std::thread releasing(std::move(release));
    if (done.wait_for(stop_wait) != std::future_status::ready) {
        releasing.detach();
        return false;
    }
    releasing.join();
    network_host_.set_subscriber(nullptr);
    return true;
}

void chat_session::on_event(kel::data_t& event) {
    const field_list fields = read_fields(event);
    const std::string topic = string_field(fields, "event").value_or("");
    if (is_chat_topic(topic))
        note_session(fields);
    bool failed_sign_in = false;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (topic == "kel/system/login") {
            signed_in_ = true;
        } else if (topic == "kel/system/logout") {
            failed_sign_in = !signed_in_ && !quitting_;
            signed_in_ = false;
            ++logouts_;
        }
    }
    changed_.notify_all();

    if (fields.empty())
        console_.err("the plugin posted a record this host cannot read");
    else if (options_.json)
        console_.out(json_line(fields));
    else if (failed_sign_in)
        console_.out("could not sign in, or the connection was lost before sign-in completed");
    else
        console_.out(format_event(fields, contacts_, options_.sign_in_name));
}

// A chat event names the switchboard the contact talks over; later commands to that contact
// name it too, so that a reply goes into the conversation the contact opened.
void chat_session::note_session(const field_list& event) {
    const std::optional<contact_view> sender = contacts_.by_uid(int_field(event, "id").value_or(0));
    const auto session_id = static_cast<std::int32_t>(int_field(event, "session_id").value_or(0));
    if (!sender || session_id == 0)
        return;
    const auto tag = static_cast<std::int32_t>(int_field(event, "tag").value_or(0));
    const std::string key = lower_case(sender->name);
    const std::lock_guard<std::mutex> guard(lock_);
    auto found = conversations_.find(key);
    if (found == conversations_.end())
        found = conversations_.emplace(key, conversation{next_tag_++, 0}).first;
    if (tag == 0 || tag == found->second.tag)
        found->second.session_id = session_id;
}

chat_session::conversation chat_session::conversation_with(const std::string& sign_in_name) {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::string key = lower_case(sign_in_name);
    auto found = conversations_.find(key);
    if (found == conversations_.end())
        found = conversations_.emplace(key, conversation{next_tag_++, 0}).first;
    return found->second;
}

void chat_session::request_status(std::int32_t status) {
    bool signed_in = false;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        signed_in = signed_in_;
    }
    network_->set_status(status);
    if (options_.json)
        return;
    if (status == kel::status_offline)
        console_.out(signed_in ? "signing out" : "staying offline");
    else if (signed_in)
        console_.out("asking for status " + status_name(status));
    else
        console_.out("signing in as " + options_.sign_in_name + " (status " +
                     status_name(status) + ")");
}

void chat_session::set_personal_message(const std::string& text) {
    host_text message(text);
    network_->set_whatsup(message.get());
    if (!options_.json)
        console_.out(text.empty() ? "personal message cleared"
                                  : "personal message set: " + printable(text));
}

void chat_session::list_contacts() {
    const std::vector<field_list> nodes = contacts_.all();
    if (options_.json) {
        for (const field_list& node : nodes)
            console_.out(json_line(node));
        return;
    }
    if (nodes.empty()) {
        console_.out("no contacts yet (the list arrives at sign-in)");
        return;
    }
    console_.out(std::to_string(nodes.size()) + (nodes.size() == 1 ? " contact:" : " contacts:"));
    for (const field_list& node : nodes)
        console_.out("  " + format_contact(view_of(node)));
}

void chat_session::send_to_contact(const command& c) {
    const node_ref node = contacts_.by_name(c.contact);
    if (!node) {
        console_.err("unknown contact " + c.contact + " (/contacts lists them)");
        return;
    }
    const contact_view contact = view_of(read_fields(node->fields()));
    const conversation talk = conversation_with(contact.name);
    bool signed_in = false;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        signed_in = signed_in_;
    }
    const std::string who = printable(contact.name);
    const std::string later = signed_in ? "" : " (sent once signed in)";

    if (c.kind == command_kind::msg) {
        host_text text(c.text);
        network_->send_message(node.get(), text.get(), talk.tag, talk.session_id);
        if (!options_.json) {
            const bool offline = signed_in && contact.status == kel::status_offline;
            console_.out("to " + who + (offline ? " (offline message)" : later) + ": " +
                         printable(c.text));
        }
    } else if (c.kind == command_kind::nudge) {
        network_->send_buzz(node.get(), talk.tag, talk.session_id);
        if (options_.json)
            return;
        if (signed_in && contact.status == kel::status_offline)
            console_.out("nudge to " + who + ": not sent unless a conversation is open, " + who +
                         " is offline");
        else
            console_.out("nudge to " + who + later);
    } else {
        network_->send_typing(node.get(), 1, talk.tag, talk.session_id);
        if (!options_.json)
            console_.out("typing notice to " + who + later);
    }
}

} // namespace mslm_chat
