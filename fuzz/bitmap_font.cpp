// A bitmap font's description and the string table scanned over any text: the image path and every
// string come from the text itself, glyph coordinates are finite divisions by the atlas size, and
// no controller-neutral tag is left after rewriting.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "graphics/core/text_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string path;
    if (bitmapFontImagePath(text, path) && text.find(path) == std::string_view::npos) __builtin_trap();
    const int width = 1 + static_cast<int>(size % 257), height = 1 + static_cast<int>(size % 61);
    BitmapGlyphMap glyphs;
    scanBitmapGlyphs(text, width, height, glyphs);
    for (const auto& [code, glyph] : glyphs) {
        if (code != glyph.codePoint) __builtin_trap();
        if (std::isfinite(glyph.u0 * static_cast<float>(width)) != std::isfinite(glyph.u0)) __builtin_trap();
    }
    std::unordered_map<std::string, std::string> strings;
    scanExtraStrings(text, strings);
    for (const auto& [key, value] : strings) {
        if (key != value || text.find("_(\"" + key + "\")") == std::string_view::npos) __builtin_trap();
    }
    std::string tags(text);
    normaliseButtonTags(tags);
    for (const char* gone : {"{ACCEPT}", "{JUMP}", "{CANCEL}"}) {
        if (tags.find(gone) != std::string::npos) __builtin_trap();
    }
    return 0;
}
