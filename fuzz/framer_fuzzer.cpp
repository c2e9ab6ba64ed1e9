// Server bytes through the command framer, whole and split at a position taken from the input;
// both feeds must give the same commands and end alike (waiting for more, or failed: which error
// names a bad line may depend on how much of it has arrived). Every command produced is formatted
// again and must frame back to itself.
#include "codec/framer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Outcome {
    std::vector<MSN::Command> commands;
    MSN::FrameError last = MSN::FrameError::need_more;
};

bool same(const MSN::Command& a, const MSN::Command& b)
{
    return a.verb == b.verb && a.trid == b.trid && a.params == b.params && a.payload == b.payload;
}

void drain(MSN::Framer& framer, Outcome& out)
{
    while (true) {
        MSN::Command cmd;
        out.last = framer.next(cmd);
        if (out.last != MSN::FrameError::none) return;
        out.commands.push_back(std::move(cmd));
    }
}

Outcome frame(std::string_view bytes, std::size_t split)
{
    Outcome out;
    MSN::Framer framer(MSN::Direction::from_server);
    framer.feed(bytes.substr(0, split));
    drain(framer, out);
    framer.feed(bytes.substr(split));
    drain(framer, out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Outcome whole = frame(bytes, size);
    Outcome split = frame(bytes, size == 0 ? 0 : data[0] % size);
    const bool wholeFailed = whole.last != MSN::FrameError::need_more;
    const bool splitFailed = split.last != MSN::FrameError::need_more;
    if (wholeFailed != splitFailed || whole.commands.size() != split.commands.size()) std::abort();
    for (std::size_t i = 0; i < whole.commands.size(); ++i) {
        if (!same(whole.commands[i], split.commands[i])) std::abort();
        Outcome again = frame(MSN::formatCommand(whole.commands[i]), 0);
        if (again.commands.size() != 1 || !same(again.commands[0], whole.commands[i])) std::abort();
    }
    return 0;
}
