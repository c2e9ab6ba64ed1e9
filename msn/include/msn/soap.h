// One HTTPS request and its response, carried over Callbacks like every other connection.
//
// The notification connection creates these for the token, address-book and offline-message
// services. TLS is the embedder's: connectToServer(host, port, &connected, true) returns a socket
// that already speaks plaintext. The object never deletes itself: once the response is complete
// (or the exchange failed) its socket is unregistered and closed, `done` runs once, and the owner
// retires the object later.
#pragma once

#include <msn/connection.h>

#include <functional>
#include <memory>
#include <string>

namespace MSN {

class HttpResponseReader;

class Soap : public Connection {
public:
    struct sitesToAuthTAG {
        std::string url;
        std::string URI;
        std::string BinarySecurityToken;
        std::string BinarySecret;
    };
    typedef sitesToAuthTAG sitesToAuth;

    // An offline message to send. The caller fills id (echoed by gotOIMSendConfirmation),
    // toUsername, myUsername, myFname (plain UTF-8) and message (plain UTF-8); the library fills
    // full_msg.
    struct OIMTAG {
        int id = 0;
        std::string toUsername;
        std::string myUsername;
        std::string myFname;
        std::string message;
        std::string full_msg;
    };
    typedef OIMTAG OIM;

    // The outcome of one exchange: an HTTP status with its body, or a transport error text.
    struct Reply {
        int status = 0;          // 0 when no response was read
        std::string location;    // Location header of a redirect
        std::string body;
        std::string error;       // non-empty when the exchange failed
        CloseReason failure = CloseReason::none;  // with error: unreachable, socket or protocol
    };
    using Completion = std::function<void(const Reply&)>;

    // `request` is the whole HTTP request (head and body).
    Soap(NotificationServerConnection& owner, Callbacks& cb, std::string request, Completion done);
    ~Soap() override;

    void connect(const std::string& hostname, unsigned int port) override;
    void disconnect() override;
    NotificationServerConnection* myNotificationServer() override { return &owner; }

    // The exchange has ended (answered, failed or disconnected); the object is idle.
    bool finished() const { return isFinished; }
    // True while this object is calling out (its completion); it must not be destroyed then.
    bool busy() const { return inCompletion; }

protected:
    void handleIncomingData(const std::string& bytes) override;
    void fail(const std::string& msg) override;
    void onSocketConnected() override;
    void handlePeerClosed() override;

private:
    void finish(Reply reply);

    NotificationServerConnection& owner;
    std::string request;
    Completion done;
    std::unique_ptr<HttpResponseReader> reader;
    bool isFinished = false;
    bool inCompletion = false;
};

}  // namespace MSN
