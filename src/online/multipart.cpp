#include "online/multipart.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::array<std::string_view, 8> kBoundaries = {
    "----BouNdaRy", "--fOsBKwDjKn", "--krj6RoYg8n", "--BqiXa1etbG",
    "--vghjJJFy5S", "--HUoWHHxpJN", "--IkzsNBtjJy", "--zzzzzzzzzz",
};

// A plain search that looks at sixteen places at once: only where the first and the last byte of
// the boundary both match are the bytes between compared, so the data is read about once.
bool occursIn(std::string_view data, std::string_view boundary) {
    const std::size_t length = boundary.size();
    if (data.size() < length) return false;
    const std::size_t lastStart = data.size() - length;
    const char* bytes = data.data();
    std::size_t at = 0;
#if defined(__SSE2__)
    if (length >= 2) {
        const __m128i first = _mm_set1_epi8(boundary.front());
        const __m128i last = _mm_set1_epi8(boundary.back());
        auto candidates = [&](std::size_t start) {
            const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + start));
            const __m128i tail =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + start + length - 1));
            return _mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last));
        };
        for (; at + 63 <= lastStart; at += 64) {
            // Four blocks per turn, one test for all of them: a match is rare in any data.
            const __m128i blocks[4] = {candidates(at), candidates(at + 16), candidates(at + 32),
                                       candidates(at + 48)};
            const __m128i any =
                _mm_or_si128(_mm_or_si128(blocks[0], blocks[1]), _mm_or_si128(blocks[2], blocks[3]));
            if (_mm_movemask_epi8(any) == 0) continue;
            for (int block = 0; block < 4; ++block) {
                unsigned mask = unsigned(_mm_movemask_epi8(blocks[block]));
                while (mask != 0) {
                    const std::size_t start = at + 16 * std::size_t(block) + unsigned(__builtin_ctz(mask));
                    if (std::memcmp(bytes + start + 1, boundary.data() + 1, length - 2) == 0) return true;
                    mask &= mask - 1;
                }
            }
        }
    }
#endif
    for (; at <= lastStart; ++at)
        if (bytes[at] == boundary.front() && std::memcmp(bytes + at, boundary.data(), length) == 0)
            return true;
    return false;
}

// A header value the host wrote itself; a quote or a line end in it would start another header.
bool headerSafe(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const unsigned char byte = static_cast<unsigned char>(c);
        return c == '"' || byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

bool buildMultipartBody(const std::vector<FormPart>& parts, std::string& body, std::string& contentType) {
    std::size_t size = 0;
    for (const FormPart& part : parts) {
        if (!headerSafe(part.name) || !headerSafe(part.contentType)) return false;
        size += part.data.size() + 2 * part.name.size() + part.contentType.size() + 128;
    }
    const std::string_view* chosen = nullptr;
    for (const std::string_view& candidate : kBoundaries) {
        const bool fits = std::none_of(parts.begin(), parts.end(),
                                       [&](const FormPart& part) { return occursIn(part.data, candidate); });
        if (fits) {
            chosen = &candidate;
            break;
        }
    }
    if (!chosen) return false;

    // Only now may the outputs change; the body keeps its room for the next upload.
    const std::string_view boundary = *chosen;
    std::string& out = body;
    out.clear();
    out.reserve(size + boundary.size() + 8);
    for (const FormPart& part : parts) {
        out.append("--").append(boundary).append("\r\n");
        out.append("Content-Disposition: form-data; name=\"").append(part.name).append("\"");
        if (!part.contentType.empty()) {
            out.append("; filename=\"").append(part.name).append("\"\r\n");
            out.append("Content-Type: ").append(part.contentType);
        }
        out.append("\r\n\r\n");
        out.append(part.data).append("\r\n");
    }
    out.append("--").append(boundary).append("--\r\n");
    contentType = "multipart/form-data; boundary=" + std::string(boundary);
    return true;
}
