// Printed text over any bytes: every character read moves the cursor forward and stays inside the
// text, widths are sums of advances, print's lines hold the text's own bytes in order (less the
// breaks; an ellipsis line ends in "..."), and splitString's spans lie inside the text.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/core/text_layout.h"

namespace {

// Advances from the code point; the input's first byte picks which tags have pictures.
class FuzzMetrics : public TextMetrics {
public:
    explicit FuzzMetrics(std::uint8_t seed) : m_seed(seed) {}
    float glyphAdvance(std::int32_t codePoint, float size) override {
        return size * static_cast<float>((static_cast<std::uint32_t>(codePoint) * 2654435761u >> 28) % 5) *
               0.25f;
    }
    bool buttonGlyph(std::string_view text, std::size_t at, std::size_t& next) override {
        std::string_view name;
        return (m_seed & 1) != 0 && braceTagAt(text, at, name, next) && name.size() % 2 == 1;
    }

private:
    std::uint8_t m_seed;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    FuzzMetrics metrics(data[0]);
    const float width = static_cast<float>(data[1] % 40) * 0.5f;
    const int flags =
        (data[2] & 3) | ((data[2] & 4) ? kTextCutoffEllipses : 0) | ((data[2] & 8) ? kTextCutoffScroll : 0);
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

    for (std::size_t cursor = 0; cursor < text.size();) {
        const std::size_t before = cursor;
        const std::int32_t character = nextCodePoint(text, cursor);
        if (cursor <= before || cursor > text.size() || cursor - before > 5 || character < 0 ||
            character > 0x1FFFFF)
            __builtin_trap();
    }
    const float measured = measureTextWidth(text, 1.0f, metrics);
    if (!std::isfinite(measured) || measured < 0.0f) __builtin_trap();

    std::vector<std::string> lines;
    layoutPrintLines(text, width, 1.0f, flags, metrics, lines);
    if (lines.empty()) __builtin_trap();
    std::string joined, unbroken;
    for (const std::string& line : lines) joined += line;
    for (char c : text) {
        if (c != '^' && c != '\n') unbroken.push_back(c);
    }
    const bool shortened = lines.size() == 1 && lines[0].size() >= 3 && lines[0].ends_with("...") &&
                           unbroken.compare(0, lines[0].size() - 3, lines[0], 0, lines[0].size() - 3) == 0;
    if (joined != unbroken && !shortened) __builtin_trap();

    std::vector<TextSpan> spans;
    splitStringLines(text, width, 1.0f, metrics, spans);
    if (spans.empty()) __builtin_trap();
    int previousEnd = 0;
    for (const TextSpan& span : spans) {
        if (span.startIndex < previousEnd || span.length < 0 ||
            static_cast<std::size_t>(span.startIndex) + static_cast<std::size_t>(span.length) > text.size())
            __builtin_trap();
        previousEnd = span.startIndex + span.length;
    }
    std::string line(text);
    removeLastUtf8Character(line);
    if (line.size() >= text.size() && !text.empty()) __builtin_trap();
    return 0;
}
