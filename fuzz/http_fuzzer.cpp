// HTTP response bytes through the response reader, whole and then split at a position taken from
// the input, each followed by the peer's close; both feeds must end alike.
#include "soap/http.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Outcome {
    MSN::HttpError result;
    int status;
    std::string body;
};

Outcome read(std::string_view bytes, std::size_t split)
{
    MSN::HttpLimits limits;
    limits.max_header = 4096;
    limits.max_body = 65536;
    MSN::HttpResponseReader reader(limits);
    MSN::HttpError e = reader.put(bytes.substr(0, split));
    if (e == MSN::HttpError::need_more) e = reader.put(bytes.substr(split));
    if (e == MSN::HttpError::need_more) e = reader.closed();
    (void)reader.header("Content-Type");
    (void)reader.header("Location");
    return {e, reader.status(), e == MSN::HttpError::none ? reader.body() : std::string()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Outcome whole = read(bytes, size);
    Outcome split = read(bytes, size == 0 ? 0 : data[0] % size);
    if (whole.result != split.result || whole.body != split.body) std::abort();
    if (whole.result == MSN::HttpError::none && (whole.status != split.status || whole.body.size() > 65536))
        std::abort();
    return 0;
}
