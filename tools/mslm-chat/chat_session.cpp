/*
 * Runs one console chat session on top of a loaded plugin. start registers the plugin and makes an
 * account and a network object, then asks for the first status. execute carries out parsed
 * commands, and tick, called repeatedly, prints offline messages whose time has come. finish signs
 * out, releases the network and reports texts that never went out. Plugin events reach on_event,
 * possibly on another thread, so lock_ guards the shared bookkeeping (sign-in phase, outbox, held
 * commands, conversations, offline batch, counters), while calls into the plugin happen outside
 * it. Commands for contacts not yet in the roster are held and later replayed, and texts_ and
 * not_sent_ feed the exit status.
 */
#include "chat_session.h"

#include "event_format.h"
#include "json_line.h"
#include "kel/host_string.h"
#include "terminal_text.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <sstream>
#include <thread>

namespace mslm_chat {
namespace {

// The code under which the plugin registry is searched for this network's plugin.
constexpr std::uint32_t mslm_network_code = 0x6D736C6D;
// How long the end of the program waits for the sign-out, and then for the plugin to stop.
constexpr std::chrono::seconds sign_out_wait{10};
constexpr std::chrono::seconds stop_wait{10};
// "sent to bob: ..." repeats at most this much of the text.
constexpr std::size_t sent_text_shown = 60;

// Topics handled as conversation traffic: they are noted in conversations_, and recv_msg may carry
// the offline flag.
bool is_chat_topic(const std::string& topic) {
    return topic == "kel/chat/recv_msg" || topic == "kel/chat/typing" ||
           topic == "kel/chat/buzz";
}

// localtime_r and localtime_s fill the caller's tm instead of a shared static one, so the event
// thread and the command thread can both call this. If the call fails, the zeroed tm is returned.
std::tm local_time(std::time_t moment) {
    std::tm result{};
#ifdef _WIN32
    localtime_s(&result, &moment);
#else
    localtime_r(&moment, &result);
#endif
    return result;
}

// A host string holding `text`, freed when it goes.
class host_text {
public:
    explicit host_text(const std::string& text)
        : chars_(kel::new_host_string(text.data(), text.size())) {}
    ~host_text() { kel::free_host_string(chars_); }
    host_text(const host_text&) = delete;
    host_text& operator=(const host_text&) = delete;
    // Hands out the address of the pointer, the form set_whatsup and send_message take; the string
    // stays owned here and is freed by the destructor.
    char** get() { return &chars_; }

private:
    char* chars_;
};

// texts(1) gives "1 text", and texts(3) gives "3 texts".
std::string texts(std::size_t n) { return std::to_string(n) + (n == 1 ? " text" : " texts"); }

} // namespace

// contacts_ reads from network_host_'s contact store, and sign_in_ tracks the sign-in phase for
// this name.
chat_session::chat_session(options chosen, session_settings settings, console& out)
    : options_(std::move(chosen)), settings_(std::move(settings)), console_(out),
      contacts_(network_host_.contacts()),
      sign_in_(options_.sign_in_name, settings_.dispatch, settings_.bad_settings) {}

// The network is released before the account and plugin it was made from. If that release does not
// end within stop_wait, _Exit ends the process at once without running further destructors.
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
    // The library's entry function registers its plugins into host_; any nonzero return is treated
    // as failure.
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
    // Both the return code and the out-pointer are checked before the account is used.
    if (plugin_->create_account("console", &account_) != 0 || !account_) {
        error = "the plugin could not make an account";
        return false;
    }
    account_->set_username(options_.sign_in_name.c_str());
    account_->set_password(password.c_str());
    // The subscriber is set before create_network, so events the network posts from its start
    // reach on_event.
    network_host_.set_subscriber([this](kel::data_t& event) { on_event(event); });
    if (plugin_->create_network(account_, &network_host_, &network_) != 0 || !network_) {
        // Cleared so that neither finish nor the destructor calls release on whatever a failed
        // create left behind.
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
    // Every command first replays held commands, so anything queued before the roster arrived goes
    // out ahead of the new one.
    replay_held();
    switch (c.kind) {
    case command_kind::status: request_status(c.status); break;
    case command_kind::psm: set_personal_message(c.text); break;
    case command_kind::contacts: list_contacts(); break;
    case command_kind::msg:
    case command_kind::nudge:
    case command_kind::typing: send_to_contact(c); break;
    case command_kind::reply: reply(c.text); break;
    case command_kind::group: {
        // The group is copied out under the lock and sent without it. send_to_group takes lock_
        // itself for group_label, and std::mutex is not recursive.
        std::optional<conversation_book::group> found;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            if (const conversation_book::group* g = conversations_.find_group(c.group))
                found = *g;
        }
        if (found)
            send_to_group(*found, c.text);
        else
            console_.err("there is no group " + std::to_string(c.group) +
                         " (a group starts when several contacts write in one conversation)");
        break;
    }
    case command_kind::help: {
        std::istringstream lines(commands_help());
        for (std::string line; std::getline(lines, line);) {
            // In JSON mode the help goes to standard error, keeping standard output for JSON
            // objects only.
            if (options_.json)
                write_line(stderr, line);
            else
                console_.out(line);
        }
        break;
    }
    case command_kind::none:
    case command_kind::quit: break;
    }
}

