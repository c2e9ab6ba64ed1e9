"""Stored offline messages, per recipient, kept in <state>/offline-messages.json."""

import json
import os


class OfflineStore:
    def __init__(self, state):
        self.path = os.path.join(state, "offline-messages.json")
        self._messages = {}  # recipient -> [message dict], oldest first
        if os.path.exists(self.path):
            with open(self.path, encoding="utf-8") as handle:
                self._messages = json.load(handle)

    def _save(self):
        temporary = self.path + ".tmp"
        with open(temporary, "w", encoding="utf-8") as handle:
            json.dump(self._messages, handle, ensure_ascii=False, indent=1)
        os.replace(temporary, self.path)

    def add(self, message):
        self._messages.setdefault(message["to"], []).append(message)
        self._save()

    def for_recipient(self, email):
        return list(self._messages.get(email, []))

    def find(self, email, message_id):
        """The message `message_id` stored for `email`, or None."""
        return next((m for m in self._messages.get(email, []) if m["id"] == message_id), None)

    def mark_read(self, email, message_id):
        message = self.find(email, message_id)
        if message is not None and not message.get("read"):
            message["read"] = True
            self._save()

    def remove(self, email, message_ids):
        """Deletes the messages `message_ids` stored for `email`."""
        kept = [m for m in self._messages.get(email, []) if m["id"] not in set(message_ids)]
        if kept:
            self._messages[email] = kept
        else:
            self._messages.pop(email, None)
        self._save()
