#include "plugin_location.h"

#include <filesystem>
#include <system_error>

namespace mslm_chat {

std::string plugin_beside(const std::string& folder) {
    const std::string installed = folder + MSLM_PLUGIN_INSTALLED;
    // From UTF-8, which a Windows path in a narrow string would not be taken as.
    std::error_code failed;
    if (std::filesystem::is_regular_file(std::filesystem::u8path(installed), failed))
        return installed;
    return folder + MSLM_PLUGIN_FROM_PROGRAM;
}

} // namespace mslm_chat
