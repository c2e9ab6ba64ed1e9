// Token and address-book replies (prefix-independent), and their redirects during sign-in.
#include "ns_fixture.h"
#include "soap/addressbook.h"
#include "soap/token.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace MSN::testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The two fixtures differ in their prefixes. Tokens are keyed by site address; the secure site's
// value is a bare ticket, not a t=/p= pair, and the proof key must come out at size 24 from both
// fixtures.
TEST(TokenResponse, ReadsTokensWhateverThePrefixes)
{
    for (const char* fixture : {"rst_ok.xml", "rst_ok_prefixes.xml"}) {
        MSN::TokenResult r = MSN::parseTokenResponse(dataFile(fixture));
        // ASSERT ends the whole test at the first fixture without tokens, so the map lookups below
        // never run on a failed parse.
        ASSERT_EQ(r.outcome, MSN::TokenResult::Outcome::tokens) << fixture;
        EXPECT_EQ(r.tokens["messengerclear.live.com"], "t=clear-ticket&p=clear-profile");
        EXPECT_EQ(r.tokens["contacts.msn.com"], "t=contacts-ticket&p=contacts-profile");
        EXPECT_EQ(r.tokens["messengersecure.live.com"], "secure-ticket");
        EXPECT_EQ(r.proofKey.size(), 24u);
    }
}

// Elements of the service matched by local name: the same reply with its trust elements in
// another namespace, or in none, still gives the tokens. A revival server gives every site the
// same ticket and proof key.
TEST(TokenResponse, ReadsTokensWhateverTheServiceNamespace)
{
    const std::string ok = dataFile("rst_ok.xml");
    // Each pass searches from the start and replaces the first remaining occurrence, until none is
    // left.
    auto replaced = [&ok](const std::string& from, const std::string& to) {
        std::string s = ok;
        for (std::size_t p; (p = s.find(from)) != std::string::npos;) s.replace(p, from.size(), to);
        return s;
    };
    // The first body moves the trust elements into another namespace URI; the second removes the
    // wsse namespace declaration. Both must still give the clear ticket and the 24-byte proof key.
    for (const std::string& body : {replaced("http://schemas.xmlsoap.org/ws/2004/04/trust",
                                             "http://docs.oasis-open.org/ws-sx/ws-trust/200512"),
                                    replaced(" xmlns:wsse=\"http://schemas.xmlsoap.org/ws/2003/06/secext\"", "")}) {
        MSN::TokenResult r = MSN::parseTokenResponse(body);
        ASSERT_EQ(r.outcome, MSN::TokenResult::Outcome::tokens);
        EXPECT_EQ(r.tokens["messengerclear.live.com"], "t=clear-ticket&p=clear-profile");
        EXPECT_EQ(r.proofKey.size(), 24u);
    }
    // The revival fixture gives every site the same ticket, whose p half is empty.
    MSN::TokenResult revival = MSN::parseTokenResponse(dataFile("rst_revival.xml"));
    ASSERT_EQ(revival.outcome, MSN::TokenResult::Outcome::tokens);
    for (const char* site : {"messengerclear.live.com", "contacts.msn.com", "messengersecure.live.com"})
        EXPECT_EQ(revival.tokens[site], "t=revival-ticket&p=") << site;
}

