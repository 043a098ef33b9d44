// The text files behind printing, scanned as literal text and never run or parsed: a bitmap font's
// description (its atlas path and one record per glyph), the game's string table, and the rewriting
// of controller-neutral button tags. Any bytes are safe input; nothing reads past the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

struct BitmapGlyph {
    std::int32_t codePoint = -1;
    float width = 0.0f, height = 0.0f;  // in units of the text size
    float advance = 0.0f;
    float bearingX = 0.0f;
    float yOffset = 0.0f;  // bottom edge above the baseline
    float u0 = 0.0f, vTop = 0.0f, u1 = 0.0f, vBottom = 0.0f;
};

using BitmapGlyphMap = std::unordered_map<std::int32_t, BitmapGlyph>;

// The text after the first "image":" up to the next quote or the end; false without the key.
bool bitmapFontImagePath(std::string_view text, std::string& path);
// Every {"charCode" record in file order into the map (a repeated code replaces the earlier one),
// its atlas coordinates divided by the atlas size. The size is at least 1 x 1.
void scanBitmapGlyphs(std::string_view text, int atlasWidth, int atlasHeight, BitmapGlyphMap& glyphs);

// Every literal wrapped in the translation call, _("..."), mapped to itself.
void scanExtraStrings(std::string_view text, std::unordered_map<std::string, std::string>& strings);

// {ACCEPT} and {JUMP} to {CROSS}, {CANCEL} to {CIRCLE}, {LSX}/{LSY} to {LS}, {RSX}/{RSY} to {RS}.
void normaliseButtonTags(std::string& text);

// One of the 20 tag names that have a picture.
bool isButtonGlyphName(std::string_view name);
