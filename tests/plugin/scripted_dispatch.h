#pragma once

#include <map>
#include <string>
#include <vector>

// A dispatch server on a loopback address of its own (127.x.y.z:1863) that the test serves
// between worker cycles, on the test's own thread: it answers each client line whose verb the
// script names, with the line's transaction id in place of "{trid}", says nothing to the other
// lines, and hangs up where the answer is "close". An empty script makes a server that accepts
// and never answers.
class scripted_dispatch {
public:
    explicit scripted_dispatch(std::map<std::string, std::string> answers = {});
    ~scripted_dispatch();
    scripted_dispatch(const scripted_dispatch&) = delete;
    scripted_dispatch& operator=(const scripted_dispatch&) = delete;

    const std::string& address() const { return address_; }
    // Accepts the connections that wait, reads what their clients sent and answers. Never blocks.
    void serve();
    // Connections accepted so far, and how many of them the client has closed.
    int connections() const { return static_cast<int>(peers_.size()); }
    int closed_by_client() const;

private:
    struct peer {
        int socket = -1;
        std::string received;
        bool closed = false;  // by the client
        bool hung_up = false; // by this server
    };
    void answer(peer& p, const std::string& line);

    std::map<std::string, std::string> answers_;
    std::string address_;
    int listener_ = -1;
    std::vector<peer> peers_;
};