TEST(TokenResponse, FaultsAndGarbage)
{
    // A wrong-password fault has its own outcome, separate from both malformed and redirect.
    MSN::TokenResult wrong = MSN::parseTokenResponse(dataFile("rst_wrong_password.xml"));
    EXPECT_EQ(wrong.outcome, MSN::TokenResult::Outcome::wrong_password);
    MSN::TokenResult redirect = MSN::parseTokenResponse(dataFile("rst_redirect.xml"));
    EXPECT_EQ(redirect.outcome, MSN::TokenResult::Outcome::redirect);
    // The redirect URL keeps its port and path, which the redirect-following test below relies on.
    EXPECT_EQ(redirect.redirectUrl, "https://msnia.login.example:8443/pp550/RST.srf");
    // Text that is not XML is malformed, not an exception or a fault.
    EXPECT_EQ(MSN::parseTokenResponse("<not xml").outcome, MSN::TokenResult::Outcome::malformed);
    // Right names in the wrong namespace do not count.
    EXPECT_EQ(MSN::parseTokenResponse("<S:Envelope xmlns:S=\"urn:other\"><S:Body/></S:Envelope>").outcome,
              MSN::TokenResult::Outcome::malformed);
    // A document type declaration is refused, not processed.
    EXPECT_EQ(MSN::parseTokenResponse("<?xml version=\"1.0\"?><!DOCTYPE S:Envelope [<!ENTITY t \"x\">]>" +
                                      dataFile("rst_ok.xml").substr(dataFile("rst_ok.xml").find("<S:Envelope")))
                  .outcome,
              MSN::TokenResult::Outcome::malformed);
}

TEST(TokenRequest, EscapesCredentialsAndNamesThePolicy)
{
    // Username and password are escaped for XML, including the apostrophe and double quote.
    std::string req = MSN::formatTokenRequest("a&b@example.com", "<p>&'\"", "MBI_KEY_OLD");
    EXPECT_NE(req.find("<wsse:Username>a&amp;b@example.com</wsse:Username>"), std::string::npos);
    EXPECT_NE(req.find("<wsse:Password>&lt;p&gt;&amp;&apos;&quot;</wsse:Password>"), std::string::npos);
    // What XML cannot carry goes out as U+FFFD rather than as a document the service refuses.
    std::string odd = MSN::formatTokenRequest("a@example.com", std::string("p\x01w\0\xFF", 5), "MBI_KEY_OLD");
    // The control character, the NUL and the byte 0xFF each become one U+FFFD (EF BF BD in UTF-8);
    // the w between them is kept.
    EXPECT_NE(odd.find("<wsse:Password>p\xEF\xBF\xBDw\xEF\xBF\xBD\xEF\xBF\xBD</wsse:Password>"), std::string::npos);
    // The policy reference named by the third argument directly follows the AppliesTo block for
    // the clear site.
    EXPECT_NE(req.find("<wsa:Address>messengerclear.live.com</wsa:Address></wsa:EndpointReference></wsp:AppliesTo>"
                       "<wsse:PolicyReference URI=\"MBI_KEY_OLD\">"),
              std::string::npos);
}

TEST(AddressBook, MembershipsAndContacts)
{
    // lists maps each passport to a number made of list bits, one entry per member. Contacts carry
    // group ids, and groups pair an id with an unescaped name (& included).
    MSN::MembershipResult m = MSN::parseFindMembership(dataFile("findmembership.xml"));
    ASSERT_EQ(m.status.outcome, MSN::AddressBookStatus::Outcome::ok);
    EXPECT_EQ(m.lists, (std::map<std::string, unsigned int>{{"bob@example.com", 10},
                                                            {"carol@example.org", 2},
                                                            {"dave@example.com", 4},
                                                            {"erin@example.com", 24}}));
    MSN::AddressBookResult ab = MSN::parseABFindAll(dataFile("abfindall.xml"));
    ASSERT_EQ(ab.status.outcome, MSN::AddressBookStatus::Outcome::ok);
    // The display name is compared unescaped, so the reader must turn entities back into
    // characters such as <.
    EXPECT_EQ(ab.myDisplayName, "Alice <3 \xC3\x9Cn\xC3\xAF" "code");
    EXPECT_EQ(ab.lastChange, "2009-02-03T04:05:06.0700000-08:00");
    ASSERT_EQ(ab.contacts.size(), 2u);
    EXPECT_EQ(ab.contacts[0].passport, "bob@example.com");
    EXPECT_EQ(ab.contacts[0].groupIds, std::vector<std::string>{"g-1"});
    EXPECT_EQ(ab.groups, (std::vector<std::pair<std::string, std::string>>{{"g-1", "Friends & Family"}}));
}