void chat_session::tick() {
    replay_held();
    std::vector<std::string> due;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // take_due hands back the offline lines whose hold time has passed; they are printed
        // outside the lock.
        due = offline_.take_due(offline_batch::clock::now());
    }
    for (const std::string& line : due)
        say(line);
}

std::size_t chat_session::on_their_way() {
    const std::lock_guard<std::mutex> guard(lock_);
    std::size_t held_texts = 0;
    // Only held /msg commands are texts; held nudges and typing notices are not counted. outbox_
    // holds entries only when outcome events are on.
    for (const command& h : held_)
        held_texts += h.kind == command_kind::msg ? 1 : 0;
    return outbox_.size() + held_texts;
}

bool chat_session::worth_waiting() {
    // Waiting pays off only when outcome events will settle the pending texts, something is
    // pending, and sign_in_ reports the sign-in as under way.
    if (!settings_.outcomes || on_their_way() == 0)
        return false;
    const std::lock_guard<std::mutex> guard(lock_);
    return sign_in_.under_way();
}

int chat_session::finish() {
    int result = 0;
    std::unique_lock<std::mutex> guard(lock_);
    const sign_in_state::phase phase = sign_in_.current();
    if (network_ && (phase == sign_in_state::phase::signed_in ||
                     phase == sign_in_state::phase::signing_in)) {
        // logouts_ is read before the request; the wait ends once on_event has counted a logout.
        // The lock is dropped around set_status because on_event takes lock_ and the plugin may
        // post the logout during or right after that call.
        const std::uint64_t before = logouts_;
        sign_in_.asked(kel::status_offline);
        guard.unlock();
        network_->set_status(kel::status_offline);
        guard.lock();
        // The predicate form ignores spurious wakeups. A timeout makes the result 1, but shutdown
        // still goes on.
        if (!changed_.wait_for(guard, sign_out_wait, [&] { return logouts_ != before; })) {
            console_.err("the sign-out was not confirmed within " +
                         std::to_string(sign_out_wait.count()) + " s");
            result = 1;
        }
    }
    guard.unlock();
    // Releasing joins the plugin's worker, so no event can change outbox_ or held_ while they are
    // drained below.
    if (network_ && !release_network()) {
        console_.err("the plugin did not stop within " + std::to_string(stop_wait.count()) +
                     " s; exiting without it");
        std::_Exit(1);
    }

    // Whatever has no outcome now was not sent: the plugin is gone.
    guard.lock();
    const std::vector<std::string> offline_lines = offline_.take_all();
    std::vector<std::pair<std::string, std::string>> unsent;  // sign-in name, text
    for (outbox::text& t : outbox_.take_all())
        unsent.emplace_back(t.contact, t.body);
    for (const command& h : held_)
        if (h.kind == command_kind::msg)
            unsent.emplace_back(h.contact, h.text);
    held_.clear();
    // failed adds texts the plugin reported failing to texts never settled. total takes the larger
    // count so "N of M" never shows N above M: not_sent_=1, two unsent, texts_=5 gives "3 of 5
    // texts not sent".
    const std::size_t failed = not_sent_ + unsent.size();
    const std::size_t total = std::max(texts_, failed);
    guard.unlock();

    // Offline messages still held are shown before the list of unsent texts.
    for (const std::string& line : offline_lines)
        say(line);
    for (const auto& [contact, text] : unsent)
        console_.err("not sent to " + printable(contact) + ": " + printable(text));
    if (failed > 0) {
        console_.err(std::to_string(failed) + " of " + texts(total) + " not sent");
        result = 1;
    }
    return result;
}

