#include "network/cnetwork.h"

#include "network/commands.h"

#include <mutex>

namespace mslm {

cnetwork::cnetwork(kel::iaccount_msn* account_, kel::inetwork_host* host_)
    : host(host_), account(account_), settings(read_network_settings()) {
    account->add_ref();
    commands.emplace(cmd_stus, [this](kel::data_t& c) { return handle_stus(c); });
    commands.emplace(cmd_wats, [this](kel::data_t& c) { return handle_wats(c); });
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

// The worker has ended (it signed out on its way). A connection still present is destroyed
// first, while every field its closing reports reach is alive; then the fields go in reverse
// order of declaration, the socket registry closing the sockets still registered and freeing
// their TLS objects, whatsup being freed through its manager.
cnetwork::~cnetwork() {
    std::unique_ptr<MSN::NotificationServerConnection> last = std::move(ns_connection);
    last.reset();
    closed_connections.clear();
}

// Runs on the thread that dropped the last reference, never on the worker. Once the worker has
// ended, the text it did not send is given up.
void cnetwork::on_final_release() {
    stop_worker();
    abandon_chat();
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
