"""The demo end to end: tools/demo/conversation.py with the built mslm-chat, and its transcript.

Run by ctest with MSLM_CHAT set to the program.
"""

import os
import random
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "..", "tools", "demo", "conversation.py")
PROGRAM = os.environ.get("MSLM_CHAT", "mslm-chat")

# Lines the transcript must hold (program lines as the demo shows them). Narration lines and each
# program's lines must come in this order; lines of the two programs may interleave either way.
EXPECTED = [
    "== Starting the local MSN test server",
    "    alice | signed in as alice@example.com",
    "    alice |   bob@example.com - offline - Bob the Builder",
    "    bob   | signed in as bob@example.com",
    "    alice | Bob the Builder is now online",
    "    bob   > /status away",
    "    alice | Bob the Builder is now away",
    "    alice | Bob the Builder's personal message: Building a shed",
    "    alice > /msg bob@example.com Hi Bob! Are you around?",
    "    alice | to Bob the Builder (queued): Hi Bob! Are you around?",
    "    bob   | Alice: Hi Bob! Are you around?",
    "    alice | sent to Bob the Builder: Hi Bob! Are you around?",
    "    alice | Bob the Builder is typing...",
    "    alice | Bob the Builder: Hello Alice, just back from the garden.",
    "    bob   | Alice sent you a nudge",
    "    bob   > /quit",
    "    bob   | signed out",
    "    alice | Bob the Builder is now offline",
    "    alice | offline message to Bob the Builder stored for later: See you tomorrow!",
    "== The server stored it for Bob: from alice@example.com to bob@example.com",
    "    alice > (end of input)",
    "    alice | signed out",
    "== (Alice's mslm-chat exited with status 0)",
    "== Bob signs in again",
    "    bob   | signed in as bob@example.com",
    "    bob   | [offline, ",
    "    bob   > (end of input)",
    "    bob   | signed out",
    "== (Bob's mslm-chat exited with status 0)",
    "== Stopping the test server",
    "== Demo finished",
]


class DemoTest(unittest.TestCase):
    def test_the_demo_runs_and_its_transcript_tells_the_story(self):
        # --address pins the server (a random address, so that parallel runs do not collide).
        address = "127.%d.%d.%d" % (random.randint(1, 254), random.randint(0, 255),
                                    random.randint(2, 254))
        result = subprocess.run([sys.executable, DEMO, "--chat", PROGRAM, "--timeout", "30",
                                 "--address", address],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=600)
        transcript = result.stdout
        self.assertEqual(result.returncode, 0, transcript + result.stderr)
        self.assertNotIn("FAILED", transcript)
        self.assertIn("== The server listens on %s;" % address, transcript)
        lines = transcript.splitlines()
        for stream in ("==", "    alice", "    bob  "):
            wanted_lines = [line for line in EXPECTED if line.startswith(stream)]
            stream_lines = [line for line in lines if line.startswith(stream)]
            at = 0
            for wanted in wanted_lines:
                for index in range(at, len(stream_lines)):
                    if stream_lines[index].startswith(wanted):
                        at = index + 1
                        break
                else:
                    self.fail("the transcript lacks %r in its place:\n%s" % (wanted, transcript))


if __name__ == "__main__":
    unittest.main()
