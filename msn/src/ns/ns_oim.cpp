// Offline messages: Store2 to the offline-message service, one message at a time, with the
// lock-key challenge answered and the message sent again once.
#include <msn/notificationserver.h>

#include <msn/callbacks.h>
#include <msn/util.h>

#include "codec/challenge.h"
#include "soap/oim.h"
#include "soap/token.h"

#include <openssl/rand.h>

#include <cstdio>

namespace MSN {

namespace {

std::string newRunId()
{
    unsigned char b[16] = {};
    if (RAND_bytes(b, sizeof b) != 1) return {};
    char out[40];
    std::snprintf(out, sizeof out, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

}  // namespace

// Time chart: the message joins the queue; the front one is posted to ServiceSettings::oim_url.
// A lock-key challenge is answered (challengeResponse with the product id) and the message is
// posted once more. gotOIMSendConfirmation(this, success, oim.id) ends each message, then the next
// one is posted. Before the sign-in has completed the message is refused at once (false).
void NotificationServerConnection::send_oim(Soap::OIM oim)
{
    bool addressed = true;
    try {
        Passport to(oim.toUsername);
        Passport from(oim.myUsername.empty() ? std::string(username) : oim.myUsername);
        oim.myUsername = std::string(from);
    } catch (const InvalidPassport&) {
        addressed = false;
    }
    if (phase != Phase::ready || !addressed) {
        callbacks.gotOIMSendConfirmation(this, false, oim.id);
        return;
    }
    oims.push_back(std::move(oim));
    sendNextOim(false);
}

void NotificationServerConnection::sendNextOim(bool retry)
{
    if (oims.empty() || (oimInFlight && !retry)) return;
    if (oimRunId.empty()) oimRunId = newRunId();
    Soap::OIM& oim = oims.front();
    Store2Request request;
    request.from = oim.myUsername;
    // The sender's name: the caller's, else the one the server keeps; the e-mail address only
    // for display when no name is known.
    request.friendlyName = !oim.myFname.empty()     ? oim.myFname
                           : !myDisplayName.empty() ? myDisplayName
                                                    : oim.myUsername;
    request.to = oim.toUsername;
    request.ticket = decodeURL(securityToken(site::kMessengerSecure));
    request.appId = kProductId;
    request.lockKey = oimLockKey;
    request.runId = oimRunId;
    request.sequence = oimSequence;
    request.message = oim.message;
    oim.full_msg = formatOimContent(request.message, request.runId, request.sequence);
    oimInFlight = true;
    bool started = startService(settings.oim_url,
                                {{"SOAPAction", kStore2Action},
                                 {"Content-Type", "text/xml; charset=utf-8"},
                                 {"User-Agent", "MSN Explorer/9.0 (MSN 8.0; TmstmpExt)"}},
                                formatStore2(request),
                                [this, retry](const Soap::Reply& reply) { oimArrived(reply, retry); });
    if (!started) finishOim(false);
}

void NotificationServerConnection::oimArrived(const Soap::Reply& reply, bool retried)
{
    if (!oimInFlight || oims.empty()) return;
    if (!reply.error.empty()) return finishOim(false);
    Store2Result result = parseStore2Response(reply.status, reply.body);
    if (result.outcome == Store2Result::Outcome::stored) return finishOim(true);
    if (result.outcome == Store2Result::Outcome::lock_key_challenge && !retried) {
        oimLockKey = challengeResponse(result.challenge);
        return sendNextOim(true);
    }
    finishOim(false);
}

// The front message is done: report it, then post the next one.
void NotificationServerConnection::finishOim(bool success)
{
    Soap::OIM done = std::move(oims.front());
    oims.pop_front();
    oimInFlight = false;
    if (success) ++oimSequence;
    std::weak_ptr<char> alive = lifeToken();
    callbacks.gotOIMSendConfirmation(this, success, done.id);
    if (alive.expired() || phase != Phase::ready) return;
    sendNextOim(false);
}

// The connection ended: every message not yet stored is reported as not sent.
void NotificationServerConnection::abandonOims()
{
    std::deque<Soap::OIM> lost;
    lost.swap(oims);
    oimInFlight = false;
    std::weak_ptr<char> alive = lifeToken();
    for (const Soap::OIM& oim : lost) {
        callbacks.gotOIMSendConfirmation(this, false, oim.id);
        if (alive.expired()) return;
    }
}

}  // namespace MSN

