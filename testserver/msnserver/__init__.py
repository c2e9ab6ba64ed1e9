"""A small, strict MSNP15 server for local tests: dispatch, notification, switchboard and the
HTTPS services (token service, address book, offline messages)."""
