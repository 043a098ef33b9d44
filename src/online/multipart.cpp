#include "online/multipart.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 8> kBoundaries = {
    "----BouNdaRy", "--fOsBKwDjKn", "--krj6RoYg8n", "--BqiXa1etbG",
    "--vghjJJFy5S", "--HUoWHHxpJN", "--IkzsNBtjJy", "--zzzzzzzzzz",
};

bool occursIn(std::string_view data, std::string_view boundary) {
    if (data.size() < boundary.size()) return false;
    const std::boyer_moore_horspool_searcher searcher(boundary.begin(), boundary.end());
    return std::search(data.begin(), data.end(), searcher) != data.end();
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

    const std::string_view boundary = *chosen;
    std::string out;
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
    body = std::move(out);
    contentType = "multipart/form-data; boundary=" + std::string(boundary);
    return true;
}
