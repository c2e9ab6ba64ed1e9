// Presence and session commands: CHG, ILN/NLN/FLN, UBX/UUX, CHL/QRY, OUT and numeric errors.
#include <msn/notificationserver.h>

#include <msn/callbacks.h>

#include "codec/challenge.h"
#include "codec/command.h"
#include "codec/text.h"
#include "ns/personalinfo.h"

#include <algorithm>

namespace MSN {

namespace {

// UBX payloads shorter than this carry nothing (some clients send empty ones).
constexpr std::size_t kMinPersonalPayload = 10;
// The range a QNG interval is kept in: a server's 0 must not make us ping without pause.
constexpr std::uint64_t kMinPingSeconds = 5;
constexpr std::uint64_t kMaxPingSeconds = 3600;

bool parseStatus(const std::string& code, BuddyStatus& out)
{
    try {
        out = buddyStatusFromString(code);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

bool parsePassport(const std::string& text, Passport& out)
{
    try {
        out = Passport(text);
        return true;
    } catch (const InvalidPassport&) {
        return false;
    }
}

std::string outReason(const std::string& code)
{
    if (code == "OTH") return "You have signed in from another location.";
    if (code == "SSD") return "The server is going down for maintenance.";
    if (code == "MIG") return "The server is moving your session.";
    if (code == "TOU") return "The account has been suspended for breaking the terms of use.";
    if (code == "RCT") return "The server asks to reconnect later.";
    return "The server closed the session.";
}

}  // namespace

void NotificationServerConnection::setState(BuddyStatus state, unsigned int clientID)
{
    if (phase != Phase::ready) return;
    if (static_cast<int>(state) < STATUS_AVAILABLE || static_cast<int>(state) > STATUS_INVISIBLE) return;
    sendCommand("CHG", buddyStatusToString(state) + " " + std::to_string(clientID));
}

void NotificationServerConnection::setPersonalStatus(personalInfo pInfo)
{
    if (phase != Phase::ready) return;
    std::string payload = formatPersonalStatus(pInfo, machineGuid);
    sendCommand("UUX", std::to_string(payload.size()), payload);
}

void NotificationServerConnection::handleCHG(const Command& cmd)
{
    BuddyStatus status;
    if (parseStatus(cmd.param(0), status)) callbacks.changedStatus(this, status);
}

// ILN trid status email netid friendly clientid [msnobject]
void NotificationServerConnection::handleILN(const Command& cmd)
{
    if (cmd.params.size() < 5) return protocolError("short ILN");
    reportPresence(cmd.param(0), cmd.param(1), cmd.param(3), cmd.param(4), cmd.param(5));
}

// NLN status email netid friendly clientid [msnobject]
void NotificationServerConnection::handleNLN(const Command& cmd)
{
    if (cmd.params.size() < 5) return protocolError("short NLN");
    reportPresence(cmd.param(0), cmd.param(1), cmd.param(3), cmd.param(4), cmd.param(5));
}

void NotificationServerConnection::reportPresence(const std::string& status, const std::string& email,
                                                  const std::string& friendly, const std::string& clientId,
                                                  const std::string& msnobj)
{
    BuddyStatus s;
    Passport who;
    std::uint64_t id = 0;
    // A status code of a later protocol version or an unusable address: the line is skipped.
    if (!parseStatus(status, s) || !parsePassport(email, who)) return;
    if (!parseDecimal(clientId, id, 10)) id = 0;
    callbacks.buddyChangedStatus(this, who, decodeWireText(friendly), s, static_cast<unsigned int>(id),
                                decodeWireText(msnobj));
}

// FLN email [netid]
void NotificationServerConnection::handleFLN(const Command& cmd)
{
    if (cmd.params.empty()) return protocolError("short FLN");
    Passport who;
    if (parsePassport(cmd.param(0), who)) callbacks.buddyOffline(this, who);
}

// UBX email netid length, payload <Data>...
void NotificationServerConnection::handleUBX(const Command& cmd)
{
    Passport who;
    personalInfo info;
    if (cmd.payload.size() < kMinPersonalPayload || !parsePassport(cmd.param(0), who)) return;
    // A contact's malformed data is that contact's problem, not this connection's.
    if (!parsePersonalStatus(cmd.payload, info)) return;
    callbacks.buddyChangedPersonalInfo(this, who, info);
}

// CHL 0 challenge: QRY trid productId 32, then the 32 answer characters without CRLF.
void NotificationServerConnection::handleCHL(const Command& cmd)
{
    if (cmd.param(0).empty()) return protocolError("empty CHL");
    std::string answer = challengeResponse(cmd.param(0));
    sendCommand("QRY", std::string(kProductId) + " " + std::to_string(answer.size()), answer, false);
}

void NotificationServerConnection::handleOUT(const Command& cmd)
{
    const std::string& code = cmd.param(0);
    failBecause(code == "OTH" ? CloseReason::signed_in_elsewhere : CloseReason::server_closed, outReason(code));
}

// QNG seconds: the answer to PNG, with the time the server allows until the next one. During the
// sign-in it says the server has handled the lists sent before the PNG.
void NotificationServerConnection::handleQNG(const Command& cmd)
{
    std::uint64_t seconds = 0;
    if (parseDecimal(cmd.param(0), seconds, 10))
        pingSeconds = static_cast<unsigned int>(std::clamp<std::uint64_t>(seconds, kMinPingSeconds, kMaxPingSeconds));
    if (phase == Phase::awaiting_pong) signInComplete();
}

// A numeric reply. During sign-in it ends the connection; later it is only reported.
void NotificationServerConnection::handleError(const Command& cmd)
{
    if (failSwitchboardRequest(cmd)) return;
    std::weak_ptr<char> alive = lifeToken();
    // A refused list packet or name leaves the rest of the session as it is.
    if (listUploads.erase(cmd.trid) != 0) return showError(cmd.errorCode());
    if (phase == Phase::awaiting_friendly_name && cmd.trid == signInTrID) {
        showError(cmd.errorCode());
        if (!alive.expired() && phase == Phase::awaiting_friendly_name) signInComplete();
        return;
    }
    bool signingIn = phase != Phase::ready;
    if (signingIn)
        setCloseReason(cmd.errorCode() == 911 ? CloseReason::wrong_password : CloseReason::server_error);
    showError(cmd.errorCode());
    if (signingIn && !alive.expired()) disconnect();
}

}  // namespace MSN
