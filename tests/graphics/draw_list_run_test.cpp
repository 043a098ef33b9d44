// Draw lists and colour schemes in the built gamehost, read back from a frame dump: a triangle
// from beginShape, plotVertex and endShape upright in its colour; depth between overlapping
// shapes; lists in the order of their first touch; a called list under the call's matrix only; the
// background from the scheme's "clear".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gl_window.h"
#include "support/display_server.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

// Runs a scene in the real program and compares single pixels of the picture with the colours
// expected there. The scheme number is put into the script, which is packed with the colour
// records into a temporary archive; the program then runs as a child process and leaves a picture
// of one frame. Tests read that picture at the scene's own coordinates, so positions in the script
// and in the checks must change together. If no picture arrives the pixels stay empty, and tests
// must stop before reading them.
constexpr const char* kScene = R"(
global Main = function(p) {
    return table(
        constructor = function() {
            global listA = Video.createDrawList();
            global listB = Video.createDrawList();
            global sub = Video.createDrawList();
            COLOURSCHEME_SetColourScheme(@SCHEME@);
        },
        draw = function() {
            Video.setupAspectRatioOrthoView();
            local quad = function(list, x, y, w, z) {
                list.beginShape(SHAPETYPE_QUADS);
                list.plotVertex(x, y, z); list.plotVertex(x + w, y, z);
                list.plotVertex(x + w, y + w, z); list.plotVertex(x, y + w, z);
                list.endShape();
            };
            // Upright: the right angle at the bottom left.
            Video.setColour(1, 0, 0);
            Video.beginShape(SHAPETYPE_TRIANGLES);
            Video.plotVertex(-0.7, -0.3); Video.plotVertex(-0.5, -0.3); Video.plotVertex(-0.7, -0.1);
            Video.endShape();
            // The larger z in front although drawn first; then a later shape without the depth test.
            Video.setColour(0, 1, 0); quad(Video, -0.3, -0.3, 0.2, 1.0);
            Video.setColour(0, 0, 1); quad(Video, -0.2, -0.2, 0.2, 0.0);
            Video.setColour(1, 1, 0); quad(Video, 0.1, -0.3, 0.2, 1.0);
            Video.pushAttributes(); Video.setAttrDepthTest(0);
            Video.setColour(1, 0, 1); quad(Video, 0.2, -0.2, 0.2, 0.0);
            Video.popAttributes();
            // B touched before A: A lies on top.
            listA.reset(); listB.reset();
            listA.setAttrDepthTest(0); listB.setAttrDepthTest(0);
            listB.setColour(0, 1, 1); quad(listB, 0.5, -0.3, 0.2, 0.0);
            listA.setColour(1, 1, 1); quad(listA, 0.6, -0.2, 0.2, 0.0);
            // A called list: drawn at the call's matrix, not at its own place.
            sub.reset(); sub.setColour(1, 0.5, 0); quad(sub, 0.0, 0.0, 0.1, 0.0);
            Video.pushMatrix(); Video.translate(0.5, 0.2); Video.callDrawList(sub); Video.popMatrix();
        }
    );
};
)";

// Holds the program's error text and the picture, three bytes per pixel with the top row first.
// The error text is set even when the picture is missing.
struct Dump {
    std::string err;
    int width = 0, height = 0;
    std::string pixels;
    // The pixel at screen-view coordinates (x right, y up, 1 unit the height).
    const unsigned char* at(float x, float y) const {
        // x = 0 falls on column 640 and y = 0.25 on row 180, so the byte offset is (180 * 1280 +
        // 640) * 3 = 693120. Row numbers grow downwards, hence 0.5 - y. Nothing is clamped: points
        // must lie inside the view.
        const int column = static_cast<int>((x + 0.8888889f) / 1.7777778f * static_cast<float>(width));
        const int row = static_cast<int>((0.5f - y) * static_cast<float>(height));
        return reinterpret_cast<const unsigned char*>(pixels.data()) +
               (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)) * 3;
    }
};

// The child process inherits these variables. Removing them at the end of the scope keeps later
// runs in this process from writing pictures too.
class ShotEnvironment {
public:
    explicit ShotEnvironment(const std::string& path) {
        ::setenv("QB_SHOT", path.c_str(), 1);
        ::setenv("QB_SHOT_FRAME", "3", 1);
    }
    ~ShotEnvironment() {
        ::unsetenv("QB_SHOT");
        ::unsetenv("QB_SHOT_FRAME");
    }
};

