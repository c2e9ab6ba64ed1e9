#pragma once

#include <string>
#include <vector>

namespace mslm_chat {

// The program's arguments after its own name, in UTF-8 (on Windows as the user typed them, not
// as main's `argv` has them in the system's code page).
std::vector<std::string> program_arguments(int argc, char** argv);

// What the program changes in its process while it runs, undone when this goes. On POSIX
// systems SIGPIPE is ignored, so that a closed standard output is an error on writing rather than
// the end of the program before it signed out; on Windows the console shows this program's UTF-8
// output and gives it UTF-8 input.
class program_setup {
public:
    program_setup();
    ~program_setup();
    program_setup(const program_setup&) = delete;
    program_setup& operator=(const program_setup&) = delete;

private:
    unsigned saved_input_ = 0;   // Windows: the console's code pages before, 0 when unknown
    unsigned saved_output_ = 0;
};

} // namespace mslm_chat
