// Offline messages waiting on the server: the Mail-Data listings of the server's notifications
// and the retrieval service (GetMetadata, GetMessage, DeleteMessages), one call at a time.
#include <msn/notificationserver.h>

#include <msn/callbacks.h>
#include <msn/message.h>

#include "codec/maildata.h"
#include "soap/rsi.h"
#include "soap/token.h"

namespace MSN {

namespace {

// Clears a flag of the connection when the scope ends, unless the connection is gone.
class FlagReset {
public:
    FlagReset(bool& f, std::weak_ptr<char> a) : flag(f), alive(std::move(a)) { flag = true; }
    ~FlagReset()
    {
        if (!alive.expired()) flag = false;
    }
    FlagReset(const FlagReset&) = delete;
    FlagReset& operator=(const FlagReset&) = delete;

private:
    bool& flag;
    std::weak_ptr<char> alive;
};

}  // namespace

// The Mail-Data of a mailbox notification sits in the header lines of the body (in the
// message's own headers on some servers). A listing is reported as it is; "too-large" asks the
// retrieval service for it, unless a request for the listing is already waiting to go out.
void NotificationServerConnection::handleMailData(const Message& msg)
{
    std::string value = Message::Headers(msg.getBody())["Mail-Data"];
    if (value.empty()) value = msg["Mail-Data"];
    MailData listing = parseMailData(value);
    if (listing.kind == MailData::Kind::too_large) {
        if (securityToken(site::kMessenger).empty()) return;
        for (std::size_t i = inboxInFlight ? 1 : 0; i < inboxCalls.size(); ++i)
            if (inboxCalls[i].kind == InboxCall::Kind::list) return;
        inboxCalls.push_back({InboxCall::Kind::list, {}, false});
        return sendNextInboxCall();
    }
    if (!listing.messages.empty()) callbacks.gotOIMList(this, std::move(listing.messages));
}

bool NotificationServerConnection::inboxCallAccepted(const std::string& id)
{
    return phase == Phase::ready && isOimId(id) && !securityToken(site::kMessenger).empty();
}

void NotificationServerConnection::get_oim(const std::string& id, bool markAsRead)
{
    if (!inboxCallAccepted(id)) {
        callbacks.gotOIM(this, false, id, "");
        return;
    }
    inboxCalls.push_back({InboxCall::Kind::fetch, id, markAsRead});
    sendNextInboxCall();
}

void NotificationServerConnection::delete_oim(const std::string& id)
{
    if (!inboxCallAccepted(id)) {
        callbacks.gotOIMDeleteConfirmation(this, false, id);
        return;
    }
    inboxCalls.push_back({InboxCall::Kind::remove, id, false});
    sendNextInboxCall();
}

// Time chart: the front call is posted to ServiceSettings::rsi_url with the messenger.msn.com
// ticket; its answer is reported (gotOIMList, gotOIM or gotOIMDeleteConfirmation), then the
// next call is posted. A call whose request cannot even start is answered as failed at once.
// Reports that come from inside this loop (a connect that fails at once) do not start a loop
// of their own: this one goes on, so the stack stays flat however many calls wait.
void NotificationServerConnection::sendNextInboxCall()
{
    if (inboxSending) return;
    std::weak_ptr<char> alive = lifeToken();
    FlagReset sending(inboxSending, alive);
    while (!inboxInFlight && !inboxCalls.empty() && phase != Phase::none) {
        const InboxCall& call = inboxCalls.front();
        PassportCookie cookie = splitPassportCookie(securityToken(site::kMessenger));
        const char* action = kGetMetadataAction;
        std::string body;
        switch (call.kind) {
        case InboxCall::Kind::list: body = formatGetMetadata(cookie); break;
        case InboxCall::Kind::fetch:
            action = kGetMessageAction;
            body = formatGetMessage(cookie, call.id, call.markAsRead);
            break;
        case InboxCall::Kind::remove:
            action = kDeleteMessagesAction;
            body = formatDeleteMessages(cookie, call.id);
            break;
        }
        inboxInFlight = true;
        bool started = startService(settings.rsi_url,
                                    {{"SOAPAction", action},
                                     {"Content-Type", "text/xml; charset=utf-8"},
                                     {"User-Agent", "MSN Explorer/9.0 (MSN 8.0; TmstmpExt)"}},
                                    body, [this](const Soap::Reply& reply) { inboxReplyArrived(reply); });
        if (alive.expired()) return;
        if (!started) {
            Soap::Reply unusable;
            unusable.error = "Bad offline-message retrieval address";
            inboxReplyArrived(unusable);
            if (alive.expired()) return;
        }
    }
}

void NotificationServerConnection::inboxReplyArrived(const Soap::Reply& reply)
{
    if (!inboxInFlight || inboxCalls.empty()) return;
    InboxCall call = std::move(inboxCalls.front());
    inboxCalls.pop_front();
    inboxInFlight = false;

    RsiResult result;
    if (reply.error.empty()) {
        switch (call.kind) {
        case InboxCall::Kind::list: result = parseGetMetadataResponse(reply.status, reply.body); break;
        case InboxCall::Kind::fetch: result = parseGetMessageResponse(reply.status, reply.body); break;
        case InboxCall::Kind::remove: result = parseDeleteMessagesResponse(reply.status, reply.body); break;
        }
    }
    bool ok = result.outcome == RsiResult::Outcome::ok;
    std::weak_ptr<char> alive = lifeToken();
    switch (call.kind) {
    case InboxCall::Kind::list:
        if (!result.messages.empty()) callbacks.gotOIMList(this, std::move(result.messages));
        break;
    case InboxCall::Kind::fetch: callbacks.gotOIM(this, ok, call.id, ok ? result.text : std::string()); break;
    case InboxCall::Kind::remove: callbacks.gotOIMDeleteConfirmation(this, ok, call.id); break;
    }
    if (alive.expired()) return;
    sendNextInboxCall();
}

// The connection ended: each fetch and deletion still waiting is reported as failed; a listing
// that was asked for by the library itself just goes.
void NotificationServerConnection::abandonInboxCalls()
{
    std::deque<InboxCall> lost;
    lost.swap(inboxCalls);
    inboxInFlight = false;
    std::weak_ptr<char> alive = lifeToken();
    for (const InboxCall& call : lost) {
        if (call.kind == InboxCall::Kind::fetch) callbacks.gotOIM(this, false, call.id, "");
        if (call.kind == InboxCall::Kind::remove) callbacks.gotOIMDeleteConfirmation(this, false, call.id);
        if (alive.expired()) return;
    }
}

}  // namespace MSN
