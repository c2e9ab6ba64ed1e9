#pragma once

#include "record_fields.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace mslm_chat {

// Texts handed to the plugin that have not had their outcome yet. The plugin answers each text
// with one "kel/chat/sent" or "kel/chat/failed" naming the contact ("id") and the conversation
// ("tag", "session_id"); one contact's conversation answers in the order its texts were sent.
class outbox {
public:
    struct text {
        std::int64_t uid = 0;       // the contact node's "uid" the text went to
        std::string contact;        // its sign-in name
        std::int32_t tag = 0;       // the conversation it was written into
        std::int32_t session_id = 0;
        std::string body;
    };

    enum class result { sent, stored, failed };
    struct outcome {
        result what = result::failed;
        text settled;
    };

    void add(text t);

    // The text an outcome event answers: the oldest one for that contact in the same
    // conversation (same tag, or same non-zero session id), else the oldest one for that
    // contact. Nullopt for an event that is no outcome, or that answers no waiting text.
    std::optional<outcome> settle(const field_list& event);

    bool empty() const { return waiting_.empty(); }
    std::size_t size() const { return waiting_.size(); }
    // Every waiting text in the order it was added; the outbox is empty afterwards.
    std::vector<text> take_all();

private:
    std::deque<text> waiting_;
};

} // namespace mslm_chat