// What the revival server answers: no entry of the user's own (the name is only in the pushed
// PRP MFN), CID holding the e-mail address, puid 0, an all-zero abId, a CircleResult of a later
// protocol (ignored), and every role listed, empty or not.
TEST(AddressBook, RevivalServerReplies)
{
    MSN::MembershipResult m = MSN::parseFindMembership(dataFile("findmembership_revival.xml"));
    ASSERT_EQ(m.status.outcome, MSN::AddressBookStatus::Outcome::ok);
    // Only the two members in this file appear in lists; roles listed with no members add nothing.
    EXPECT_EQ(m.lists, (std::map<std::string, unsigned int>{{"bob@example.com", 10}, {"carol@example.org", 2}}));
    MSN::AddressBookResult ab = MSN::parseABFindAll(dataFile("abfindall_revival.xml"));
    ASSERT_EQ(ab.status.outcome, MSN::AddressBookStatus::Outcome::ok);
    // This server sends no entry for the user, so the display name stays empty rather than being
    // taken from some other contact.
    EXPECT_EQ(ab.myDisplayName, "");
    EXPECT_EQ(ab.lastChange, "2024-05-06T07:08:09.0000000-07:00");
    ASSERT_EQ(ab.contacts.size(), 2u);
    EXPECT_EQ(ab.contacts[0].passport, "bob@example.com");
    // Here the contact id holds the e-mail address, and it is passed on as it is.
    EXPECT_EQ(ab.contacts[0].contactId, "bob@example.com");
    EXPECT_EQ(ab.contacts[0].displayName, "Bob B.");
    EXPECT_EQ(ab.contacts[1].passport, "carol@example.org");
    // This file yields no groups, so the group list is empty.
    EXPECT_TRUE(ab.groups.empty());
}

// The address book's elements in another namespace, or in none, are read all the same.
TEST(AddressBook, ReadWhateverTheServiceNamespace)
{
    // The leading space belongs to the match, so swapping in an empty string removes the whole
    // attribute and leaves those elements in no namespace.
    const std::string ns = " xmlns=\"http://www.msn.com/webservices/AddressBook\"";
    for (const std::string& to : {std::string(" xmlns=\"urn:example:ab\""), std::string()}) {
        std::string body = dataFile("abfindall.xml");
        // As in the token test, each pass replaces the first remaining occurrence until none is
        // left.
        for (std::size_t p; (p = body.find(ns)) != std::string::npos;) body.replace(p, ns.size(), to);
        MSN::AddressBookResult ab = MSN::parseABFindAll(body);
        ASSERT_EQ(ab.status.outcome, MSN::AddressBookStatus::Outcome::ok) << to;
        EXPECT_EQ(ab.myDisplayName, "Alice <3 \xC3\x9Cn\xC3\xAF" "code");
        EXPECT_EQ(ab.contacts.size(), 2u);
        EXPECT_EQ(ab.lastChange, "2009-02-03T04:05:06.0700000-08:00");
    }
}

TEST(AddressBook, RequestIsABFindAllWithAnEscapedTicket)
{
    // With "0" as the second argument, the request must ask for the whole book: deltasOnly false
    // and the earliest possible lastChange. The ticket is escaped inside TicketToken.
    std::string req = MSN::formatABFindAll("t=a&p=<b>", "0");
    EXPECT_NE(req.find("<TicketToken>t=a&amp;p=&lt;b&gt;</TicketToken>"), std::string::npos);
    EXPECT_NE(req.find("<ABFindAll xmlns=\"http://www.msn.com/webservices/AddressBook\"><abId>"), std::string::npos);
    EXPECT_NE(req.find("<deltasOnly>false</deltasOnly><lastChange>0001-01-01T00:00:00.0000000-08:00</lastChange>"),
              std::string::npos);
}

