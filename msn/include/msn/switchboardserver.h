// A switchboard: one conversation with one or more contacts.
//
// Made by the notification connection, either for requestSwitchboardConnection(tag) (XFR SB;
// gotSwitchboard(sb, tag) then gotNewConnection(sb) once signed in to it) or for an invitation
// (RNG; gotNewConnection(sb) right after ANS). The notification connection owns it; destroying a
// switchboard that is not disconnected disconnects it (closingConnection, then unregisterSocket
// and closeSocket).
#pragma once

#include <msn/connection.h>
#include <msn/message.h>
#include <msn/passport.h>

#include <list>
#include <string>

namespace MSN {

class NotificationServerConnection;

class AuthData {
public:
    explicit AuthData(const Passport& username_) : username(username_) {}
    virtual ~AuthData() = default;
    AuthData(const AuthData&) = default;
    AuthData& operator=(const AuthData&) = default;

    Passport username;
};

class SwitchboardServerConnection : public Connection {
public:
    class AuthData : public ::MSN::AuthData {
    public:
        AuthData(Passport& username_, const std::string& sessionID_, const std::string& cookie_,
                 const void* tag_ = nullptr)
            : ::MSN::AuthData(username_), sessionID(sessionID_), cookie(cookie_), tag(tag_) {}
        AuthData(Passport& username_, const void* tag_ = nullptr) : ::MSN::AuthData(username_), tag(tag_) {}

        std::string sessionID;  // empty: we asked for this switchboard (XFR); else the RNG session
        bool direct_connection = false;
        std::string cookie;
        const void* tag = nullptr;  // the caller's tag of requestSwitchboardConnection
    };

    enum SwitchboardServerState { SB_DISCONNECTED, SB_CONNECTING, SB_CONNECTED, SB_WAITING_FOR_USERS, SB_READY };

    SwitchboardServerConnection(AuthData& auth_, NotificationServerConnection& ns);
    ~SwitchboardServerConnection() override;

    void connect(const std::string& hostname, unsigned int port) override;
    void disconnect() override;
    SwitchboardServerState connectionState() const { return state; }

    // CAL; allowed once the switchboard has signed in (SB_WAITING_FOR_USERS or SB_READY).
    void inviteUser(Passport userName);
    // Plain UTF-8 text, acknowledgement mode A. Returns the transaction id reported later by
    // gotMessageSentACK or failedSendingMessage, or -1 when the message was refused (switchboard
    // not ready, payload over the server's limit); a refused message is never written.
    virtual int sendMessage(const std::string& s);
    virtual int sendMessage(const Message* msg);
    void sendTypingNotification();
    void sendNudge();

    Connection* connectionWithSocket(void* s) { return s != nullptr && s == sock ? this : nullptr; }
    NotificationServerConnection* myNotificationServer() override { return &notificationServer; }

    AuthData auth;
    std::list<Passport> users;  // the other participants

protected:
    void handleIncomingData(const std::string& bytes) override;
    void fail(const std::string& msg) override;
    void onSocketConnected() override;

private:
    NotificationServerConnection& notificationServer;
    SwitchboardServerState state = SB_DISCONNECTED;
};

}  // namespace MSN
