/*
 * Base of the protocol connections. It holds one socket handle from the embedder and reaches it
 * only through Callbacks. openSocket registers the socket with flags (0, 1);
 * socketConnectionCompleted re-registers it with (1, 0) and flushes whatever write queued in the
 * meantime. dataArrivedOnSocket passes each chunk it reads to the subclass's handleIncomingData.
 * Faults from reading, writing or the socket end the connection through failBecause.
 * closeSocketOnce clears the handle before calling out, so repeated teardown closes the socket
 * only once.
 */
#include <msn/connection.h>

#include <msn/callbacks.h>

#include <cstring>
#include <exception>

namespace MSN {

namespace {
constexpr std::size_t kReadChunk = 8192;
}

const char* to_string(CloseReason reason)
{
    switch (reason) {
    case CloseReason::none: return "none";
    case CloseReason::unreachable: return "unreachable";
    case CloseReason::socket: return "socket";
    case CloseReason::protocol: return "protocol";
    case CloseReason::wrong_password: return "wrong_password";
    case CloseReason::signed_in_elsewhere: return "signed_in_elsewhere";
    case CloseReason::server_closed: return "server_closed";
    case CloseReason::server_error: return "server_error";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown";
}

Connection::Connection(Callbacks& cb, bool isSSL) : callbacks(cb), ssl(isSSL) {}

// Subclasses disconnect in their own destructors; this only makes sure no socket is left behind.
Connection::~Connection()
{
    // Exceptions from the embedder's callbacks are swallowed because a destructor must not throw.
    try {
        closeSocketOnce();
    } catch (...) {
    }
}

// Time chart:
//   1. getDataFromSocket(sock, buf, 8192), again while it fills the whole buffer;
//   2. for each chunk, the subclass processes it: protocol callbacks fire in wire order;
//   3. a read of 0 (peer closed) or any fatal fault: showError, then the subclass's teardown
//      (closingConnection for notification and switchboard connections, then unregisterSocket and
//      closeSocket).
// The embedder may call back into the library from every callback; if the connection ends or is
// destroyed meanwhile, reading stops.
void Connection::dataArrivedOnSocket()
{
    // Taken before any callback runs, because a callback may destroy this object. The failure text
    // is stored so that failBecause runs after the catch blocks.
    std::weak_ptr<char> alive = lifeToken();
    std::string failure;
    try {
        char buf[kReadChunk];
        while (sock != nullptr) {
            std::size_t n = callbacks.getDataFromSocket(sock, buf, sizeof buf);
            if (n == 0) {
                handlePeerClosed();
                return;
            }
            if (n > sizeof buf) return;  // (size_t)-1: nothing more for now
            handleIncomingData(std::string(buf, n));
            // A read shorter than the buffer means the socket is drained for now; a full buffer
            // means more may be waiting, so the loop reads again.
            if (alive.expired() || n < sizeof buf) return;
        }
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "Unexpected error while reading";
    }
    // No fault is reported once the object is gone.
    if (failure.empty() || alive.expired()) return;
    try {
        failBecause(CloseReason::protocol, failure);
    } catch (...) {
    }
}

void Connection::socketConnectionCompleted()
{
    try {
        // The connected flag makes every later call a no-op.
        if (sock == nullptr || connected) return;
        connected = true;
        callbacks.unregisterSocket(sock);
        callbacks.registerSocket(sock, 1, 0, ssl);
        std::string queued;
        // The queue is swapped out before writing so that write sends it directly instead of
        // queuing it again. A failed write has already torn the connection down, so
        // onSocketConnected is skipped.
        queued.swap(outgoing);
        std::weak_ptr<char> alive = lifeToken();
        if (!queued.empty() && !write(queued)) return;
        if (!alive.expired()) onSocketConnected();
    } catch (const std::exception& e) {
        try {
            failBecause(CloseReason::protocol, e.what());
        } catch (...) {
        }
    } catch (...) {
    }
}

void Connection::errorOnSocket(int errno_)
{
    try {
        // strerror turns the errno into text, and the connection closes with reason socket.
        failBecause(CloseReason::socket, std::strerror(errno_));
    } catch (...) {
    }
}

namespace {

const char* errorText(int code)
{
    // Maps numeric server error codes to text; codes not listed give "Unknown error code".
    switch (code) {
    case 200: return "Syntax error";
    case 201: return "Invalid parameter";
    case 205: return "Invalid user";
    case 206: return "Domain name missing";
    case 207: return "Already logged in";
    case 208: return "Invalid username";
    case 209: return "Invalid friendly name";
    case 210: return "List full";
    case 215: return "Already on the list or in the session";
    case 216: return "Not on the list";
    case 217: return "User offline or unknown";
    case 218: return "Already in this mode";
    case 219: return "Already in the opposite list";
    case 241: return "Unable to add user";
    case 280: return "Switchboard failed";
    case 281: return "Transfer to switchboard failed";
    case 300: return "Required fields missing";
    case 302: return "Not logged in";
    case 500: return "Internal server error";
    case 501: return "Database server error";
    case 510: return "File operation failed";
    case 520: return "Memory allocation failed";
    case 600: return "Server busy";
    case 601: return "Server unavailable";
    case 602: return "Peer notification server down";
    case 603: return "Database connection failed";
    case 604: return "Server going down";
    case 707: return "Could not create connection";
    case 711: return "Blocking write failed";
    case 712: return "Session overload";
    case 713: return "User too active";
    case 714: return "Too many sessions";
    case 715: return "E-mail address not verified";
    case 717: return "Bad friend file";
    case 800: return "Changing too rapidly";
    case 911: return "Authentication failed";
    case 913: return "Not allowed while offline";
    case 920: return "Not accepting new users";
    case 921: return "Contact list synchronisation error";
    case 922: return "Address book synchronisation error";
    default: return "Unknown error code";
    }
}

}  // namespace

void Connection::showError(int errorCode)
{
    // Example: code 911 is shown as "Error code: 911 (Authentication failed)".
    callbacks.showError(this, "Error code: " + std::to_string(errorCode) + " (" + errorText(errorCode) + ")");
}

bool Connection::openSocket(const std::string& host, unsigned int port)
{
    bool isConnected = false;
    void* s = callbacks.connectToServer(host, static_cast<int>(port), &isConnected, ssl);
    // A null handle returns false and changes nothing. Otherwise sock is set and connected reset
    // before registering.
    if (s == nullptr) return false;
    sock = s;
    connected = false;
    callbacks.registerSocket(s, 0, 1, ssl);
    // When the embedder reports the connect as already complete, the socket is re-registered and
    // the queue flushed before openSocket returns.
    if (isConnected) socketConnectionCompleted();
    return true;
}

void Connection::closeSocketOnce()
{
    // sock is cleared before any callback runs, so a callback that re-enters teardown finds no
    // socket and returns. Unsent queued data is dropped.
    if (sock == nullptr) return;
    void* s = sock;
    sock = nullptr;
    connected = false;
    outgoing.clear();
    callbacks.unregisterSocket(s);
    callbacks.closeSocket(s);
}

bool Connection::write(const std::string& data, bool logIt)
{
    if (sock == nullptr) return false;
    // Until the connect completes, data is appended to outgoing and true is returned;
    // socketConnectionCompleted sends it later. Without a socket the result is false.
    if (!connected) {
        outgoing += data;
        return true;
    }
    if (data.empty()) return true;
    if (logIt) callbacks.log(1, data.c_str());
    std::size_t n = callbacks.writeDataToSocket(sock, const_cast<char*>(data.data()), data.size());
    // A short write ends the connection through failBecause; no partial resend is tried.
    if (n != data.size()) {
        failBecause(CloseReason::socket, "Error writing to socket");
        return false;
    }
    return true;
}

}  // namespace MSN
