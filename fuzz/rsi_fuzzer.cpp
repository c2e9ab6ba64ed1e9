// An answer of the offline-message retrieval service: the body read as the answer to
// GetMessage, GetMetadata and DeleteMessages, with HTTP 200 and with 500. A message read must be
// UTF-8 text and a listing's entries usable as they stand.
#include "codec/maildata.h"
#include "codec/utf8.h"
#include "soap/rsi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string body(reinterpret_cast<const char*>(data), size);
    for (int status : {200, 500}) {
        MSN::RsiResult message = MSN::parseGetMessageResponse(status, body);
        if (message.outcome == MSN::RsiResult::Outcome::ok && !MSN::isUtf8(message.text)) std::abort();
        MSN::RsiResult listing = MSN::parseGetMetadataResponse(status, body);
        for (const MSN::eachOIM& m : listing.messages)
            if (!MSN::isOimId(m.id) || m.from.empty() || !MSN::isUtf8(m.fromFN)) std::abort();
        (void)MSN::parseDeleteMessagesResponse(status, body);
    }
    return 0;
}
