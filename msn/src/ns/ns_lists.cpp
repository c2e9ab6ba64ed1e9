// Contact lists: FindMembership, ABFindAll, BLP, the ADL upload and PRP MFN.
#include <msn/notificationserver.h>

#include <msn/callbacks.h>

#include "codec/command.h"
#include "codec/text.h"
#include "ns/listupload.h"
#include "soap/addressbook.h"
#include "soap/http.h"
#include "soap/token.h"

namespace MSN {

namespace {

constexpr int kMaxRedirects = 3;
constexpr std::size_t kMaxEncodedName = 387;

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// A reply we cannot read: the server's own error when it said so with its status.
CloseReason unreadableReason(int status) { return status >= 400 ? CloseReason::server_error : CloseReason::protocol; }

// The URL to retry at after a redirect: the preferred host from the reply, else Location.
bool redirectTarget(const std::string& url, const std::string& preferredHost, const std::string& location,
                    std::string& out)
{
    Url base;
    if (!parseUrl(url, base)) return false;
    Url next;
    if (!preferredHost.empty()) {
        if (!parseUrl("https://" + preferredHost + base.path, next)) return false;
    } else if (location.empty() || !resolveLocation(base, location, next)) {
        return false;
    }
    out = "https://" + next.hostHeader() + next.path;
    return true;
}

// "https://host[:port]" of a URL that redirectTarget produced.
std::string baseOf(const std::string& url)
{
    Url u;
    return parseUrl(url, u) ? "https://" + u.hostHeader() : url;
}

// The longest prefix of name (whole UTF-8 characters) whose URL encoding fits the server's limit.
std::string fitFriendlyName(const std::string& name)
{
    std::size_t encoded = 0, end = 0;
    while (end < name.size()) {
        std::size_t len = 1;
        unsigned char c = static_cast<unsigned char>(name[end]);
        if (c >= 0xC0) len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        std::size_t cost = 0;
        for (std::size_t i = end; i < end + len && i < name.size(); ++i) {
            unsigned char b = static_cast<unsigned char>(name[i]);
            bool plain = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
            cost += plain ? 1 : 3;
        }
        if (encoded + cost > kMaxEncodedName) break;
        encoded += cost;
        end += len;
    }
    return name.substr(0, std::min(end, name.size()));
}

std::vector<std::pair<std::string, std::string>> soapHeaders(const char* action)
{
    return {{"SOAPAction", std::string("http://www.msn.com/webservices/AddressBook/") + action},
            {"Content-Type", "text/xml; charset=utf-8"},
            {"User-Agent", "MSN Explorer/9.0 (MSN 8.0; TmstmpExt)"}};
}

}  // namespace

void NotificationServerConnection::synchronizeContactList(std::string lastChange)
{
    if (phase != Phase::awaiting_sync) return;
    listInfo = std::make_unique<ListSyncInfo>(lastChange.empty() ? "0" : lastChange);
    listInfo->privacySetting = bplSetting == 'A' ? 'A' : 'B';
    contactsBase = settings.contacts_url;
    enterPhase(Phase::fetching_memberships);
    fetchMemberships(contactsBase + "/abservice/SharingService.asmx", kMaxRedirects);
}

void NotificationServerConnection::fetchMemberships(const std::string& url, int redirectsLeft)
{
    bool started = startService(url, soapHeaders("FindMembership"),
                                formatFindMembership(securityToken(site::kContacts), listInfo->lastChange),
                                [this, url, redirectsLeft](const Soap::Reply& r) { membershipsArrived(r, url, redirectsLeft); });
    if (!started) failBecause(CloseReason::unreachable, "Bad address book service address");
}

void NotificationServerConnection::membershipsArrived(const Soap::Reply& reply, const std::string& url,
                                                      int redirectsLeft)
{
    if (phase != Phase::fetching_memberships) return;
    if (!reply.error.empty()) return failBecause(reply.failure, "Address book service: " + reply.error);
    MembershipResult result = parseFindMembership(reply.body);
    if (isRedirect(reply.status)) {
        std::string next;
        if (redirectsLeft == 0 || !redirectTarget(url, result.status.preferredHost, reply.location, next))
            return failBecause(CloseReason::protocol, "Address book service: bad redirect");
        contactsBase = baseOf(next);
        return fetchMemberships(next, redirectsLeft - 1);
    }
    if (fullSyncRequired(result.status)) return restartFullSync();
    if (result.status.outcome == AddressBookStatus::Outcome::fault)
        return failBecause(CloseReason::server_error, "Address book service: " + result.status.faultText);
    if (reply.status != 200 || result.status.outcome != AddressBookStatus::Outcome::ok)
        return failBecause(unreadableReason(reply.status),
                           "Address book service: unreadable response (HTTP " + std::to_string(reply.status) + ")");
    memberships = std::move(result.lists);
    listInfo->progress |= ListSyncInfo::LST_AL | ListSyncInfo::LST_BL | ListSyncInfo::LST_RL | ListSyncInfo::LST_PL;
    enterPhase(Phase::fetching_address_book);
    fetchAddressBook(contactsBase + "/abservice/abservice.asmx", kMaxRedirects);
}

// A delta the service will not give (its FullSyncRequired fault, which a revival server sends
// with HTTP 200): both lists again, whole.
bool NotificationServerConnection::fullSyncRequired(const AddressBookStatus& status) const
{
    return status.outcome == AddressBookStatus::Outcome::fault && status.errorCode == "FullSyncRequired" &&
           listInfo->lastChange != "0";
}

void NotificationServerConnection::restartFullSync()
{
    listInfo->lastChange = "0";
    memberships.clear();
    enterPhase(Phase::fetching_memberships);
    fetchMemberships(contactsBase + "/abservice/SharingService.asmx", kMaxRedirects);
}

void NotificationServerConnection::fetchAddressBook(const std::string& url, int redirectsLeft)
{
    bool started = startService(url, soapHeaders("ABFindAll"),
                                formatABFindAll(securityToken(site::kContacts), listInfo->lastChange),
                                [this, url, redirectsLeft](const Soap::Reply& r) { addressBookArrived(r, url, redirectsLeft); });
    if (!started) failBecause(CloseReason::unreachable, "Bad address book service address");
}

void NotificationServerConnection::addressBookArrived(const Soap::Reply& reply, const std::string& url,
                                                      int redirectsLeft)
{
    if (phase != Phase::fetching_address_book) return;
    if (!reply.error.empty()) return failBecause(reply.failure, "Address book service: " + reply.error);
    AddressBookResult result = parseABFindAll(reply.body);
    if (isRedirect(reply.status)) {
        std::string next;
        if (redirectsLeft == 0 || !redirectTarget(url, result.status.preferredHost, reply.location, next))
            return failBecause(CloseReason::protocol, "Address book service: bad redirect");
        contactsBase = baseOf(next);
        return fetchAddressBook(next, redirectsLeft - 1);
    }
    if (fullSyncRequired(result.status)) return restartFullSync();
    if (result.status.outcome == AddressBookStatus::Outcome::fault)
        return failBecause(CloseReason::server_error, "Address book service: " + result.status.faultText);
    if (reply.status != 200 || result.status.outcome != AddressBookStatus::Outcome::ok)
        return failBecause(unreadableReason(reply.status),
                           "Address book service: unreadable response (HTTP " + std::to_string(reply.status) + ")");

    ListSyncInfo& info = *listInfo;
    for (const auto& [id, name] : result.groups) info.groups.emplace(id, Group(id, name));
    auto buddyFor = [&info](const std::string& passport) -> Buddy* {
        auto it = info.contactList.find(passport);
        if (it != info.contactList.end()) return it->second;
        try {
            Buddy* b = new Buddy(Passport(passport));
            info.contactList[passport] = b;
            return b;
        } catch (const InvalidPassport&) {
            return nullptr;  // the service listed an address the protocol cannot use
        }
    };
    for (const auto& [passport, bits] : memberships)
        if (Buddy* b = buddyFor(passport)) b->lists |= bits;
    for (const AddressBookContact& c : result.contacts) {
        Buddy* b = buddyFor(c.passport);
        if (b == nullptr) continue;
        b->lists |= LST_AB;
        b->friendlyName = c.displayName.empty() ? c.passport : c.displayName;
        b->properties["contactId"] = c.contactId;
        b->properties["passportName"] = c.passport;
        b->properties["displayName"] = c.displayName;
        b->properties["isMobileIMEnabled"] = c.isMobileIMEnabled;
        b->properties["isMessengerUser"] = c.isMessengerUser;
        b->properties["contactType"] = c.contactType;
        for (const std::string& g : c.groupIds) {
            auto it = info.groups.find(g);
            if (it == info.groups.end()) continue;
            b->groups.push_back(&it->second);
            it->second.buddies.push_back(b);
        }
    }
    memberships.clear();
    // The user's name: the address book's own entry when it has one, else what the server pushed
    // after USR OK (a revival server's address book has no such entry). Never the e-mail address
    // in its place: the server would keep it for every contact to see.
    if (!result.myDisplayName.empty()) {
        myDisplayName = result.myDisplayName;
        nameSource = NameSource::address_book;
    }
    info.myDisplayName = myDisplayName;
    info.lastChange = result.lastChange.empty() ? "0" : result.lastChange;
    info.progress |= ListSyncInfo::LST_AB;

    enterPhase(Phase::awaiting_privacy);
    std::weak_ptr<char> alive = lifeToken();
    callbacks.gotLatestListSerial(this, info.lastChange);
    if (alive.expired() || phase != Phase::awaiting_privacy) return;
    signInTrID = sendCommand("BLP", bplSetting == 'A' ? "AL" : "BL");
}

void NotificationServerConnection::handleBLP(const Command& cmd)
{
    if (phase == Phase::awaiting_privacy && cmd.trid == signInTrID) {
        enterPhase(Phase::awaiting_lists);
        std::weak_ptr<char> alive = lifeToken();
        inBuddyListCallback = true;
        callbacks.gotBuddyListInfo(this, listInfo.get());
        if (alive.expired()) return;
        inBuddyListCallback = false;
        // Kept for a completeConnection that comes later; dropped once it has run.
        if (phase != Phase::awaiting_lists) listInfo.reset();
        return;
    }
    const std::string& setting = cmd.param(0);
    if (setting == "AL" || setting == "BL") callbacks.gotBLP(this, setting[0]);
}

void NotificationServerConnection::completeConnection(std::map<std::string, int>& allContacts, void* /*data*/)
{
    if (phase != Phase::awaiting_lists) return;
    std::vector<std::string> packets = formatListUpload(allContacts);
    enterPhase(Phase::uploading_lists);
    if (!inBuddyListCallback) listInfo.reset();
    uploadLists(packets);
}

// Every ADL packet goes out at once: the server handles them in order, before anything sent
// later. It answers each with ADL n OK, or, for a list naming an address without an account, not
// at all (the revival server), so the sign-in does not wait for those answers; an error answering
// one is reported and the session goes on. The sign-in completes with the answer to the command
// that follows the lists, which every server gives once it has handled them.
void NotificationServerConnection::uploadLists(const std::vector<std::string>& packets)
{
    std::weak_ptr<char> alive = lifeToken();
    for (const std::string& packet : packets) {
        int id = sendCommand("ADL", std::to_string(packet.size()), packet);
        if (alive.expired() || phase != Phase::uploading_lists) return;  // a failed write ended the connection
        listUploads.insert(id);
    }
    // The 2008 service learns the session's name from PRP MFN, with the address book's name. A
    // name the server pushed is the one it keeps already, and without a name nothing is sent:
    // a ping follows the lists instead.
    if (emailVerified && nameSource == NameSource::address_book) {
        enterPhase(Phase::awaiting_friendly_name);
        signInTrID = sendCommand("PRP", "MFN " + encodeURL(fitFriendlyName(myDisplayName)));
        return;
    }
    enterPhase(Phase::awaiting_pong);
    write("PNG\r\n");
}

void NotificationServerConnection::handleADL(const Command& cmd)
{
    if (cmd.param(0) == "OK" && listUploads.erase(cmd.trid) != 0) return;
    // Anything else is a server push (someone added us) or a late answer: nothing to do yet.
}

// PRP n MFN name answers ours; PRP MFN name without a transaction id is the server's: right after
// USR OK (the name it keeps for the user) or later (the name was changed elsewhere).
void NotificationServerConnection::handlePRP(const Command& cmd)
{
    if (cmd.param(0) != "MFN") return;
    std::string name = decodeWireText(cmd.param(1));
    if (phase == Phase::awaiting_friendly_name && cmd.trid == signInTrID) {
        if (!name.empty()) myDisplayName = name;
        return signInComplete();
    }
    if (name.empty()) return;
    if (phase != Phase::ready) {
        // Reported when the sign-in completes; the address book's own entry goes first.
        if (nameSource != NameSource::address_book) {
            myDisplayName = name;
            nameSource = NameSource::server;
        }
        return;
    }
    myDisplayName = name;
    nameSource = NameSource::server;
    callbacks.gotFriendlyName(this, myDisplayName);
}

// The end of sign-in: gotFriendlyName when the user's name is known, then connectionReady.
void NotificationServerConnection::signInComplete()
{
    enterPhase(Phase::ready);
    std::weak_ptr<char> alive = lifeToken();
    if (!myDisplayName.empty()) {
        callbacks.gotFriendlyName(this, myDisplayName);
        if (alive.expired() || phase != Phase::ready) return;
    }
    callbacks.connectionReady(this);
}

}  // namespace MSN
