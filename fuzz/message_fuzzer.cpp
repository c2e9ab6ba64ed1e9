// A received MSG payload as a switchboard reads it: split into header block and body,
// classified, and for text every formatting field the embedder may ask for.
#include "sb/payloads.h"

#include <msn/message.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string payload(reinterpret_cast<const char*>(data), size);
    MSN::ReceivedPayload received;
    if (!MSN::parseReceivedPayload(payload, received)) return 0;
    if (received.header.size() + received.body.size() > payload.size()) std::abort();

    MSN::Message msg(received.body, received.header);
    (void)msg.asString();
    (void)msg["Content-Type"];
    (void)msg.getFontName();
    (void)msg.getColorAsHTMLString();
    (void)msg.getFontEffects();
    (void)msg.getFontCharacterSet();
    (void)msg.getFontFamily();
    (void)msg.getFontPitch();
    (void)msg.isRightAligned();
    if (msg.getBody() != received.body) std::abort();

    // Writing the fields back must keep what they read.
    const int effects = msg.getFontEffects();
    const std::vector<int> color = msg.getColor();
    msg.setFontEffects(effects);
    msg.setColor(color);
    if (msg.getFontEffects() != effects || msg.getColor() != color) std::abort();
    return 0;
}
