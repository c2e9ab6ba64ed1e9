"""Stored offline messages, per recipient, kept in <state>/offline-messages.json."""

import json
import os


class OfflineStore:
    def __init__(self, state):
        self.path = os.path.join(state, "offline-messages.json")
        self._messages = {}  # recipient -> [message dict]
        if os.path.exists(self.path):
            with open(self.path, encoding="utf-8") as handle:
                self._messages = json.load(handle)

    def add(self, message):
        self._messages.setdefault(message["to"], []).append(message)
        temporary = self.path + ".tmp"
        with open(temporary, "w", encoding="utf-8") as handle:
            json.dump(self._messages, handle, ensure_ascii=False, indent=1)
        os.replace(temporary, self.path)

    def for_recipient(self, email):
        return list(self._messages.get(email, []))
