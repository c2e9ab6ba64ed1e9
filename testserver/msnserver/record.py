"""The wire record: one JSON object per line in <state>/wire.jsonl, written as things happen."""

import json
import threading
import time


class WireRecord:
    def __init__(self, path):
        self.path = path
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8")

    def write(self, kind, **fields):
        entry = {"time": round(time.time(), 3), "kind": kind}
        entry.update(fields)
        line = json.dumps(entry, ensure_ascii=False)
        with self._lock:
            self._file.write(line + "\n")
            self._file.flush()

    def close(self):
        with self._lock:
            self._file.close()


def text(data: bytes) -> str:
    """Bytes as text for the record; undecodable bytes appear as \\xNN."""
    return data.decode("utf-8", errors="backslashreplace")
