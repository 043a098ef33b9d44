// The DrawList drawing methods without a GL context: drawTexture's argument forms, the texture
// state setters, entity-shader parameters and a bound shape deformed by them, the player's aura
// during testDraw, and static surfaces drawn into a list or straight to the renderer.
#include <gtest/gtest.h>

#include "draw_list_fixture.h"

namespace {

class DrawListDrawing : public gfxtest::DrawListScriptTest {
protected:
    // Looks the list up by the name of its script global. Most tests bind l to a new list in each
    // pass, so this has to be called after the run whose items are wanted. The result refers to
    // the list's own storage and is not a copy.
    const std::vector<DrawItem>& itemsOf(const char* list) {
        return lists().getDrawList(listIndexOf(list)).items;
    }
};

// The texture may be left out, and then the quad is drawn with texture 0. Too few numbers, or a
// texture that is named but can't be used, draw nothing at all. Eight or more numbers give the
// four corners one by one.
TEST_F(DrawListDrawing, DrawTextureArgumentForms) {
    struct Case {
        const char* arguments;
        size_t items;
        int texture;
        std::array<float, 8> corners;  // P0 .. P3 as x, y
    };
    const Case cases[] = {
        {"tex, 0, 0, 2, 1", 2, 7, {0, 0, 2, 0, 2, 1, 0, 1}},
        {"0, 0, 2, 1", 2, 0, {0, 0, 2, 0, 2, 1, 0, 1}},
        {"tex, 0, 0, 2", 0, 0, {}},
        {"\"none.png\", 0, 0, 1, 1", 0, 0, {}},
        {"tex, 1, 2, 3, 4, 5, 6, 7, 8, 9", 2, 7, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"table(path = 3), 0, 0, 1, 1", 2, 0, {0, 0, 1, 0, 1, 1, 0, 1}},  // no texture table: skipped
        {"table(handle = 0), 0, 0, 1, 1", 0, 0, {}},                      // named but no texture
    };
    for (const Case& c : cases) {
        run(std::string("global tex = table(handle = 7); global l = Video.createDrawList(); l.drawTexture(") +
            c.arguments + ");");
        const std::vector<DrawItem>& items = itemsOf("l");
        ASSERT_EQ(items.size(), c.items) << c.arguments;
        // The rejected forms have no triangle to look at, and indexing the empty list below would
        // be undefined.
        if (items.empty()) continue;
        EXPECT_EQ(items[0].texture, c.texture) << c.arguments;
        const auto at = [&](const DrawItem& item, int v) {
            return std::array<float, 2>{item.vertices[v].x, item.vertices[v].y};
        };
        // Corner k lies at positions 2k and 2k + 1 of the flat array, so P2 is read from 4 and 5.
        const auto corner = [&](int k) {
            return std::array<float, 2>{c.corners[2 * k], c.corners[2 * k + 1]};
        };
        EXPECT_EQ(at(items[0], 0), corner(0)) << c.arguments;
        EXPECT_EQ(at(items[0], 1), corner(1)) << c.arguments;
        EXPECT_EQ(at(items[0], 2), corner(2)) << c.arguments;
        // The quad is split into two triangles. The first is P0, P1, P2, and P3 appears as the
        // last vertex of the second.
        EXPECT_EQ(at(items[1], 2), corner(3)) << c.arguments;
        // v = 1 along P0 P1, the image's top row at P2 and P3.
        EXPECT_EQ(items[0].vertices[0].v, 1.0f);
        EXPECT_EQ(items[0].vertices[2].v, 0.0f);
        EXPECT_EQ(items[1].vertices[2].u, 0.0f);
        EXPECT_EQ(items[1].vertices[2].v, 0.0f);
    }
}

// The setter takes either a table with a handle field or a plain number, and a number is
// truncated: 4.9 selects texture 4.
TEST_F(DrawListDrawing, TextureStateSetters) {
    run("global l = Video.createDrawList(); global tex = table(handle = 9);"
        "l.setTextureByHandle(tex); global a = l.texture;");
    const DrawList& list = lists().getDrawList(listIndexOf("l"));
    EXPECT_EQ(list.texture, 9);
    run("l.setTextureByHandle(4.9);");
    EXPECT_EQ(lists().getDrawList(listIndexOf("l")).texture, 4);
    run("l.clearTexture();");
    EXPECT_EQ(lists().getDrawList(listIndexOf("l")).texture, 0);
    // The second call leaves out the palette, which clears the one stored by the first while the
    // texture stays. The tables are kept on the script object even though the list's own two
    // handles remain 0.
    run("l.setTextureSubImg(tex, table()); l.setTextureSubImg(tex);");
    gmTableObject* table = global("l").getTableObject();
    EXPECT_TRUE(table->getByString(&machine, "_hostSubImgTexture").isTable());
    EXPECT_TRUE(table->getByString(&machine, "_hostSubImgPalette").isNull());
    EXPECT_EQ(lists().getDrawList(listIndexOf("l")).subImageTexture, 0);
    EXPECT_EQ(lists().getDrawList(listIndexOf("l")).subImagePalettedTexture, 0);
}

// A call with three arguments gives entity, slot and value; one with four puts the variant before
// the slot. The variant 1.7 is truncated to 1. The player's slot 99, the text used as a slot and
// the call without a value are ignored, and none of them creates an entry.
TEST_F(DrawListDrawing, ShaderParametersAndABoundShape) {
    run("global player = table(_hostEntType = \"Trundel/Player\");"
        "global laser = table(Entity = table(_hostEntType = \"Trundel_EntityPacks_SnareLaser\"));"
        "global l = Video.createDrawList();"
        "l.setVertexShaderParam(player, 0, 0.5); l.setVertexShaderParam(player, 99, 1);"
        "l.setVertexShaderParam(laser, 1.7, 4, 3); l.setVertexShaderParam(laser, 1, 5, 3);"
        "l.setVertexShaderParam(laser, 0, \"x\", 3); l.setVertexShaderParam(laser, 1);");
    const auto& params = lists().getDrawList(listIndexOf("l")).vertexShaderParams;
    // Two kinds have entries, the player's and the laser's second variant. The malformed calls
    // named the laser too, and a third entry would mean that one of them had been stored.
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params.at(5)[0], 0.5f);
    EXPECT_EQ(params.at(2)[4], 3.0f) << "aLaserLen of the second variant";
    EXPECT_EQ(params.at(2)[5], 0.0f) << "beyond the kind's names";

