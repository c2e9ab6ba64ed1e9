#include "network/error_reasons.h"

namespace mslm {

const char* to_string(error_reason reason) {
    switch (reason) {
    case error_reason::none:
        return "";
    case error_reason::password:
        return "password";
    case error_reason::unreachable:
        return "unreachable";
    case error_reason::certificate:
        return "certificate";
    case error_reason::timeout:
        return "timeout";
    case error_reason::elsewhere:
        return "elsewhere";
    case error_reason::server:
        return "server";
    case error_reason::settings:
        return "settings";
    }
    return "";
}

} // namespace mslm
