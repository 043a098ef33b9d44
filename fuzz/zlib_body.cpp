// Response bodies that may be zlib streams: only a body beginning "x" is inflated, never past the
// inflate area, and any other body comes back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "online/requests.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::string result = uncompressBodyIfZlib(body);
    if (size < 2 || body[0] != 'x') {
        if (result != body) std::abort();
        return 0;
    }
    if (result.size() > kOnlineInflateLimit) std::abort();
    const auto inflated = uncompressZlibString(body);
    if (inflated ? *inflated != result : !result.empty()) std::abort();
    return 0;
}
