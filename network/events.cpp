/*
 * Builds an event naming its topic under "event", lets an optional callback add keys, then posts
 * it to the host.
 */
#include "network/cnetwork.h"

namespace mslm {

void cnetwork::post_event(const char* topic,
                          const std::function<void(kel::data_t& event)>& fill) {
    const owned_ref<kel::data_t> event(kel::create_data());
    event->set_string("event", topic, 0);
    if (fill)
        fill(*event);
    host->post_event(event.get());
}

} // namespace mslm
