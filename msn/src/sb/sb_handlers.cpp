// Switchboard commands from the server: USR, CAL, JOI, IRO, ANS, BYE, MSG, ACK, NAK and numeric
// errors.
#include <msn/switchboardserver.h>

#include <msn/callbacks.h>
#include <msn/notificationserver.h>
#include <msn/util.h>

#include "codec/command.h"
#include "codec/text.h"
#include "sb/payloads.h"

#include <algorithm>

namespace MSN {

namespace {

bool parsePassport(const std::string& text, Passport& out)
{
    try {
        out = Passport(text);
        return true;
    } catch (const InvalidPassport&) {
        return false;
    }
}

bool samePassport(const Passport& a, const Passport& b) { return equalsNoCase(std::string(a), std::string(b)); }

// IRO numbers: 1 <= index <= total, a handful of digits.
constexpr std::size_t kMaxRosterDigits = 4;

}  // namespace

void SwitchboardServerConnection::addParticipant(const Passport& who)
{
    auto same = [&who](const Passport& p) { return samePassport(p, who); };
    if (std::none_of(users.begin(), users.end(), same)) users.push_back(who);
    for (auto it = invitations.begin(); it != invitations.end();)
        it = samePassport(it->second, who) ? invitations.erase(it) : std::next(it);
}

// USR trid OK me name: signed in to a switchboard we asked for.
void SwitchboardServerConnection::handleUSR(const Command& cmd)
{
    if (phase != Phase::signing_in || cmd.trid != signInTrID || cmd.param(0) != "OK")
        return protocolError("unexpected USR");
    enterPhase(Phase::waiting_for_users);
    std::weak_ptr<char> alive = lifeToken();
    callbacks.gotSwitchboard(this, auth.tag);
    if (alive.expired() || phase == Phase::closed) return;
    callbacks.gotNewConnection(this);
}

// CAL trid RINGING session: the invitation is on its way; JOI or an error follows.
void SwitchboardServerConnection::handleCAL(const Command& cmd)
{
    if (invitations.count(cmd.trid) == 0) return protocolError("unexpected CAL");
}

// JOI email name [capabilities]: someone joined; the first one makes the switchboard ready.
void SwitchboardServerConnection::handleJOI(const Command& cmd)
{
    if (phase != Phase::waiting_for_users && phase != Phase::ready && phase != Phase::answering)
        return protocolError("unexpected JOI");
    Passport who;
    if (cmd.params.size() < 2 || !parsePassport(cmd.param(0), who)) return protocolError("malformed JOI");
    if (samePassport(who, notificationServer.passport())) return;
    addParticipant(who);
    if (phase == Phase::waiting_for_users) enterPhase(Phase::ready);
    callbacks.buddyJoinedConversation(this, who, decodeWireText(cmd.param(1)), 0);
}

// IRO trid index total email name [capabilities]: the participants already present when we
// answered; the last one makes the switchboard ready.
void SwitchboardServerConnection::handleIRO(const Command& cmd)
{
    if (phase != Phase::answering || cmd.trid != signInTrID) return protocolError("unexpected IRO");
    std::uint64_t index = 0, total = 0;
    Passport who;
    if (cmd.params.size() < 4 || !parseDecimal(cmd.param(0), index, kMaxRosterDigits) ||
        !parseDecimal(cmd.param(1), total, kMaxRosterDigits) || index == 0 || index > total ||
        !parsePassport(cmd.param(2), who))
        return protocolError("malformed IRO");
    bool own = samePassport(who, notificationServer.passport());
    if (!own) addParticipant(who);
    if (index == total) enterPhase(Phase::ready);
    if (!own) callbacks.buddyJoinedConversation(this, who, decodeWireText(cmd.param(3)), 1);
}

// ANS trid OK: the answer is complete. Without anyone left to talk to the switchboard closes.
void SwitchboardServerConnection::handleANS(const Command& cmd)
{
    if ((phase != Phase::answering && phase != Phase::ready) || cmd.trid != signInTrID || cmd.param(0) != "OK")
        return protocolError("unexpected ANS");
    if (!users.empty()) return enterPhase(Phase::ready);
    disconnect();
}

// BYE email [1]: a participant left (1: idle time-out). When the last one is gone, so are we.
void SwitchboardServerConnection::handleBYE(const Command& cmd)
{
    Passport who;
    if (!parsePassport(cmd.param(0), who)) return protocolError("malformed BYE");
    auto same = [&who](const Passport& p) { return samePassport(p, who); };
    auto it = std::find_if(users.begin(), users.end(), same);
    if (it == users.end()) return;
    users.erase(it);
    std::weak_ptr<char> alive = lifeToken();
    callbacks.buddyLeftConversation(this, who);
    if (alive.expired() || phase == Phase::closed) return;
    if (users.empty() && phase == Phase::ready) disconnect();
}

// MSG email name length: text, typing notices and nudges reach the embedder; other content types
// (and payloads without a header block) are skipped.
void SwitchboardServerConnection::handleMSG(const Command& cmd)
{
    if (phase != Phase::answering && phase != Phase::waiting_for_users && phase != Phase::ready)
        return protocolError("unexpected MSG");
    Passport who;
    if (!parsePassport(cmd.param(0), who)) return protocolError("malformed MSG");
    ReceivedPayload payload;
    if (!parseReceivedPayload(cmd.payload, payload)) return;
    switch (payload.kind) {
    case ReceivedPayload::Kind::text: {
        Message msg(payload.body, payload.header);
        callbacks.gotInstantMessage(this, who, decodeWireText(cmd.param(1)), &msg);
        return;
    }
    case ReceivedPayload::Kind::typing: return callbacks.buddyTyping(this, who, decodeWireText(cmd.param(1)));
    case ReceivedPayload::Kind::nudge: return callbacks.gotNudge(this, who);
    case ReceivedPayload::Kind::other: return;
    }
}

void SwitchboardServerConnection::handleACK(const Command& cmd)
{
    auto it = sentMessages.find(cmd.trid);
    if (it == sentMessages.end()) return;
    sentMessages.erase(it);
    callbacks.gotMessageSentACK(this, cmd.trid);
}

void SwitchboardServerConnection::handleNAK(const Command& cmd)
{
    auto it = sentMessages.find(cmd.trid);
    if (it == sentMessages.end()) return;
    sentMessages.erase(it);
    callbacks.failedSendingMessage(this);
}

// A numeric reply goes to what caused it: the sign-in (fatal to this switchboard), a message
// (not delivered), an invitation (refused; an empty switchboard with nobody left to wait for
// closes), anything else is only reported.
void SwitchboardServerConnection::handleError(const Command& cmd)
{
    std::weak_ptr<char> alive = lifeToken();
    if (cmd.trid == signInTrID && (phase == Phase::signing_in || phase == Phase::answering)) {
        setCloseReason(CloseReason::server_error);
        showError(cmd.errorCode());
        if (!alive.expired()) disconnect();
        return;
    }
    if (sentMessages.erase(cmd.trid) != 0) return callbacks.failedSendingMessage(this);
    bool invitation = invitations.erase(cmd.trid) != 0;
    if (invitation && cmd.trid == lastInvitationTrID) lastInvitationError = cmd.errorCode();
    showError(cmd.errorCode());
    if (alive.expired() || !invitation) return;
    if (phase == Phase::waiting_for_users && users.empty() && invitations.empty()) {
        setCloseReason(CloseReason::server_error);
        disconnect();
    }
}

}  // namespace MSN
