// A Mail-Data value as the server's mailbox notifications carry it; the sender-name and
// received-time readers get the same bytes. Every entry read must be usable as it stands.
#include "codec/maildata.h"
#include "codec/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    MSN::MailData listing = MSN::parseMailData(text);
    if (listing.messages.size() > MSN::kMaxMailDataEntries) std::abort();
    for (const MSN::eachOIM& m : listing.messages)
        if (!MSN::isOimId(m.id) || m.from.empty() || !MSN::isUtf8(m.fromFN) || m.receivedTime < 0) std::abort();
    if (!MSN::isUtf8(MSN::decodeSenderName(text))) std::abort();
    if (MSN::parseReceivedTime(text) < 0) std::abort();
    return 0;
}
