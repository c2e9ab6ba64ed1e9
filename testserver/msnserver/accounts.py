"""Accounts and their list memberships, read from the JSON accounts file."""

import json
import re
from dataclasses import dataclass, field

EMAIL = re.compile(r"^[a-z0-9._%+-]{1,64}@[a-z0-9-]{1,63}(\.[a-z0-9-]{1,63})+$")
LIST_NAMES = ("forward", "allow", "block", "reverse", "pending")


class AccountsError(Exception):
    """The accounts file is missing, malformed or inconsistent."""


@dataclass
class Account:
    email: str
    password: str
    name: str
    verified: bool = True
    forward: set = field(default_factory=set)
    allow: set = field(default_factory=set)
    block: set = field(default_factory=set)
    reverse: set = field(default_factory=set)
    pending: set = field(default_factory=set)
    groups: dict = field(default_factory=dict)  # group name -> set of forward-list e-mails


def valid_email(text: str) -> bool:
    return bool(EMAIL.match(text))


def _email_list(owner, key, value):
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        raise AccountsError("%s: %r must be a list of e-mail addresses" % (owner, key))
    result = set()
    for item in value:
        email = item.lower()
        if not valid_email(email):
            raise AccountsError("%s: %r holds an invalid address %r" % (owner, key, item))
        result.add(email)
    return result


def _account(email, entry):
    if not valid_email(email):
        raise AccountsError("invalid account address %r" % email)
    if not isinstance(entry, dict):
        raise AccountsError("%s: the entry must be an object" % email)
    unknown = set(entry) - {"password", "name", "verified", "groups"} - set(LIST_NAMES)
    if unknown:
        raise AccountsError("%s: unknown keys %s" % (email, sorted(unknown)))
    password = entry.get("password")
    if not isinstance(password, str) or not password:
        raise AccountsError("%s: a non-empty \"password\" is required" % email)
    name = entry.get("name", email)
    verified = entry.get("verified", True)
    if not isinstance(name, str) or not name or not isinstance(verified, bool):
        raise AccountsError("%s: \"name\" must be a non-empty string, \"verified\" a boolean" % email)
    account = Account(email, password, name, verified)
    for key in LIST_NAMES:
        setattr(account, key, _email_list(email, key, entry.get(key, [])))
    if account.allow & account.block:
        raise AccountsError("%s: %s on both allow and block lists" % (email, sorted(account.allow & account.block)))
    groups = entry.get("groups", {})
    if not isinstance(groups, dict):
        raise AccountsError("%s: \"groups\" must map group names to lists" % email)
    for group, members in groups.items():
        account.groups[group] = _email_list(email, "groups/" + group, members)
        if not account.groups[group] <= account.forward:
            raise AccountsError("%s: group %r holds contacts not on the forward list" % (email, group))
    return account


def load(path):
    """Reads the accounts file; the reverse lists gain everyone whose forward list names the account."""
    try:
        with open(path, encoding="utf-8") as handle:
            data = json.load(handle)
    except (OSError, ValueError) as error:
        raise AccountsError("%s: %s" % (path, error)) from error
    if not isinstance(data, dict) or not data:
        raise AccountsError("%s: expected an object mapping e-mail addresses to accounts" % path)
    accounts = {}
    for email, entry in data.items():
        if email != email.lower():
            raise AccountsError("account addresses are lower case: %r" % email)
        accounts[email] = _account(email, entry)
    for account in accounts.values():
        for contact in account.forward:
            if contact in accounts:
                accounts[contact].reverse.add(account.email)
    return accounts