Dump runScene(int scheme, const std::string& colours) {
    testsupport::displayServer();
    testfiles::TempDir dir;
    std::string script = kScene;
    // 8 is the length of the marker; the script must contain it, or replace throws.
    script.replace(script.find("@SCHEME@"), 8, std::to_string(scheme));
    testfiles::writeBytes(
        dir / "game.znarc",
        znarc_test::pack({{"Trundel/BexoPopup.gm", "global BexoPopup = table();"},
                          {"Trundel/ScrollingString.gm", "global ScrollingString = table();"},
                          {"Trundel/colours.dat", colours},
                          {"t.gm", script}}));
    // The picture's path points into this directory, so it is made before the program starts.
    std::filesystem::create_directories(dir / "shots");
    testsupport::ProgramRun run;
    {
        ShotEnvironment environment(dir / "shots/f%d.ppm");
        // The temporary directory is the working directory, so the archive is named without a
        // path. Ten frames carry the run past frame 3, the one written out.
        run = testsupport::runProgram(
            GAMEHOST_PATH, {"--znarc", "game.znarc", "--script", "t.gm", "--frames", "10"}, dir.path());
    }
    // These are EXPECT checks because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("not built yet"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("GM"), std::string::npos) << run.err;
    Dump dump;
    dump.err = run.err;
    // Read before dir goes out of scope. The whole header is compared, so a missing or short file,
    // or one of another size, counts as no picture.
    const std::string bytes = testfiles::readBytes(dir / "shots/f3.ppm");
    const std::string header = "P6\n1280 720\n255\n";
    if (bytes.compare(0, header.size(), header) != 0) {
        ADD_FAILURE() << "no frame dump: " << run.err;
        return dump;
    }
    dump.width = 1280;
    dump.height = 720;
    dump.pixels = bytes.substr(header.size());
    return dump;
}

void expectColour(const Dump& dump, float x, float y, float r, float g, float b, const char* what) {
    const unsigned char* got = dump.at(x, y);
    // Takes the expected colour through the same two steps, to a byte and then through gamma, and
    // allows 2 levels of difference for rounding.
    const int expected[3] = {gltest::gammaByte(gltest::unormByte(r)), gltest::gammaByte(gltest::unormByte(g)),
                             gltest::gammaByte(gltest::unormByte(b))};
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(got[channel], expected[channel], 2) << what << " channel " << channel;
}

TEST(DrawListRun, ShapesListsAndCallsReachTheFrame) {
    const Dump dump = runScene(0, "clear 0.5 0.5 0.5\ns3_clear 0.2 0.6 0.3\n");
    // runScene has already recorded the failure, so returning here only avoids reading an empty
    // picture.
    if (dump.pixels.empty()) return;
    const float bg[3] = {0.04f, 0.045f, 0.07f};  // scheme 0: the default, not the plain "clear"
    expectColour(dump, -0.8f, 0.45f, bg[0], bg[1], bg[2], "background");
    expectColour(dump, -0.68f, -0.28f, 1, 0, 0, "triangle at its right angle");
    // The slanted edge runs along x + y = -0.8. This point sums to -0.64 and lies beyond it; the
    // one before sums to -0.96 and lies inside.
    expectColour(dump, -0.52f, -0.12f, bg[0], bg[1], bg[2], "no triangle at the open corner");
    expectColour(dump, -0.68f, 0.28f, bg[0], bg[1], bg[2], "no mirrored triangle");
    // The green square spans -0.3 to -0.1 both ways and the blue one -0.2 to 0, so -0.15 lies in
    // both and -0.05 in blue alone.
    expectColour(dump, -0.15f, -0.15f, 0, 1, 0, "larger z in front");
    expectColour(dump, -0.05f, -0.05f, 0, 0, 1, "the later square where alone");
    expectColour(dump, 0.25f, -0.15f, 1, 0, 1, "no depth test: the later one");
    expectColour(dump, 0.65f, -0.15f, 1, 1, 1, "the list touched later on top");
    // The called square spans 0 to 0.1; moved by (0.5, 0.2) its centre is (0.55, 0.25). The next
    // check looks where it would be without the call's matrix.
    expectColour(dump, 0.55f, 0.25f, 1, 0.5f, 0, "the called list under the call's matrix");
    expectColour(dump, 0.05f, 0.05f, bg[0], bg[1], bg[2], "the called list not on its own");
}

TEST(DrawListRun, TheSchemesClearColoursTheBackground) {
    // Both records are present, so the pixel also shows that s3_clear is preferred to the plain
    // clear for scheme 3.
    const Dump dump = runScene(3, "clear 0.5 0.5 0.5\ns3_clear 0.2 0.6 0.3\n");
    if (dump.pixels.empty()) return;
    expectColour(dump, -0.8f, 0.45f, 0.2f, 0.6f, 0.3f, "scheme 3's clear");
}

TEST(DrawListRun, AnUnreadableColoursRecordIsReportedWithItsPosition) {
    const Dump dump = runScene(3, "clear 0.5 0.5 0.5\ns3_clear 0.2 0.6 0.3\n  broken 1 x 0\ns3_grid 1 1 1\n");
    EXPECT_NE(dump.err.find("colours: Trundel/colours.dat: unreadable record at line 3, column 3"),
              std::string::npos)
        << dump.err;
    if (dump.pixels.empty()) return;
    expectColour(dump, -0.8f, 0.45f, 0.2f, 0.6f, 0.3f, "the records before it still count");
}

}  // namespace
