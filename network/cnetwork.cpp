#include "network/cnetwork.h"

#include "network/commands.h"

#include <mutex>

namespace mslm {

cnetwork::cnetwork(kel::iaccount_msn* account_, kel::inetwork_host* host_)
    : host(host_), account(account_) {
    account->add_ref();
    commands.emplace(cmd_stus, [this](kel::data_t& c) { return handle_stus(c); });
    commands.emplace(cmd_xmsg, [this](kel::data_t& c) { return handle_xmsg(c); });
    commands.emplace(cmd_typi, [this](kel::data_t& c) { return handle_typi(c); });
    commands.emplace(cmd_buzz, [this](kel::data_t& c) { return handle_buzz(c); });
    try {
        worker = std::make_unique<boost::thread>(&cnetwork::run, this);
    } catch (...) {
        account->release();
        throw;
    }
}

// Fields go in reverse order of declaration; whatsup is freed through its manager.
cnetwork::~cnetwork() = default;

// Runs on the thread that dropped the last reference, never on the worker.
void cnetwork::on_final_release() {
    stop_worker();
    {
        std::lock_guard<platform::critical_section> guard(queue_lock);
        for (auto& queue : queues) {
            for (kel::data_t* command : queue)
                command->release();
            queue.clear();
        }
    }
    account->release();
    account = nullptr;
}

void cnetwork::stop_worker() {
    if (!worker)
        return;
    worker->interrupt();
    if (worker->joinable())
        worker->join();
    worker.reset();
}

} // namespace mslm