    // Kind 4 with its parameters at 0 and v = 0 pulls every point to the origin; the shape stays.
    run("global bounce = table(_hostEntType = \"Trundel_EntityPacks_DSBounceThing\");"
        "global s = l.beginShape(4); s.plotVertex(1, 1); s.plotVertex(2, 1); s.plotVertex(2, 2);"
        "s.bindEntityShader(bounce, 1.9); global kind = s._hostShaderProg;"
        "global m = Video.createDrawList(); m.drawShape(s);");
    EXPECT_EQ(global("kind").getInt(), 4);
    // The shape was begun on l but is drawn into m, so the item is found in m and l is still empty
    // for the pulse shape further down.
    const std::vector<DrawItem>& items = itemsOf("m");
    ASSERT_EQ(items.size(), 1u);
    for (const RenderVertex& vertex : items[0].vertices) {
        EXPECT_EQ(vertex.x, 0.0f);
        EXPECT_EQ(vertex.y, 0.0f);
    }
    run("global p = s.points[1].x;");
    EXPECT_EQ(global("p").getFloatOrInt(), 2.0f) << "the shape's points are not changed";

    // The player's kind is the pulse program, its first two parameters the program's.
    run("global pulse = l.beginShape(4); pulse.plotVertex(0, 0); pulse.plotVertex(1, 0); pulse.plotVertex(0, "
        "1);"
        "pulse.bindEntityShader(player); l.setVertexShaderParam(player, 1, 0.25); l.drawShape(pulse);");
    const std::vector<DrawItem>& pulsed = itemsOf("l");
    ASSERT_EQ(pulsed.size(), 1u);
    EXPECT_EQ(pulsed[0].program.programKind, kProgramPulse);
    // 0.5 was set on l near the start of the test and 0.25 just before the draw, so values set in
    // separate runs add up on the same list. The third parameter was never set by the script.
    EXPECT_EQ(pulsed[0].program.programParams, (std::array<float, 3>{0.5f, 0.25f, 0.0f}));
}

