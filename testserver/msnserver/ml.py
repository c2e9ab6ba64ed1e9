"""The <ml> lists of ADL, RML and FQY: `<ml l="1"><d n="domain"><c n="local" l="3" t="1"/></d></ml>`."""

from dataclasses import dataclass

from . import xmltext
from .accounts import valid_email

FL, AL, BL = 1, 2, 4
NETWORK_TYPES = {"1", "4", "32"}


class MlError(Exception):
    def __init__(self, code, reason):
        super().__init__(reason)
        self.code = code


@dataclass
class Entry:
    email: str
    lists: int
    network: str


def _no_text(element):
    if (element.text or "") != "" or (element.tail or "") != "":
        raise MlError(240, "text or whitespace inside <%s>" % element.tag)


def parse(payload: bytes, with_lists=True):
    """Returns (root l attribute or None, [Entry]). Error codes: 240 malformed, 241 bad entry."""
    try:
        root = xmltext.parse(payload)
    except xmltext.XmlError as error:
        raise MlError(240, "bad XML: %s" % error) from error
    if root.tag != "ml" or set(root.attrib) - {"l"}:
        raise MlError(240, "root must be <ml> with an optional l attribute")
    if (root.text or "") != "":
        raise MlError(240, "text or whitespace inside <ml>")
    entries = []
    for domain in root:
        _no_text(domain)
        if domain.tag != "d" or set(domain.attrib) != {"n"}:
            raise MlError(240, "<ml> may only hold <d n=\"domain\">")
        for contact in domain:
            _no_text(contact)
            allowed = {"n", "l", "t"} if with_lists else {"n", "t"}
            if contact.tag != "c" or len(contact) or not {"n"} <= set(contact.attrib) <= allowed:
                raise MlError(240, "<d> may only hold empty <c> elements with %s" % sorted(allowed))
            email = (contact.get("n") + "@" + domain.get("n")).lower()
            network = contact.get("t", "1")
            if network not in NETWORK_TYPES:
                raise MlError(241, "unknown network type t=%r for %s" % (network, email))
            lists = 0
            if with_lists:
                text = contact.get("l", "")
                if not text.isdigit() or not 1 <= int(text) <= 7:
                    raise MlError(241, "bad list bits l=%r for %s" % (text, email))
                lists = int(text)
                if lists & AL and lists & BL:
                    raise MlError(241, "%s on both allow and block lists" % email)
            if network == "1" and not valid_email(email):
                raise MlError(241, "invalid address %r" % email)
            entries.append(Entry(email, lists, network))
    return root.get("l"), entries


def build(items):
    """`<ml>` text from [(email, attributes dict)], grouped by domain, without whitespace."""
    domains = {}
    for email, attributes in items:
        name, domain = email.split("@", 1)
        domains.setdefault(domain, []).append((name, attributes))
    parts = ["<ml>"]
    for domain, contacts in domains.items():
        parts.append("<d n=%s>" % xmltext.quoteattr(domain))
        for name, attributes in contacts:
            extra = "".join(" %s=%s" % (k, xmltext.quoteattr(v)) for k, v in attributes.items())
            parts.append("<c n=%s%s/>" % (xmltext.quoteattr(name), extra))
        parts.append("</d>")
    parts.append("</ml>")
    return "".join(parts)