// The network's final release joins its worker; it is done on a helper thread so that a plugin
// that does not stop cannot hold the program forever.
bool chat_session::release_network() {
    kel::inetwork_msn* network = network_;
    // network_ is cleared first, so a later call from the destructor after finish does nothing.
    network_ = nullptr;
    std::packaged_task<void()> release([network] { network->release(); });
    std::future<void> done = release.get_future();
    std::thread releasing(std::move(release));
    // On timeout the thread is detached with the task still running, and both callers then end the
    // process with _Exit.
    if (done.wait_for(stop_wait) != std::future_status::ready) {
        releasing.detach();
        return false;
    }
    releasing.join();
    // The subscriber is dropped only after the join, when no more events can be posted.
    network_host_.set_subscriber(nullptr);
    return true;
}

void chat_session::on_event(kel::data_t& event) {
    const field_list fields = read_fields(event);
    if (fields.empty()) {
        console_.err("the plugin posted a record this host cannot read");
        return;
    }
    const std::string topic = string_field(fields, "event").value_or("");
    std::vector<std::string> lines;
    {
        // describe touches shared state, so it runs under lock_. The notify that follows wakes
        // finish's wait for a logout. In JSON mode the lines are discarded, but describe's
        // bookkeeping has still been done.
        const std::lock_guard<std::mutex> guard(lock_);
        lines = describe(fields, topic);
    }
    changed_.notify_all();
    if (options_.json) {
        console_.out(json_line(fields));
        return;
    }
    for (const std::string& line : lines)
        say(line);
}

// Updates the session state an event reports on and returns the readable lines for it. Every event
// except an offline recv_msg first collects the offline lines held so far, so they print ahead of
// it. An offline message is instead added to the batch, and no line is returned for it yet.
std::vector<std::string> chat_session::describe(const field_list& event, const std::string& topic) {
    event_context context;
    context.own_name = options_.sign_in_name;
    const bool offline_message =
        topic == "kel/chat/recv_msg" && int_field(event, "offline").value_or(0) != 0;
    // Offline messages held so far come before anything else is shown.
    std::vector<std::string> lines = offline_message ? std::vector<std::string>{}
                                                     : offline_.take_all();

    if (topic == "kel/system/login") {
        sign_in_.login();
    } else if (topic == "kel/system/logout") {
        // Counted for finish, which waits for this number to change.
        ++logouts_;
        lines.push_back(sign_in_.logout());
        return lines;
    } else if (topic == "kel/system/error") {
        sign_in_.error(string_field(event, "reason").value_or(""));
        return lines;  // the logout that follows says it
    } else if (topic == "kel/contact/roster") {
        roster_seen_ = true;
    } else if (topic == "kel/chat/sent" || topic == "kel/chat/failed") {
        const bool failed = topic == "kel/chat/failed";
        // settle matches the event to an outbox entry. When none matches, for instance because
        // outcome events were off when the text was sent, a generic line is shown, and a failure
        // still counts in not_sent_.
        const std::optional<outbox::outcome> outcome = outbox_.settle(event);
        const std::optional<contact_view> contact =
            contacts_.by_uid(int_field(event, "id").value_or(0));
        const std::string who = contact ? contact->shown : "an unknown contact";
        if (!outcome) {
            not_sent_ += failed ? 1 : 0;
            lines.push_back(failed ? "a text to " + who + " was not sent"
                                   : "a text to " + who + " went out");
            return lines;
        }
        const std::string& body = outcome->settled.body;
        switch (outcome->what) {
        case outbox::result::sent:
            // Sent and stored texts are shortened to sent_text_shown characters; a failed text is
            // shown whole.
            lines.push_back("sent to " + who + ": " + printable(shortened(body, sent_text_shown)));
            break;
        case outbox::result::stored:
            lines.push_back("offline message to " + who + " stored for later: " +
                            printable(shortened(body, sent_text_shown)));
            break;
        case outbox::result::failed:
            ++not_sent_;
            lines.push_back("not sent to " + who + ": " + printable(body));
            break;
        }
        return lines;
    } else if (is_chat_topic(topic)) {
        const std::int64_t uid = int_field(event, "id").value_or(0);
        if (offline_message) {
            const std::time_t now = std::time(nullptr);
            const auto received = static_cast<std::time_t>(int_field(event, "time").value_or(0));
            // A missing or zero time leaves context.received empty.
            if (received > 0)
                context.received = clock_text(local_time(received), local_time(now));
            // Noted with tag and session 0, as no open conversation goes with an offline message.
            conversations_.note(uid, 0, 0);
            // In JSON mode nothing is batched, because on_event prints the event itself as JSON.
            if (!options_.json)
                offline_.add(received, format_event(event, contacts_, context),
                             offline_batch::clock::now());
            return lines;
        }
        const conversation_book::noted noted = conversations_.note(
            uid, static_cast<std::int32_t>(int_field(event, "tag").value_or(0)),
            static_cast<std::int32_t>(int_field(event, "session_id").value_or(0)));
        // Group messages are prefixed with the member list. The first message of a new group also
        // adds a line announcing its number and how to write to it.
        if (noted.in_group) {
            context.conversation = group_label(*noted.in_group) + " ";
            if (noted.new_group)
                lines.push_back("group " + std::to_string(noted.in_group->number) + ": " +
                                group_label(*noted.in_group) + " and you (/g " +
                                std::to_string(noted.in_group->number) +
                                " TEXT writes to all of them, /msg to one alone)");
        }
    }
    lines.push_back(format_event(event, contacts_, context));
    return lines;
}

