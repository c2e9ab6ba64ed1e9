// Random and mutated server input on a signed-in connection: never a crash, and the connection
// either goes on or ends with showError then closingConnection, sockets balanced.
#include "ns_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace MSN::testing;

namespace {

// Pieces of protocol lines, arguments and hazards: bare LF and CR, NUL, bytes that are not UTF-8,
// a bad escape, and numbers that are negative, overflowing or oversized. "\r\n" is listed three
// times, so complete lines come up more often.
const std::vector<std::string> kPieces = {
    "NLN ", "ILN 1 ", "FLN ", "UBX ", "MSG ", "CHL 0 ", "OUT ", "CHG 3 ", "ADL 0 ", "NOT ", "911 ", "QNG ",
    "BLP 9 ", "PRP 4 MFN ", "XFR 2 NS ", "USR 5 OK ", "NLN", "AWY ", "bob@example.com ", "1 ", "0 ", "12 ",
    "%41%zz ", "<Data><PSM>x</PSM></Data>", "\r\n", "\r\n", "\r\n", " ", "\n", "\r", std::string(1, '\0'),
    "99999 ", "-1 ", "4294967296 ", "\xFF\xFE",
};

std::string randomInput(std::mt19937& rng)
{
    std::string s;
    // Between 1 and 24 pieces, each chosen uniformly.
    int n = std::uniform_int_distribution<int>(1, 24)(rng);
    for (int i = 0; i < n; ++i) s += kPieces[std::uniform_int_distribution<std::size_t>(0, kPieces.size() - 1)(rng)];
    return s;
}

TEST(NsRobustness, RandomServerInputEndsInADefinedState)
{
    // Checks once, outside the loop, that a plain sign-in reaches connectionReady.
    SignedIn reference;
    reference.connect();
    ASSERT_EQ(reference.fake.events.back(), "connectionReady ns");

    // A fixed seed gives the same 300 inputs on every run, so a failing round can be reproduced
    // from its number.
    std::mt19937 rng(20261216);
    for (int round = 0; round < 300; ++round) {
        std::string input = randomInput(rng);
        SCOPED_TRACE("round " + std::to_string(round));
        SignedIn s;
        s.connect();
        ASSERT_EQ(s.fake.events.back(), "connectionReady ns");
        // Events up to this index belong to the sign-in. Only those after it are judged.
        std::size_t ready = s.fake.events.size();
        for (auto& sock : s.fake.sockets)
            if (sock->endpoint == kNotification) sock->inbox += input;
        s.fake.pump(*s.ns);
        std::vector<std::string> after(s.fake.events.begin() + static_cast<std::ptrdiff_t>(ready), s.fake.events.end());
        auto closing = std::find(after.begin(), after.end(), "closingConnection ns");
        // If the input ended the connection, closingConnection must be the last event and must
        // directly follow a showError, with sockets balanced at that point.
        if (closing != after.end()) {
            EXPECT_EQ(closing + 1, after.end()) << "events after the close";
            ASSERT_NE(closing, after.begin());
            EXPECT_EQ((closing - 1)->rfind("showError ns: ", 0), 0u);
            EXPECT_EQ(s.fake.socketBalance(), "");
        }
        // Destruction must leave sockets balanced and produce exactly one closingConnection
        // overall, whether it came from the input or from this reset.
        s.ns.reset();
        EXPECT_EQ(s.fake.socketBalance(), "");
        EXPECT_EQ(std::count(s.fake.events.begin(), s.fake.events.end(), "closingConnection ns"), 1);
    }
}

}  // namespace
