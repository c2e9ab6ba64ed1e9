"""Parsing untrusted XML: UTF-8 only, no document type declarations (so no entities to expand)."""

import xml.etree.ElementTree as ElementTree
from xml.sax.saxutils import escape, quoteattr  # noqa: F401  (re-exported for the builders)


class XmlError(ValueError):
    pass


def parse(data: bytes):
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise XmlError("not UTF-8") from error
    if "<!DOCTYPE" in text or "<!ENTITY" in text:
        raise XmlError("document type declarations are not accepted")
    try:
        return ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        raise XmlError(str(error)) from error


def local(tag):
    return tag.rsplit("}", 1)[-1]


def namespace(tag):
    return tag[1:].split("}", 1)[0] if tag.startswith("{") else ""
