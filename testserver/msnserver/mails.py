"""The MIME messages the notification server sends from "Hotmail" at sign-in and for new offline
messages."""

import base64
import time

from . import xmltext


MAX_LISTED = 25  # more stored messages than this: Mail-Data says "too-large" (strict dialect)


def profile(email, ticket_parts, client_ip, client_port, member_id, empty_values_bare=False):
    """The profile message; `empty_values_bare`: headers without a value end at the colon, and
    the country is not known (as the revival server sends it)."""
    headers = [
        ("MIME-Version", "1.0"),
        ("Content-Type", "text/x-msmsgsprofile; charset=UTF-8"),
        ("LoginTime", str(int(time.time()))),
        ("EmailEnabled", "0"),
        ("MemberIdHigh", str(member_id >> 32)),
        ("MemberIdLow", str(member_id & 0xFFFFFFFF)),
        ("lang_preference", "1033"),
        ("preferredEmail", email),
        ("country", "" if empty_values_bare else "US"),
        ("PostalCode", ""),
        ("Gender", ""),
        ("Kid", "0"),
        ("Age", ""),
        ("BDayPre", ""),
        ("Birthday", ""),
        ("Wallet", ""),
        ("Flags", "536872513"),
        ("sid", "507"),
        ("kv", "9"),
        ("MSPAuth", ticket_parts),
        ("ClientIP", client_ip),
        ("ClientPort", str(client_port)),
        ("ABCHMigrated", "1"),
        ("MPOPEnabled", "0"),
    ]
    return "".join(("%s:\r\n" % name) if empty_values_bare and not value else "%s: %s\r\n" % (name, value)
                   for name, value in headers) + "\r\n"


def encoded_word(text):
    return "=?utf-8?B?%s?=" % base64.b64encode(text.encode("utf-8")).decode("ascii")


def mail_data(messages):
    """The Mail-Data XML listing stored offline messages."""
    parts = ["<MD><E><I>0</I><IU>0</IU><O>0</O><OU>0</OU></E><Q><QTM>409600</QTM><QNM>204800</QNM></Q>"]
    for message in messages:
        parts.append(
            "<M><T>11</T><S>6</S><RT>%s</RT><RS>%d</RS><SZ>%d</SZ><E>%s</E><I>%s</I>"
            "<F>00000000-0000-0000-0000-000000000009</F><N>%s</N></M>"
            % (message["received"], 1 if message.get("read") else 0, len(message["text"].encode("utf-8")),
               xmltext.escape(message["from"]), xmltext.escape(message["id"]),
               xmltext.escape(encoded_word(message["from_name"]))))
    parts.append("</MD>")
    return "".join(parts)


def _listed(messages, may_be_too_large):
    return "too-large" if may_be_too_large and len(messages) > MAX_LISTED else mail_data(messages)


def initial_mail_data(messages, may_be_too_large=True):
    return ("MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinitialmdatanotification; charset=UTF-8\r\n\r\n"
            "Inbox-URL: /cgi-bin/HoTMaiL\r\nFolders-URL: /cgi-bin/folders\r\nPost-URL: http://www.hotmail.com\r\n"
            "Mail-Data: %s\r\n" % _listed(messages, may_be_too_large))


def offline_notification(messages, may_be_too_large=True):
    return ("MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsoimnotification; charset=UTF-8\r\n\r\n"
            "Mail-Data: %s\r\n" % _listed(messages, may_be_too_large))


POLICY = ('<?xml version= "1.0" encoding="utf-8" ?><Policies><Policy type= "SHIELDS">'
          '<config><shield><cli maj="7" min="0" minbld="0" maxbld="9999" deny=" " /></shield>'
          '<block></block></config></Policy></Policies>')
