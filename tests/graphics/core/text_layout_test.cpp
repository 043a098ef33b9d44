// Text walked, measured and broken into lines: symbol tokens and UTF-8 (broken bytes read as
// themselves), button tags counting the size, wrapping that keeps the trailing space, the ellipsis
// that removes whole characters, and splitString's spans.
#include "graphics/core/text_layout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Letters advance 1, a space 0.5, a dot 0.25, "é" 2, anything else nothing; the pictures of the
// listed tags load.
class FakeMetrics : public TextMetrics {
public:
    std::set<std::string> pictures{"CROSS"};
    float glyphAdvance(std::int32_t codePoint, float size) override {
        if (codePoint >= 'a' && codePoint <= 'z') return size;
        if (codePoint == ' ') return 0.5f * size;
        if (codePoint == '.') return 0.25f * size;
        if (codePoint == 0xE9) return 2.0f * size;
        return 0.0f;
    }
    bool buttonGlyph(std::string_view text, std::size_t at, std::size_t& next) override {
        std::string_view name;
        return braceTagAt(text, at, name, next) && pictures.count(std::string(name)) != 0;
    }
};

TEST(TextLayout, CharactersAreReadAsTokensUtf8OrSingleBytes) {
    const struct {
        std::string text;
        std::int32_t character;
        std::size_t advance;
    } cases[] = {
        {"{(R)}x", 0xAE, 5},         {"{(C)}", 0xA9, 5},
        {"{TM}", 0x2122, 4},         {"{TM", '{', 1},
        {"\xc3\xa9", 0xE9, 2},       {"\xa9", 0xA9, 1},
        {"\xe2\x82\xac", 0x20AC, 3}, {"\xe2\x82", 0xE2, 1},
        {"\xc3(", 0xC3, 1},          {"\xf0\x9f\x98\x80", 0x1F600, 4},
        {"\xff", 0xFF, 1},           {std::string("\0", 1), 0, 1},
    };
    for (const auto& c : cases) {
        std::size_t cursor = 0;
        EXPECT_EQ(nextCodePoint(c.text, cursor), c.character) << c.text;
        EXPECT_EQ(cursor, c.advance) << c.text;
    }
}

TEST(TextLayout, WidthsCountPicturesAsTheSizeAndMissingOnesAsText) {
    FakeMetrics metrics;
    const struct {
        std::string text;
        float width;
    } cases[] = {
        {"ab", 4.0f},       {"a b", 5.0f},   {"{CROSS}", 2.0f},  // one picture of the size
        {"{SQUARE}", 0.0f},  // no picture: its characters, none of which the font has
        {"{cross}", 10.0f},  // no tag name: seven characters, five of them letters
        {"\xc3\xa9", 4.0f}, {"{(R)}", 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(measureTextWidth(c.text, 2.0f, metrics), c.width) << c.text;
    }
    // A name of 16 bytes between the braces is never a tag, even with a picture.
    metrics.pictures.insert("ABCDEFGHIJKLMNOP");
    std::string_view name;
    std::size_t next = 0;
    EXPECT_FALSE(braceTagAt("{ABCDEFGHIJKLMNOP}", 0, name, next));
    EXPECT_TRUE(braceTagAt("{ABCDEFGHIJKLMNO}", 0, name, next));
    EXPECT_EQ(next, 17u);
}

TEST(TextLayout, PrintLinesBreakAtCaretsAndWrapKeepingTheSpace) {
    FakeMetrics metrics;
    const struct {
        std::string text;
        float width;
        int flags;
        std::vector<std::string> lines;
    } cases[] = {
        {"a^b", 0.0f, 0, {"a", "b"}},
        {"a\n^", 0.0f, 0, {"a", "", ""}},
        {"ab cd", 0.0f, 0, {"ab cd"}},      // no box: no wrapping
        {"ab cd", 10.0f, 0, {"ab cd"}},     // fits
        {"ab cd", 4.0f, 0, {"ab ", "cd"}},  // the first line keeps its space
        {"ab cd ef", 6.0f, 0, {"ab cd ", "ef"}},
        {"abcdef", 2.0f, 0, {"abcdef"}},  // one word never breaks
        {"ab cd", 4.0f, kTextCutoffScroll, {"ab cd"}},
        {"abcdefgh", 4.0f, kTextCutoffEllipses, {"abc..."}},           // 3 + 0.75 fits in 4
        {"abc\xc3\xa9", 4.0f, kTextCutoffEllipses, {"abc..."}},        // the two-byte letter goes whole
        {"abcdefgh^x", 4.0f, kTextCutoffEllipses, {"abcdefgh", "x"}},  // two lines: no ellipsis
        {"abcd", 4.0f, kTextCutoffEllipses, {"abcd"}},                 // not wider than the box
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) {
        layoutPrintLines(c.text, c.width, 1.0f, c.flags, metrics, lines);
        EXPECT_EQ(lines, c.lines) << c.text << " in " << c.width;
    }
}

TEST(TextLayout, SplitStringSpansLeaveOutTheSpaceBeforeABreak) {
    FakeMetrics metrics;
    const struct {
        std::string text;
        float width;
        std::vector<std::pair<int, int>> spans;
    } cases[] = {
        {"ab cd", 5.0f, {{0, 2}, {3, 2}}},  // 9 wide at size 2
        {"ab cd", 0.0f, {{0, 5}}},          {"", 5.0f, {{0, 0}}},
        {"ab^cd", 50.0f, {{0, 2}, {3, 2}}}, {"ab cd ef", 13.0f, {{0, 5}, {6, 2}}},
        {"^", 5.0f, {{0, 0}, {1, 0}}},
    };
    std::vector<TextSpan> spans;
    for (const auto& c : cases) {
        splitStringLines(c.text, c.width, 2.0f, metrics, spans);
        std::vector<std::pair<int, int>> got;
        for (const TextSpan& span : spans) got.emplace_back(span.startIndex, span.length);
        EXPECT_EQ(got, c.spans) << c.text;
    }
}

}  // namespace