// Builds a label such as "[Ann, id 42]": members unknown to contacts_ appear by id. The callers
// shown hold lock_ around it.
std::string chat_session::group_label(const conversation_book::group& g) const {
    std::string label = "[";
    for (const std::int64_t uid : g.members) {
        if (label.size() > 1)
            label += ", ";
        const std::optional<contact_view> member = contacts_.by_uid(uid);
        label += member ? member->shown : "id " + std::to_string(uid);
    }
    return label + "]";
}

void chat_session::say(const std::string& line) {
    if (!options_.timestamps) {
        console_.out(line);
        return;
    }
    const std::tm now = local_time(std::time(nullptr));
    // The line starts with the current time passed to clock_text as both moment and reference.
    console_.out("[" + clock_text(now, now) + "] " + line);
}

void chat_session::request_status(std::int32_t status) {
    bool signed_in = false;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // The phase is read before asked records the new request, so the message below describes
        // the state before it. set_status is called after the lock is released, as the plugin may
        // post events back.
        signed_in = sign_in_.current() == sign_in_state::phase::signed_in;
        sign_in_.asked(status);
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
    // The host string must outlive set_whatsup, so it is scoped to this method.
    host_text message(text);
    network_->set_whatsup(message.get());
    if (!options_.json)
        console_.out(text.empty() ? "personal message cleared"
                                  : "personal message set: " + printable(text));
}

void chat_session::list_contacts() {
    if (options_.json) {
        const std::vector<field_list> nodes = contacts_.all();
        for (const field_list& node : nodes)
            console_.out(json_line(node));
        // Ends the listing with the count, for example {"contacts_end":3}.
        console_.out(json_line({{"contacts_end", static_cast<std::int64_t>(nodes.size())}}));
        return;
    }
    std::vector<contact_view> views = contacts_.views();
    if (views.empty()) {
        console_.out("no contacts yet (the list arrives at sign-in)");
        return;
    }
    sort_for_reading(views);
    console_.out(std::to_string(views.size()) + (views.size() == 1 ? " contact:" : " contacts:"));
    for (const contact_view& view : views)
        console_.out("  " + format_contact(view));
}

void chat_session::send_to_contact(const command& c) {
    const node_ref node = contacts_.by_name(c.contact);
    // An unknown name is held only until the roster has been seen; after that, it is an error. A
    // held /msg counts in texts_ now, and replay_held takes that count back before resending.
    if (!node) {
        const std::lock_guard<std::mutex> guard(lock_);
        if (roster_seen_) {
            console_.err("unknown contact " + printable(c.contact) + " (/contacts lists them)");
            return;
        }
        held_.push_back(c);
        if (c.kind == command_kind::msg)
            ++texts_;
        if (options_.json)
            return;
        const std::string what = c.kind == command_kind::msg     ? printable(c.text)
                                 : c.kind == command_kind::nudge ? "a nudge"
                                                                 : "a typing notice";
        console_.out("to " + printable(c.contact) + " (queued until the contact list is in): " +
                     what);
        return;
    }
    const std::int64_t uid = node->fields().int_value("uid").value_or(0);
    const std::optional<contact_view> contact = contacts_.by_uid(uid);
    // When by_uid finds no view, one is built from the node's own fields.
    const contact_view view = contact ? *contact : view_of(read_fields(node->fields()));
    conversation_book::target where;
    bool signed_in = false;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        where = conversations_.private_with(uid);
        signed_in = sign_in_.current() == sign_in_state::phase::signed_in;
    }
    const std::string who = view.shown.empty() ? printable(view.name) : view.shown;
    const std::string later = signed_in ? "" : " (sent once signed in)";

    if (c.kind == command_kind::msg) {
        send_text(node, view, where, c.text, who);
    } else if (c.kind == command_kind::nudge) {
        network_->send_buzz(node.get(), where.tag, where.session_id);
        if (options_.json)
            return;
        // When signed in, an offline contact is told apart, as the nudge then goes out only within
        // an open conversation.
        if (signed_in && view.status == kel::status_offline)
            console_.out("nudge to " + who + ": not sent unless a conversation is open, " + who +
                         " is offline");
        else
            console_.out("nudge to " + who + later);
    } else {
        network_->send_typing(node.get(), 1, where.tag, where.session_id);
        if (!options_.json)
            console_.out("typing notice to " + who + later);
    }
}

