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

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace MSN {

class Framer;
class NotificationServerConnection;
struct Command;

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
    // Disconnects when still connected (closingConnection, unregisterSocket, closeSocket).
    ~SwitchboardServerConnection() override;

    // Time chart: connectToServer(host, port, &connected) (null: showError("Could not connect to
    // switchboard server"), then disconnect() as below); registerSocket(s, 0, 1, false); once
    // connected, USR (we asked for it) or ANS followed by gotNewConnection(this) (invitation).
    void connect(const std::string& hostname, unsigned int port) override;
    // Leaves the notification connection's list, closingConnection(this), unregisterSocket and
    // closeSocket. closeReason() stays none for the embedder's own disconnect and for the end
    // of a conversation (the last participant left). The object stays valid (state SB_DISCONNECTED) until the notification
    // connection next makes a switchboard or is disconnected or destroyed.
    void disconnect() override;
    SwitchboardServerState connectionState() const;

    // Refused calls (false, or -1 for sendMessage) write nothing.
    // CAL; allowed once the switchboard has signed in (SB_WAITING_FOR_USERS or SB_READY).
    bool inviteUser(Passport userName);
    // The numeric error that answered the last CAL (217 contact offline, 205/207 no such
    // account, ...), 0 while there is none. A refused only invitation closes the empty
    // switchboard; this still reads the code from closingConnection on.
    int invitationError() const { return lastInvitationError; }
    // Plain UTF-8 text, acknowledgement mode A; bytes that are not UTF-8 go out as U+FFFD (see
    // toValidUtf8), and the limit counts the text after that. Returns the transaction id reported
    // later by gotMessageSentACK or failedSendingMessage, or -1 when the message was refused
    // (switchboard not ready, payload over kMaxMessagePayload); a refused message is never written.
    virtual int sendMessage(const std::string& s);
    // The same with the caller's MIME header block (msg->asString() is the payload; its body is
    // made valid UTF-8 when the content type says charset=UTF-8).
    virtual int sendMessage(const Message* msg);
    // Typing notice and nudge (acknowledgement mode U); only when SB_READY.
    bool sendTypingNotification();
    bool sendNudge();

    // The largest MSG payload (MIME header block and body) the server relays.
    static constexpr std::size_t kMaxMessagePayload = 1664;

    Connection* connectionWithSocket(void* s) { return s != nullptr && s == sock ? this : nullptr; }
    NotificationServerConnection* myNotificationServer() override { return &notificationServer; }

    AuthData auth;
    std::list<Passport> users;  // the other participants

protected:
    void handleIncomingData(const std::string& bytes) override;
    void fail(const std::string& msg) override;
    void onSocketConnected() override;

private:
    // What the switchboard waits for; connectionState() is derived from it.
    // `closed` is final: a switchboard connects once.
    enum class Phase { none, connecting, signing_in, answering, waiting_for_users, ready, closed };
    // The only writer of `phase`.
    void enterPhase(Phase next);
    void teardown(bool retire);

    int sendCommand(const std::string& verb, const std::string& params, const std::string& payload = "");
    int sendPayload(char ackMode, const std::string& payload);
    void protocolError(const std::string& what);
    void dispatchCommand(const Command& cmd);

    // one handler per arriving verb (sb_handlers.cpp)
    void handleUSR(const Command& cmd);
    void handleCAL(const Command& cmd);
    void handleJOI(const Command& cmd);
    void handleIRO(const Command& cmd);
    void handleANS(const Command& cmd);
    void handleBYE(const Command& cmd);
    void handleMSG(const Command& cmd);
    void handleACK(const Command& cmd);
    void handleNAK(const Command& cmd);
    void handleError(const Command& cmd);
    void addParticipant(const Passport& who);

    NotificationServerConnection& notificationServer;
    Phase phase = Phase::none;
    std::unique_ptr<Framer> framer;
    int trID = 1;
    int signInTrID = 0;             // USR or ANS
    std::map<int, char> sentMessages;  // transaction id -> acknowledgement mode, until ACK/NAK/error
    std::map<int, Passport> invitations;  // CAL transaction id -> invitee, until JOI or error
    int lastInvitationTrID = 0;
    int lastInvitationError = 0;
};

}  // namespace MSN
