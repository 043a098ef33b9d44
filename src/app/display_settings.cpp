/*
 * Loads and saves the display settings as a small JSON text and parses the resolutions typed by
 * the user. Reading uses no JSON parser: findJsonNumberField locates a key in the text and the
 * value is read from that position. Sizes from the file and typed WIDTHxHEIGHT values go through
 * the same sizeInRange limits, but only typed ones must also be close to 16:9.
 */
#include "app/display_settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/atomic_write.h"
#include "platform/fs.h"

namespace {

constexpr bool sizeInRange(long width, long height) {
    return width >= 320 && height >= 180 && width <= 16384 && height <= 16384;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// atoi's reading (blanks, sign, digits), but a value beyond 32 bits saturates instead of overflowing.
long leadingInteger(std::string_view text, size_t pos) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    long value = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
        if (value < 4294967296L) value = value * 10 + (text[pos] - '0');
    }
    return negative ? -value : value;
}

// One %d field of scanf: blanks, a sign, at least one digit; false when nothing fits or it overflows.
bool scanInt(std::string_view text, size_t* pos, int* out) {
    size_t p = *pos;
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    size_t digits = p;
    long long value = 0;
    for (; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])); ++p) {
        value = value * 10 + (text[p] - '0');
        // 2147483648 passes here only for the sake of a minus sign; unsigned, it fails the check
        // after the loop.
        if (value > 2147483648LL) return false;
    }
    if (p == digits) return false;
    if (negative) value = -value;
    if (value > 2147483647LL) return false;
    *out = static_cast<int>(value);
    *pos = p;
    return true;
}

}  // namespace

// A plain text search, so the first quoted match counts at whatever depth it stands. In {"width":
// 1280} the key starts at 1, the colon is at 8 and the result is 10. The result can equal the
// text's length when nothing follows the colon, so callers must check bounds before reading.
std::optional<size_t> findJsonNumberField(std::string_view a_text, std::string_view a_key) {
    std::string quoted = "\"" + std::string(a_key) + "\"";
    size_t at = a_text.find(quoted);
    if (at == std::string_view::npos) return std::nullopt;
    size_t colon = a_text.find(':', at + quoted.size());
    if (colon == std::string_view::npos) return std::nullopt;
    size_t pos = colon + 1;
    while (pos < a_text.size() && isBlank(a_text[pos])) ++pos;
    return pos;
}

bool readDisplaySettings(const std::string& a_path, DisplaySettings& a_settings) {
    std::optional<std::string> text = platform::readWholeFile(a_path);
    if (!text) return false;
    auto width = findJsonNumberField(*text, "width");
    auto height = findJsonNumberField(*text, "height");
    long w = width ? leadingInteger(*text, *width) : 0;
    long h = height ? leadingInteger(*text, *height) : 0;
    // Width and height are taken together or not at all; a missing field reads as 0 and fails the
    // range, leaving both as they were.
    if (sizeInRange(w, h)) {
        a_settings.width = static_cast<int>(w);
        a_settings.height = static_cast<int>(h);
        a_settings.sizeStored = true;
    }
    // Independent of the size: a missing key keeps the current mode, while a value not starting
    // with true turns fullscreen off.
    if (auto fullscreen = findJsonNumberField(*text, "fullscreen"))
        a_settings.fullscreen = std::string_view(*text).substr(*fullscreen).starts_with("true");
    return true;
}

// The keys must match those readDisplaySettings looks for. sizeStored is not written, since
// reading sets it again from a valid size.
std::string displaySettingsText(const DisplaySettings& a_settings) {
    return "{\n    \"width\": " + std::to_string(a_settings.width) +
           ",\n    \"height\": " + std::to_string(a_settings.height) +
           ",\n    \"fullscreen\": " + (a_settings.fullscreen ? "true" : "false") + "\n}\n";
}

void writeDisplaySettings(const std::string& a_path, const DisplaySettings& a_settings) {
    if (a_path.empty()) return;
    if (!platform::writeFileAtomic(a_path, displaySettingsText(a_settings)))
        std::fprintf(stderr, "cannot write %s\n", a_path.c_str());
}

bool parseResolution(std::string_view a_text, int* a_width, int* a_height) {
    std::string lower(a_text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    struct Named {
        const char* name;
        int width, height;
    };
    static constexpr Named kNamed[] = {
        {"720p", 1280, 720},   {"1080p", 1920, 1080}, {"1440p", 2560, 1440},
        {"2160p", 3840, 2160}, {"4k", 3840, 2160},
    };
    for (const Named& row : kNamed) {
        if (lower == row.name) {
            *a_width = row.width;
            *a_height = row.height;
            return true;
        }
    }

    // WIDTHxHEIGHT and nothing after it, not even a blank.
    size_t pos = 0;
    int w = 0, h = 0;
    if (!scanInt(lower, &pos, &w) || pos >= lower.size() || lower[pos] != 'x') return false;
    ++pos;
    if (!scanInt(lower, &pos, &h) || pos != lower.size()) return false;
    // The ratio is compared without division and with some slack: 1366x768 gives 12294 - 12288 = 6
    // and passes, 1920x1200 gives 17280 - 19200 = -1920 and fails.
    if (!sizeInRange(w, h) || std::labs(9L * w - 16L * h) > 32) return false;
    *a_width = w;
    *a_height = h;
    return true;
}
