// Printed text as lines: one character at a time (the symbol tokens, then UTF-8, a broken byte
// read as itself), widths in the current font with button pictures counting the text size, the
// lines of a box (breaks at ^ and newline, word wrapping, the cut-off ellipsis) and the line spans
// of splitString. Every walk moves forward by at least one byte and never reads past the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kTextAlignLeft = 0;
inline constexpr int kTextAlignRight = 1;
inline constexpr int kTextAlignCenter = 2;
inline constexpr int kTextCutoffEllipses = 0x10000;
inline constexpr int kTextCutoffScroll = 0x20000;
inline constexpr float kTextLineHeight = 1.13f;  // of the size

// The character at the cursor, the cursor moved past it.
std::int32_t nextCodePoint(std::string_view text, std::size_t& cursor);

// The name between the braces of a tag at `at` ("{", 1 to 15 bytes, "}") and the position after it.
bool braceTagAt(std::string_view text, std::size_t at, std::string_view& name, std::size_t& next);

// What measuring asks of the current font and of the button pictures.
class TextMetrics {
public:
    virtual ~TextMetrics() = default;
    // size x the glyph's advance; 0 for a code point the font lacks, and without a font.
    virtual float glyphAdvance(std::int32_t codePoint, float size) = 0;
    // A button tag at `at` whose picture loads, and the position after it.
    virtual bool buttonGlyph(std::string_view text, std::size_t at, std::size_t& next) = 0;
};

float measureTextWidth(std::string_view text, float size, TextMetrics& metrics);

// The lines print draws: the text cut at ^ and newline, each piece wrapped to `width` (when no
// cut-off flag is set and width > 0; a line keeps the space after its last word), then a single
// over-long line shortened to end in "..." under TEXTCUTOFF_ELLIPSES. `lines` is replaced.
void layoutPrintLines(std::string_view text, float width, float size, int flags, TextMetrics& metrics,
                      std::vector<std::string>& lines);

struct TextSpan {
    int startIndex = 0;  // byte offset in the text
    int length = 0;      // in bytes
};
// The lines of splitString: as print wraps, without the space before a break. `spans` is replaced.
void splitStringLines(std::string_view text, float width, float size, TextMetrics& metrics,
                      std::vector<TextSpan>& spans);

// Drops the last character: every trailing continuation byte, then one more byte.
void removeLastUtf8Character(std::string& text);
