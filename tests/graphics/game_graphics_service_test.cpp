// The game's graphics service on a real window: the save thumbnail's capture and a screenshot of
// the rendered frame, both upright.
#include <png.h>

#include <filesystem>

#include "data/save_screenshot.h"
#include "data/vfs.h"
#include "gl_window.h"
#include "graphics/game_graphics_service.h"
#include "script/machine.h"
#include "script/table.h"
#include "support/test_files.h"

namespace {

using gltest::gammaByte;

// Returns tightly packed RGBA rows, the file's top row first, so pixel x, y starts at (y * width +
// x) * 4. On a decoding error the result is empty and width and height keep the caller's values.
std::vector<std::uint8_t> decodePng(const std::string& bytes, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    // Set between the two read calls: libpng then converts to four bytes a pixel whatever the file
    // stores, and PNG_IMAGE_SIZE depends on it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

class GameGraphics : public gltest::GlWindowTest {
protected:
    void SetUp() override {
        // A 4:3 window, so the 16:9 picture of 640 x 360 leaves bars; a capture of the whole
        // window would be 480 high.
        open(640, 480);
        renderer.shutdown();  // the service brings its own
        ASSERT_TRUE(graphics.initRenderer(window));
        graphics.setViewport(viewport.x, viewport.y, viewport.width, viewport.height, drawableWidth,
                             drawableHeight);
    }
    // Runs before the base destructor destroys the window, so the service's renderer is shut down
    // while its window still exists.
    void TearDown() override { graphics.shutdownRenderer(); }

    // Red below, blue above: whatever reads the frame upside down shows it.
    void queueTwoHalves() {
        // The clear colours the whole picture red and the quad then covers y 0 to 1, the upper
        // half of the -1 to 1 view.
        Renderer& own = graphics.renderer();
        own.clear(1, 0, 0, 1, 7);
        const float blue[4] = {0, 0, 1, 1};
        const auto at = [&](float x, float y) {
            return RenderVertex{x, y, blue[0], blue[1], blue[2], blue[3], 0, 0, 0};
        };
        const RenderVertex top[6] = {at(-1, 0), at(1, 0), at(1, 1), at(-1, 0), at(1, 1), at(-1, 1)};
        const float identity[6] = {1, 0, 0, 1, 0, 0};
        own.submitDraw(0, top, 6, -1, 1, -1, 1, 0, 0, {}, identity, {}, {}, {});
    }

    // Declared before the service, which is constructed with it and destroyed first.
    Vfs vfs;
    GameGraphicsService graphics{vfs};
};

TEST_F(GameGraphics, TheSaveThumbnailIsTheCapturedFrameReduced) {
    queueTwoHalves();
    CapturedFrame frame;
    ASSERT_TRUE(graphics.captureFrame(frame));
    ASSERT_EQ(frame.width, 640);  // the picture, not the letterboxed window
    ASSERT_EQ(frame.height, 360);
    // Reduced by 8 each way: 640 / 8 = 80 and 360 / 8 = 45.
    const std::optional<std::string> png = saveScreenshotPng(frame, 8);
    ASSERT_TRUE(png);
    int width = 0, height = 0;
    const std::vector<std::uint8_t> pixels = decodePng(*png, width, height);
    ASSERT_EQ(width, 80);
    ASSERT_EQ(height, 45);
    expectNear(&pixels[(2 * 80 + 40) * 4], 0, 0, 255, "top row of the file: blue");
    expectNear(&pixels[(42 * 80 + 40) * 4], 255, 0, 0, "bottom: red");
}

TEST_F(GameGraphics, AScreenshotOfTheRenderedFrameIsWrittenUpright) {
    testfiles::TempDir dir;
    graphics.setScreenshotFolder(dir / "screenshots");
    gmMachine machine;
    // The file name is built from this table, found through the __qb_active global: the space and
    // the slash of the level name become underscores, and screen 3, -1 becomes x3y-1.
    gmTableObject* process = machine.allocTableObject();
    process->setByString(&machine, "levelName", gmVariable(machine.allocStringObject("Forest Run/2")));
    process->setByString(&machine, "currentScreenX", gmVariable::makeInt(3));
    process->setByString(&machine, "currentScreenY", gmVariable::makeInt(-1));
    machine.getGlobals()->setByString(&machine, "__qb_active", gmVariable(process));

    queueTwoHalves();
    CapturedFrame frame;
    // The frame is read back during the render itself and then moved into captureScreenshot, so
    // nothing is rendered a second time for the file.
    graphics.renderFrame(drawableWidth, drawableHeight, -1, 1, -1, 1, &frame, true);
    testing::internal::CaptureStderr();
    graphics.captureScreenshot(&machine, std::move(frame));
    // The file is finished by writers that have to be waited for; the folder and the captured
    // message are examined only after that.
    ASSERT_TRUE(graphics.screenshots().waitForWriters(5000));
    const std::string said = testing::internal::GetCapturedStderr();

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "screenshots"))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].filename().string().starts_with("Forest_Run_2_x3y-1_")) << files[0];
    EXPECT_EQ(said, "screenshot saved: " + files[0].string() + "\n");
    int width = 0, height = 0;
    const std::vector<std::uint8_t> pixels = decodePng(testfiles::readBytes(files[0]), width, height);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 360);
    // Rows 10 and 350 of 360 lie well inside each half, away from the edge at row 180.
    expectNear(&pixels[(10 * 640 + 320) * 4], 0, 0, 255, "top: blue");
    expectNear(&pixels[(350 * 640 + 320) * 4], 255, 0, 0, "bottom: red");
    for (size_t at = 3; at < pixels.size(); at += 4) ASSERT_EQ(pixels[at], 255) << "opaque";
}

}  // namespace
