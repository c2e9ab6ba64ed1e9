// A switchboard's life: connect, sign in (USR) or answer (ANS), the sends, and the teardown.
#include <msn/switchboardserver.h>

#include <msn/callbacks.h>
#include <msn/notificationserver.h>

#include "codec/command.h"
#include "codec/framer.h"
#include "sb/payloads.h"

namespace MSN {

namespace {

// The line of a command as the log shows it: the payload (private text) is left out.
std::string logLine(const Command& cmd)
{
    Command head = cmd;
    head.payload.clear();
    std::string line = formatCommand(head);
    line.erase(line.size() - 2);
    return line + "\n";
}

}  // namespace

SwitchboardServerConnection::SwitchboardServerConnection(AuthData& auth_, NotificationServerConnection& ns)
    : Connection(ns.callbacks, false), auth(auth_), notificationServer(ns),
      framer(std::make_unique<Framer>(Direction::from_server))
{
}

SwitchboardServerConnection::~SwitchboardServerConnection()
{
    try {
        teardown(false);
    } catch (...) {
    }
}

SwitchboardServerConnection::SwitchboardServerState SwitchboardServerConnection::connectionState() const
{
    switch (phase) {
    case Phase::none:
    case Phase::closed: return SB_DISCONNECTED;
    case Phase::connecting: return SB_CONNECTING;
    case Phase::signing_in:
    case Phase::answering:
    case Phase::waiting_for_users: return SB_WAITING_FOR_USERS;
    case Phase::ready: return SB_READY;
    }
    return SB_DISCONNECTED;
}

void SwitchboardServerConnection::enterPhase(Phase next)
{
    if (phase == next) return;
    phase = next;
}

void SwitchboardServerConnection::connect(const std::string& hostname, unsigned int port)
{
    if (phase != Phase::none || sock != nullptr) return;
    enterPhase(Phase::connecting);
    if (openSocket(hostname, port)) return;
    setCloseReason(CloseReason::unreachable);
    std::weak_ptr<char> alive = lifeToken();
    callbacks.showError(this, "Could not connect to switchboard server");
    if (!alive.expired()) disconnect();
}

// Socket connected: sign in with the cookie of XFR SB, or answer the invitation. For an answer
// the embedder learns of the switchboard right after ANS is written.
void SwitchboardServerConnection::onSocketConnected()
{
    if (phase != Phase::connecting) return;
    std::string me(notificationServer.passport());
    bool answering = !auth.sessionID.empty();
    enterPhase(answering ? Phase::answering : Phase::signing_in);
    std::weak_ptr<char> alive = lifeToken();
    int id = answering ? sendCommand("ANS", me + " " + auth.cookie + " " + auth.sessionID)
                       : sendCommand("USR", me + " " + auth.cookie);
    // A failed write has closed the switchboard (and the embedder may have destroyed it).
    if (id < 0 || alive.expired()) return;
    signInTrID = id;
    if (answering) callbacks.gotNewConnection(this);
}

void SwitchboardServerConnection::disconnect() { teardown(true); }

// Time chart: the switchboard leaves the notification connection's list, closingConnection(this)
// (the embedder may destroy the object there), then unregisterSocket and closeSocket.
void SwitchboardServerConnection::teardown(bool retire)
{
    if (phase == Phase::closed || (phase == Phase::none && sock == nullptr)) {
        if (!retire) notificationServer.forgetSwitchboard(this);
        return;
    }
    enterPhase(Phase::closed);
    framer->reset();
    trID = 1;
    signInTrID = 0;
    sentMessages.clear();
    invitations.clear();
    if (retire)
        notificationServer.retireSwitchboard(this);
    else
        notificationServer.forgetSwitchboard(this);
    std::weak_ptr<char> alive = lifeToken();
    callbacks.closingConnection(this);
    if (alive.expired()) return;
    closeSocketOnce();
}

void SwitchboardServerConnection::fail(const std::string& msg)
{
    if (phase == Phase::closed || (phase == Phase::none && sock == nullptr)) return;
    setCloseReason(CloseReason::protocol);  // when the caller named no cause
    std::weak_ptr<char> alive = lifeToken();
    callbacks.showError(this, msg);
    if (!alive.expired()) disconnect();
}

void SwitchboardServerConnection::protocolError(const std::string& what)
{
    failBecause(CloseReason::protocol, "Protocol error: " + what);
}

// Returns the transaction id, or -1 when the write failed (the switchboard is then closed).
int SwitchboardServerConnection::sendCommand(const std::string& verb, const std::string& params,
                                             const std::string& payload)
{
    int id = trID++;
    std::string line = verb + " " + std::to_string(id) + (params.empty() ? "" : " " + params) + "\r\n";
    if (!write(line)) return -1;
    if (!payload.empty() && !write(payload, false)) return -1;
    return id;
}

// MSG with the acknowledgement mode; refused (-1, nothing written) unless ready and within the
// payload limit. Modes A and N are remembered until the server answers.
int SwitchboardServerConnection::sendPayload(char ackMode, const std::string& payload)
{
    if (phase != Phase::ready || payload.size() > kMaxMessagePayload) return -1;
    std::weak_ptr<char> alive = lifeToken();
    int id = sendCommand("MSG", std::string(1, ackMode) + " " + std::to_string(payload.size()), payload);
    if (id >= 0 && !alive.expired() && ackMode != 'U') sentMessages[id] = ackMode;
    return id;
}

bool SwitchboardServerConnection::inviteUser(Passport userName)
{
    if (phase != Phase::waiting_for_users && phase != Phase::ready) return false;
    std::string who(userName);
    if (who.empty()) return false;
    std::weak_ptr<char> alive = lifeToken();
    int id = sendCommand("CAL", who);
    if (id < 0 || alive.expired()) return false;
    invitations.emplace(id, userName);
    lastInvitationTrID = id;
    lastInvitationError = 0;
    return true;
}

int SwitchboardServerConnection::sendMessage(const std::string& s) { return sendPayload('A', formatTextPayload(s)); }

int SwitchboardServerConnection::sendMessage(const Message* msg)
{
    if (msg == nullptr) return -1;
    return sendPayload('A', formatMessagePayload(*msg));
}

bool SwitchboardServerConnection::sendTypingNotification()
{
    return sendPayload('U', formatTypingPayload(std::string(notificationServer.passport()))) >= 0;
}

bool SwitchboardServerConnection::sendNudge() { return sendPayload('U', formatNudgePayload()) >= 0; }

// Time chart: each whole command is handled in wire order and may fire one or more callbacks
// (buddyJoinedConversation, gotInstantMessage, ...); a framing error or a malformed command ends
// this switchboard only (showError, then the teardown above). Processing stops as soon as the
// switchboard is closed or destroyed from inside a callback.
void SwitchboardServerConnection::handleIncomingData(const std::string& bytes)
{
    framer->feed(bytes);
    std::weak_ptr<char> alive = lifeToken();
    while (phase != Phase::closed && sock != nullptr) {
        Command cmd;
        FrameError e = framer->next(cmd);
        if (e == FrameError::need_more) return;
        if (e != FrameError::none) return protocolError(to_string(e));
        callbacks.log(0, logLine(cmd).c_str());
        if (alive.expired()) return;
        dispatchCommand(cmd);
        if (alive.expired()) return;
    }
}

void SwitchboardServerConnection::dispatchCommand(const Command& cmd)
{
    if (cmd.isError()) return handleError(cmd);
    const std::string& v = cmd.verb;
    if (v == "USR") return handleUSR(cmd);
    if (v == "CAL") return handleCAL(cmd);
    if (v == "JOI") return handleJOI(cmd);
    if (v == "IRO") return handleIRO(cmd);
    if (v == "ANS") return handleANS(cmd);
    if (v == "BYE") return handleBYE(cmd);
    if (v == "MSG") return handleMSG(cmd);
    if (v == "ACK") return handleACK(cmd);
    if (v == "NAK") return handleNAK(cmd);
    // Other verbs (of later protocol versions) carry nothing we use; the framer consumed them.
}

}  // namespace MSN
