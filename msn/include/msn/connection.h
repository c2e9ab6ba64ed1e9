// Base of every connection the library opens: the notification server, switchboards and HTTPS
// service calls. It owns the socket handle and moves bytes through Callbacks; subclasses turn the
// bytes into protocol steps.
//
// Embedder contract, for each socket event: find the owner with
// NotificationServerConnection::connectionWithSocket(sock), then
//   1. if !isConnected(): socketConnectionCompleted();
//   2. if readable: dataArrivedOnSocket();
//   3. if writable: socketIsWritable().
// None of these lets an exception out. Look the owner up again after each call: any of them may
// end the connection (closingConnection) and the service connections are retired once answered.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace MSN {

class Callbacks;
class NotificationServerConnection;

// Why a connection ended. It reads `none` while the connection lives and after an ending the
// embedder asked for (disconnect, disconnectNS); the first cause of a failure is kept.
enum class CloseReason {
    none,
    unreachable,          // connectToServer gave no socket (for the connection or a service it needed)
    socket,               // a read or write failed, or the peer hung up
    protocol,             // the peer sent bytes or answers we could not accept
    wrong_password,       // the credentials were refused (token service fault or 403, error 911)
    signed_in_elsewhere,  // OUT OTH: the account signed in from another place
    server_closed,        // OUT with another reason (SSD, RCT, none)
    server_error,         // a numeric error or a service fault that ended the connection
};

const char* to_string(CloseReason reason);

class Connection {
public:
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    virtual ~Connection();

    void* sock = nullptr;    // handle from Callbacks::connectToServer; null when none
    bool connected = false;  // the socket's connect has completed

    virtual void connect(const std::string& hostname, unsigned int port) = 0;
    virtual void disconnect() = 0;

    // Reads until getDataFromSocket reports "nothing more" ((size_t)-1) or a short chunk, and
    // processes what arrived. A read of 0 means the peer closed: showError
    // ("Connection closed by remote endpoint.") and disconnect.
    virtual void dataArrivedOnSocket();
    // A pending connect has finished: re-register for reading and send what was queued.
    virtual void socketConnectionCompleted();
    virtual void socketIsWritable() {}
    virtual void errorOnSocket(int errno_);

    // "Error code: N (text)" through Callbacks::showError.
    void showError(int errorCode);
    bool isConnected() const { return connected; }
    // Why the connection ended; set before closingConnection reports it.
    CloseReason closeReason() const { return closeCause; }
    virtual NotificationServerConnection* myNotificationServer() = 0;

protected:
    Connection(Callbacks& cb, bool isSSL);

    // Opens the socket: connectToServer, registerSocket(0,1), and completion when already
    // connected. Returns false (nothing registered) when connectToServer gives no socket.
    bool openSocket(const std::string& host, unsigned int port);
    // unregisterSocket + closeSocket once, forgets the handle and every buffered byte.
    void closeSocketOnce();
    // Queues until the socket is connected, then writes through writeDataToSocket. A short write
    // ends the connection (fail) and returns false; so does a write without a socket.
    bool write(const std::string& data, bool logIt = true);

    // Bytes from the peer. Fatal trouble is reported through fail(); exceptions are caught above.
    virtual void handleIncomingData(const std::string& bytes) = 0;
    // The connection cannot go on: report msg and tear down (subclasses add their own closing).
    // The cause is set before (failBecause); a subclass may supply a default.
    virtual void fail(const std::string& msg) = 0;
    void failBecause(CloseReason why, const std::string& msg)
    {
        setCloseReason(why);
        fail(msg);
    }
    // getDataFromSocket returned 0.
    virtual void handlePeerClosed() { failBecause(CloseReason::socket, "Connection closed by remote endpoint."); }

    // The first cause wins until clearCloseReason (a new connect).
    void setCloseReason(CloseReason why)
    {
        if (closeCause == CloseReason::none) closeCause = why;
    }
    void clearCloseReason() { closeCause = CloseReason::none; }
    // Called when the socket finished connecting and the queued bytes were written.
    virtual void onSocketConnected() {}

    // A token that expires when this object is destroyed; code that calls out to the embedder
    // checks it before touching members again.
    std::weak_ptr<char> lifeToken() const { return life; }

    Callbacks& callbacks;
    const bool ssl;

private:
    CloseReason closeCause = CloseReason::none;
    std::string outgoing;  // written before the socket connected
    std::shared_ptr<char> life = std::make_shared<char>();
};

}  // namespace MSN