void chat_session::send_text(const node_ref& node, const contact_view& contact,
                             conversation_book::target where, const std::string& text,
                             const std::string& shown_as) {
    const std::int64_t uid = node->fields().int_value("uid").value_or(0);
    bool signed_in = false;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // Every text counts in texts_. It enters the outbox only when outcome events are on, so
        // only then can finish name it as unsent.
        ++texts_;
        if (settings_.outcomes)
            outbox_.add({uid, contact.name, where.tag, where.session_id, text});
        signed_in = sign_in_.current() == sign_in_state::phase::signed_in;
    }
    host_text chars(text);
    network_->send_message(node.get(), chars.get(), where.tag, where.session_id);
    if (!options_.json)
        console_.out("to " + shown_as + (signed_in ? " (queued): " : " (queued until signed in): ") +
                     printable(text));
}

void chat_session::send_to_group(const conversation_book::group& g, const std::string& text) {
    // The plugin writes into the conversation through one member who is online.
    for (const std::int64_t uid : g.members) {
        const std::optional<contact_view> member = contacts_.by_uid(uid);
        if (!member || member->status == kel::status_offline)
            continue;
        const node_ref node = contacts_.by_name(member->name);
        if (!node)
            continue;
        std::string label;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            label = group_label(g);
        }
        send_text(node, *member, g.where, text, "group " + std::to_string(g.number) + " " + label);
        return;
    }
    console_.err("nobody of group " + std::to_string(g.number) + " is online");
}

void chat_session::reply(const std::string& text) {
    std::optional<conversation_book::origin> last;
    std::optional<conversation_book::group> group;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // The last origin's group is preferred while that group can still be found; otherwise the
        // reply goes to its contact alone.
        last = conversations_.last();
        if (last && last->group != 0)
            if (const conversation_book::group* g = conversations_.find_group(last->group))
                group = *g;
    }
    if (group) {
        send_to_group(*group, text);
        return;
    }
    const std::optional<contact_view> contact = last ? contacts_.by_uid(last->uid) : std::nullopt;
    if (!contact) {
        console_.err("nobody to reply to yet");
        return;
    }
    // A reply is built as an ordinary /msg, so the held-command and unknown-contact rules of
    // send_to_contact apply to it.
    command c;
    c.kind = command_kind::msg;
    c.contact = contact->name;
    c.text = text;
    send_to_contact(c);
}

// Commands held for contacts not known before the contact list came in run once it is in; a
// contact still unknown then is named, and its text counts as not sent.
void chat_session::replay_held() {
    std::vector<command> ready;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (!roster_seen_ || held_.empty())
            return;
        // held_ is swapped out under the lock. Since roster_seen_ is now true, send_to_contact
        // will not hold these commands a second time.
        ready.swap(held_);
    }
    for (const command& h : ready) {
        if (contacts_.by_name(h.contact)) {
            if (h.kind == command_kind::msg) {
                const std::lock_guard<std::mutex> guard(lock_);
                // Cancels the count made when the command was held, as send_text counts it again.
                --texts_;  // counted again when it is handed to the plugin
            }
            send_to_contact(h);
            continue;
        }
        if (h.kind == command_kind::msg) {
            {
                const std::lock_guard<std::mutex> guard(lock_);
                ++not_sent_;
            }
            console_.err("unknown contact " + printable(h.contact) + "; not sent: " +
                         printable(h.text));
        } else {
            console_.err("unknown contact " + printable(h.contact));
        }
    }
}

} // namespace mslm_chat
