/*
 * Runs the notification-server connection. It frames incoming bytes into commands, dispatches them
 * by verb to handlers, and tracks sign-in progress in a Phase value that connectionState folds
 * into the public states. It owns the switchboards and the SOAP service calls it starts, so
 * connectionWithSocket can route a socket to whichever of them holds it, and disconnect tears them
 * all down before closing its own socket. The embedder may destroy this object inside any
 * callback, so every method that calls out keeps a lifeToken and stops once it expires.
 */
#include <msn/notificationserver.h>

#include <msn/callbacks.h>
#include <msn/switchboardserver.h>

#include "codec/framer.h"
#include "soap/http.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>

namespace MSN {

namespace {

std::string randomGuid()
{
    unsigned char b[16] = {};
    if (RAND_bytes(b, sizeof b) != 1) return "{00000000-0000-0000-0000-000000000000}";
    char out[40];
    // Formats 16 random bytes as an uppercase GUID in braces: 38 characters plus the NUL fit in
    // 40. A fixed string is used when RAND_bytes fails.
    std::snprintf(out, sizeof out, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string lineOf(const Command& cmd)
{
    // Builds the line that is logged: the payload is dropped, and the CRLF from formatCommand is
    // replaced by a single newline.
    Command head = cmd;
    head.payload.clear();
    std::string line = formatCommand(head);
    line.erase(line.size() - 2);  // CRLF
    return line + "\n";
}

}  // namespace

ListSyncInfo::~ListSyncInfo()
{
    // The list owns its entries; each pointer in contactList is deleted here.
    for (auto& entry : contactList) delete entry.second;
}

// machineGuid is generated once per object, so reconnects keep the same value.
NotificationServerConnection::NotificationServerConnection(Passport username_, std::string password_, Callbacks& cb,
                                                           ServiceSettings settings_)
    : Connection(cb, false), username(std::move(username_)), password(std::move(password_)),
      settings(std::move(settings_)), framer(std::make_unique<Framer>(Direction::from_server)),
      machineGuid(randomGuid())
{
}

NotificationServerConnection::~NotificationServerConnection()
{
    try {
        // Disconnects only while something is still live; exceptions are swallowed because a
        // destructor must not throw.
        if (phase != Phase::none || sock != nullptr || !switchboards.empty()) disconnect();
        dropRetiredSwitchboards();
    } catch (...) {
    }
    // services are cleared last, after disconnect has stopped them.
    services.clear();
}

NotificationServerConnection::NotificationServerState NotificationServerConnection::connectionState() const
{
    // The phases listed below report NS_SYNCHRONISING. Any phase not listed, awaiting_version
    // among them, falls to NS_CONNECTED.
    switch (phase) {
    case Phase::none: return NS_DISCONNECTED;
    case Phase::connecting: return NS_CONNECTING;
    case Phase::fetching_memberships:
    case Phase::fetching_address_book:
    case Phase::awaiting_privacy:
    case Phase::awaiting_lists:
    case Phase::uploading_lists:
    case Phase::awaiting_friendly_name:
    case Phase::awaiting_pong: return NS_SYNCHRONISING;
    default: return NS_CONNECTED;
    }
}

void NotificationServerConnection::enterPhase(Phase next)
{
    if (phase == next) return;
    phase = next;
}

// Time chart of connect (see also the header):
//   1. connectToServer(host, port, &connected). Null: showError, closingConnection; done.
//   2. registerSocket(s, 0, 1, false); when connected, unregisterSocket + registerSocket(s, 1, 0,
//      false) and VER is written.
// No other callback fires from inside connect.
void NotificationServerConnection::connect(const std::string& hostname, unsigned int port)
{
    // Ignored unless fully disconnected. Per-session state is reset before the socket opens: the
    // transfer count, the 60-second ping interval, the display name and its source, and the close
    // reason.
    if (phase != Phase::none) return;
    transfers = 0;
    pingSeconds = 60;
    myDisplayName.clear();
    nameSource = NameSource::none;
    clearCloseReason();
    openConnection(hostname, port);
}

void NotificationServerConnection::openConnection(const std::string& host, unsigned int port)
{
    framer->reset();
    // trID restarts at 1 for each connection attempt.
    trID = 1;
    enterPhase(Phase::connecting);
    if (openSocket(host, port)) return;
    // The embedder may destroy this object from closingConnection: nothing may follow it.
    enterPhase(Phase::none);
    setCloseReason(CloseReason::unreachable);
    std::weak_ptr<char> alive = lifeToken();
    callbacks.showError(this, "Could not connect to MSN server");
    if (alive.expired()) return;
    callbacks.closingConnection(this);
}

void NotificationServerConnection::onSocketConnected()
{
    // Acts only in the connecting phase. VER is the first command, and its transaction id is kept
    // in signInTrID to match the reply.
    if (phase != Phase::connecting) return;
    enterPhase(Phase::awaiting_version);
    signInTrID = sendCommand("VER", "MSNP15 CVR0");
}

// Time chart: each switchboard is destroyed (closingConnection(sb), its socket unregistered and
// closed), pending service calls are dropped (their sockets unregistered and closed), offline
// messages still to be sent, fetched or deleted are reported as failed, then
// closingConnection(this), then unregisterSocket and closeSocket of this connection's socket.
void NotificationServerConnection::disconnect()
{
    std::weak_ptr<char> alive = lifeToken();
    // The phase goes to none first, so the read loop and the phase checks stop if a callback below
    // re-enters.
    enterPhase(Phase::none);
    listInfo.reset();
    inBuddyListCallback = false;
    listUploads.clear();
    memberships.clear();
    tokens.clear();
    proofSecret.clear();

    std::vector<SwitchboardServerConnection*> children;
    // The list is swapped out before deleting, so changes made to switchboards during a delete do
    // not disturb this loop.
    children.swap(switchboards);
    for (SwitchboardServerConnection* sb : children) {
        delete sb;
        if (alive.expired()) return;
    }
    dropRetiredSwitchboards();
    switchboardRequests.clear();
    for (auto& service : services) service->disconnect();
    retireFinishedServices();
    abandonOims();
    if (alive.expired()) return;
    abandonInboxCalls();
    if (alive.expired()) return;

    // reportingClose stops a nested disconnect, started from closingConnection, from reporting the
    // close a second time.
    if (sock != nullptr && !reportingClose) {
        // The embedder may destroy this object from here; its destructor then only closes.
        reportingClose = true;
        callbacks.closingConnection(this);
        if (alive.expired()) return;
        reportingClose = false;
    }
    closeSocketOnce();
    // The framer and trID are reset so a later connect starts from a clean stream.
    framer->reset();
    trID = 1;
}

void NotificationServerConnection::disconnectNS()
{
    // OUT is sent only on a connected socket. Otherwise it would only be queued, and the teardown
    // clears that queue.
    if (sock != nullptr && connected) write("OUT\r\n");
    disconnect();
}

void NotificationServerConnection::fail(const std::string& msg)
{
    setCloseReason(CloseReason::protocol);  // when the caller named no cause
    std::weak_ptr<char> alive = lifeToken();
    callbacks.showError(this, msg);
    // The alive check keeps disconnect from running on an object that showError has destroyed.
    if (!alive.expired()) disconnect();
}

void NotificationServerConnection::protocolError(const std::string& what)
{
    failBecause(CloseReason::protocol, "Protocol error: " + what);
}

int NotificationServerConnection::sendCommand(const std::string& verb, const std::string& params,
                                              const std::string& payload, bool logPayload)
{
    // trID advances even when the write fails, and -1 is returned in that case. Example: with trID
    // 1, ("VER", "MSNP15 CVR0") writes "VER 1 MSNP15 CVR0\r\n" and returns 1.
    int id = trID++;
    std::string line = verb + " " + std::to_string(id) + (params.empty() ? "" : " " + params) + "\r\n";
    if (logPayload || payload.empty()) {
        if (!write(line + payload)) return -1;
    } else if (!write(line) || !write(payload, false)) {
        return -1;
    }
    return id;
}

void NotificationServerConnection::handleIncomingData(const std::string& bytes)
{
    framer->feed(bytes);
    std::weak_ptr<char> alive = lifeToken();
    // The framer buffers partial input. The loop takes complete commands until more bytes are
    // needed, a framing error ends the connection, or a handler disconnects (phase none or no
    // socket). Each command is logged without its payload before dispatch.
    while (phase != Phase::none && sock != nullptr) {
        Command cmd;
        FrameError e = framer->next(cmd);
        if (e == FrameError::need_more) return;
        if (e != FrameError::none) {
            protocolError(to_string(e));
            return;
        }
        callbacks.log(0, lineOf(cmd).c_str());
        if (alive.expired()) return;
        dispatchCommand(cmd);
        if (alive.expired()) return;
    }
}

void NotificationServerConnection::dispatchCommand(const Command& cmd)
{
    // Error replies go to handleError whatever their verb. Other verbs are matched exactly, and
    // unmatched verbs fall through.
    if (cmd.isError()) return handleError(cmd);
    const std::string& v = cmd.verb;
    if (v == "VER") return handleVER(cmd);
    if (v == "CVR") return handleCVR(cmd);
    if (v == "XFR") return handleXFR(cmd);
    if (v == "USR") return handleUSR(cmd);
    if (v == "MSG") return handleMSG(cmd);
    if (v == "BLP") return handleBLP(cmd);
    if (v == "ADL") return handleADL(cmd);
    if (v == "PRP") return handlePRP(cmd);
    if (v == "CHG") return handleCHG(cmd);
    if (v == "ILN") return handleILN(cmd);
    if (v == "NLN") return handleNLN(cmd);
    if (v == "FLN") return handleFLN(cmd);
    if (v == "UBX") return handleUBX(cmd);
    if (v == "CHL") return handleCHL(cmd);
    if (v == "QNG") return handleQNG(cmd);
    if (v == "OUT") return handleOUT(cmd);
    if (v == "RNG") return handleRNG(cmd);
    // Acknowledgements and notices that need no action (QRY, UUX, SBS, GCF, NOT, IPG, UBN,
    // RML, FQY) and verbs of later protocol versions: the framer has consumed their payloads.
}

Connection* NotificationServerConnection::connectionWithSocket(void* s)
{
    // Searches this connection, then the switchboards, then the service calls; a null or unknown
    // handle gives nullptr.
    if (s == nullptr) return nullptr;
    if (s == sock) return this;
    for (SwitchboardServerConnection* sb : switchboards)
        if (sb->sock == s) return sb;
    for (const auto& service : services)
        if (service->sock == s) return service.get();
    return nullptr;
}

void NotificationServerConnection::addSwitchboardConnection(SwitchboardServerConnection* sb)
{
    // Adding the same switchboard twice has no effect.
    if (std::find(switchboards.begin(), switchboards.end(), sb) == switchboards.end()) switchboards.push_back(sb);
}

void NotificationServerConnection::removeSwitchboardConnection(SwitchboardServerConnection* sb)
{
    // Removes every occurrence; an unknown pointer is ignored.
    switchboards.erase(std::remove(switchboards.begin(), switchboards.end(), sb), switchboards.end());
}

std::string NotificationServerConnection::securityToken(const std::string& site) const
{
    auto it = tokens.find(site);
    // A site with no stored token gives an empty string; disconnect clears every token.
    return it == tokens.end() ? std::string() : it->second;
}

bool NotificationServerConnection::startService(const std::string& url,
                                                const std::vector<std::pair<std::string, std::string>>& headers,
                                                const std::string& body, Soap::Completion done)
{
    Url target;
    // Returns false only when the URL does not parse. Finished calls are pruned first, so services
    // does not grow with every request.
    if (!parseUrl(url, target)) return false;
    retireFinishedServices();
    // A fault thrown while a reply is handled ends this connection like any other fault.
    Soap::Completion guarded = [this, handler = std::move(done)](const Soap::Reply& reply) {
        std::weak_ptr<char> alive = lifeToken();
        try {
            handler(reply);
        } catch (const std::exception& e) {
            if (!alive.expired()) failBecause(CloseReason::protocol, e.what());
        }
    };
    // The new call gets the formatted POST and connects at once. Its completion is wrapped so that
    // a std::exception thrown by the handler fails this connection instead of propagating.
    services.push_back(std::make_unique<Soap>(*this, callbacks, formatPost(target, headers, body), std::move(guarded)));
    services.back()->connect(target.host, target.port);
    return true;
}

void NotificationServerConnection::retireFinishedServices()
{
    // A call is removed only when it is finished and not busy, so a call still inside its own
    // callback is kept until a later pass.
    services.erase(std::remove_if(services.begin(), services.end(),
                                  [](const std::unique_ptr<Soap>& s) { return s->finished() && !s->busy(); }),
                   services.end());
}

void NotificationServerConnection::sendPing()
{
    // Before the version is agreed a ping would go out ahead of VER.
    if (phase == Phase::none || phase == Phase::connecting || phase == Phase::awaiting_version || !connected) return;
    write("PNG\r\n");
}

}  // namespace MSN
