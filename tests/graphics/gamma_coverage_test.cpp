// The cells a frame's draws reach: the rectangles handed back cover the frame exactly once, every
// pixel a draw can touch lies in a reached one, and what cannot be bounded reaches everything.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "graphics/gamma_coverage.h"
#include "graphics/render_commands.h"

namespace {

// Which rectangle holds each pixel of the frame: 0 none, 1 reached, 2 unreached, 3 more than one.
std::vector<int> paint(const GammaCoverage& coverage, int x, int y, int width, int height) {
    // Rectangles are x, y, width, height in window pixels, while the returned map starts at the
    // frame's own corner, hence the subtraction of x and y below.
    std::vector<PixelRect> reached, unreached;
    coverage.rectangles(reached, unreached);
    std::vector<int> owner(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int kind = 1; kind <= 2; ++kind) {
        for (const PixelRect& rect : kind == 1 ? reached : unreached) {
            for (int py = rect[1]; py < rect[1] + rect[3]; ++py) {
                for (int px = rect[0]; px < rect[0] + rect[2]; ++px) {
                    EXPECT_TRUE(px >= x && px < x + width && py >= y && py < y + height) << px << ", " << py;
                    int& at = owner[static_cast<size_t>(py - y) * static_cast<size_t>(width) +
                                    static_cast<size_t>(px - x)];
                    // The first rectangle to claim a pixel leaves its kind; a second claim turns
                    // it into 3 whether the kinds agree or not, and 3 stays 3.
                    at = at == 0 ? kind : 3;
                }
            }
        }
    }
    return owner;
}

// Two white triangles at z 0. The program kind matters to the coverage: a pulse draw is not
// bounded by its vertices.
RenderCommand quad(float x0, float y0, float x1, float y1, int programKind = kProgramMain) {
    RenderCommand command;
    command.program.programKind = programKind;
    // Only the first corner is spelled as a pair; the braced ones after it take their type from
    // it.
    for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}})
        command.vertices.push_back({x, y, 1, 1, 1, 1, 0, 0, 0});
    return command;
}

// Each case clears the frame, marks its draws and paints the result into a map. For the small
// quad, x -0.05 to 0.05 maps to (0.95 / 2) * 200 = 95 up to 105 and y to 47.5 up to 52.5, so
// pixels 95 to 104 and 47 to 52 must be reached. The pixels that must stay clear are chosen well
// away, because coverage is kept in cells and may reach past the exact edge.
TEST(GammaCoverage, RectanglesCoverTheFrameOnceAndHoldEveryDrawnPixel) {
    struct Case {
        const char* what;
        std::vector<RenderCommand> draws;
        std::array<float, 6> matrix;
        // Pixels (from the frame's bottom left) that must be reached, and ones that must not be.
        std::vector<std::array<int, 2>> reachedPixels, clearPixels;
    };
    // The frame: 200 x 100 pixels at (10, 20); the view -1 .. 1 both ways.
    const Case cases[] = {
        {"nothing drawn", {}, {1, 0, 0, 1, 0, 0}, {}, {{0, 0}, {199, 99}, {100, 50}}},
        {"a small quad in the middle",
         {quad(-0.05f, -0.05f, 0.05f, 0.05f)},
         {1, 0, 0, 1, 0, 0},
         {{95, 47}, {104, 52}, {100, 50}},
         {{0, 0}, {199, 99}, {20, 50}}},
        {"the matrix moves it to the right edge",
         {quad(-0.05f, -0.05f, 0.05f, 0.05f)},
         {1, 0, 0, 1, 0.9f, 0},
         {{195, 50}, {199, 50}},
         {{100, 50}, {0, 0}}},
        {"half outside the frame", {quad(0.9f, 0.9f, 1.5f, 1.5f)}, {1, 0, 0, 1, 0, 0}, {{199, 99}}, {{0, 0}}},
        {"wholly outside", {quad(2, 2, 3, 3)}, {1, 0, 0, 1, 0, 0}, {}, {{199, 99}, {0, 0}}},
        {"rotated a quarter turn",
         {quad(-0.5f, -0.02f, 0.5f, 0.02f)},
         {0, -1, 1, 0, 0, 0},
         {{100, 26}, {100, 74}},
         {{50, 50}, {150, 50}}},
        {"a pulse draw places itself",
         {quad(0, 0, 0.01f, 0.01f, kProgramPulse)},
         {1, 0, 0, 1, 0, 0},
         {{0, 0}, {199, 99}},
         {}},
        {"a vertex at infinity", {quad(0, 0, INFINITY, 0.01f)}, {1, 0, 0, 1, 0, 0}, {{0, 0}, {199, 99}}, {}},
    };
    for (const Case& c : cases) {
        GammaCoverage coverage;
        coverage.begin(10, 20, 200, 100);
        // Needed before the marks: a frame begins wholly reached, and without the clear no pixel
        // could be reported as unreached.
        coverage.clearAll();
        for (const RenderCommand& draw : c.draws)
            coverage.markDraw(draw, viewProjectionMatrix(-1, 1, -1, 1, c.matrix, -1, 0));
        const std::vector<int> owner = paint(coverage, 10, 20, 200, 100);
        size_t once = 0;
        // Leaves out 0, a gap, and 3, an overlap, so the count equals the map's size only for an
        // exact tiling.
        for (int at : owner) once += at == 1 || at == 2;
        EXPECT_EQ(once, owner.size()) << c.what << ": every pixel in exactly one rectangle";
        // The case tables count from the frame's corner, as the map does, so the origin 10, 20 is
        // not added here.
        for (const auto& [px, py] : c.reachedPixels)
            EXPECT_EQ(owner[static_cast<size_t>(py) * 200 + static_cast<size_t>(px)], 1)
                << c.what << " " << px;
        for (const auto& [px, py] : c.clearPixels)
            EXPECT_EQ(owner[static_cast<size_t>(py) * 200 + static_cast<size_t>(px)], 2)
                << c.what << " " << px;
    }
}

TEST(GammaCoverage, AFrameStartsReachedUntilItsClear) {
    GammaCoverage coverage;
    coverage.begin(0, 0, 70, 40);
    std::vector<PixelRect> reached, unreached;
    coverage.rectangles(reached, unreached);
    EXPECT_TRUE(unreached.empty()) << "what the target held before the frame is unknown";
    coverage.clearAll();
    // Both vectors still hold the earlier answer, so the checks below also require rectangles() to
    // replace their contents and not append to them.
    coverage.rectangles(reached, unreached);
    EXPECT_TRUE(reached.empty());
    ASSERT_EQ(unreached.size(), 1u) << "one rectangle for a frame of equal rows";
    EXPECT_EQ(unreached[0], (PixelRect{0, 0, 70, 40}));
    // Undoes the clear: from here the whole frame counts as reached again.
    coverage.markAll();
    coverage.rectangles(reached, unreached);
    EXPECT_TRUE(unreached.empty());
}

}  // namespace
