/*
 * Extracts values by searching for literal markers, keeping no state between calls. For glyphs,
 * scanBitmapGlyphs cuts out a record at a time and recordNumber looks up keys inside it, so the
 * order of keys in a record does not matter. The string and glyph scans add to the caller's map
 * without clearing it, while normaliseButtonTags edits its text in place.
 */
#include "graphics/core/text_files.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The number after "key": inside the record, as strtof reads it; the default when the key is
// missing. The record is a copy, so strtof stops at its end whatever the file holds.
float recordNumber(const std::string& a_record, const char* a_key, float a_default) {
    // The default covers a missing key alone: when the key is there but no number follows, strtof
    // gives 0.
    const size_t at = a_record.find(a_key);
    if (at == std::string::npos) return a_default;
    return std::strtof(a_record.c_str() + at + std::strlen(a_key), nullptr);
}

// Truncated toward zero, saturated at the ends of int32 (NaN is 0).
std::int32_t truncatedCode(float a_value) {
    // Converting NaN or an out-of-range float to an integer is undefined, so those cases leave
    // before the cast. 2147483647.0f rounds up to 2147483648, so the test with >= stops every
    // float too large for the type.
    if (std::isnan(a_value)) return 0;
    if (a_value >= 2147483647.0f) return 2147483647;
    if (a_value <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<std::int32_t>(a_value);
}

}  // namespace

bool bitmapFontImagePath(std::string_view a_text, std::string& a_path) {
    static constexpr std::string_view kKey = "\"image\":\"";
    const size_t key = a_text.find(kKey);
    if (key == std::string_view::npos) return false;
    const size_t start = key + kKey.size();
    const size_t end = a_text.find('"', start);
    // A path without a closing quote runs to the end of the text. Escapes are copied as they
    // stand.
    a_path.assign(a_text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    return true;
}

void scanBitmapGlyphs(std::string_view a_text, int a_atlasWidth, int a_atlasHeight,
                      BitmapGlyphMap& a_glyphs) {
    static constexpr std::string_view kStart = "{\"charCode\"";
    const float width = static_cast<float>(a_atlasWidth), height = static_cast<float>(a_atlasHeight);
    std::string record;
    for (size_t at = a_text.find(kStart); at != std::string_view::npos; at = a_text.find(kStart, at)) {
        // The record ends at the first closing brace, so a nested object would cut it short.
        // Without a brace it runs to the end of the text.
        const size_t close = a_text.find('}', at);
        const size_t end = close == std::string_view::npos ? a_text.size() : close;
        record.assign(a_text.substr(at, end - at));
        BitmapGlyph glyph;
        // Records without a code all land on key -1, the last one winning.
        glyph.codePoint = truncatedCode(recordNumber(record, "\"charCode\":", -1.0f));
        glyph.width = recordNumber(record, "\"width\":", 0.0f);
        glyph.height = recordNumber(record, "\"height\":", 0.0f);
        glyph.advance = recordNumber(record, "\"advance\":", 0.0f);
        glyph.bearingX = recordNumber(record, "\"bearingX\":", 0.0f);
        // The sign is flipped to suit a field measured upward from the baseline: 3 in the file is
        // stored as -3.
        glyph.yOffset = -recordNumber(record, "\"yOfs\":", 0.0f);
        glyph.u0 = recordNumber(record, "\"u0\":", 0.0f) / width;
        // The vertical axis is turned over, so v1 supplies the top edge: v1 = 96 in an atlas 128
        // high gives 1 - 0.75 = 0.25.
        glyph.vTop = 1.0f - recordNumber(record, "\"v1\":", 0.0f) / height;
        glyph.u1 = recordNumber(record, "\"u1\":", 0.0f) / width;
        glyph.vBottom = 1.0f - recordNumber(record, "\"v0\":", 0.0f) / height;
        a_glyphs[glyph.codePoint] = glyph;
        // Stepping past the marker is what stops the next search from finding the same record
        // again.
        at += kStart.size();
    }
}

void scanExtraStrings(std::string_view a_text, std::unordered_map<std::string, std::string>& a_strings) {
    for (size_t at = a_text.find("_(\""); at != std::string_view::npos; at = a_text.find("_(\"", at)) {
        const size_t start = at + 3;
        const size_t end = a_text.find("\")", start);
        if (end == std::string_view::npos) break;
        std::string entry(a_text.substr(start, end - start));
        // emplace leaves an existing entry alone, so a string already in the map keeps its value.
        a_strings.emplace(entry, entry);
        at = end + 2;
    }
}

void normaliseButtonTags(std::string& a_text) {
    static constexpr const char* kRules[][2] = {
        {"{ACCEPT}", "{CROSS}"}, {"{JUMP}", "{CROSS}"}, {"{CANCEL}", "{CIRCLE}"}, {"{LSX}", "{LS}"},
        {"{LSY}", "{LS}"},       {"{RSX}", "{RS}"},     {"{RSY}", "{RS}"},
    };
    // No replacement is itself a tag that another rule rewrites, so one pass is enough and the
    // order of the rules does not affect the result.
    for (const auto& rule : kRules) {
        const size_t fromLength = std::strlen(rule[0]);
        const size_t toLength = std::strlen(rule[1]);
        for (size_t at = a_text.find(rule[0]); at != std::string::npos;
             at = a_text.find(rule[0], at + toLength))
            a_text.replace(at, fromLength, rule[1]);
    }
}

// The name comes without braces and must match exactly, including case.
bool isButtonGlyphName(std::string_view a_name) {
    static constexpr std::string_view kNames[] = {
        "CROSS", "CIRCLE", "SQUARE", "TRIANGLE", "L1",  "R1",  "L2",   "R2",       "LS",    "RS",
        "RSX",   "RSY",    "START",  "SELECT",   "LSX", "LSY", "DPAD", "CASSETTE", "SKULL", "SKULL_EMPTY",
    };
    for (std::string_view name : kNames) {
        if (name == a_name) return true;
    }
    return false;
}
