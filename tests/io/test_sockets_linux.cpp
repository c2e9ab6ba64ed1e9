// The parts of the socket fixture that differ by system: Linux.
#include "test_sockets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace io_test {

// F_GETFD fails on a descriptor number that is not open, so the result does not depend on the
// descriptor's flags.
bool is_open(platform::socket_t socket) { return fcntl(socket, F_GETFD) != -1; }

socket_options options_of(platform::socket_t socket) {
    socket_options found;
    found.non_blocking = (fcntl(socket, F_GETFL) & O_NONBLOCK) != 0;
    timeval timeout{};
    socklen_t size = sizeof timeout;
    if (getsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, &size) == 0)
        found.receive_timeout_ms = static_cast<int>(timeout.tv_sec * 1000 + timeout.tv_usec / 1000);
    size = sizeof timeout;
    if (getsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, &size) == 0)
        found.send_timeout_ms = static_cast<int>(timeout.tv_sec * 1000 + timeout.tv_usec / 1000);
    linger option{};
    size = sizeof option;
    if (getsockopt(socket, SOL_SOCKET, SO_LINGER, &option, &size) == 0) {
        found.linger_on = option.l_onoff != 0;
        // These are the raw l_onoff and l_linger values; the fields stay false and -1 if the query
        // fails.
        found.linger_seconds = option.l_linger;
    }
    return found;
}

int open_handles() {
    int count = 0;
    // The count includes "." and "..", and also the descriptor that opendir itself holds, so only
    // the difference between two counts means anything.
    if (DIR* const dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

std::pair<platform::socket_t, platform::socket_t> make_connected_pair() {
    int fds[2];
    // Non-blocking mode and close-on-exec are set when the sockets are made, so no separate fcntl
    // calls are needed.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error("socketpair failed");
    return {fds[0], fds[1]};
}

} // namespace io_test