// The first token request is answered with the redirect fault. The named server must then be asked
// with the redirect's path, and with a Host header that keeps the port, and sign-in must finish
// with the usual events and no failures.
TEST(ServiceRedirects, LoginFaultRedirectIsFollowedToTheNamedServer)
{
    SignedIn s("", SignedIn::signinScript(), "rst_redirect.xml");
    s.fake.serveHttp("msnia.login.example:8443", [&s](const HttpRequest& r) {
        s.httpRequests.push_back("msnia " + r.requestLine + " Host: " + r.header("Host"));
        return httpResponse(200, dataFile("rst_ok.xml"));
    });
    s.connect();
    EXPECT_THAT(s.fake.failures, ElementsAre());
    EXPECT_THAT(s.fake.events, ElementsAreArray(signInEvents()));
    // Index 1 is the second recorded request, the first one sent to the redirect target.
    EXPECT_EQ(s.httpRequests.at(1), "msnia POST /pp550/RST.srf HTTP/1.1 Host: msnia.login.example:8443");
}

TEST(ServiceRedirects, AddressBookMovedPermanentlyIsFollowed)
{
    SignedIn s;
    bool moved = false;
    // moved makes only the first request here a 301. Any later request to this host gets a 500
    // that echoes its own request body.
    s.fake.serveHttp(kContacts, [&](const HttpRequest& r) {
        if (!moved) {
            moved = true;
            return httpResponse(301, "", "Location: https://by5.contacts.example/abservice/SharingService.asmx\r\n");
        }
        return httpResponse(500, r.body);
    });
    s.fake.serveHttp("by5.contacts.example:443", [&](const HttpRequest& r) {
        std::string action = r.header("SOAPAction");
        s.httpRequests.push_back("by5 " + r.header("Host"));
        // The new host picks its answer by SOAPAction, so membership and address-book requests
        // each get their own fixture.
        return httpResponse(200, dataFile(action.find("FindMembership") != std::string::npos ? "findmembership.xml"
                                                                                               : "abfindall.xml"));
    });
    s.connect();
    EXPECT_THAT(s.fake.failures, ElementsAre());
    EXPECT_THAT(s.fake.events, ElementsAreArray(signInEvents()));
    // The last HTTP request of the sign-in went to the new host, with a Host header of the host
    // name alone, without the port.
    EXPECT_EQ(s.httpRequests.back(), "by5 by5.contacts.example");
}

TEST(ServiceRedirects, EndlessRedirectsEndTheSignIn)
{
    // The script stops at the token request, since the sign-in is expected to end there.
    SignedIn s("", SignedIn::signinScriptUntil("C: USR {trid} SSO S"));
    // Every login request is redirected to the same URL, so nothing ends the loop except the
    // client's own limit.
    s.fake.serveHttp(kLogin, [](const HttpRequest&) {
        return httpResponse(302, "", "Location: https://login.example/RST.srf\r\n");
    });
    s.connect();
    EXPECT_EQ(s.fake.events.back(), "closingConnection ns");
    EXPECT_EQ(s.fake.events.at(s.fake.events.size() - 2), "showError ns: Login service: too many redirects");
    // Four connections to the login service mean three redirects were followed; the fourth 302
    // ends the sign-in.
    EXPECT_EQ(s.fake.connects, 2 + 4);  // dispatch, server, the first request and three redirects
    // An empty socket balance is expected once the sign-in has ended.
    EXPECT_EQ(s.fake.socketBalance(), "");
}

