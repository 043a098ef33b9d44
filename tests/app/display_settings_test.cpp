// display.json is found by key search, sizes out of range are ignored; resolution names and
// WIDTHxHEIGHT within the 16:9 tolerance.

#include "app/display_settings.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace {

TEST(ParseResolution, NamesAndSizes) {
    struct Case {
        const char* text;
        bool ok;
        int width, height;
    };
    // Names work in either case, and so does the x between the numbers. The height may be slightly
    // off 16:9: 1280x721 passes and 1280x723 does not. The size is limited as well, with
    // 16384x9216 accepted, 16385 and 319 refused as widths, and numbers too large for an int
    // refused without wrapping. Text after the height, even one blank, makes the value invalid.
    const Case cases[] = {
        {"720p", true, 1280, 720},
        {"1080P", true, 1920, 1080},
        {"1440p", true, 2560, 1440},
        {"2160p", true, 3840, 2160},
        {"4K", true, 3840, 2160},
        {"1280x720", true, 1280, 720},
        {"1280X720", true, 1280, 720},
        {"1280x721", true, 1280, 721},
        {"16384x9216", true, 16384, 9216},
        {"1280x720 ", false, 0, 0},
        {"1280x723", false, 0, 0},
        {"16385x9217", false, 0, 0},
        {"319x180", false, 0, 0},
        {"x720", false, 0, 0},
        {"1280x", false, 0, 0},
        {"", false, 0, 0},
        {"99999999999x720", false, 0, 0},
        {"1280x99999999999", false, 0, 0},
        {"1280-720", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that a refused text leaves both outputs untouched.
        int width = -1, height = -1;
        EXPECT_EQ(parseResolution(c.text, &width, &height), c.ok) << c.text;
        EXPECT_EQ(width, c.ok ? c.width : -1) << c.text;
        EXPECT_EQ(height, c.ok ? c.height : -1) << c.text;
    }
}

TEST(FindJsonNumberField, PointsPastTheColonAndBlanks) {
    // The colon is at offset 9, followed by a newline, a tab and a blank at 10 to 12, so the
    // number starts at 13.
    EXPECT_EQ(findJsonNumberField("{\"width\" :\n\t 12}", "width"), 13u);
    EXPECT_EQ(findJsonNumberField("{\"width\"}", "width"), std::nullopt);
    EXPECT_EQ(findJsonNumberField("{\"height\": 1}", "width"), std::nullopt);
    // The result may equal the length of the text, here 4, so a caller must expect to find nothing
    // at that offset.
    EXPECT_EQ(findJsonNumberField("\"w\":", "w"), 4u);
}

TEST(ReadDisplaySettings, TakesSizesInRangeAndTheFullscreenWord) {
    struct Case {
        const char* text;
        DisplaySettings expected;
    };
    // A size counts as a pair: the oversized width in the fifth row also discards its valid height
    // of 1080, and the default 1280x720 stays. 2000x1000 is taken although it is not 16:9, so the
    // ratio matters for --resolution but not here. The word true is matched in lower case, so TRUE
    // leaves the window mode.
    const Case cases[] = {
        {"{\n    \"width\": 1920,\n    \"height\": 1080,\n    \"fullscreen\": true\n}\n",
         {1920, 1080, true, true}},
        {"{\"width\": 319, \"height\": 720}", {1280, 720, false, false}},
        {"{\"width\": 2000, \"height\": 1000}", {2000, 1000, true, false}},
        {"{\"width\": 1920, \"height\": 1080, \"fullscreen\": TRUE}", {1920, 1080, true, false}},
        {"{\"width\": 99999999999999, \"height\": 1080}", {1280, 720, false, false}},
        {"not json at all", {1280, 720, false, false}},
    };
    for (const Case& c : cases) {
        testfiles::TempDir dir;
        testfiles::writeBytes(dir / "display.json", c.text);
        DisplaySettings settings;
        // True means that the file could be read, even when it holds nothing usable, as in the
        // last row.
        EXPECT_TRUE(readDisplaySettings(dir / "display.json", settings));
        EXPECT_EQ(settings.width, c.expected.width) << c.text;
        EXPECT_EQ(settings.height, c.expected.height) << c.text;
        EXPECT_EQ(settings.sizeStored, c.expected.sizeStored) << c.text;
        EXPECT_EQ(settings.fullscreen, c.expected.fullscreen) << c.text;
    }
}

TEST(ReadDisplaySettings, AMissingFileChangesNothing) {
    // The values differ from the defaults, so a reset to the defaults would be noticed too.
    DisplaySettings settings{1600, 900, true, true};
    EXPECT_FALSE(readDisplaySettings("/nonexistent/display.json", settings));
    EXPECT_EQ(settings.width, 1600);
    EXPECT_TRUE(settings.fullscreen);
}

}  // namespace
