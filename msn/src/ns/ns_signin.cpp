// Sign-in: VER, CVR, USR SSO with the token service, XFR NS, USR OK and the profile message.
#include <msn/notificationserver.h>

#include <msn/callbacks.h>
#include <msn/message.h>

#include "codec/challenge.h"
#include "codec/command.h"
#include "codec/text.h"
#include "soap/token.h"

namespace MSN {

namespace {

constexpr int kMaxTransfers = 3;
constexpr int kMaxRedirects = 3;
const char* const kClientVersion = "0x0409 winnt 5.1 i386 MSNMSGR 8.1.0178 msmsgs";

// A ticket goes into a command line: it must be one token.
bool isToken(const std::string& s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return true;
}

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// A reply we cannot read: the server's own error when it said so with its status.
CloseReason unreadableReason(int status) { return status >= 400 ? CloseReason::server_error : CloseReason::protocol; }

}  // namespace

void NotificationServerConnection::handleVER(const Command& cmd)
{
    if (phase != Phase::awaiting_version || cmd.trid != signInTrID) return protocolError("unexpected VER");
    if (cmd.param(0) != "MSNP15") return failBecause(CloseReason::protocol, "Protocol negotiation failed");
    enterPhase(Phase::awaiting_client_version);
    signInTrID = sendCommand("CVR", std::string(kClientVersion) + " " + std::string(username));
}

void NotificationServerConnection::handleCVR(const Command& cmd)
{
    if (phase != Phase::awaiting_client_version || cmd.trid != signInTrID) return protocolError("unexpected CVR");
    enterPhase(Phase::awaiting_policy);
    signInTrID = sendCommand("USR", "SSO I " + std::string(username));
}

void NotificationServerConnection::handleXFR(const Command& cmd)
{
    if (cmd.param(0) == "NS" && phase == Phase::awaiting_policy && cmd.trid == signInTrID)
        return transferTo(cmd.param(1));
    if (cmd.param(0) == "SB") return handleSwitchboardTransfer(cmd);
    protocolError("unexpected XFR");
}

// XFR NS host:port: leave this server without closingConnection and sign in at the other one.
void NotificationServerConnection::transferTo(const std::string& hostPort)
{
    if (++transfers > kMaxTransfers) return failBecause(CloseReason::protocol, "Too many server transfers");
    if (hostPort == "0") {  // stay, start over
        enterPhase(Phase::awaiting_version);
        signInTrID = sendCommand("VER", "MSNP15 CVR0");
        return;
    }
    std::size_t colon = hostPort.rfind(':');
    std::string host = hostPort.substr(0, colon);
    std::uint64_t port = 1863;
    if (host.empty() || (colon != std::string::npos && (!parseDecimal(hostPort.substr(colon + 1), port, 5) ||
                                                       port == 0 || port > 65535)))
        return protocolError("bad XFR address");
    closeSocketOnce();
    openConnection(host, static_cast<unsigned int>(port));
}

void NotificationServerConnection::handleUSR(const Command& cmd)
{
    if (cmd.trid != signInTrID) return protocolError("unexpected USR");
    if (phase == Phase::awaiting_policy && cmd.param(0) == "SSO" && cmd.param(1) == "S" && cmd.params.size() >= 4) {
        policy = cmd.param(2);
        nonce = cmd.param(3);
        enterPhase(Phase::fetching_tokens);
        std::weak_ptr<char> alive = lifeToken();
        callbacks.getSecureHTTPProxy();  // proxies are the embedder's business; the answer is not used
        if (alive.expired() || phase != Phase::fetching_tokens) return;
        return requestTokens(settings.login_url, kMaxRedirects);
    }
    if (phase == Phase::awaiting_sign_in && cmd.param(0) == "OK") {
        emailVerified = cmd.param(2) == "1";
        enterPhase(Phase::awaiting_profile);
        return;
    }
    protocolError("unexpected USR");
}

void NotificationServerConnection::requestTokens(const std::string& url, int redirectsLeft)
{
    bool started = startService(url,
                                {{"Accept", "*/*"},
                                 {"Content-Type", "text/xml; charset=utf-8"},
                                 {"Cache-Control", "no-cache"},
                                 {"User-Agent", "MSMSGS"}},
                                formatTokenRequest(std::string(username), password, policy),
                                [this, redirectsLeft](const Soap::Reply& r) { tokensArrived(r, redirectsLeft); });
    if (!started) failBecause(CloseReason::unreachable, "Bad login service address");
}

void NotificationServerConnection::tokensArrived(const Soap::Reply& reply, int redirectsLeft)
{
    if (phase != Phase::fetching_tokens) return;
    if (!reply.error.empty()) return failBecause(reply.failure, "Login service: " + reply.error);
    // The revival server refuses a password with 403 (its fault body may be empty).
    if (reply.status == 403) return failBecause(CloseReason::wrong_password, "Wrong Password");
    if (isRedirect(reply.status)) {
        if (redirectsLeft == 0 || reply.location.empty())
            return failBecause(CloseReason::protocol, "Login service: too many redirects");
        return requestTokens(reply.location, redirectsLeft - 1);
    }
    TokenResult result = parseTokenResponse(reply.body);
    switch (result.outcome) {
    case TokenResult::Outcome::wrong_password: return failBecause(CloseReason::wrong_password, "Wrong Password");
    case TokenResult::Outcome::redirect:
        if (redirectsLeft == 0) return failBecause(CloseReason::protocol, "Login service: too many redirects");
        return requestTokens(result.redirectUrl, redirectsLeft - 1);
    case TokenResult::Outcome::fault: return failBecause(CloseReason::server_error, "Login service: " + result.faultText);
    case TokenResult::Outcome::malformed:
        return failBecause(unreadableReason(reply.status),
                           "Login service: unreadable response (HTTP " + std::to_string(reply.status) + ")");
    case TokenResult::Outcome::tokens: break;
    }
    std::string ticket = result.tokens[site::kMessengerClear];
    std::string answer = mbiResponse(result.proofKey, nonce);
    if (!isToken(ticket) || answer.empty()) return failBecause(CloseReason::protocol, "Login service: unusable ticket");
    tokens = std::move(result.tokens);
    proofSecret = std::move(result.proofKey);
    enterPhase(Phase::awaiting_sign_in);
    // The ticket signs in whoever holds it: the log gets the line without it.
    int id = trID++;
    callbacks.log(1, ("USR " + std::to_string(id) + " SSO S (ticket and response not logged)\r\n").c_str());
    if (write("USR " + std::to_string(id) + " SSO S " + ticket + " " + answer + "\r\n", false)) signInTrID = id;
}

// MSG from the server itself ("Hotmail"): the profile finishes the sign-in handshake; the
// mailbox notifications list the offline messages waiting on the server.
void NotificationServerConnection::handleMSG(const Command& cmd)
{
    if (cmd.param(0) != "Hotmail") return;
    std::size_t split = cmd.payload.find("\r\n\r\n");
    std::string head = split == std::string::npos ? cmd.payload : cmd.payload.substr(0, split + 4);
    Message msg(split == std::string::npos ? std::string() : cmd.payload.substr(split + 4), head);
    std::string type = toLowerAscii(msg["Content-Type"]);
    type = type.substr(0, type.find(';'));
    if (type == "text/x-msmsgsprofile") {
        if (phase != Phase::awaiting_profile) return;
        for (const char* key : {"LoginTime", "MSPAuth", "sid", "kv", "ClientIP", "ClientPort"}) profile[key] = msg[key];
        enterPhase(Phase::awaiting_sync);
        callbacks.gotNewConnection(this);
    } else if (type == "text/x-msmsgsinitialmdatanotification" || type == "text/x-msmsgsoimnotification") {
        handleMailData(msg);
    }
}

}  // namespace MSN
