"""The wire record: one JSON object per line in <state>/wire.jsonl, written as things happen."""

import json
import time


class WireRecord:
    def __init__(self, path, time_digits=3):
        self.path = path
        self.time_digits = time_digits  # decimals of the seconds in "time"
        self._file = open(path, "a", encoding="utf-8")

    def write(self, kind, **fields):
        if self._file.closed:
            return  # connections still ending while the server stops
        entry = {"time": round(time.time(), self.time_digits), "kind": kind}
        entry.update(fields)
        line = json.dumps(entry, ensure_ascii=False)
        self._file.write(line + "\n")
        self._file.flush()

    def close(self):
        self._file.close()


def text(data: bytes) -> str:
    """Bytes as text for the record; undecodable bytes appear as \\xNN."""
    return data.decode("utf-8", errors="backslashreplace")
