#include "network/cnetwork.h"

#include "network/commands.h"
#include "platform/tick.h"

#include <mutex>

namespace mslm {

void cnetwork::post_command(int queue, kel::data_t* command) {
    std::lock_guard<platform::critical_section> guard(queue_lock);
    command->add_ref();
    queues[static_cast<std::size_t>(queue)].push_back(command);
}

// Queue 0 runs whether or not the network is signed in: its stus commands sign in and out.
void cnetwork::drain_status_queue() {
    std::lock_guard<platform::critical_section> guard(queue_lock);
    const std::uint32_t now = platform::tick_count();
    if (!platform::tick_elapsed(now, status_drain_time, status_drain_period))
        return;
    status_drain_time = now;
    dispatch_front(status_queue);
}

// Queues 1 and 2 wait for the sign-in to complete; while the confirmed status is offline their
// slot passes unused. A nudge in queue 2 never waits behind messages in queue 1.
void cnetwork::drain_chat_queues() {
    std::lock_guard<platform::critical_section> guard(queue_lock);
    if (!ready)
        return;
    const std::uint32_t now = platform::tick_count();
    if (!platform::tick_elapsed(now, chat_drain_time, chat_drain_period))
        return;
    chat_drain_time = now;
    for (const int queue : {chat_queue, buzz_queue})
        if (current_status.load() != 0)
            dispatch_front(queue);
}

// Removes the front record, runs it through the command table and releases it. A record
// without a known code only uses up the slot. Exceptions from the handler are dropped, except
// the worker's interruption, which must still end the loop.
void cnetwork::dispatch_front(int queue) {
    auto& records = queues[static_cast<std::size_t>(queue)];
    if (records.empty())
        return;
    const owned_ref<kel::data_t> command(records.front());
    records.pop_front();
    const auto code = static_cast<std::uint32_t>(command->get_int("cmd", 0, nullptr));
    const auto handler = commands.find(code);
    if (handler == commands.end())
        return;
    try {
        handler->second(*command);
    } catch (const boost::thread_interrupted&) {
        throw;
    } catch (...) {
    }
}

} // namespace mslm
