// A notification connection signed in against the fake peer: the shared sign-in scripts and
// service fixtures of tests/msn/data, and the expected events of a full sign-in.
#pragma once

#include "fake_callbacks.h"

#include <msn/msn.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace MSN::testing {

inline const char* const kDispatch = "messenger.hotmail.com:1863";
inline const char* const kNotification = "ns.example:1864";
inline const char* const kLogin = "login.example:443";
inline const char* const kContacts = "contacts.example:8443";
inline const char* const kRsi = "rsi.example:443";

inline MSN::ServiceSettings testSettings()
{
    MSN::ServiceSettings s;
    s.login_url = "https://login.example/RST.srf";
    s.contacts_url = "https://contacts.example:8443";
    s.oim_url = "https://oim.example/OimWS/oim.asmx";
    s.rsi_url = "https://rsi.example/rsi/rsi.asmx";
    return s;
}

// A golden request file is laid out one element per line; the request has no breaks between
// elements.
inline std::string goldenWithoutLayout(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\n' && i > 0 && text[i - 1] == '>')) out += text[i];
    return out;
}

// The events of a sign-in from connect to connectionReady.
inline std::vector<std::string> signInEvents()
{
    return {
        "getSecureHTTPProxy",
        "gotNewConnection ns",
        "gotLatestListSerial 2009-02-03T04:05:06.0700000-08:00",
        "gotBuddyListInfo bob@example.com=11 carol@example.org=2 dave@example.com=4 erin@example.com=24 "
        "frank@example.com=1",
        "gotFriendlyName \"Alice <3 \xC3\x9Cn\xC3\xAF" "code\"",
        "connectionReady ns",
    };
}

// The server a test signs in at: the 2008 service as documented (a dispatch server hands the
// client on to the notification server), or the revival server people use today (no dispatch
// step, the user's name pushed as PRP MFN, an address book without the user's own entry, no
// answer to ADL, one ticket for every site).
enum class Dialect { strict, revival };

inline std::string toString(Dialect d) { return d == Dialect::strict ? "strict" : "revival"; }
inline void PrintTo(Dialect d, std::ostream* os) { *os << toString(d); }

inline std::vector<std::string> signInEvents(Dialect d)
{
    if (d == Dialect::strict) return signInEvents();
    return {
        "getSecureHTTPProxy",
        "gotNewConnection ns",
        "gotLatestListSerial 2024-05-06T07:08:09.0000000-07:00",
        "gotBuddyListInfo bob@example.com=11 carol@example.org=3",
        "gotFriendlyName \"Alice Smith\"",
        "connectionReady ns",
    };
}

struct SignedIn {
    FakeCallbacks fake;
    std::unique_ptr<MSN::NotificationServerConnection> ns;
    std::vector<std::string> httpRequests;  // "host path SOAPAction"
    Dialect dialect = Dialect::strict;
    std::string nsEndpoint = kNotification;  // where the notification server's script plays

    // Scripts and responders for a whole sign-in; `more` is appended to the NS script.
    // `nsScriptText` replaces the notification server's script (see signinScript()).
    explicit SignedIn(const std::string& more = "", const std::string& nsScriptText = signinScript(),
                      const std::string& rstFixture = "rst_ok.xml")
    {
        setUp(more, nsScriptText, rstFixture);
    }

    // The same at a server of dialect `d`; an empty `nsScriptText` stands for that dialect's.
    explicit SignedIn(Dialect d, const std::string& more = "", const std::string& nsScriptText = "")
        : dialect(d), nsEndpoint(d == Dialect::strict ? kNotification : kDispatch)
    {
        setUp(more, nsScriptText.empty() ? signinScript(d) : nsScriptText,
              d == Dialect::strict ? "rst_ok.xml" : "rst_revival.xml");
    }

    void connect()
    {
        ns->connect("messenger.hotmail.com", 1863);
        fake.pump(*ns);
    }

    static std::string signinScript() { return dataFile("signin_ns.msn"); }
    static std::string signinScript(Dialect d)
    {
        return dataFile(d == Dialect::strict ? "signin_ns.msn" : "signin_revival.msn");
    }

    // The script up to (not including) the first line that contains `marker`.
    static std::string signinScriptUntil(const std::string& marker, Dialect d = Dialect::strict)
    {
        std::string text = signinScript(d);
        std::size_t at = text.find(marker);
        return text.substr(0, text.rfind('\n', at) + 1);
    }

    // Server bytes on the notification connection, played at once.
    void serverSends(const std::string& bytes)
    {
        for (auto& sock : fake.sockets)
            if (sock->endpoint == nsEndpoint && sock->closes == 0) sock->inbox += bytes;
        fake.pump(*ns);
    }

private:
    void setUp(const std::string& more, const std::string& nsScriptText, const std::string& rstFixture)
    {
        // The revival server has no dispatch step: the first server is the notification server.
        if (dialect == Dialect::strict) fake.expect(kDispatch, parseScript(dataFile("signin_dispatch.msn")));
        Script nsScript = parseScript(nsScriptText);
        Script extra = parseScript(more);
        nsScript.insert(nsScript.end(), extra.begin(), extra.end());
        fake.expect(nsEndpoint, nsScript);
        std::string rst = dataFile(rstFixture);
        fake.serveHttp(kLogin, [this, rst](const HttpRequest& r) {
            httpRequests.push_back(std::string(kLogin) + " " + r.requestLine);
            return httpResponse(200, rst);
        });
        std::string suffix = dialect == Dialect::strict ? ".xml" : "_revival.xml";
        fake.serveHttp(kContacts, [this, suffix](const HttpRequest& r) {
            std::string action = r.header("SOAPAction");
            httpRequests.push_back(std::string(kContacts) + " " + r.requestLine + " " + action);
            if (action == "http://www.msn.com/webservices/AddressBook/FindMembership")
                return httpResponse(200, dataFile("findmembership" + suffix));
            if (action == "http://www.msn.com/webservices/AddressBook/ABFindAll")
                return httpResponse(200, dataFile("abfindall" + suffix));
            return httpResponse(500, "");
        });
        ns = std::make_unique<MSN::NotificationServerConnection>(MSN::Passport("alice@example.com"), "s3cret&<pw>",
                                                                 fake, testSettings());
    }
};

}  // namespace MSN::testing