// No argument, a number in place of a table and an unknown animation index all fall back to the
// same two untextured triangles, with -1 standing for no animation.
TEST_F(DrawListDrawing, DrawAnimationWithoutAnAnimationIsAPlainUnitSquare) {
    for (const char* argument : {"", "7", "table(_hostAnim = 99)"}) {
        run(std::string("global l = Video.createDrawList(); l.translate(2, 3); l.drawAnimation(") + argument +
            ");");
        const std::vector<DrawItem>& items = itemsOf("l");
        ASSERT_EQ(items.size(), 2u) << argument;
        EXPECT_EQ(items[0].texture, 0);
        EXPECT_EQ(items[0].animationIndex, -1);
        EXPECT_EQ(items[1].vertices[2].x, 2.0f);
        EXPECT_EQ(items[1].vertices[2].y, 4.0f) << "the square's corner (0, 1) through the matrix";
    }
}

// Only an explicit 0 in stickyOn turns the aura into a disc with the no-climb colour; null counts
// as able to climb and draws the shape itself with the ground fill. The shape is known as an aura
// because it is listed in the auraShapes of the entity being test-drawn.
TEST_F(DrawListDrawing, ThePlayersAuraIsADiscWhenItCannotClimb) {
    struct Case {
        const char* sticky;
        size_t items;
        float red;
    };
    const Case cases[] = {{"0", 64, 0.25f}, {"1", 1, 0.75f}, {"null", 1, 0.75f}};
    for (const Case& c : cases) {
        run(std::string("ColourManager.setColour(\"ground_fill\", table(r = 0.75, g = 0, b = 0));"
                        "ColourManager.setColour(\"ground_noClimb_fill\", table(r = 0.25, g = 0, b = 0));"
                        "global aura = table(type = 4, points = table(table(x = 0, y = 0), table(x = 1, y = "
                        "0), table(x = 0, y = 1)));"
                        "global player = table(auraShapes = table(aura), radius = 1, mainpb = table(x = 5, y "
                        "= 6), stickyOn = ") +
            c.sticky + ");" + "global l = Video.createDrawList(); l.setColour(1, 1, 1, 0.5);");
        lists().view().testDrawEntity = global("player").getTableObject();
        run("l.drawShape(aura); global after = l.r;");
        // This is a plain pointer to a script table, and the next pass puts a new table in the
        // player global, so it is cleared as soon as the draw is done.
        lists().view().testDrawEntity = nullptr;
        const std::vector<DrawItem>& items = itemsOf("l");
        ASSERT_EQ(items.size(), c.items) << c.sticky;
        EXPECT_EQ(items[0].vertices[0].r, c.red) << c.sticky;
        EXPECT_EQ(items[0].vertices[0].a, 0.5f) << "alpha kept";
        // The disc is a fan of 64 triangles around the player's position (5, 6). Vertex 0 is the
        // centre, and vertex 1 is the first rim point, 1.33 times the radius to the right.
        if (c.items == 64) {
            EXPECT_EQ(items[0].vertices[0].x, 5.0f);
            EXPECT_EQ(items[0].vertices[0].y, 6.0f);
            EXPECT_NEAR(items[0].vertices[1].x, 5.0f + 1.33f, 1e-5f);
        }
        EXPECT_EQ(lists().getDrawList(listIndexOf("l")).colourStack.back()[0], 1.0f) << "colour restored";
    }
}

// The surface is made from C++ as a static list and then published as a script global, so that
// both the script and itemsOf can reach it by name.
TEST_F(DrawListDrawing, StaticSurfacesGoIntoAListOrStraightToTheRenderer) {
    const gmVariable surface = newScriptDrawList(&machine, graphics(), true);
    machine.getGlobals()->setByString(&machine, "surface", surface);
    run("global l = Video.createDrawList();" + gfxtest::triangleInto("surface"));
    ASSERT_EQ(itemsOf("surface").size(), 1u);
    run("l.drawStaticSurface();");
    ASSERT_EQ(itemsOf("l").size(), 1u);
    // Drawing the surface into l marks it as called for this frame, as a called sub-list would be.
    EXPECT_TRUE(lists().getDrawList(listIndexOf("surface")).calledThisFrame);

    // Earlier commands are dropped so that the single one counted below must come from the direct
    // draw. It reaches the renderer with no call to compileDrawLists, and with depth test and
    // depth write both off.
    renderer.discardCommands();
    run("Video.drawStaticSurface();");
    ASSERT_EQ(renderer.commands().size(), 1u);
    const RenderCommand& command = renderer.commands()[0];
    EXPECT_FALSE(command.depthState.test);
    EXPECT_FALSE(command.depthState.write);
    EXPECT_EQ(command.program.programKind, kProgramMain);
    EXPECT_EQ(itemsOf("surface").size(), 1u) << "a static list keeps its items";
}

}  // namespace
