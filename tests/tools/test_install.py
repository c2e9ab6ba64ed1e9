"""cmake --install puts mslm-chat and the plugin where the program finds them: the installed tree,
moved elsewhere as a whole, still signs in against the local test server.

Run by ctest with CMAKE_COMMAND and MSLM_BUILD_DIR set.
"""

import io
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "demo"))

from chat_processes import Chat, Printer, Server  # noqa: E402

CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
BUILD = os.environ.get("MSLM_BUILD_DIR", "")


class InstallTest(unittest.TestCase):
    def test_the_installed_tree_finds_its_plugin_wherever_it_is_moved(self):
        with tempfile.TemporaryDirectory(prefix="mslm-install-") as scratch:
            prefix = os.path.join(scratch, "prefix")
            subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix], check=True,
                           capture_output=True, timeout=120)
            installed = sorted(os.path.relpath(os.path.join(folder, name), prefix)
                               for folder, _, names in os.walk(prefix) for name in names)
            library_folder = os.path.dirname(
                next(path for path in installed if path.endswith("libmslm.so")))
            self.assertEqual(installed, sorted(["bin/mslm-chat",
                                                os.path.join(library_folder, "libmslm.so"),
                                                os.path.join(library_folder, "libkel.so")]))

            # Nothing points back at the build tree or at the folder it was installed to.
            moved = os.path.join(scratch, "elsewhere", "mslm")
            os.makedirs(os.path.dirname(moved))
            os.rename(prefix, moved)
            server = Server()
            self.addCleanup(server.stop)
            saved = os.environ.pop("LD_LIBRARY_PATH", None)
            try:
                chat = Chat(os.path.join(moved, "bin", "mslm-chat"), "alice@example.com", server,
                            Printer(io.StringIO()), options=["--json"], timeout=30,
                            separate_errors=True, cwd="/")
            finally:
                if saved is not None:
                    os.environ["LD_LIBRARY_PATH"] = saved
            self.addCleanup(chat.kill)
            chat.expect(r'^\{"event":"kel/system/login","code":0\}$')
            chat.end_input()
            chat.expect(r'^\{"event":"kel/system/logout"\}$')
            self.assertEqual(chat.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
