#!/usr/bin/env python3
"""The demo: two people chat through mslm-chat against the local MSN test server.

    conversation.py --chat PATH/TO/mslm-chat [--timeout SECONDS] [--address A]

Starts the test server on a loopback address (a random one of 127.0.0.0/8, or A), runs
alice@example.com and bob@example.com each in an mslm-chat process fed through a pipe, and walks
them through sign-in, the contact list, presence, a message each way, a typing notice, a nudge, a
sign-out and an offline message, which Bob reads when he signs in again. Every
step waits for the line it expects; when one does not come in time the demo says which and exits
with status 1. Narration lines start with "==", lines typed into a program with "name >", and
lines a program printed with "name |".
"""

import argparse
import sys

from chat_processes import Chat, Failure, Printer, Server

ALICE = "alice@example.com"
BOB = "bob@example.com"


def conversation(chat_program, timeout, printer, address=None):
    say = printer.line
    chats = []
    server = None
    try:
        say("== Starting the local MSN test server (accounts alice, bob, carol and dave)")
        server = Server(address)
        say("== The server listens on %s; both programs get its addresses from MSLM_* variables"
            % server.address)

        say("")
        say("== Alice starts mslm-chat; it loads the plugin and signs her in")
        alice = Chat(chat_program, ALICE, server, printer, timeout=timeout)
        chats.append(alice)
        alice.expect(r"^signed in as alice@example\.com$")

        say("")
        say("== Alice lists her contacts: Bob and Carol, both offline for now")
        alice.send("/contacts")
        alice.expect(r"^  bob@example\.com - offline")
        alice.expect(r"^  carol@example\.com - offline")

        say("")
        say("== Bob signs in; each sees the other come online")
        bob = Chat(chat_program, BOB, server, printer, timeout=timeout)
        chats.append(bob)
        bob.expect(r"^signed in as bob@example\.com$")
        bob.expect(r"^Alice is now online$")
        alice.expect(r"^Bob the Builder is now online$")

        say("")
        say("== Bob sets himself away and writes a personal message; Alice sees both")
        bob.send("/status away")
        alice.expect(r"^Bob the Builder is now away$")
        bob.send("/psm Building a shed")
        alice.expect(r"^Bob the Builder's personal message: Building a shed$")

        say("")
        say("== Alice writes to Bob; her mslm-chat says when the text went out")
        alice.send("/msg bob@example.com Hi Bob! Are you around?")
        bob.expect(r"^Alice: Hi Bob! Are you around\?$")
        alice.expect(r"^sent to Bob the Builder: Hi Bob! Are you around\?$")

        say("")
        say("== Bob starts typing (Alice sees a typing notice), then answers in the same "
            "conversation")
        bob.send("/typing alice@example.com")
        alice.expect(r"^Bob the Builder is typing\.\.\.$")
        bob.send("/msg alice@example.com Hello Alice, just back from the garden.")
        alice.expect(r"^Bob the Builder: Hello Alice, just back from the garden\.$")

        say("")
        say("== Alice sends Bob a nudge")
        alice.send("/nudge bob@example.com")
        bob.expect(r"^Alice sent you a nudge$")

        say("")
        say("== Bob signs out with /quit; Alice sees him go offline")
        bob.send("/quit")
        bob.expect(r"^signed out$")
        status = bob.wait_exit()
        if status != 0:
            raise Failure("bob: mslm-chat exited with status %d" % status)
        say("== (Bob's mslm-chat exited with status 0)")
        alice.expect(r"^Bob the Builder is now offline$")

        say("")
        say("== Alice writes to Bob while he is offline: the server stores an offline message")
        alice.send("/msg bob@example.com See you tomorrow!")
        alice.expect(r"^offline message to Bob the Builder stored for later: See you tomorrow!$")
        stored = server.query("kind=oim", "from=" + ALICE, "to=" + BOB,
                              "text=See you tomorrow!", wait=timeout)
        if not stored:
            raise Failure("the server has not stored the offline message for bob")
        say("== The server stored it for Bob: from %s to %s, text %r"
            % (stored[-1]["from"], stored[-1]["to"], stored[-1]["text"]))

        say("")
        say("== Alice ends her input: mslm-chat signs her out and exits")
        alice.end_input()
        alice.expect(r"^signed out$")
        status = alice.wait_exit()
        if status != 0:
            raise Failure("alice: mslm-chat exited with status %d" % status)
        say("== (Alice's mslm-chat exited with status 0)")

        say("")
        say("== Bob signs in again: his mslm-chat fetches the offline message and shows it")
        bob = Chat(chat_program, BOB, server, printer, timeout=timeout)
        chats.append(bob)
        bob.expect(r"^signed in as bob@example\.com$")
        bob.expect(r"^\[offline, [0-9: -]+\] Alice: See you tomorrow!$")
        bob.end_input()
        bob.expect(r"^signed out$")
        status = bob.wait_exit()
        if status != 0:
            raise Failure("bob: mslm-chat exited with status %d" % status)
        say("== (Bob's mslm-chat exited with status 0)")
    finally:
        for chat in chats:
            chat.kill()
        if server is not None:
            say("")
            say("== Stopping the test server")
            server.stop()


def main():
    parser = argparse.ArgumentParser(description="Two mslm-chat processes chat through the "
                                     "local MSN test server.")
    parser.add_argument("--chat", required=True, help="the mslm-chat program")
    parser.add_argument("--timeout", type=float, default=30.0,
                        help="seconds to wait for each expected line (default 30)")
    parser.add_argument("--address", help="run the test server on this address of 127.0.0.0/8 "
                        "(default: a random one)")
    options = parser.parse_args()
    printer = Printer()
    try:
        conversation(options.chat, options.timeout, printer, options.address)
    except (Failure, OSError) as failure:
        printer.line("")
        printer.line("== DEMO FAILED: %s" % failure)
        return 1
    printer.line("")
    printer.line("== Demo finished: sign-in, contacts, presence, messages both ways, typing, "
                 "a nudge, a sign-out and an offline message read at the next sign-in all went "
                 "through.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
