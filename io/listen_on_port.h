#pragma once

namespace io {

// A blocking TCP socket listening on `port` of every local IPv4 address (backlog 1), owned by the
// caller; -1 when the port cannot be bound.
int listen_on_port(int port);

} // namespace io
