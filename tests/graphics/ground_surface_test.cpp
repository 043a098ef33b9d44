// The ground surface: the rounding and offsetting of outlines, and which ground entities are drawn,
// in which colour, order and depth mode, from fixture entities whose bodies are script tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "audio/game_audio.h"
#include "draw_list_fixture.h"
#include "graphics/core/ground_polygon.h"

namespace {

// Counter-clockwise from the origin with y up; the clockwise case below lists its points by hand.
GroundPolygon square(float side = 1.0f) {
    return {{0, 0}, {side, 0}, {side, side}, {0, side}};
}

// Points at equal angles, counter-clockwise from (radius, 0); the first point is not repeated at
// the end.
GroundPolygon circle(int count, float radius) {
    GroundPolygon points;
    for (int k = 0; k < count; ++k) {
        const float angle = static_cast<float>(k) * 6.2831855f / static_cast<float>(count);
        points.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    return points;
}

// The size check leaves only this helper, so a polygon that is too short is reported without being
// read past its end and the caller goes on with its next case.
void expectPoint(const GroundPolygon& polygon, size_t index, float x, float y, const std::string& what) {
    ASSERT_LT(index, polygon.size()) << what;
    EXPECT_NEAR(polygon[index][0], x, 1e-5f) << what << " point " << index;
    EXPECT_NEAR(polygon[index][1], y, 1e-5f) << what << " point " << index;
}

// The sizes follow from six points for each rounded corner: 4 x 6 = 24 for the square, 64 x 6 =
// 384 for the circle, and 4 x 6 + 1 = 25 for the arrow head, whose notch stays a single point. The
// doubled vertex loses both its copies, leaving 3 x 6 = 18. The limited offset is half the unit
// square's inradius, 0.5 / 2 = 0.25.
TEST(OffsetAndRoundPolygon, SizesAndPlacesOfTheResult) {
    // An arrow head whose vertex average lies outside the line of its notch edges.
    const GroundPolygon concave = {{0, 0}, {4, 0}, {4, 4}, {3.9f, 0.2f}, {0, 4}};
    struct Case {
        const char* name;
        GroundPolygon input;
        float radius, offset;
        size_t size;
        std::vector<std::pair<size_t, std::array<float, 2>>> points;
    };
    const float r = 0.2318f;
    const Case cases[] = {
        {"rounded square",
         square(),
         r,
         0.02f,
         24,
         {{0, {0.02f, 0.02f + r}}, {5, {0.02f + r, 0.02f}}, {6, {0.98f - r, 0.02f}}}},
        {"mitred square", square(), 0.0f, 0.1f, 4, {{0, {0.1f, 0.1f}}, {2, {0.9f, 0.9f}}}},
        {"grown square", square(), 0.0f, -0.5f, 4, {{0, {-0.5f, -0.5f}}}},
        {"clockwise square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 0.0f, 0.1f, 4, {{0, {0.1f, 0.1f}}}},
        {"offset limited to half the inradius", square(), 0.0f, 3.0f, 4, {{0, {0.25f, 0.25f}}}},
        {"two points stay as they are", {{0, 0}, {1, 1}}, r, 0.5f, 2, {{1, {1, 1}}}},
        {"concave: positive offset is 0", concave, 0.0f, 0.1f, 5, {{0, {0, 0}}, {3, {3.9f, 0.2f}}}},
        {"concave: negative offset in full", concave, 0.0f, -0.1f, 5, {{0, {-0.1f, -0.1f}}}},
        {"concave: rounded at convex corners only", concave, r, 0.1f, 25, {{18, {3.9f, 0.2f}}}},
        {"circle mitred keeps its points", circle(64, 1.0f), 0.0f, 0.02f, 64, {}},
        {"circle rounded at every vertex", circle(64, 1.0f), r, 0.02f, 384, {}},
        {"both ends of a zero edge dropped", {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, r, 0.0f, 18, {}},
    };
    for (const Case& c : cases) {
        // Points 0 to 5 of the rounded square replace its first corner, running from the left edge
        // to the bottom edge, and point 6 opens the next corner. In the arrow head three rounded
        // corners come before the notch, so the notch is point 3 * 6 = 18.
        const GroundPolygon out = offsetAndRoundPolygon(c.input, c.radius, c.offset);
        EXPECT_EQ(out.size(), c.size) << c.name;
        for (const auto& [index, point] : c.points) expectPoint(out, index, point[0], point[1], c.name);
    }
    // The arc of a rounded corner bulges toward the corner it replaces.
    const GroundPolygon rounded = offsetAndRoundPolygon(square(), r, 0.02f);
    // Point 2 of 0 to 5 is at 2 / 5 = 0.4 of the way along the chord, and the angle is 0.4 of a
    // half turn. The sine is about 0.951 and the bulge 0.371, which moves the point from (0.113,
    // 0.159) on the chord to about (0.070, 0.116).
    const float bulge = 0.39f * std::sin(2 * 0.62831855f);
    expectPoint(rounded, 2, 0.02f + r * 0.4f - r / 2 * bulge, 0.02f + r * 0.6f - r / 2 * bulge, "arc");
    // A circle rounded at every vertex: the radius is half its edge length.
    const GroundPolygon ring = offsetAndRoundPolygon(circle(64, 1.0f), r, 0.0f);
    // About 0.098, so the radius is held to 0.049 although 0.2318 was asked for. Points 0 and 5
    // then lie half an edge to either side of the first vertex, and their distance is the edge
    // times the cosine of half the turn between neighbouring edges.
    const float edge = 2.0f * std::sin(3.14159265f / 64);
    EXPECT_NEAR(std::hypot(ring[5][0] - ring[0][0], ring[5][1] - ring[0][1]),
                edge * std::cos(3.14159265f / 64), 1e-4f);
}

// Fixture entities: tables in __qb_all with a configureData style, an isGround answer and one body
// of one shape.
class GroundSurface : public gfxtest::DrawListScriptTest {
protected:
    // The script helpers of the tests: ground() puts one body at x, 0 and answers isGround with
    // the given value, box() is 2 x 2 around its body, and fails() is a valid entity except that
    // its isGround reads a member of null and so raises an error.
    GroundSurface() {
        run("global ground = function(x, style, answer, shape) {"
            "  return table(configureData = table(style = style), answer = answer, isGround = function() { "
            "return .answer; },"
            "    PhysicsData = table(bodies = table(table(x = x, y = 0, ang = 0, _hostShapes = "
            "table(shape)))));"
            "};"
            "global box = function() { return table(box = 1, w = 2, h = 2); };"
            "global fails = function() { local t = ground(0, 0, 1, box()); t.isGround = function() { "
            "return null.x; }; return t; };");
    }
    // Which names a test sets decides what can be drawn, and the red values tell the runs apart,
    // so each test gives its colours distinct reds.
    void colour(const char* name, float r, float g, float b) {
        graphics().colours.set(name, {r, g, b, 1.0f});
    }
    // Old commands are dropped first so that runs() sees this drawing only. The surface goes into
    // the draw lists, and the renderer has no commands from it until those are compiled.
    void draw() {
        renderer.discardCommands();
        context.services().graphics->drawGroundSurface(&machine);
        lists().compileDrawLists();
    }
    // Consecutive triangles of one entity (by x, entities 3 apart) and colour, with their depth mode.
    struct Run {
        int entity;
        float red;
        bool strict;
        int triangles;
        // Compares the floats exactly, which works as long as a colour reaches the vertices
        // unchanged; the pulsing fill is therefore checked with a tolerance instead.
        bool operator==(const Run&) const = default;
    };
    // Reads the commands in submission order, so the result shows the drawing order. Runs are
    // merged across command boundaries, which means a test does not depend on how the triangles
    // are batched.
    std::vector<Run> runs() {
        std::vector<Run> out;
        for (const RenderCommand& command : renderer.commands()) {
            for (size_t v = 0; v + 2 < command.vertices.size(); v += 3) {
                const RenderVertex& vertex = command.vertices[v];
                // The first vertex stands for the triangle. A box reaches 1 to either side of its
                // centre, a third of the spacing, so x / 3 still rounds to its own entity: 2 / 3
                // and 4 / 3 both give 1.
                const Run next{static_cast<int>(std::lround(vertex.x / 3.0f)), vertex.r,
                               command.depthState.strictLess, 1};
                if (!out.empty() && out.back().entity == next.entity && out.back().red == next.red &&
                    out.back().strict == next.strict)
                    ++out.back().triangles;
                else
                    out.push_back(next);
            }
        }
        return out;
    }
};

// Styles 3 and 4 are drawn at once, in entity order and without the strict depth test, the outline
// of style 3 ahead of its fill. Styles 0, 1 and 2 follow with the strict test, and there the fill
// comes ahead of the outline.
TEST_F(GroundSurface, ImmediateStylesComeFirstInEntityOrderThenTheDeferredLists) {
    colour("ground_fill", 0.1f, 0, 0);
    colour("ground_noClimb_fill", 0.2f, 0, 0);
    colour("danger_fill", 0.3f, 0, 0);
    colour("danger_out", 0.4f, 0, 0);
    // The last four entries must add nothing: an isGround answer of 0, a box at x = 60 far outside
    // the view, an isGround that fails, and a number in place of an entity. The failing one must
    // not stop the others from being drawn.
    run("global __qb_all = table(ground(0, 0, 1, box()), ground(3, 3, 1, box()), ground(6, 4, 1, box()),"
        "  ground(9, 1, 1, box()), ground(12, 2, 1, box()), ground(15, 5, 0, box()), ground(60, 0, 1, box()),"
        "  fails(), 7);");
    testing::internal::CaptureStderr();
    draw();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(errors.empty()) << "the failing isGround is reported";
    // A fire fill at beat 0 keeps its colour; the rounded box is 24 points, 22 triangles.
    const std::vector<Run> expected = {
        {1, 0.4f, false, 22}, {1, 0.3f, false, 22}, {2, 0.1f, false, 22}, {0, 0.1f, true, 22},
        {3, 0.2f, true, 22},  {4, 0.3f, true, 22},  {4, 0.4f, true, 22},
    };
    EXPECT_EQ(runs(), expected);
}

TEST_F(GroundSurface, FireFillsPulseTowardTheirOutlineAndLoseItWithoutOne) {
    colour("danger_fill", 1.0f, 0, 0);
    run("global __qb_all = table(ground(0, 2, 1, box()));");
    draw();
    EXPECT_EQ(runs(), (std::vector<Run>{{0, 1.0f, true, 22}})) << "no danger_out: no outline, no pulse";

    colour("danger_out", 0.5f, 0, 0);
    // The cast is to a reference, so it throws if the audio service is of another type. A pulse of
    // 1 takes the place of a running beat and is set directly on the main sequencer.
    dynamic_cast<GameAudio&>(*context.services().audio).sequencers().mainState().beatPulse = 1.0f;
    draw();
    // The fill comes first, then the outline. At full saturation red is twice the lightness, so
    // 0.5 - 0.61 * 0.25 = 0.3475 gives the expected 0.695.
    const std::vector<Run> got = runs();
    ASSERT_EQ(got.size(), 2u);
    // t = 0.61 toward the darker red: lightness 0.5 - 0.61 * 0.25.
    EXPECT_NEAR(got[0].red, 0.695f, 1e-5f);
    // Only the fill pulses; the outline keeps its set colour.
    EXPECT_EQ(got[1].red, 0.5f);
}

// A filled polygon of n points gives n - 2 triangles, so the counts show the rounding. Sixteen
// points are rounded to 96, giving 94, while seventeen stay as they are and give 15. A circle
// shape gives 64 plain points and 62 triangles, but the circle entity is rounded at all 64, giving
// 384 - 2 = 382. Two points, a sensor and category 1024 draw nothing.
TEST_F(GroundSurface, CornerRoundingFollowsThePolygonKind) {
    // With no outline colour set, the triangles counted are those of the fill alone.
    colour("ground_fill", 0.5f, 0, 0);
    struct Case {
        const char* entity;
        int triangles;
    };
    const Case cases[] = {
        {"ground(0, 0, 1, table(poly = ring(16)))", 94},
        {"ground(0, 0, 1, table(poly = ring(17)))", 15},
        {"ground(0, 0, 1, table(r = 1))", 62},
        {"ground(0, 0, 1, table(poly = ring(2)))", 0},
        {"ground(0, 0, 1, table(box = 1, w = 2, h = 2, sensor = 1))", 0},
        {"ground(0, 0, 1, table(box = 1, w = 2, h = 2, category = 1024))", 0},
        {"table(_hostProc = \"Trundel_EntityPacks_SingleCircleGround\", isGround = function() { return 1; },"
         " configureData = table(posX = 0, posY = 0, radius = 1))",
         382},
        {"table(_hostProc = \"Trundel_EntityPacks_GroundResizeNoRotate\", isGround = function() { return 1; "
         "},"
         " configureData = table(posX = 0, posY = 0, w = 2, h = 2))",
         22},
    };
    // Builds n points on the unit circle as a script polygon, so the cases differ only in their
    // number of points.
    run("global ring = function(n) { local p = table(); for (k = 0; k < n; k += 1) {"
        "  p[k] = table(x = MATH_COS(k * 6.2831855 / n), y = MATH_SIN(k * 6.2831855 / n)); } return p; };");
    for (const Case& c : cases) {
        run(std::string("global __qb_all = table(") + c.entity + ");");
        draw();
        int triangles = 0;
        for (const Run& r : runs()) triangles += r.triangles;
        EXPECT_EQ(triangles, c.triangles) << c.entity;
    }
}

// The box stays visible until its edge leaves the view: across, 14.22 + 1 = 15.22, so a camera at
// 15.2 still draws it and 15.3 does not; upwards, 8 + 1 = 9, so -9.1 is too far. In the screen
// view the camera's position is not applied, and 100, 100 still draws it.
TEST_F(GroundSurface, OnlyWhatStraddlesTheViewIsDrawn) {
    colour("ground_fill", 0.5f, 0, 0);
    struct Case {
        float cameraX, cameraY;
        bool screenView;
        bool drawn;
    };
    // The box spans -1 .. 1 at x = 0; the world view is 28.44 wide and 16 high.
    const Case cases[] = {
        {0, 0, false, true},      {15.2f, 0, false, true}, {15.3f, 0, false, false},
        {0, -9.1f, false, false}, {100, 100, true, true},
    };
    run("global __qb_all = table(ground(0, 0, 1, box()));");
    for (const Case& c : cases) {
        // A reference to the service's own state, which outlives the pass through the loop, so
        // each case sets all three values.
        GraphicsViewState& view = context.services().graphics->view();
        view.cameraX = c.cameraX;
        view.cameraY = c.cameraY;
        view.screenSpace = c.screenView;
        draw();
        EXPECT_EQ(!runs().empty(), c.drawn) << c.cameraX << ", " << c.cameraY;
    }
}

}  // namespace

namespace {

TEST_F(GroundSurface, BodiesAreGatheredInWorldSpaceFromTheirTables) {
    // The first body is turned a quarter and carries a box, a circle and a triangle, the second is
    // retired. The disabled entity shares the same PhysicsData, so only its _hostEnabled can make
    // its gathering fail. The strip has no bodies at all, just the configureData its outline is
    // built from.
    run("global turned = table(_hostEnabled = 1, PhysicsData = table(bodies = table("
        "  table(x = 1, y = 2, ang = 1.5707964, _hostShapes = table(table(box = 1, w = 2, h = 4, x = 1),"
        "    table(r = 0.5, x = 1), table(poly = table(table(x = 0, y = 0), table(x = 1, y = 0), table(x = "
        "0, y = 1)),"
        "      rot = 1.5707964))),"
        "  table(x = 9, y = 9, _hostRetired = 1, _hostShapes = table(table(box = 1, w = 1, h = 1))))));"
        "global off = table(_hostEnabled = 0, PhysicsData = turned.PhysicsData);"
        "global strip = table(_hostProc = \"Trundel_EntityPacks_GroundResizeNoRotate\","
        "  configureData = table(posX = 5, posY = 1, w = 4, h = 2, rx = 0, ry = 1));");
    PhysicsHostService& physics = *context.services().physicsHost;
    PhysicsHostService::GroundBodiesView view;
    ASSERT_TRUE(physics.gatherEntityBodies(&machine, global("turned").getTableObject(), view, true));
    ASSERT_EQ(view.shapes.size(), 3u) << "the retired body adds nothing";
    const auto& box = view.shapes[0];
    ASSERT_EQ(box.points.size(), 4u);
    EXPECT_NEAR(box.points[0].x, 3.0f, 1e-5f);  // (-1, -2) + (1, 0), turned a quarter, moved by (1, 2)
    EXPECT_NEAR(box.points[0].y, 2.0f, 1e-5f);
    // The shape's offset turns with the body: (1, 0) becomes (0, 1), and adding (1, 2) gives (1,
    // 3).
    EXPECT_NEAR(box.centreX, 1.0f, 1e-5f);
    EXPECT_NEAR(box.centreY, 3.0f, 1e-5f);
    // A circle is handed over as centre and radius, without points.
    EXPECT_TRUE(view.shapes[1].points.empty());
    EXPECT_FLOAT_EQ(view.shapes[1].radius, 0.5f);
    // The shape's own turn comes before the body's: (1, 0) becomes (0, 1), then (-1, 0) + (1, 2).
    EXPECT_NEAR(view.shapes[2].points[1].x, 0.0f, 1e-5f);
    EXPECT_NEAR(view.shapes[2].points[1].y, 2.0f, 1e-5f);
    EXPECT_FALSE(physics.gatherEntityBodies(&machine, global("off").getTableObject(), view, true));

    // The resizable strip: its corners turned by atan2(ry, rx) and moved, the outline cut at each.
    const PhysicsHostService::GroundOutline* outline =
        physics.cachedEntityOutline(&machine, global("strip").getTableObject());
    ASSERT_TRUE(outline->hasBuiltOutline);
    ASSERT_EQ(outline->cornerPoints.size(), 4u);
    // The strip's centre (5, 1) is added to the turned corner: (1, -2) + (5, 1) = (6, -1).
    EXPECT_NEAR(outline->cornerPoints[0].x, 6.0f, 1e-5f);  // (-2, -1) turned a quarter: (1, -2)
    EXPECT_NEAR(outline->cornerPoints[0].y, -1.0f, 1e-5f);
    // Each of the 4 corners is replaced by the two ends of its cut, hence 8 points.
    EXPECT_EQ(outline->outlinePoints.size(), 8u);
    // The same view is filled again; with no bodies to read, the strip succeeds through its built
    // outline, and the view receives those 8 points.
    EXPECT_TRUE(physics.gatherEntityBodies(&machine, global("strip").getTableObject(), view, true));
    EXPECT_EQ(view.outlinePoints.size(), 8u);
}

}  // namespace
