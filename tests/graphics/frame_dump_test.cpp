// Which presented frames QB_SHOT_FRAME chooses and the file each is written to.
#include <gtest/gtest.h>

#include "graphics/frame_dump.h"
#include "support/test_files.h"

namespace {

TEST(FrameDump, TheListIsReadEntryByEntryLikeAtoi) {
    struct Case {
        const char* list;
        std::vector<int> chosen;
    };
    const Case cases[] = {
        {"40", {40}}, {"1,3", {1, 3}},     {" ,2,,x", {0, 2}},  // a blank and "x" read as 0
        {"", {}},     {"7abc, 9", {7, 9}},
    };
    for (const Case& c : cases) {
        FrameDumpSettings settings;
        settings.frames = c.list;
        std::vector<int> chosen;
        // Frames are asked for in ascending order and once each, so the expected lists are sorted;
        // the order of the entries does not show, nor would an entry above 50.
        for (int frame = 0; frame <= 50; ++frame)
            if (settings.chosen(frame)) chosen.push_back(frame);
        EXPECT_EQ(chosen, c.chosen) << '"' << c.list << '"';
    }
}

TEST(FrameDump, OnlyTheFirstPercentDIsReplacedAndNothingElseIsAFormat) {
    const std::pair<const char*, const char*> cases[] = {
        {"shot%d.ppm", "shot40.ppm"},
        {"a%d_%d.ppm", "a40_%d.ppm"},
        {"%s%n%x_%d.ppm", "%s%n%x_40.ppm"},
        {"plain.ppm", "plain.ppm"},
    };
    // Each pattern is filled for frame 40: in a%d_%d.ppm the second %d stays, and %s, %n and %x
    // pass through as plain characters.
    for (const auto& [pattern, path] : cases) {
        FrameDumpSettings settings;
        settings.path = pattern;
        EXPECT_EQ(settings.pathFor(40), path);
    }
}

TEST(FrameDump, RowsReadBottomUpAreWrittenTopDown) {
    testfiles::TempDir dir;
    // A row is 2 x 3 = 6 bytes, so 7 to 12, the second row here, must come first after the header
    // and 1 to 6 last, with the bytes inside a row left in order.
    const std::uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2, bottom row first
    writePpmFile(dir / "f.ppm", rgb, 2, 2);
    EXPECT_EQ(
        testfiles::readBytes(dir / "f.ppm"),
        std::string("P6\n2 2\n255\n") + std::string("\x07\x08\x09\x0a\x0b\x0c\x01\x02\x03\x04\x05\x06", 12));
    writePpmFile(dir / "missing/f.ppm", rgb, 2, 2);  // silently not written
    EXPECT_FALSE(testfiles::exists(dir / "missing/f.ppm"));
}

}  // namespace
