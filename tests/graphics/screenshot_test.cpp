// Screenshot names and the writer: the level, screen and time in the name, a fresh name for every
// file, an opaque upright PNG and the messages on stderr.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>

#include "graphics/game_graphics_service.h"
#include "script/machine.h"
#include "script/table.h"
#include "support/test_files.h"

namespace {

// The tm fields carry offsets: tm_year counts from 1900 and tm_mon from 0, so 125 and 2 must come
// out as 2025 and 03. Month, day, minute and second are one digit here to show the zero padding,
// and the -1 shows that a negative screen keeps its sign.
TEST(ScreenshotName, LevelScreenAndTime) {
    std::tm time{};
    time.tm_year = 125;
    time.tm_mon = 2;
    time.tm_mday = 7;
    time.tm_hour = 14;
    time.tm_min = 5;
    time.tm_sec = 9;
    EXPECT_EQ(screenshotBaseName(screenshotLevelPart("Forest Run/2"), 3, -1, time),
              "Forest_Run_2_x3y-1_2025-03-07_14-05-09");
    // The accented letter is two bytes in UTF-8 and each byte becomes its own underscore, hence
    // two of them; hyphen, underscore and digit pass through.
    EXPECT_EQ(screenshotLevelPart("caf\xc3\xa9-ok_1"), "caf__-ok_1");
}

// A 2 x 2 frame, bottom row red, top row blue, alpha 0 everywhere.
CapturedFrame twoRowFrame() {
    CapturedFrame frame;
    frame.width = frame.height = 2;
    frame.rgba = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0};
    return frame;
}

// On failure the result is empty and width and height stay untouched, so callers set them
// beforehand.
std::vector<std::uint8_t> readPng(const std::string& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // Must be set between the two libpng calls: it fixes the size PNG_IMAGE_SIZE computes and
    // makes libpng convert to four bytes per pixel, with alpha 255 where the file stores none.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

class ScreenshotWriterTest : public testing::Test {
protected:
    // Nothing in the fixture creates these two nested levels, so the tests that expect a file also
    // need the writer to make them.
    ScreenshotWriterTest() { writer.setFolder(dir / "shots/deeper"); }

    // A null level leaves levelName unset. The coordinates are script variables, so a test can
    // pass integers or floats.
    gmTableObject* gameProcess(const char* level, gmVariable x, gmVariable y) {
        gmTableObject* process = machine.allocTableObject();
        if (level) process->setByString(&machine, "levelName", gmVariable(machine.allocStringObject(level)));
        process->setByString(&machine, "currentScreenX", x);
        process->setByString(&machine, "currentScreenY", y);
        return process;
    }

    // The files of the folder and what the writers said.
    std::vector<std::string> shoot(gmTableObject* process, int times, std::string& said) {
        testing::internal::CaptureStderr();
        for (int i = 0; i < times; ++i) writer.capture(&machine, process, twoRowFrame());
        // Waiting comes before the capture ends and the folder is listed, or late files and
        // messages would be missed. EXPECT is needed because ASSERT cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(writer.waitForWriters(5000));
        said = testing::internal::GetCapturedStderr();
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(writer.folder()))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified. In byte order '.' precedes '_', so base.png sorts ahead
        // of base_2.png, which the numbering test relies on.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are destroyed in reverse order, so the writer goes first and the folder it writes to
    // last.
    testfiles::TempDir dir;
    gmMachine machine;
    ScreenshotWriter writer;
};

TEST_F(ScreenshotWriterTest, WritesAnOpaqueUprightPngNamedAfterTheLevelAndScreen) {
    std::string said;
    const std::vector<std::string> names =
        shoot(gameProcess("Forest Run/2", gmVariable::makeInt(3), gmVariable::makeInt(-1)), 1, said);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("Forest_Run_2_x3y-1_")) << names[0];
    EXPECT_TRUE(names[0].ends_with(".png"));
    const std::string path = writer.folder() + "/" + names[0];
    EXPECT_EQ(said, "screenshot saved: " + path + "\n");
    // Zeros make a failed read stop at the size checks below.
    int width = 0, height = 0;
    const std::vector<std::uint8_t> pixels = readPng(path, width, height);
    ASSERT_EQ(width, 2);
    ASSERT_EQ(height, 2);
    // Top row first in the file: blue above red; every pixel opaque.
    EXPECT_EQ(pixels,
              (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255}));
}

TEST_F(ScreenshotWriterTest, ANameInUseGetsTheNextNumberAndNoneIsOverwritten) {
    std::string said;
    // With no process the name falls back to menu and screen 0, 0.
    const std::vector<std::string> names = shoot(nullptr, 3, said);
    ASSERT_EQ(names.size(), 3u) << said;
    // Within one second: base, base_2, base_3 (a second may tick over between them).
    const std::string base = names[0].substr(0, names[0].size() - 4);
    EXPECT_TRUE(base.starts_with("menu_x0y0_")) << base;
    if (names[1].starts_with(base)) {
        EXPECT_EQ(names[1], base + "_2.png");
        EXPECT_EQ(names[2], base + "_3.png");
    }
}

TEST_F(ScreenshotWriterTest, TheScreenIsTruncatedAndAMissingLevelIsTheMenu) {
    std::string said;
    const std::vector<std::string> names =
        shoot(gameProcess(nullptr, gmVariable::makeFloat(2.7f), gmVariable::makeFloat(-1.5f)), 1, said);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("menu_x2y-1_")) << names[0];
}

TEST_F(ScreenshotWriterTest, AFolderThatCannotBeWrittenGivesTheFailureLine) {
    // A file where the folder should be: nobody, root included, can create anything below it.
    testfiles::writeBytes(dir / "taken", "");
    writer.setFolder(dir / "taken/shots");
    testing::internal::CaptureStderr();
    writer.capture(&machine, nullptr, twoRowFrame());
    writer.waitForWriters(5000);
    const std::string said = testing::internal::GetCapturedStderr();
    // The prefix stops before the time, which varies from run to run.
    EXPECT_TRUE(said.starts_with("screenshot failed: " + dir / "taken/shots/menu_x0y0_")) << said;
    EXPECT_TRUE(said.ends_with(".png (cannot open file)\n")) << said;
    EXPECT_EQ(testfiles::readBytes(dir / "taken"), "");
}

TEST(ScreenshotGameProcess, IsTheBottomOfTheStackElseTheActiveProcess) {
    gmMachine machine;
    EXPECT_EQ(screenshotGameProcess(&machine), nullptr);
    gmTableObject* active = machine.allocTableObject();
    machine.getGlobals()->setByString(&machine, "__qb_active", gmVariable(active));
    // With no process on a stack, the global __qb_active supplies the result, and it must be the
    // same object, not a copy.
    EXPECT_EQ(screenshotGameProcess(&machine), active);
}

}  // namespace