// A delta sync the service refuses with FullSyncRequired (the revival server does so with HTTP
// 200) is done again whole: both lists, without deltasOnly, and the sign-in completes.
TEST(ServiceRedirects, FullSyncRequiredIsAnsweredWithAFullSync)
{
    // Both statuses are run because the fault must be recognised under 200 and under 500 alike.
    for (int status : {200, 500}) {
        SCOPED_TRACE(status);
        SignedIn s;
        std::vector<std::string> asked;
        // Each new notification connection starts a delta sync from a given lastChange, so the
        // first two requests carry deltasOnly true.
        s.fake.onNewConnection = [](MSN::NotificationServerConnection* ns) {
            ns->synchronizeContactList("2009-01-01T00:00:00.0000000-08:00");
        };
        s.fake.serveHttp(kContacts, [&](const HttpRequest& r) {
            bool delta = r.body.find("<deltasOnly>true</deltasOnly>") != std::string::npos;
            bool findAll = r.header("SOAPAction").find("ABFindAll") != std::string::npos;
            asked.push_back(std::string(findAll ? "ABFindAll" : "FindMembership") + (delta ? " delta" : " full"));
            // Only a delta ABFindAll is refused, with FullSyncRequired as the errorcode in the
            // fault's detail; all other requests get the normal fixtures.
            if (findAll && delta)
                return httpResponse(status, "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                            "<soap:Body><soap:Fault><faultcode>soap:Client</faultcode>"
                                            "<faultstring>Full sync required.  Details: Delta syncs disabled.</faultstring>"
                                            "<detail><errorcode xmlns=\"http://www.msn.com/webservices/AddressBook\">"
                                            "FullSyncRequired</errorcode></detail></soap:Fault></soap:Body></soap:Envelope>");
            return httpResponse(200, dataFile(findAll ? "abfindall.xml" : "findmembership.xml"));
        });
        s.connect();
        EXPECT_THAT(s.fake.failures, ElementsAre());
        EXPECT_THAT(s.fake.events, ElementsAreArray(signInEvents()));
        // After the refusal both lists are fetched again whole, membership first, and nothing is
        // fetched a third time.
        EXPECT_THAT(asked, ElementsAre("FindMembership delta", "ABFindAll delta", "FindMembership full", "ABFindAll full"));
    }
}

TEST(ServiceRedirects, AddressBookFaultEndsTheSignIn)
{
    // The script stops at BLP, since the sign-in is expected to end there.
    SignedIn s("", SignedIn::signinScriptUntil("C: BLP"));
    s.fake.serveHttp(kContacts, [](const HttpRequest&) {
        // This fault carries no detail element, only its faultstring.
        return httpResponse(500, "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                                 "<soap:Fault><faultcode>soap:Client</faultcode><faultstring>Full sync required"
                                 "</faultstring></soap:Fault></soap:Body></soap:Envelope>");
    });
    s.connect();
    // The last two events are the error, made of the service name and the faultstring, and then
    // the closing of the connection. The close reason is server_error.
    EXPECT_THAT(std::vector<std::string>(s.fake.events.end() - 2, s.fake.events.end()),
                ElementsAre("showError ns: Address book service: Full sync required", "closingConnection ns"));
    EXPECT_EQ(s.ns->closeReason(), MSN::CloseReason::server_error);
    EXPECT_EQ(s.fake.socketBalance(), "");
}

TEST(ServiceRedirects, UnreachableServiceEndsTheSignIn)
{
    SignedIn s("", SignedIn::signinScriptUntil("C: USR {trid} SSO S"));
    // Connections are counted from 1: the dispatch server and the notification server come first,
    // so the third connection is the token service's.
    s.fake.failConnectAt = 3;  // the token service
    s.connect();
    EXPECT_THAT(std::vector<std::string>(s.fake.events.end() - 2, s.fake.events.end()),
                ElementsAre("showError ns: Login service: Could not connect to login.example", "closingConnection ns"));
    // A connection failure ends the sign-in with the unreachable close reason and a message naming
    // the host.
    EXPECT_EQ(s.ns->closeReason(), MSN::CloseReason::unreachable);
    EXPECT_EQ(s.fake.socketBalance(), "");
}

}  // namespace
