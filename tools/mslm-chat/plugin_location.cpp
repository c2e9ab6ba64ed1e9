#include "plugin_location.h"

#include <fstream>

namespace mslm_chat {

std::string plugin_beside(const std::string& folder) {
    const std::string installed = folder + MSLM_PLUGIN_INSTALLED;
    if (std::ifstream(installed, std::ios::binary).good())
        return installed;
    return folder + MSLM_PLUGIN_FROM_PROGRAM;
}

} // namespace mslm_chat
