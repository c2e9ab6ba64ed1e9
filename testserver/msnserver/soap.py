"""SOAP 1.1 envelopes: reading requests strictly and writing replies and faults."""

from . import xmltext
from .https import Response

ENVELOPE = "http://schemas.xmlsoap.org/soap/envelope/"


class SoapError(Exception):
    """A request the service refuses; becomes a SOAP fault."""

    def __init__(self, code, reason, detail=""):
        super().__init__(reason)
        self.code = code
        self.detail = detail


def parse(body, parts=1):
    """(Header element or None, the Body's element) of a SOAP 1.1 envelope; with parts > 1, the
    Body's elements as a list."""
    try:
        root = xmltext.parse(body)
    except xmltext.XmlError as error:
        raise SoapError("soap:Client", "malformed XML: %s" % error) from error
    if root.tag != "{%s}Envelope" % ENVELOPE:
        raise SoapError("soap:Client", "the root is not a SOAP 1.1 Envelope")
    header = root.find("{%s}Header" % ENVELOPE)
    body_element = root.find("{%s}Body" % ENVELOPE)
    if body_element is None or len(body_element) != parts:
        raise SoapError("soap:Client", "the Body must hold %d element(s)" % parts)
    return header, (body_element[0] if parts == 1 else list(body_element))


def child(element, namespace, *path):
    """The element at `path` (local names in `namespace`) below `element`, or a SoapError."""
    current = element
    for name in path:
        found = current.find("{%s}%s" % (namespace, name)) if current is not None else None
        if found is None:
            raise SoapError("soap:Client", "missing element %s" % "/".join(path))
        current = found
    return current


def text_of(element, namespace, *path):
    return (child(element, namespace, *path).text or "").strip()


def envelope(body, header="", prefixes=""):
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema"%s>'
            '%s<soap:Body>%s</soap:Body></soap:Envelope>' % (
                ENVELOPE, prefixes, "<soap:Header>%s</soap:Header>" % header if header else "", body))


def fault_response(error, step, account=None, header="", code_namespace=None):
    """A 500 reply with a SOAP fault; `code_namespace` declares the prefix of the fault code."""
    declaration = ' xmlns:%s="%s"' % (error.code.split(":")[0], code_namespace) if code_namespace else ""
    body = "<soap:Fault><faultcode%s>%s</faultcode><faultstring>%s</faultstring>%s</soap:Fault>" % (
        declaration, xmltext.escape(error.code), xmltext.escape(str(error)),
        "<detail>%s</detail>" % error.detail if error.detail else "")
    return Response(500, envelope(body, header).encode("utf-8"), step, account)


def action(request):
    """The SOAPAction header without surrounding quotes."""
    return request.header("SOAPAction").strip().strip('"')
