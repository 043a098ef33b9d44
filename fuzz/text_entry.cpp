// Typed and pasted text into the text-entry field: whatever arrives, the field holds well-formed
// UTF-8 without control characters, never more code points than its length, and what was there
// before stays its start. The overlay's form of it is well-formed too.
#include <cstdint>
#include <string>
#include <string_view>

#include "data/utf8.h"
#include "graphics/core/text_entry_edit.h"

namespace {

// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool wellFormed(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto b = static_cast<unsigned char>(text[at]);
        std::size_t length = b < 0x80                 ? 1
                             : b >= 0xC2 && b <= 0xDF ? 2
                             : b >= 0xE0 && b <= 0xEF ? 3
                             : b >= 0xF0 && b <= 0xF4 ? 4
                                                      : 0;
        if (length == 0 || text.size() - at < length) return false;
        std::uint32_t value = b & (0x7F >> (length == 1 ? 0 : length));
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[at + k]);
            if ((c & 0xC0) != 0x80) return false;
            value = (value << 6) | (c & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        at += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    TextEntryState entry;
    entry.active = true;
    entry.maxLength = data[0] % 64;
    // A start that is itself typed text, encoded by the shared encoder.
    for (std::uint32_t k = 0; k < (data[1] & 3u); ++k) appendUtf8(entry.text, 0x41u + k * 0x3A7u);
    entry.maxLength += countCodePoints(entry.text);
    const std::string before = entry.text;
    appendTextEntryText(entry, std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    if (!wellFormed(entry.text) || entry.text.compare(0, before.size(), before) != 0) __builtin_trap();
    if (countCodePoints(entry.text) > entry.maxLength) __builtin_trap();
    for (std::size_t at = before.size(); at < entry.text.size(); ++at) {
        const auto c = static_cast<unsigned char>(entry.text[at]);
        if (c < 32 || c == 127) __builtin_trap();
    }
    if (!wellFormed(overlayEntryText(entry.text, (data[1] & 4) != 0, (data[1] & 8) != 0))) __builtin_trap();
    return 0;
}
