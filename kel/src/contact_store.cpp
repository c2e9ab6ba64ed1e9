/*
 * Keeps counted references to contact nodes, each wrapping a record of fields. A node made by
 * create belongs to its caller until add takes a second reference, appends it, indexes it by its
 * "unique_id" or parks it until it has one, and stamps a "uid" from a counter. set_self holds its
 * own reference apart from the list, and every lookup returns the node with one more reference.
 */
#include "kel/contact_store.h"

#include "kel/host_string.h"

#include <optional>

namespace kel {

contact_node::contact_node() : record_(new record()) {}

contact_node::~contact_node() { record_->release(); }

// No reference is added, so the pointer is good only while the node lives.
data_t* contact_node::data() { return record_; }

contact_store::~contact_store() {
    for (contact_node* node : nodes_)
        node->release();
    if (self_)
        self_->release();
}

std::int32_t contact_store::get_self(icontact** out) {
    // 3 means a bad argument, 1 nothing found and 0 success, here and in the other operations.
    if (!out)
        return 3;
    std::lock_guard<std::mutex> guard(lock_);
    if (!self_)
        return 1;
    self_->add_ref();
    *out = self_;
    return 0;
}

std::int32_t contact_store::find(char** unique_id, icontact** out) {
    if (!unique_id || !*unique_id || !out)
        return 3;
    std::lock_guard<std::mutex> guard(lock_);
    // to_std_string reads the length stored before the characters, so *unique_id must be a host
    // string.
    contact_node* node = find_locked(to_std_string(*unique_id));
    if (!node)
        return 1;
    node->add_ref();
    *out = node;
    return 0;
}

std::int32_t contact_store::set_self(icontact* node) {
    auto* ours = dynamic_cast<contact_node*>(node);
    if (!ours)
        return 3;
    // The new reference is taken before the old one is dropped, so setting the current self again
    // goes from 2 to 3 to 2 instead of freeing it.
    ours->add_ref();
    std::lock_guard<std::mutex> guard(lock_);
    if (self_)
        self_->release();
    self_ = ours;
    return 0;
}

std::int32_t contact_store::add(icontact* node) {
    auto* ours = dynamic_cast<contact_node*>(node);
    if (!ours)
        return 3;
    std::lock_guard<std::mutex> guard(lock_);
    // A second add of the same node changes nothing: no new reference, uid or index entry.
    if (!added_.insert(ours).second)
        return 0;
    ours->add_ref();
    nodes_.push_back(ours);
    // On a duplicate id, emplace keeps the earlier node.
    if (std::optional<std::string> id = ours->fields().string_value("unique_id"))
        by_unique_id_.emplace(std::move(*id), ours);
    else
        without_id_.push_back(ours);
    ours->fields().set_int("uid", next_uid_++, 0);
    return 0;
}

std::int32_t contact_store::create(icontact** out) {
    if (!out)
        return 3;
    *out = new contact_node();
    return 0;
}

contact_node* contact_store::find_by_unique_id(const std::string& unique_id) {
    std::lock_guard<std::mutex> guard(lock_);
    contact_node* node = find_locked(unique_id);
    if (node)
        node->add_ref();
    return node;
}

contact_node* contact_store::self() {
    std::lock_guard<std::mutex> guard(lock_);
    if (self_)
        self_->add_ref();
    return self_;
}

std::vector<contact_node*> contact_store::nodes() {
    std::lock_guard<std::mutex> guard(lock_);
    for (contact_node* node : nodes_)
        node->add_ref();
    return nodes_;
}

// A node that was added before it had a unique id is indexed once it has one. Ids are
// identities: a node is found by the id it was indexed under.
contact_node* contact_store::find_locked(const std::string& unique_id) {
    for (auto it = without_id_.begin(); it != without_id_.end();) {
        if (std::optional<std::string> id = (*it)->fields().string_value("unique_id")) {
            by_unique_id_.emplace(std::move(*id), *it);
            it = without_id_.erase(it);
        } else {
            ++it;
        }
    }
    const auto found = by_unique_id_.find(unique_id);
    if (found != by_unique_id_.end())
        return found->second;
    if (self_ && self_->fields().string_value("unique_id") == unique_id)
        return self_;
    return nullptr;
}

} // namespace kel
