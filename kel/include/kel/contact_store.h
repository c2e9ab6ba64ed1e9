#pragma once

#include "host/contact.h"
#include "host/export.h"
#include "kel/record.h"
#include "kel/refcounted.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kel {

class KEL_EXPORT contact_node final : public refcounted<icontact> {
public:
    contact_node();
    ~contact_node() override;
    data_t* data() override;
    record& fields() { return *record_; }

private:
    record* record_;
};

// The host's contact store. One lock guards the node list and the self node. A node is found by
// the "unique_id" it had when it was added (or, added without one, by the first one it gets);
// the self node by its current one.
class KEL_EXPORT contact_store final : public refcounted<icontact_store> {
public:
    ~contact_store() override;

    std::int32_t get_self(icontact** out) override;
    std::int32_t find(char** unique_id, icontact** out) override;
    std::int32_t set_self(icontact* node) override;
    std::int32_t add(icontact* node) override;
    std::int32_t create(icontact** out) override;

    // For host programs and tests. Returned nodes carry a reference the caller releases.
    contact_node* find_by_unique_id(const std::string& unique_id);
    contact_node* self();
    std::vector<contact_node*> nodes();

private:
    contact_node* find_locked(const std::string& unique_id);

    std::mutex lock_;
    std::vector<contact_node*> nodes_;  // in the order they were added
    // The same nodes for find and add, so that filling a large store stays linear: each node
    // under the "unique_id" it carried when added (the first node of an id keeps it), or in
    // without_id_ until it has one.
    std::unordered_map<std::string, contact_node*> by_unique_id_;
    std::vector<contact_node*> without_id_;
    std::unordered_set<const contact_node*> added_;
    contact_node* self_ = nullptr;
    std::int64_t next_uid_ = 1;
};

} // namespace kel
