/*
 * Measures text and breaks it into lines. forEachPiece cuts at hard breaks and forEachWord at
 * spaces; layoutPrintLines and splitStringLines both fill lines greedily from those words, the
 * first building new strings and the second byte ranges into the source. Widths come from
 * measureTextWidth, which offers each position to the metrics as a button tag before reading a
 * character with nextCodePoint. The two wrapping loops must stay in step, or printed lines and
 * reported spans would break at different words.
 */
#include "graphics/core/text_layout.h"

namespace {

struct SymbolToken {
    std::string_view text;
    std::int32_t character;
};
constexpr SymbolToken kSymbolTokens[] = {{"{(R)}", 0xAE}, {"{(C)}", 0xA9}, {"{TM}", 0x2122}};

bool isContinuation(unsigned char a_byte) {
    return (a_byte & 0xC0) == 0x80;
}

// Calls a_piece(start, end) for every piece of the text between ^ and newline; an empty text and
// empty pieces count.
template <typename Fn>
void forEachPiece(std::string_view a_text, Fn a_piece) {
    // A break at the end leaves an empty last piece: "a^" gives "a" and "", hence two lines.
    std::size_t start = 0;
    for (std::size_t at = 0; at < a_text.size(); ++at) {
        if (a_text[at] == '^' || a_text[at] == '\n') {
            a_piece(start, at);
            start = at + 1;
        }
    }
    a_piece(start, a_text.size());
}

// Calls a_word(start, end, spaceFollows) for every word of text[start, end): the first always, the
// others after each space.
template <typename Fn>
void forEachWord(std::string_view a_text, std::size_t a_start, std::size_t a_end, Fn a_word) {
    std::size_t at = a_start;
    for (;;) {
        std::size_t space = at;
        while (space < a_end && a_text[space] != ' ') ++space;
        const bool spaceFollows = space < a_end;
        a_word(at, space, spaceFollows);
        if (!spaceFollows) return;
        at = space + 1;
        // A trailing space ends the walk without an extra empty word, so "a " is one word. Two
        // spaces in a row do give one: "a", "", "b".
        if (at >= a_end) return;
    }
}

}  // namespace

std::int32_t nextCodePoint(std::string_view a_text, std::size_t& a_cursor) {
    // The cursor stays put at the end, and a zero byte in the text also reads as 0, so callers
    // must test the cursor and not the result to know when to stop.
    if (a_cursor >= a_text.size()) return 0;
    const std::size_t left = a_text.size() - a_cursor;
    const auto b = static_cast<unsigned char>(a_text[a_cursor]);
    if (b == '{') {
        for (const SymbolToken& token : kSymbolTokens) {
            if (left >= token.text.size() && a_text.compare(a_cursor, token.text.size(), token.text) == 0) {
                a_cursor += token.text.size();
                return token.character;
            }
        }
    }
    if (b < 0x80) {
        ++a_cursor;
        return b;
    }
    // The count is 0 for a stray continuation byte or a lead of F8 and above, which then fall
    // through to the single-byte case.
    const std::size_t count = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (count != 0 && count <= left) {
        // The shift leaves the payload bits of the lead. For E2 84 A2 the mask is 0x0F, giving 2,
        // then 0x84, then 0x2122.
        std::int32_t value = b & (0x7F >> count);
        std::size_t k = 1;
        for (; k < count; ++k) {
            const auto next = static_cast<unsigned char>(a_text[a_cursor + k]);
            if (!isContinuation(next)) break;
            value = (value << 6) | (next & 0x3F);
        }
        if (k == count) {
            a_cursor += count;
            return value;
        }
    }
    // Moving one byte lets whatever follows a broken lead be read afresh: E2 41 gives 0xE2, then
    // A.
    ++a_cursor;
    return b;
}

bool braceTagAt(std::string_view a_text, std::size_t a_at, std::string_view& a_name, std::size_t& a_next) {
    if (a_at >= a_text.size() || a_text[a_at] != '{') return false;
    const std::size_t close = a_text.find('}', a_at + 1);
    // The distance to the brace is the name length plus one, so 16 allows 15 bytes, and "{}" is
    // refused. The outputs are untouched on failure.
    if (close == std::string_view::npos || close < a_at + 2 || close - a_at > 16) return false;
    a_name = a_text.substr(a_at + 1, close - a_at - 1);
    a_next = close + 1;
    return true;
}

float measureTextWidth(std::string_view a_text, float a_size, TextMetrics& a_metrics) {
    float width = 0.0f;
    std::size_t at = 0;
    while (at < a_text.size()) {
        std::size_t next = 0;
        if (a_metrics.buttonGlyph(a_text, at, next)) {
            // A picture counts as a square of the text size. The loop relies on the metrics
            // returning a position beyond the tag.
            width += a_size;
            at = next;
            continue;
        }
        width += a_metrics.glyphAdvance(nextCodePoint(a_text, at), a_size);
    }
    return width;
}

