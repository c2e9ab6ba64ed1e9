/*
 * Stands in for the library's callbacks, simulating sockets and servers in memory and recording
 * what the library does. Each connectToServer creates a Socket of one of two kinds. A scripted
 * socket replays a queued list of client and server steps through a Framer; an SSL socket is
 * answered by the HTTP responder registered for its endpoint. Bytes the client writes reach the
 * fake server through writeDataToSocket and peerReceived, and replies wait in the socket's inbox.
 * pump drives the library by reporting finished connects and readable data according to the
 * registered read and write flags. Socket calls, events, log lines and failures are all kept for
 * the test to inspect.
 */
#include "fake_callbacks.h"

#include "codec/framer.h"
#include "codec/text.h"

#include <fstream>
#include <sstream>

namespace MSN::testing {

namespace {

// Splits into whitespace-separated tokens, so runs of spaces do not affect comparisons.
std::vector<std::string> split(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string t;
    while (in >> t) out.push_back(t);
    return out;
}

// Gives the command's line without its payload and without its last two characters, the line end,
// for token matching and failure messages.
std::string lineOf(const Command& cmd)
{
    Command head = cmd;
    head.payload.clear();
    std::string line = formatCommand(head);
    return line.substr(0, line.size() - 2);
}

// Matches a client command against a "C:" pattern; sets trid when the pattern names {trid}.
bool matches(const std::string& pattern, const Command& cmd, int& trid)
{
    // With a '|', the part before it is the command line and the part after it the exact payload;
    // the split is made on the raw pattern, and each half is then unescaped.
    std::string head = unescape(pattern), payload;
    bool checkPayload = false;
    std::size_t bar = pattern.find('|');
    if (bar != std::string::npos) {
        head = unescape(pattern.substr(0, bar));
        payload = unescape(pattern.substr(bar + 1));
        checkPayload = true;
    }
    std::vector<std::string> want = split(head);
    std::vector<std::string> got = split(lineOf(cmd));
    std::size_t i = 0;
    for (; i < want.size(); ++i) {
        if (want[i] == "*" && i + 1 == want.size()) {
            i = got.size();
            break;
        }
        if (i >= got.size()) return false;
        if (want[i] == "{trid}") {
            if (cmd.trid < 0 || got[i] != std::to_string(cmd.trid)) return false;
            continue;
        }
        if (want[i] == "?") continue;
        if (want[i] != got[i]) return false;
    }
    // Without a final *, extra tokens in the command fail the match, just as missing ones do
    // above.
    if (i != got.size()) return false;
    if (checkPayload && payload != cmd.payload) return false;
    trid = cmd.trid;
    return true;
}

std::string expand(const std::string& text, int trid)
{
    // Replaces every {trid} with the trid of the last matched client command and every {len} with
    // the payload's byte length, then joins line and payload with CRLF. Example: MSG {trid}
    // {len}|hello with trid 7 gives MSG 7 5, CRLF, hello.
    std::string head = unescape(text), payload;
    std::size_t bar = text.find('|');
    if (bar != std::string::npos) {
        head = unescape(text.substr(0, bar));
        payload = unescape(text.substr(bar + 1));
    }
    // Both placeholders are replaced in the line only, never in the payload.
    for (std::size_t p; (p = head.find("{trid}")) != std::string::npos;) head.replace(p, 6, std::to_string(trid));
    for (std::size_t p; (p = head.find("{len}")) != std::string::npos;) head.replace(p, 5, std::to_string(payload.size()));
    return head + "\r\n" + payload;
}

}  // namespace

std::string HttpRequest::header(const std::string& name) const
{
    // Names compare in any case; the first match in the map's order is returned, or an empty
    // string when there is none.
    for (const auto& h : headers)
        if (equalsNoCase(h.first, name)) return h.second;
    return {};
}

std::string httpResponse(int status, const std::string& body, const std::string& extraHeaders)
{
    // The reason phrase is always X. extraHeaders goes in as written, so each of its lines must
    // end with CRLF, and Content-Length always matches the body.
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: text/xml; charset=utf-8\r\n" + extraHeaders +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string dataFile(const std::string& name)
{
    // Read in binary mode, so line ends in the data files reach the tests unchanged; a file that
    // cannot be opened throws.
    std::ifstream f(std::string(MSN_TESTING_DATA_DIR) + "/" + name, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read test data " + name);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

FakeCallbacks::FakeCallbacks()
{
    // Default hooks, which tests may replace. A new notification connection starts list
    // synchronization at once. The list info is answered with each contact's lists masked to the
    // low three bits, leaving out contacts that give 0. Example: lists 13 gives 5.
    onNewConnection = [](MSN::NotificationServerConnection* ns) { ns->synchronizeContactList("0"); };
    onBuddyListInfo = [](MSN::NotificationServerConnection* ns, MSN::ListSyncInfo* info) {
        std::map<std::string, int> bits;
        for (const auto& [email, buddy] : info->contactList)
            if (buddy->lists & 7) bits[email] = static_cast<int>(buddy->lists & 7);
        ns->completeConnection(bits, info);
    };
}

FakeCallbacks::~FakeCallbacks() = default;

// Scripts queue per endpoint, and each plain connection to it takes the oldest one.
void FakeCallbacks::expect(const std::string& endpoint, Script script) { expected[endpoint].push_back(std::move(script)); }

void FakeCallbacks::serveHttp(const std::string& endpoint, HttpResponder responder)
{
    // One responder per endpoint; a later call replaces the earlier one.
    responders[endpoint] = std::move(responder);
}

int FakeCallbacks::pump(MSN::NotificationServerConnection& ns, int maxRounds)
{
    int deliveries = 0;
    // Each round offers every open socket one event. Rounds repeat until nothing moves or
    // maxRounds is reached, and only data deliveries are counted.
    for (int round = 0; round < maxRounds; ++round) {
        bool moved = false;
        // Indexed because callbacks may connect new sockets and grow the vector; the Socket
        // objects stay put inside their unique_ptrs.
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            Socket* s = sockets[i].get();
            // Closed sockets, and sockets no connection owns, are skipped.
            if (s->closes > 0) continue;
            MSN::Connection* c = ns.connectionWithSocket(s);
            if (c == nullptr) continue;
            // A pending connect completes once the library registers the socket for writing;
            // readable data is reported only after that.
            if (!c->isConnected()) {
                if (s->write) {
                    c->socketConnectionCompleted();
                    moved = true;
                }
                continue;
            }
            // Data is delivered when reading is registered and there are bytes waiting, or when
            // the peer has closed, so that the library sees the end of stream.
            if (s->read && (!s->inbox.empty() || s->peerClosed)) {
                c->dataArrivedOnSocket();
                ++deliveries;
                moved = true;
            }
        }
        if (!moved) break;
    }
    return deliveries;
}

FakeCallbacks::Socket* FakeCallbacks::find(void* sock)
{
    for (auto& s : sockets)
        if (s.get() == sock) return s.get();
    // An unknown handle is recorded as a failure, and each caller then ignores the call.
    failures.push_back("unknown socket handle");
    return nullptr;
}

std::string FakeCallbacks::socketBalance() const
{
    std::string out;
    for (const auto& s : sockets) {
        // Each socket must end up closed exactly once and unregistered at least once; the text
        // lists every exception and is empty when all balance.
        if (s->closes != 1) out += "socket " + std::to_string(s->id) + " closed " + std::to_string(s->closes) + " times; ";
        if (s->unregistrations < 1) out += "socket " + std::to_string(s->id) + " never unregistered; ";
    }
    return out;
}

bool FakeCallbacks::scriptsFinished() const
{
    // Finished means every scripted socket has played all its steps and no queued script was left
    // unused.
    for (const auto& s : sockets)
        if (s->scripted && s->step < s->script.size()) return false;
    for (const auto& [endpoint, queue] : expected)
        if (!queue.empty()) return false;
    return true;
}

std::string FakeCallbacks::bytesSentTo(const std::string& endpoint) const
{
    // Gives everything written to the endpoint over all its sockets, in order.
    auto it = sentTo.find(endpoint);
    return it == sentTo.end() ? std::string() : it->second;
}

std::string FakeCallbacks::name(const MSN::Connection* c) const
{
    // Anything that is neither the notification nor a SOAP connection is reported as sb.
    if (c == nullptr) return "null";
    if (dynamic_cast<const MSN::NotificationServerConnection*>(c)) return "ns";
    if (dynamic_cast<const MSN::Soap*>(c)) return "soap";
    return "sb";
}

void FakeCallbacks::playServerSteps(Socket& s)
{
    // Plays steps until the next client step. Server text is expanded with the last matched trid,
    // raw text is queued verbatim, and any other step marks the peer closed. The step counter
    // moves before each step is acted on.
    while (s.step < s.script.size()) {
        const Step& st = s.script[s.step];
        if (st.kind == Step::Kind::client) return;
        ++s.step;
        if (st.kind == Step::Kind::server) s.inbox += expand(st.text, s.lastTrid);
        else if (st.kind == Step::Kind::raw) s.inbox += st.text;
        else s.peerClosed = true;
    }
}

void FakeCallbacks::peerReceived(Socket& s)
{
    if (s.peerClosed) {  // the peer has hung up: what the client still sends goes nowhere
        s.received.clear();
        return;
    }
    if (s.scripted) {
        // The Framer may hold a partial command until more bytes arrive.
        s.framer->feed(s.received);
        s.received.clear();
        while (true) {
            Command cmd;
            FrameError e = s.framer->next(cmd);
            if (e == FrameError::need_more) return;
            // A framing error stops the processing of this write.
            if (e != FrameError::none) {
                failures.push_back(s.endpoint + ": client sent a malformed command (" + to_string(e) + ")");
                return;
            }
            // A command that arrives while the script is due to send, or after its end, is a
            // failure. The step does not move, so the next command is checked against the same
            // position.
            if (s.step >= s.script.size() || s.script[s.step].kind != Step::Kind::client) {
                failures.push_back(s.endpoint + ": unexpected client command: " + lineOf(cmd));
                continue;
            }
            int trid = -1;
            if (!matches(s.script[s.step].text, cmd, trid)) {
                failures.push_back(s.endpoint + ": expected \"" + s.script[s.step].text + "\", got \"" + lineOf(cmd) +
                                   "\"");
                // After a mismatch the rest of the script is abandoned, so every later command is
                // reported as unexpected.
                s.step = s.script.size();
                continue;
            }
            // The trid is stored before the server steps play, so their {trid} refers to this
            // command.
            s.lastTrid = trid;
            ++s.step;
            playServerSteps(s);
        }
    }
    // The loop above leaves only by returning, so this line is reached only for unscripted
    // sockets.
    answerHttp(s);
}

void FakeCallbacks::answerHttp(Socket& s)
{
    // Waits for the whole head plus Content-Length bytes of body; a partial request stays in
    // received until the next write.
    auto responder = responders.find(s.endpoint);
    if (responder == responders.end()) return;
    std::size_t end = s.received.find("\r\n\r\n");
    if (end == std::string::npos) return;
    HttpRequest req;
    std::istringstream head(s.received.substr(0, end));
    std::string line;
    std::getline(head, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    req.requestLine = line;
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t colon = line.find(':');
        // Lines without a colon are ignored, and spaces after the colon are left out of the value.
        if (colon == std::string::npos) continue;
        std::size_t v = line.find_first_not_of(' ', colon + 1);
        req.headers[line.substr(0, colon)] = v == std::string::npos ? "" : line.substr(v);
    }
    // A request without Content-Length is taken to have no body.
    std::size_t length = std::stoul(req.header("Content-Length").empty() ? "0" : req.header("Content-Length"));
    if (s.received.size() < end + 4 + length) return;
    req.body = s.received.substr(end + 4, length);
    // The request is consumed and the response queued, and the peer is marked closed, so each
    // connection carries exactly one exchange and the reader then sees the end of stream.
    s.received.erase(0, end + 4 + length);
    s.inbox += responder->second(req);
    s.peerClosed = true;
}

void FakeCallbacks::registerSocket(void* sock, int read, int write, bool isSSL)
{
    Socket* s = find(sock);
    if (s == nullptr) return;
    socketCalls.push_back("register " + std::to_string(s->id) + " " + std::to_string(read) + " " +
                          std::to_string(write) + (isSSL ? " ssl" : ""));
    // Registering after close is recorded as a failure but still applied.
    if (s->closes > 0) failures.push_back("register after close of socket " + std::to_string(s->id));
    // pump reads these flags: write to complete a pending connect, read to deliver data.
    s->read = read;
    s->write = write;
    ++s->registrations;
}

void FakeCallbacks::unregisterSocket(void* sock)
{
    Socket* s = find(sock);
    if (s == nullptr) return;
    socketCalls.push_back("unregister " + std::to_string(s->id));
    // Clearing both flags stops pump from delivering to this socket until it is registered again.
    s->read = s->write = 0;
    ++s->unregistrations;
}

void FakeCallbacks::closeSocket(void* sock)
{
    Socket* s = find(sock);
    if (s == nullptr) return;
    socketCalls.push_back("close " + std::to_string(s->id));
    // The close is only counted; pump then skips the socket, and socketBalance expects exactly one
    // close.
    ++s->closes;
}

void* FakeCallbacks::connectToServer(std::string server, int port, bool* connected, bool isSSL)
{
    ++connects;
    std::string endpoint = server + ":" + std::to_string(port);
    socketCalls.push_back("connect " + endpoint + (isSSL ? " ssl" : ""));
    // connects is incremented first, so failConnectAt = 1 fails the first connect; the attempt is
    // still logged.
    if (failConnectAt == connects) return nullptr;
    auto s = std::make_unique<Socket>();
    // Ids are 1-based positions in sockets.
    s->id = static_cast<int>(sockets.size()) + 1;
    s->endpoint = endpoint;
    s->ssl = isSSL;
    auto script = expected.find(endpoint);
    // Plain connections take the next queued script, and SSL connections are served only through a
    // responder for the endpoint. Any other connection is a failure and gets no socket.
    if (!isSSL && script != expected.end() && !script->second.empty()) {
        s->script = std::move(script->second.front());
        script->second.pop_front();
        s->scripted = true;
        s->framer = std::make_shared<Framer>(Direction::from_client);
    } else if (!(isSSL && responders.count(endpoint))) {
        failures.push_back("unexpected connection to " + endpoint);
        return nullptr;
    }
    Socket* raw = s.get();
    sockets.push_back(std::move(s));
    // Server steps before the first client step are queued at once. The client is told the connect
    // finished at once unless connectPending is set; in that case it completes through pump after
    // a write registration.
    if (raw->scripted) playServerSteps(*raw);
    *connected = !connectPending;
    return raw;
}

size_t FakeCallbacks::getDataFromSocket(void* sock, char* data, size_t size)
{
    Socket* s = find(sock);
    if (s == nullptr) return 0;
    ++reads;
    // failReadAt = n makes the n-th read of any socket return 0.
    if (failReadAt == reads) return 0;
    // 0 means end of stream only once the peer has closed; an empty inbox with an open peer
    // returns the all-ones value instead.
    if (s->inbox.empty()) return s->peerClosed ? 0 : static_cast<size_t>(-1);
    // readChunk caps each read, so a test can split replies: with readChunk 3, an inbox holding
    // VER 1 is read as VER and then the rest.
    size_t n = std::min({size, readChunk, s->inbox.size()});
    s->inbox.copy(data, n);
    s->inbox.erase(0, n);
    return n;
}

size_t FakeCallbacks::writeDataToSocket(void* sock, char* data, size_t size)
{
    Socket* s = find(sock);
    if (s == nullptr) return 0;
    ++writes;
    // A write after close is recorded as a failure but still delivered.
    if (s->closes > 0) failures.push_back("write after close of socket " + std::to_string(s->id));
    // failWriteAt = n makes the n-th write report one byte short, and those bytes never reach the
    // peer.
    if (failWriteAt == writes) return size - 1;
    s->received.append(data, size);
    sentTo[s->endpoint].append(data, size);
    // The fake server reacts before the write returns, so any replies are already in the inbox.
    peerReceived(*s);
    return size;
}

void FakeCallbacks::showError(MSN::Connection* conn, std::string msg) { events.push_back("showError " + name(conn) + ": " + msg); }

void FakeCallbacks::buddyChangedStatus(MSN::NotificationServerConnection*, MSN::Passport buddy, std::string friendlyname,
                                       MSN::BuddyStatus state, unsigned int clientID, std::string msnobject)
{
    events.push_back("buddyChangedStatus " + std::string(buddy) + " \"" + friendlyname + "\" " +
                     MSN::buddyStatusToString(state) + " " + std::to_string(clientID) +
                     (msnobject.empty() ? "" : " " + msnobject));
}

void FakeCallbacks::buddyOffline(MSN::NotificationServerConnection*, MSN::Passport buddy)
{
    events.push_back("buddyOffline " + std::string(buddy));
}

void FakeCallbacks::log(int writing, const char* buf) { logLines.push_back((writing ? "> " : "< ") + std::string(buf)); }

void FakeCallbacks::gotFriendlyName(MSN::NotificationServerConnection*, std::string friendlyname)
{
    events.push_back("gotFriendlyName \"" + friendlyname + "\"");
}

void FakeCallbacks::gotBuddyListInfo(MSN::NotificationServerConnection* conn, MSN::ListSyncInfo* data)
{
    std::string e = "gotBuddyListInfo";
    // Every entry is recorded with its raw list bits before the hook runs, since the hook may
    // complete the connection.
    for (const auto& [email, buddy] : data->contactList) e += " " + email + "=" + std::to_string(buddy->lists);
    events.push_back(e);
    if (onBuddyListInfo) onBuddyListInfo(conn, data);
}

void FakeCallbacks::buddyChangedPersonalInfo(MSN::NotificationServerConnection*, MSN::Passport fromPassport,
                                             MSN::personalInfo pInfo)
{
    std::string e = "buddyChangedPersonalInfo " + std::string(fromPassport) + " \"" + pInfo.PSM + "\"";
    if (pInfo.mediaIsEnabled) {
        e += " media=" + pInfo.mediaType + " \"" + pInfo.mediaFormat + "\"";
        for (const auto& l : pInfo.mediaLines) e += " \"" + l + "\"";
    }
    events.push_back(e);
}

void FakeCallbacks::gotLatestListSerial(MSN::NotificationServerConnection*, std::string lastChange)
{
    events.push_back("gotLatestListSerial " + lastChange);
}

void FakeCallbacks::gotGTC(MSN::NotificationServerConnection*, char c) { events.push_back(std::string("gotGTC ") + c); }
void FakeCallbacks::gotBLP(MSN::NotificationServerConnection*, char c) { events.push_back(std::string("gotBLP ") + c); }

void FakeCallbacks::addedListEntry(MSN::NotificationServerConnection*, MSN::ContactList list, MSN::Passport buddy,
                                   std::string friendlyname)
{
    events.push_back("addedListEntry " + std::to_string(list) + " " + std::string(buddy) + " \"" + friendlyname + "\"");
}

void FakeCallbacks::removedListEntry(MSN::NotificationServerConnection*, MSN::ContactList list, MSN::Passport buddy)
{
    events.push_back("removedListEntry " + std::to_string(list) + " " + std::string(buddy));
}

void FakeCallbacks::addedGroup(MSN::NotificationServerConnection*, bool, std::string, std::string) { events.push_back("addedGroup"); }
void FakeCallbacks::removedGroup(MSN::NotificationServerConnection*, bool, std::string) { events.push_back("removedGroup"); }
void FakeCallbacks::renamedGroup(MSN::NotificationServerConnection*, bool, std::string, std::string) { events.push_back("renamedGroup"); }
void FakeCallbacks::addedContactToGroup(MSN::NotificationServerConnection*, bool, std::string, std::string)
{
    events.push_back("addedContactToGroup");
}
void FakeCallbacks::removedContactFromGroup(MSN::NotificationServerConnection*, bool, std::string, std::string)
{
    events.push_back("removedContactFromGroup");
}
void FakeCallbacks::addedContactToAddressBook(MSN::NotificationServerConnection*, bool, std::string, std::string, std::string)
{
    events.push_back("addedContactToAddressBook");
}
void FakeCallbacks::removedContactFromAddressBook(MSN::NotificationServerConnection*, bool, std::string, std::string)
{
    events.push_back("removedContactFromAddressBook");
}
void FakeCallbacks::enabledContactOnAddressBook(MSN::NotificationServerConnection*, bool, std::string, std::string)
{
    events.push_back("enabledContactOnAddressBook");
}
void FakeCallbacks::disabledContactOnAddressBook(MSN::NotificationServerConnection*, bool, std::string)
{
    events.push_back("disabledContactOnAddressBook");
}

void FakeCallbacks::gotSwitchboard(MSN::SwitchboardServerConnection* conn, const void* tag)
{
    // The tag pointer is recorded as an integer, so tests can compare it with the value they
    // passed.
    events.push_back("gotSwitchboard tag=" + std::to_string(reinterpret_cast<std::uintptr_t>(tag)));
    if (onSwitchboard) onSwitchboard(conn, tag);
}

void FakeCallbacks::buddyJoinedConversation(MSN::SwitchboardServerConnection* conn, MSN::Passport buddy,
                                            std::string friendlyname, int is_initial)
{
    events.push_back("buddyJoinedConversation " + std::string(buddy) + " \"" + friendlyname + "\" " +
                     std::to_string(is_initial));
    if (onBuddyJoined) onBuddyJoined(conn, buddy);
}

void FakeCallbacks::buddyLeftConversation(MSN::SwitchboardServerConnection*, MSN::Passport buddy)
{
    events.push_back("buddyLeftConversation " + std::string(buddy));
}

void FakeCallbacks::gotInstantMessage(MSN::SwitchboardServerConnection*, MSN::Passport buddy, std::string friendlyname,
                                      MSN::Message* msg)
{
    // A null message is recorded with an empty body.
    events.push_back("gotInstantMessage " + std::string(buddy) + " \"" + friendlyname + "\" \"" +
                     (msg ? msg->getBody() : std::string()) + "\"");
}

void FakeCallbacks::gotMessageSentACK(MSN::SwitchboardServerConnection*, int trID)
{
    events.push_back("gotMessageSentACK " + std::to_string(trID));
}

void FakeCallbacks::gotEmoticonNotification(MSN::SwitchboardServerConnection*, MSN::Passport, std::string, std::string)
{
    events.push_back("gotEmoticonNotification");
}

void FakeCallbacks::failedSendingMessage(MSN::Connection* conn) { events.push_back("failedSendingMessage " + name(conn)); }

void FakeCallbacks::gotNudge(MSN::SwitchboardServerConnection*, MSN::Passport username)
{
    events.push_back("gotNudge " + std::string(username));
}

void FakeCallbacks::gotVoiceClipNotification(MSN::SwitchboardServerConnection*, MSN::Passport, std::string)
{
    events.push_back("gotVoiceClipNotification");
}
void FakeCallbacks::gotWinkNotification(MSN::SwitchboardServerConnection*, MSN::Passport, std::string)
{
    events.push_back("gotWinkNotification");
}
void FakeCallbacks::gotInk(MSN::SwitchboardServerConnection*, MSN::Passport, std::string) { events.push_back("gotInk"); }
void FakeCallbacks::gotActionMessage(MSN::SwitchboardServerConnection*, MSN::Passport, std::string)
{
    events.push_back("gotActionMessage");
}

void FakeCallbacks::buddyTyping(MSN::SwitchboardServerConnection*, MSN::Passport buddy, std::string friendlyname)
{
    events.push_back("buddyTyping " + std::string(buddy) + " \"" + friendlyname + "\"");
}

void FakeCallbacks::gotInitialEmailNotification(MSN::NotificationServerConnection*, int msgs_inbox, int unread_inbox,
                                                int msgs_folders, int unread_folders)
{
    events.push_back("gotInitialEmailNotification " + std::to_string(msgs_inbox) + " " + std::to_string(unread_inbox) +
                     " " + std::to_string(msgs_folders) + " " + std::to_string(unread_folders));
}

void FakeCallbacks::gotNewEmailNotification(MSN::NotificationServerConnection*, std::string from, std::string subject)
{
    events.push_back("gotNewEmailNotification " + from + " \"" + subject + "\"");
}

void FakeCallbacks::fileTransferProgress(MSN::SwitchboardServerConnection*, unsigned int, long long unsigned, long long unsigned)
{
    events.push_back("fileTransferProgress");
}
void FakeCallbacks::fileTransferFailed(MSN::SwitchboardServerConnection*, unsigned int, MSN::fileTransferError)
{
    events.push_back("fileTransferFailed");
}
void FakeCallbacks::fileTransferSucceeded(MSN::SwitchboardServerConnection*, unsigned int)
{
    events.push_back("fileTransferSucceeded");
}
void FakeCallbacks::fileTransferInviteResponse(MSN::SwitchboardServerConnection*, unsigned int, bool)
{
    events.push_back("fileTransferInviteResponse");
}
void FakeCallbacks::gotVoiceClipFile(MSN::SwitchboardServerConnection*, unsigned int, std::string)
{
    events.push_back("gotVoiceClipFile");
}
void FakeCallbacks::gotEmoticonFile(MSN::SwitchboardServerConnection*, unsigned int, std::string, std::string)
{
    events.push_back("gotEmoticonFile");
}
void FakeCallbacks::gotWinkFile(MSN::SwitchboardServerConnection*, unsigned int, std::string) { events.push_back("gotWinkFile"); }

void FakeCallbacks::gotNewConnection(MSN::Connection* conn)
{
    events.push_back("gotNewConnection " + name(conn));
    // The hook runs only for notification connections; other connections are only recorded.
    auto* ns = dynamic_cast<MSN::NotificationServerConnection*>(conn);
    if (ns && onNewConnection) onNewConnection(ns);
}

void FakeCallbacks::gotOIMList(MSN::NotificationServerConnection* conn, std::vector<MSN::eachOIM> OIMs)
{
    std::string e = "gotOIMList";
    // Each entry is recorded as from:id:"friendly name"@receivedTime, in list order.
    for (const auto& o : OIMs)
        e += " " + o.from + ":" + o.id + ":\"" + o.fromFN + "\"@" + std::to_string(o.receivedTime);
    events.push_back(e);
    if (onOIMList) onOIMList(conn, OIMs);
}

void FakeCallbacks::gotOIM(MSN::NotificationServerConnection* conn, bool success, std::string id, std::string message)
{
    events.push_back("gotOIM " + std::to_string(success) + " " + id + " \"" + message + "\"");
    if (onOIM) onOIM(conn, success, id);
}

void FakeCallbacks::gotOIMSendConfirmation(MSN::NotificationServerConnection*, bool success, int id)
{
    events.push_back("gotOIMSendConfirmation " + std::to_string(success) + " " + std::to_string(id));
}

void FakeCallbacks::gotOIMDeleteConfirmation(MSN::NotificationServerConnection*, bool success, std::string id)
{
    events.push_back("gotOIMDeleteConfirmation " + std::to_string(success) + " " + id);
}

void FakeCallbacks::gotContactDisplayPicture(MSN::SwitchboardServerConnection*, MSN::Passport, std::string)
{
    events.push_back("gotContactDisplayPicture");
}

void FakeCallbacks::connectionReady(MSN::Connection* conn)
{
    events.push_back("connectionReady " + name(conn));
    if (onConnectionReady) onConnectionReady(conn);
}

void FakeCallbacks::closingConnection(MSN::Connection* conn)
{
    events.push_back("closingConnection " + name(conn));
    if (onClosingConnection) onClosingConnection(conn);
}

void FakeCallbacks::changedStatus(MSN::NotificationServerConnection*, MSN::BuddyStatus state)
{
    events.push_back("changedStatus " + MSN::buddyStatusToString(state));
}

void FakeCallbacks::askFileTransfer(MSN::SwitchboardServerConnection*, MSN::fileTransferInvite) { events.push_back("askFileTransfer"); }
int FakeCallbacks::listenOnPort(int) { return -1; }
std::string FakeCallbacks::getOurIP() { return "127.0.0.1"; }
std::string FakeCallbacks::getSecureHTTPProxy()
{
    // The request is recorded, and an empty string is returned for the proxy.
    events.push_back("getSecureHTTPProxy");
    return "";
}
int FakeCallbacks::getSocketFileDescriptor(void* sock)
{
    Socket* s = find(sock);
    // The 1-based socket id serves as the descriptor, and -1 is returned for an unknown handle.
    return s ? s->id : -1;
}

void FakeCallbacks::gotInboxUrl(MSN::NotificationServerConnection*, MSN::hotmailInfo) { events.push_back("gotInboxUrl"); }

}  // namespace MSN::testing
