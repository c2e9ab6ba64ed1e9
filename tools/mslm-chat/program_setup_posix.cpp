/*
 * Drops the program's own name from the arguments and ignores SIGPIPE for the process; the
 * destructor has nothing to undo.
 */
#include "program_setup.h"

#include <csignal>

namespace mslm_chat {

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

program_setup::program_setup() { std::signal(SIGPIPE, SIG_IGN); }

program_setup::~program_setup() = default;

} // namespace mslm_chat
