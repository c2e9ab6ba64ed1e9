/*
 * Drives sign_in_state through scripted sequences of status requests, error events, logins and
 * logouts, and checks the line each logout gives, the final phase and whether a sign-in is under
 * way. Each case starts from a new state built with the account, the server address and the login
 * setting's name, all of which appear in the expected lines. A logout's line depends on the phase:
 * a first sign-in that fails, a lost connection, or a failed automatic attempt whose wait then
 * doubles.
 */
#include "sign_in_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using mslm_chat::sign_in_state;
using phase = sign_in_state::phase;

// One step: ask for a status ("ask N"), an error event ("error REASON"), "login" or "logout".
// A logout step names the line it must give.
struct step {
    std::string what;
    // Left empty for the other steps, where it is never read.
    std::string line{};  // for "logout"
};

struct sequence_case {
    std::string name;
    std::vector<step> steps;
    // The phase expected after the last step, alongside what under_way must answer.
    phase last;
    bool under_way;
};

TEST(SignInState, Sequences) {
    // An error reason is used only by the next logout; a logout with no error before it gives the
    // generic line. Automatic waits double from 5 s through 160 s and then stay at 300 s, since
    // 320 would pass the cap. A wrong password or a sign-in from another place ends the automatic
    // attempts, a status request of 0 while restoring signs out, and any other status request
    // starts a sign-in of its own whose failure reads "could not sign in".
    const sequence_case cases[] = {
        {"sign-in and sign-out",
         {{"ask 1"}, {"login"}, {"ask 0"}, {"logout", "signed out"}},
         phase::signed_out, false},
        {"refused password",
         {{"ask 1"}, {"error password"},
          {"logout", "could not sign in: wrong password for alice@example.com"}},
         phase::signed_out, false},
        {"unreachable server",
         {{"ask 2"}, {"error unreachable"}, {"logout", "could not sign in: cannot reach 127.0.0.5:1863"}},
         phase::signed_out, false},
        {"each reason in words",
         {{"ask 1"}, {"error certificate"}, {"logout", "could not sign in: certificate not trusted"},
          {"ask 1"}, {"error timeout"},
          {"logout", "could not sign in: the server did not answer within 60 s"},
          {"ask 1"}, {"error server"}, {"logout", "could not sign in: the server broke off the sign-in"},
          {"ask 1"}, {"error settings"},
          {"logout", "could not sign in: the setting MSLM_LOGIN_URL is not valid"},
          {"ask 1"}, {"error \x1b[31mnew"},
          {"logout", "could not sign in: the plugin gives the reason \"\\x1B[31mnew\""},
          {"ask 1"},
          {"logout", "could not sign in, or the connection was lost before sign-in completed"}},
         phase::signed_out, false},
        {"lost connection, automatic attempts back off and one succeeds",
         {{"ask 1"}, {"login"},
          {"logout", "connection lost; signing in again in 5 s"},
          {"error unreachable"},
          {"logout", "could not sign in again: cannot reach 127.0.0.5:1863; next try in 10 s"},
          {"error timeout"},
          {"logout", "could not sign in again: the server did not answer within 60 s; next try in 20 s"},
          {"logout", "could not sign in again; next try in 40 s"},
          {"login"},
          {"logout", "connection lost; signing in again in 5 s"}},
         phase::restoring, true},
        {"the wait stops growing at 5 minutes",
         {{"ask 1"}, {"login"}, {"logout", "connection lost; signing in again in 5 s"},
          {"logout", "could not sign in again; next try in 10 s"},
          {"logout", "could not sign in again; next try in 20 s"},
          {"logout", "could not sign in again; next try in 40 s"},
          {"logout", "could not sign in again; next try in 80 s"},
          {"logout", "could not sign in again; next try in 160 s"},
          {"logout", "could not sign in again; next try in 300 s"},
          {"logout", "could not sign in again; next try in 300 s"}},
         phase::restoring, true},
        {"a refused password ends the automatic attempts",
         {{"ask 1"}, {"login"}, {"logout", "connection lost; signing in again in 5 s"},
          {"error password"},
          {"logout", "could not sign in again: wrong password for alice@example.com; not trying again"}},
         phase::signed_out, false},
        {"signed in from another place",
         {{"ask 3"}, {"login"}, {"error elsewhere"},
          {"logout", "signed out: signed in from another place; not signing in again by itself"}},
         phase::signed_out, false},
        {"own request during the automatic attempts starts a sign-in of its own",
         {{"ask 1"}, {"login"}, {"logout", "connection lost; signing in again in 5 s"},
          {"ask 2"}, {"error password"},
          {"logout", "could not sign in: wrong password for alice@example.com"}},
         phase::signed_out, false},
        {"asking for offline while restoring stops it",
         {{"ask 1"}, {"login"}, {"logout", "connection lost; signing in again in 5 s"}, {"ask 0"}},
         phase::signed_out, false},
        {"a sign-in under way", {{"ask 1"}}, phase::signing_in, true},
        {"status changes while signed in", {{"ask 1"}, {"login"}, {"ask 2"}, {"ask 4"}},
         phase::signed_in, true},
    };
    for (const sequence_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case, so no wait or reason carries over from an earlier case.
        sign_in_state state("alice@example.com", "127.0.0.5:1863", "MSLM_LOGIN_URL");
        for (const step& s : c.steps) {
            // Steps are told apart by prefix: rfind at position 0 tests whether the text starts
            // with "ask " or "error ", and the rest is the status number or the reason. Any other
            // step that is not "login" is taken as a logout, and its line is compared.
            if (s.what.rfind("ask ", 0) == 0)
                state.asked(std::stoi(s.what.substr(4)));
            else if (s.what.rfind("error ", 0) == 0)
                state.error(s.what.substr(6));
            else if (s.what == "login")
                state.login();
            else
                EXPECT_EQ(state.logout(), s.line);
        }
        EXPECT_EQ(state.current(), c.last);
        EXPECT_EQ(state.under_way(), c.under_way);
    }
}

} // namespace