void layoutPrintLines(std::string_view a_text, float a_width, float a_size, int a_flags,
                      TextMetrics& a_metrics, std::vector<std::string>& a_lines) {
    a_lines.clear();
    const bool wraps = (a_flags & (kTextCutoffEllipses | kTextCutoffScroll)) == 0 && a_width > 0.0f;
    const float space = a_metrics.glyphAdvance(32, a_size);
    forEachPiece(a_text, [&](std::size_t a_start, std::size_t a_end) {
        const std::string_view piece = a_text.substr(a_start, a_end - a_start);
        // A piece that fits is stored whole, skipping the word walk.
        if (!wraps || !(measureTextWidth(piece, a_size, a_metrics) > a_width)) {
            a_lines.emplace_back(piece);
            return;
        }
        std::string line;
        float sum = 0.0f;
        forEachWord(a_text, a_start, a_end,
                    [&](std::size_t a_wordStart, std::size_t a_wordEnd, bool a_space) {
                        const std::string_view word = a_text.substr(a_wordStart, a_wordEnd - a_wordStart);
                        const float wordWidth = measureTextWidth(word, a_size, a_metrics);
                        // A word wider than the box still goes on an empty line, so it overflows
                        // rather than leaving a blank line before it. With width 70, words of 30
                        // and spaces of 5, the second word needs 35 + 30 = 65 and fits; the third
                        // needs 70 + 30 and starts a new line.
                        if (!line.empty() && a_width < wordWidth + sum) {
                            a_lines.push_back(std::move(line));
                            // A moved-from string has unspecified content, so it is cleared before
                            // reuse.
                            line.clear();
                            sum = 0.0f;
                        }
                        line.append(word);
                        sum += wordWidth;
                        if (a_space) {
                            line.push_back(' ');
                            sum += space;
                        }
                    });
        a_lines.push_back(std::move(line));
    });
    // The ellipsis needs exactly one line, so text with a hard break is left at full length.
    if ((a_flags & kTextCutoffEllipses) == 0 || !(a_width > 0.0f) || a_lines.size() != 1) return;
    std::string& line = a_lines.front();
    if (!(measureTextWidth(line, a_size, a_metrics) > a_width)) return;
    const float dot = a_metrics.glyphAdvance('.', a_size);
    // Room for the dots is kept free: with width 50 and dots of 4, characters go until the rest
    // measures at most 38. In a very narrow box only the dots remain.
    while (!line.empty() && a_width < measureTextWidth(line, a_size, a_metrics) + 3.0f * dot)
        removeLastUtf8Character(line);
    line.append("...");
}

// The spans are offsets into the given text, so they hold only while that text is unchanged.
void splitStringLines(std::string_view a_text, float a_width, float a_size, TextMetrics& a_metrics,
                      std::vector<TextSpan>& a_spans) {
    a_spans.clear();
    const float space = a_metrics.glyphAdvance(32, a_size);
    const auto span = [](std::size_t a_start, std::size_t a_end) {
        return TextSpan{static_cast<int>(a_start), static_cast<int>(a_end - a_start)};
    };
    forEachPiece(a_text, [&](std::size_t a_start, std::size_t a_end) {
        std::size_t lineStart = a_start, previousEnd = a_start;
        // This stands in for the empty-line test of layoutPrintLines. It is not reset at a break
        // because the word that caused the break is at once the first on the new line.
        bool holdsWord = false;
        float sum = 0.0f;
        forEachWord(a_text, a_start, a_end, [&](std::size_t a_wordStart, std::size_t a_wordEnd, bool) {
            const float wordWidth =
                measureTextWidth(a_text.substr(a_wordStart, a_wordEnd - a_wordStart), a_size, a_metrics);
            if (holdsWord && a_width > 0.0f && a_width < wordWidth + sum) {
                // Ending at the previous word's end, not at the new word's start, is what leaves
                // out the space.
                a_spans.push_back(span(lineStart, previousEnd));
                sum = 0.0f;
                lineStart = a_wordStart;
            }
            holdsWord = true;
            previousEnd = a_wordEnd;
            // The space is added even after the last word, where it does no harm because no
            // further word is compared with the sum.
            sum += wordWidth + space;
        });
        // The last span runs to the end of the piece, so a trailing space there is kept.
        a_spans.push_back(span(lineStart, a_end));
    });
}

// Continuation bytes go first so that the final pop takes the lead byte and no partial character
// is left. Empty text stays empty.
void removeLastUtf8Character(std::string& a_text) {
    while (!a_text.empty() && isContinuation(static_cast<unsigned char>(a_text.back()))) a_text.pop_back();
    if (!a_text.empty()) a_text.pop_back();
}
