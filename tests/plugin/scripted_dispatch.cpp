/*
 * Implements the loopback dispatch server. The constructor binds a non-blocking listener on a
 * random 127.x.y.z at port 1863. Each serve accepts what waits, drains every live peer's bytes,
 * splits them at CRLF and passes each line to answer. Answer matches the verb against the script
 * and either replies with the transaction id filled in or hangs up. Each peer's flags separate a
 * close by the client from a hang-up by this server.
 */
#include "scripted_dispatch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <stdexcept>

scripted_dispatch::scripted_dispatch(std::map<std::string, std::string> answers) : answers_(std::move(answers)) {
    std::random_device device;
    // Octets from 1 to 254 keep each server on its own loopback address, so the fixed port never
    // collides between servers.
    std::uniform_int_distribution<int> part(1, 254);
    address_ = "127." + std::to_string(part(device)) + "." + std::to_string(part(device)) + "." +
               std::to_string(part(device));
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(1863);
    inet_pton(AF_INET, address_.c_str(), &where.sin_addr);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(listener_, 8) != 0)
        throw std::runtime_error("cannot listen on " + address_);
}

scripted_dispatch::~scripted_dispatch() {
    // Sockets already closed by a hang-up in answer are skipped, so no descriptor is closed twice.
    for (const peer& p : peers_)
        if (!p.hung_up)
            close(p.socket);
    close(listener_);
}

void scripted_dispatch::serve() {
    for (;;) {
        const int accepted = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // With a non-blocking listener, accept4 fails once no connection waits, which ends the
        // loop without blocking.
        if (accepted < 0)
            break;
        peer made;
        made.socket = accepted;
        peers_.push_back(made);
    }
    for (peer& p : peers_) {
        if (p.hung_up || p.closed)
            continue;
        char buffer[4096];
        for (;;) {
            const ssize_t n = recv(p.socket, buffer, sizeof buffer, 0);
            // A zero read is the client's orderly close; the peer is skipped in every later serve.
            if (n == 0)
                p.closed = true;
            if (n <= 0)
                break;
            p.received.append(buffer, static_cast<std::size_t>(n));
        }
        // The hang-up check stops at a "close" answer, so lines after it in the buffer are
        // dropped.
        for (std::size_t end; !p.hung_up && (end = p.received.find("\r\n")) != std::string::npos;) {
            const std::string line = p.received.substr(0, end);
            p.received.erase(0, end + 2);
            answer(p, line);
        }
    }
}

int scripted_dispatch::closed_by_client() const {
    int count = 0;
    for (const peer& p : peers_)
        count += p.closed ? 1 : 0;
    return count;
}

void scripted_dispatch::answer(peer& p, const std::string& line) {
    const std::size_t verb_end = line.find(' ');
    const auto found = answers_.find(line.substr(0, verb_end));
    if (found == answers_.end())
        return;
    if (found->second == "close") {
        close(p.socket);
        p.hung_up = true;
        return;
    }
    const std::size_t trid_end = line.find(' ', verb_end + 1);
    // For "VER 1 MSNP15 CVR0" the verb is "VER" and the trid is "1"; a line with no space gives
    // the whole line as the verb and an empty trid.
    const std::string trid =
        verb_end == std::string::npos ? "" : line.substr(verb_end + 1, trid_end - verb_end - 1);
    std::string reply = found->second;
    for (std::size_t at; (at = reply.find("{trid}")) != std::string::npos;)
        reply.replace(at, 6, trid);
    reply += "\r\n";
    // MSG_NOSIGNAL keeps a send to a client that has gone from raising SIGPIPE in the test
    // process.
    send(p.socket, reply.data(), reply.size(), MSG_NOSIGNAL);
}
