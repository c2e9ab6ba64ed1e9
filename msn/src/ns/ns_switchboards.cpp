// Switchboards under the notification connection: XFR SB requests, RNG invitations, and the
// bookkeeping of closed switchboards.
#include <msn/notificationserver.h>

#include <msn/callbacks.h>
#include <msn/switchboardserver.h>

#include "codec/command.h"
#include "codec/text.h"

#include <algorithm>

namespace MSN {

namespace {

// "host:port" with a port in 1..65535 (1863 when absent).
bool parseHostPort(const std::string& text, std::string& host, unsigned int& port)
{
    std::size_t colon = text.rfind(':');
    host = text.substr(0, colon);
    std::uint64_t value = 1863;
    if (colon != std::string::npos && !parseDecimal(text.substr(colon + 1), value, 5)) return false;
    if (host.empty() || value == 0 || value > 65535) return false;
    port = static_cast<unsigned int>(value);
    return true;
}

}  // namespace

// Time chart: XFR n SB is written; its answer makes a switchboard (handleSwitchboardTransfer),
// an error answer only fails this request (showError, the connection stays).
void NotificationServerConnection::requestSwitchboardConnection(const void* tag)
{
    if (phase != Phase::ready) {
        callbacks.showError(this, "Cannot request a switchboard before the sign-in has completed");
        return;
    }
    dropRetiredSwitchboards();
    int id = sendCommand("XFR", "SB");
    if (id >= 0 && phase == Phase::ready) switchboardRequests[id] = tag;
}

// XFR trid SB host:port CKI cookie [U domain flag]
void NotificationServerConnection::handleSwitchboardTransfer(const Command& cmd)
{
    auto request = switchboardRequests.find(cmd.trid);
    if (request == switchboardRequests.end()) return protocolError("unexpected XFR SB");
    const void* tag = request->second;
    switchboardRequests.erase(request);
    if (cmd.params.size() < 4 || cmd.param(2) != "CKI" || cmd.param(3).empty()) {
        callbacks.showError(this, "Malformed switchboard transfer");
        return;
    }
    openSwitchboard(cmd.param(1), "", cmd.param(3), tag);
}

// A numeric answer to XFR SB (913 while appearing offline, 800 when asking too fast, ...).
bool NotificationServerConnection::failSwitchboardRequest(const Command& cmd)
{
    if (switchboardRequests.erase(cmd.trid) == 0) return false;
    showError(cmd.errorCode());
    return true;
}

// RNG session host:port CKI cookie inviter name [U domain 1]: answer on a new switchboard. The
// session id is any token (the server may send non-numeric ones).
void NotificationServerConnection::handleRNG(const Command& cmd)
{
    if (phase != Phase::ready) return;
    if (cmd.params.size() < 6 || cmd.param(2) != "CKI" || cmd.param(3).empty()) {
        callbacks.showError(this, "Malformed switchboard invitation");
        return;
    }
    dropRetiredSwitchboards();
    openSwitchboard(cmd.param(1), cmd.param(0), cmd.param(3), nullptr);
}

void NotificationServerConnection::openSwitchboard(const std::string& hostPort, const std::string& sessionID,
                                                   const std::string& cookie, const void* tag)
{
    std::string host;
    unsigned int port = 0;
    if (!parseHostPort(hostPort, host, port)) {
        callbacks.showError(this, "Malformed switchboard address");
        return;
    }
    SwitchboardServerConnection::AuthData auth(username, sessionID, cookie, tag);
    auto* sb = new SwitchboardServerConnection(auth, *this);
    addSwitchboardConnection(sb);
    sb->connect(host, port);
}

// A switchboard disconnected: it leaves the list; the object lives on (SB_DISCONNECTED) for the
// embedder that still holds it, and is deleted at the next safe point.
void NotificationServerConnection::retireSwitchboard(SwitchboardServerConnection* sb)
{
    removeSwitchboardConnection(sb);
    if (std::find(retiredSwitchboards.begin(), retiredSwitchboards.end(), sb) == retiredSwitchboards.end())
        retiredSwitchboards.push_back(sb);
}

// A switchboard is being destroyed (by us or by the embedder).
void NotificationServerConnection::forgetSwitchboard(SwitchboardServerConnection* sb)
{
    removeSwitchboardConnection(sb);
    retiredSwitchboards.erase(std::remove(retiredSwitchboards.begin(), retiredSwitchboards.end(), sb),
                              retiredSwitchboards.end());
}

// Safe points: before a new switchboard is made, and when the connection ends. Closed switchboards
// fire no callback when deleted.
void NotificationServerConnection::dropRetiredSwitchboards()
{
    std::vector<SwitchboardServerConnection*> closed;
    closed.swap(retiredSwitchboards);
    for (SwitchboardServerConnection* sb : closed) delete sb;
}

}  // namespace MSN
