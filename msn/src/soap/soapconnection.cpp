#include <msn/soap.h>

#include <msn/callbacks.h>

#include "soap/http.h"

namespace MSN {

Soap::Soap(NotificationServerConnection& ns, Callbacks& cb, std::string req, Completion onDone)
    : Connection(cb, true), owner(ns), request(std::move(req)), done(std::move(onDone)),
      reader(std::make_unique<HttpResponseReader>())
{
}

Soap::~Soap()
{
    try {
        closeSocketOnce();
    } catch (...) {
    }
}

// Time chart: connectToServer(host, port, &connected, true); registerSocket(s, 0, 1, true); once
// connected unregisterSocket + registerSocket(s, 1, 0, true) and the request is written; when the
// response is complete (or the exchange fails) unregisterSocket + closeSocket, then `done`.
void Soap::connect(const std::string& hostname, unsigned int port)
{
    if (isFinished || sock != nullptr) return;
    if (!openSocket(hostname, port)) {
        setCloseReason(CloseReason::unreachable);
        Reply r;
        r.error = "Could not connect to " + hostname;
        finish(r);
    }
}

void Soap::disconnect()
{
    isFinished = true;
    done = nullptr;
    closeSocketOnce();
}

void Soap::onSocketConnected()
{
    // The request may carry a password or tickets: it is never logged.
    write(request, false);
}

void Soap::handleIncomingData(const std::string& bytes)
{
    if (isFinished) return;
    HttpError e = reader->put(bytes);
    if (e == HttpError::need_more) return;
    Reply r;
    if (e == HttpError::none) {
        r.status = reader->status();
        r.location = reader->header("Location");
        r.body = reader->body();
    } else {
        setCloseReason(CloseReason::protocol);
        r.error = to_string(e);
    }
    finish(r);
}

void Soap::handlePeerClosed()
{
    if (isFinished) return;
    HttpError e = reader->closed();
    Reply r;
    if (e == HttpError::none) {
        r.status = reader->status();
        r.location = reader->header("Location");
        r.body = reader->body();
    } else {
        setCloseReason(CloseReason::socket);
        r.error = "Connection closed by remote endpoint.";
    }
    finish(r);
}

void Soap::fail(const std::string& msg)
{
    Reply r;
    r.error = msg;
    finish(r);
}

void Soap::finish(Reply reply)
{
    if (isFinished) return;
    isFinished = true;
    if (!reply.error.empty()) {
        setCloseReason(CloseReason::socket);  // a failure the base reported without a cause
        reply.failure = closeReason();
    }
    closeSocketOnce();
    // The exchange is over: the request and whatever the reader holds (a whole address book
    // for ABFindAll) are not needed any more, though this object may be kept until the next
    // service call.
    std::string().swap(request);
    reader.reset();
    Completion onDone = std::move(done);
    done = nullptr;
    if (!onDone) return;
    std::weak_ptr<char> alive = lifeToken();
    inCompletion = true;
    try {
        onDone(reply);
    } catch (...) {
        if (!alive.expired()) inCompletion = false;
        throw;
    }
    if (!alive.expired()) inCompletion = false;
}

}  // namespace MSN
