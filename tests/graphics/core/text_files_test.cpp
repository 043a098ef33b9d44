// Font descriptions, the string table and button tags scanned as literal text.
#include "graphics/core/text_files.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

namespace {

// The atlas size passed in, 256 by 128, turns pixels into fractions: u0 = 12 / 256 = 0.046875. The
// vertical axis is flipped, so v0 = 0 gives vBottom = 1 and v1 = 32 gives vTop = 1 - 32 / 128 =
// 0.75. yOfs changes its sign, and a fractional code is truncated, 66.9 landing on 'B'.
TEST(FontFile, GlyphRecordsAreScannedWithTheirAtlasCoordinates) {
    const std::string text =
        R"({"image":"fonts/atlas.png","glyphs":[)"
        R"({"charCode":65,"width":0.5,"height":0.75,"advance":0.6,"bearingX":0.05,"yOfs":0.1,)"
        R"("u0":12,"u1":140,"v0":0,"v1":32},)"
        R"({"charCode":66.9,"advance":1},)"
        R"({"charCode":66,"advance":  2},)"   // replaces the first B; white space before a number is fine
        R"({"charCode" :9,"width":3},)"       // no "charCode": key: code point -1
        R"({ "charCode":67,"advance":5}]})";  // a space after the brace starts no glyph
    std::string image;
    ASSERT_TRUE(bitmapFontImagePath(text, image));
    EXPECT_EQ(image, "fonts/atlas.png");
    BitmapGlyphMap glyphs;
    scanBitmapGlyphs(text, 256, 128, glyphs);
    ASSERT_EQ(glyphs.count('A'), 1u);
    const BitmapGlyph& a = glyphs['A'];
    EXPECT_FLOAT_EQ(a.width, 0.5f);
    EXPECT_FLOAT_EQ(a.height, 0.75f);
    EXPECT_FLOAT_EQ(a.advance, 0.6f);
    EXPECT_FLOAT_EQ(a.bearingX, 0.05f);
    EXPECT_FLOAT_EQ(a.yOffset, -0.1f);
    EXPECT_FLOAT_EQ(a.u0, 0.046875f);
    EXPECT_FLOAT_EQ(a.u1, 140.0f / 256.0f);
    EXPECT_FLOAT_EQ(a.vBottom, 1.0f);
    EXPECT_FLOAT_EQ(a.vTop, 0.75f);
    EXPECT_FLOAT_EQ(glyphs['B'].advance, 2.0f);
    EXPECT_FLOAT_EQ(glyphs[-1].width, 3.0f);
    // Checked with count, because operator[] would insert an empty glyph and hide that the record
    // was skipped.
    EXPECT_EQ(glyphs.count('C'), 0u);
}

TEST(FontFile, TheImagePathRunsToTheNextQuoteOrTheEnd) {
    const struct {
        std::string text;
        bool found;
        std::string path;
    } cases[] = {
        {R"({"image":"a.png"})", true, "a.png"},
        {R"({"image":"cut)", true, "cut"},
        {R"({"image": "spaced.png"})", false, ""},
        {R"({"charCode":1})", false, ""},
    };
    for (const auto& c : cases) {
        std::string path;
        EXPECT_EQ(bitmapFontImagePath(c.text, path), c.found) << c.text;
        // On failure the path is left out of the comparison, so the test promises nothing about
        // its content then.
        if (c.found) {
            EXPECT_EQ(path, c.path) << c.text;
        }
    }
    BitmapGlyphMap glyphs;
    scanBitmapGlyphs(R"({"charCode":1e30,"advance":)", 1, 1, glyphs);  // unterminated, huge code
    // 1e30 doesn't fit the integer key, so the code point is held at the largest 32-bit value. The
    // record is kept although its brace and its last number are absent.
    EXPECT_EQ(glyphs.count(2147483647), 1u);
}

// Two of the four calls yield an entry. In b a space parts the bracket from the quote, and in d
// the literal has no closing quote. The escaped quote in c doesn't end its literal.
TEST(ExtraStrings, LiteralsInTheTranslationCallMapToThemselves) {
    std::unordered_map<std::string, std::string> strings;
    scanExtraStrings(R"src(a = _("Hello"); b = _( "spaced"); c = _("x\"y"); d = _("open)src", strings);
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings["Hello"], "Hello");
    EXPECT_EQ(strings[R"(x\"y)"], R"(x\"y)");  // taken literally, the backslash kept
}

// Several neutral names share one picture: both axes of a stick become the stick itself. Matching
// is case-sensitive and needs the closing brace, so "{accept}" and "{ACCEPT" pass through
// unchanged.
TEST(ButtonTags, ControllerNeutralTagsBecomePictureNames) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"{ACCEPT}{JUMP}", "{CROSS}{CROSS}"},
        {"{CANCEL} or {LSX}/{LSY}", "{CIRCLE} or {LS}/{LS}"},
        {"{RSX}{RSY}{RS}", "{RS}{RS}{RS}"},
        {"{accept} {ACCEPT", "{accept} {ACCEPT"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        normaliseButtonTags(text);
        EXPECT_EQ(text, c.out);
    }
    // Picture names are recognised, neutral names are not, so a tag such as ACCEPT has to go
    // through normaliseButtonTags first.
    EXPECT_TRUE(isButtonGlyphName("SKULL_EMPTY"));
    EXPECT_FALSE(isButtonGlyphName("ACCEPT"));
}

}  // namespace
