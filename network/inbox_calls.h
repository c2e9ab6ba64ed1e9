#pragma once

#include <msn/notificationserver.h>

#include <memory>
#include <string>

namespace mslm {

// The calls the plugin makes into the protocol library about offline messages waiting on the
// server, behind one interface so that tests can play the library's answers.
class inbox_calls {
public:
    virtual ~inbox_calls() = default;

    // Whether the connection takes requests now: signed in, and not being closed.
    virtual bool open(MSN::NotificationServerConnection& ns) = 0;
    // Fetches a message without marking it read; the answer comes as gotOIM.
    virtual void fetch(MSN::NotificationServerConnection& ns, const std::string& id) = 0;
    // Deletes it; the answer comes as gotOIMDeleteConfirmation.
    virtual void remove(MSN::NotificationServerConnection& ns, const std::string& id) = 0;
};

// The library itself.
std::unique_ptr<inbox_calls> make_library_inbox_calls();

} // namespace mslm
