// The DrawList script methods built so far: attribute and matrix state, order keys, shapes of every
// type, thick lines, the shape vertex cache, vertex shapes and their targets, and the refusals that
// keep scripts from growing the pool or turning the root into a sub-list.
#include <cmath>

#include "draw_list_fixture.h"

namespace {

// Drives the host's script methods with short script texts and checks the C++ state they leave
// behind. Most tests create a list as a script global, call methods on it, then find that list
// again through the index in the global's table and read its stacks, items or order key. Items are
// there as soon as the script returns, with no compile step between. Lists, the view and the shape
// cache belong to one graphics object per test, so script runs within a test build on each other.
class Methods : public gfxtest::DrawListScriptTest {
protected:
    // Looks the index up afresh on each call, so once a script assigns a new list to the global,
    // the same name means the new one.
    const DrawList& list(const char* name) { return lists().getDrawList(listIndexOf(name)); }
    const DrawMatrix& matrixOf(const char* name) { return list(name).matrixStack.back(); }
};

TEST_F(Methods, MatricesComposeBeforeTheExistingTransform) {
    struct Case {
        const char* script;
        float tx, ty;
    };
    // The newest call acts on points first. A quarter turn before translate(2, 3) sends the offset
    // to (-3, 2); scale(2) before translate(1, 1) doubles it, while the reverse order leaves it at
    // (1, 1). A table argument supplies both x and y, so the 1 after it does not become y. Popping
    // the only matrix must leave one to read. The table given to rotate is a direction: (0, 1)
    // turns (1, 0) into (0, 1).
    const Case cases[] = {
        {"l.rotate(3.14159265 / 2.0); l.translate(2, 3);", -3.0f, 2.0f},
        {"l.scale(2); l.translate(1, 1);", 2.0f, 2.0f},
        {"l.translate(1, 1); l.scale(2);", 1.0f, 1.0f},
        {"l.translate(table(x = 4, y = 5), 1);", 4.0f, 5.0f},
        {"l.popMatrix();", 0.0f, 0.0f},
        {"l.rotate(table(x = 0, y = 1)); l.translate(1, 0);", 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        run(std::string("global l = Video.createDrawList(); ") + c.script);
        EXPECT_NEAR(matrixOf("l").tx, c.tx, 1e-5) << c.script;
        EXPECT_NEAR(matrixOf("l").ty, c.ty, 1e-5) << c.script;
    }
    run("global l = Video.createDrawList(); l.translate(0, 0, 2);");
    EXPECT_FLOAT_EQ(matrixOf("l").depth, 2.0f);
}

TEST_F(Methods, AttributeStacksSaveAndRestore) {
    // Without an argument setAttrDepthTest stores 0, and the fraction 0.5 given to
    // setAttrDepthWrite counts as on rather than being cut to 0.
    run("global l = Video.createDrawList();"
        "l.setAttrDepthTest(); l.setAttrDepthWrite(0.5); l.setColourMask(1);"
        "global maskedDepth = 0;");
    EXPECT_EQ(list("l").depthTestStack.back(), 0);
    EXPECT_EQ(list("l").depthWriteStack.back(), 1);
    EXPECT_EQ(list("l").colourMaskStack.back(), 1);
    // Colour writes masked under the default stencil: nothing could change, nothing is drawn.
    run(gfxtest::triangleInto("l"));
    EXPECT_TRUE(list("l").items.empty());
    // With an explicit stencil the same masked triangle is kept, since it can still change the
    // stencil buffer. The second argument arrives as passOp, the third as ref.
    run("l.setAttrStencil(14, 3, 1);" + gfxtest::triangleInto("l"));
    ASSERT_EQ(list("l").items.size(), 1u);
    EXPECT_FALSE(list("l").items[0].stencil.colourWrite);
    EXPECT_EQ(list("l").items[0].stencil.passOp, 3);
    EXPECT_EQ(list("l").items[0].stencil.ref, 1);
    EXPECT_FALSE(list("l").items[0].depthState.test);
    // A default stencil is undone by the next pop; the explicit one was written over the saved top.
    run("l.setAttrDefaultStencil(); l.pushAttributes(); l.popAttributes();");
    EXPECT_TRUE(list("l").stencilState.enabled);
    // Two pops follow one push, so the second finds only the base entry and must keep it. Red had
    // set green to 0; reading 1 there shows that the earlier colour came back.
    run("l.pushAttributes(); l.setColour(1, 0, 0); l.popAttributes(); l.popAttributes();");
    EXPECT_EQ(list("l").colourStack.size(), 1u);
    EXPECT_FLOAT_EQ(list("l").colourStack.back()[1], 1.0f);
}

TEST_F(Methods, StencilAndClearRefuseWrongArgumentCounts) {
    run("global l = Video.createDrawList();");
    for (const char* failing :
         {"l.setAttrStencil(14, 3);", "l.clear(1, 2);", "l.setInterpolatedColour(0.5, 1, \"x\");"}) {
        // Calls the machine directly because run() would fail the test on the expected error. The
        // refused call ends the script, so the assignment behind it is not reached and after stays
        // 0.
        machine.executeString((std::string("global after = 0; ") + failing + " after = 1;").c_str(), nullptr,
                              true, "t.gm");
        printScriptErrors(&machine);
        EXPECT_EQ(global("after").getInt(), 0) << failing;
    }
    EXPECT_FALSE(list("l").stencilState.enabled);
    EXPECT_TRUE(list("l").items.empty());
    run("l.clear(); l.clear(3);");
    ASSERT_EQ(list("l").items.size(), 2u);
    // Without an argument clear() records the flags 9; a given value is stored as it is. Each call
    // adds an item of its own.
    EXPECT_EQ(list("l").items[0].clearFlags, 9);
    EXPECT_EQ(list("l").items[1].clearFlags, 3);
}

TEST_F(Methods, OrderKeys) {
    struct Case {
        const char* call;
        std::int32_t key;
    };
    // The argument moves the low 16 bits. For the alpha test they start at 0xFF and fall as it
    // grows: 1 takes off 0x21, leaving 0xDE. At -2000 they stop at 0xFFFF, so the upper half stays
    // 0x2000. For transparent the 0x21 is added instead, to 0xFF00.
    const Case cases[] = {
        {"l.setOrderTransparent(1);", 0x3000FF21},   {"l.setOrderAlphaTest(1);", 0x200000DE},
        {"l.setOrderAlphaTest(-2000);", 0x2000FFFF}, {"l.setOrderAlphaTest();", 0x200000FF},
        {"l.setOrderLast();", 0x300000FF},
    };
    for (const Case& c : cases) {
        run(std::string("global l = Video.createDrawList(); ") + c.call);
        EXPECT_EQ(list("l").orderKey, c.key) << c.call;
    }
}

TEST_F(Methods, ShapeTypesGiveTheirTriangles) {
    struct Case {
        const char* type;
        int points;
        size_t triangles;
    };
    // Each triangle is one item. Strips and fans give points minus two. Left-over points are
    // dropped: 7 points make two triangles, 5 make two lines. A line segment costs two triangles,
    // so a strip of 3 points gives 4; a loop of 2 also gives 4, as the closing segment counts. A
    // null type still draws, an unknown number draws nothing.
    const Case cases[] = {
        {"SHAPETYPE_TRIANGLESTRIP", 5, 3},
        {"SHAPETYPE_TRIANGLEFAN", 5, 3},
        {"SHAPETYPE_TRIANGLES", 7, 2},
        {"SHAPETYPE_QUADS", 8, 4},
        {"SHAPETYPE_LINES", 5, 4},
        {"SHAPETYPE_LINESTRIP", 3, 4},
        {"SHAPETYPE_LINELOOP", 1, 0},
        {"SHAPETYPE_LINELOOP", 2, 4},
        {"null", 5, 3},
        {"99", 5, 0},
    };
    for (const Case& c : cases) {
        run(std::string("global l = Video.createDrawList(); global s = table(type = ") + c.type +
            ", points = table());"
            "for (i = 0; i < " +
            std::to_string(c.points) +
            "; i += 1) { s.points[i] = table(x = i * 0.5, y = (i % 2) * 0.7); }"
            "l.drawShape(s);");
        EXPECT_EQ(list("l").items.size(), c.triangles) << c.type << " " << c.points;
    }
}

TEST_F(Methods, ATriangleTakesTheMatrixDepthPlusTheMeanOfItsVertexDepths) {
    // The explicit depth 3 wins over z = 9 in the last table, so the mean is (1 + 2 + 3) / 3 = 2
    // and the matrix adds 2, making 4.
    run("global l = Video.createDrawList(); l.translate(0, 0, 2); l.beginShape(4);"
        "l.plotVertex(0, 0, 1); l.plotVertex(table(x = 1, y = 0, z = 2)); l.plotVertex(table(x = 0, y = 1, z "
        "= 9), 3);"
        "l.endShape();");
    ASSERT_EQ(list("l").items.size(), 1u);
    EXPECT_FLOAT_EQ(list("l").items[0].depth, 4.0f);
}

TEST_F(Methods, ALineOfHalfAPixelIsDrawnOnePixelWideAtHalfItsAlpha) {
    // The view must be set before the script runs, because the line's width in pixels is settled
    // while the shape is drawn.
    GraphicsViewState& view = lists().view();
    view.renderWidth = 1280;
    view.renderHeight = 720;
    view.screenSpace = true;  // 1 unit high: 720 pixels
    run("global l = Video.createDrawList(); l.setColour(1, 1, 1, 0.8); l.setLineWidth(0.5 / 720.0);"
        "l.beginShape(SHAPETYPE_LINES); l.plotVertex(-0.5, 0); l.plotVertex(0.5, 0); l.endShape();");
    const DrawList& drawn = list("l");
    ASSERT_EQ(drawn.items.size(), 2u);
    float low = 1, high = -1;
    // The height over all vertices is the drawn width: one pixel, 1/720. The missing half goes
    // into alpha, 0.8 * 0.5 = 0.4.
    for (const DrawItem& item : drawn.items) {
        for (const RenderVertex& vertex : item.vertices) {
            low = std::fmin(low, vertex.y);
            high = std::fmax(high, vertex.y);
            EXPECT_NEAR(vertex.a, 0.4f, 1e-5);
        }
    }
    EXPECT_NEAR(high - low, 1.0f / 720.0f, 1e-6);
    EXPECT_FLOAT_EQ(drawn.colourStack.back()[3], 0.8f);  // restored afterwards
}

TEST_F(Methods, TheShapeCacheRebuildsOnAChangedPointOrNewPoints) {
    // The second draw follows a change inside a point, the third a new points table whose first
    // entry was then replaced by its second, hence x = 8. The fourth changes nothing and must
    // repeat the third.
    run("global l = Video.createDrawList(); global s = table(type = 4, points = table());"
        "s.points[0] = table(x = 0, y = 0); s.points[1] = table(x = 1, y = 0); s.points[2] = table(x = 0, y "
        "= 1);"
        "l.drawShape(s); s.points[1].x = 5; l.drawShape(s);"
        "s.points = table(table(x = 7, y = 0), table(x = 8, y = 0), table(x = 9, y = 1));"
        "s.points[0] = s.points[1]; l.drawShape(s); l.drawShape(s);");
    const DrawList& drawn = list("l");
    ASSERT_EQ(drawn.items.size(), 4u);
    EXPECT_FLOAT_EQ(drawn.items[0].vertices[1].x, 1.0f);
    EXPECT_FLOAT_EQ(drawn.items[1].vertices[1].x, 5.0f);
    EXPECT_FLOAT_EQ(drawn.items[2].vertices[0].x, 8.0f);
    EXPECT_FLOAT_EQ(drawn.items[3].vertices[0].x, 8.0f);
    // One entry serves the shape table through all four draws, even with its points replaced. Two
    // housekeeping passes without a draw in between remove it.
    EXPECT_EQ(graphics().shapeCache.size(), 1u);
    shapeHousekeeping(graphics());
    shapeHousekeeping(graphics());
    EXPECT_EQ(graphics().shapeCache.size(), 0u);
}

TEST_F(Methods, DynamicShapesDrawIntoTheListTheyWereBegunOn) {
    // The two shapes are filled in turns, so each table must keep its own points and target.
    // Points stay readable after endShape, which is why n is 3.
    run("global a = Video.createDrawList(); global b = Video.createDrawList();"
        "global sa = a.beginShape(4); global sb = b.beginShape(4);"
        "for (i = 0; i < 3; i += 1) { sa.plotVertex(i, 0); sb.plotVertex(i, 1, 4, 0.5, 0.25); }"
        "sa.endShape(); sb.endShape(); sa.endShape();"
        "global n = sb.getNumVertices(); global u = sb.points[0].u; global z = sb.points[0].z;"
        "global v = Video.beginShape(); global defer = v._hostDefer; v.plotVertex(0, 0); v.plotVertex(1, 0);"
        "v.plotVertex(1, 1); v.endShape(); global vtype = v.type;");
    EXPECT_EQ(list("a").items.size(), 1u);
    EXPECT_EQ(list("b").items.size(), 2u);  // the second end of sa goes to the latest beginShape
    EXPECT_EQ(global("n").getInt(), 3);
    EXPECT_FLOAT_EQ(globalFloat("u"), 0.5f);
    EXPECT_FLOAT_EQ(globalFloat("z"), 4.0f);
    EXPECT_EQ(global("defer").getInt(), 1);
    EXPECT_EQ(global("vtype").getInt(), 6);
    EXPECT_TRUE(lists().getDrawList(0).items.empty());
    // A later iteration forgets the targets: the shape draws nothing.
    shapeHousekeeping(graphics());
    run("sa.endShape();");
    EXPECT_EQ(list("a").items.size(), 1u);
}

TEST_F(Methods, ImmediatePointsJoinTheOneProcessWideShape) {
    // The shape is begun on b but ended on a, and the list that ends it receives the triangle. The
    // plotVertex with a single argument raises no error and adds no second triangle.
    run("global a = Video.createDrawList(); global b = Video.createDrawList(); b.beginShape(4);"
        "a.plotVertex(0, 0); a.plotVertex(1, 0); a.plotVertex(0, 1); a.plotVertex(1); a.endShape();");
    EXPECT_EQ(list("a").items.size(), 1u);
    EXPECT_TRUE(list("b").items.empty());
}

TEST_F(Methods, ACollectionBetweenBeginAndEndLeavesNoStaleTarget) {
    run("global a = Video.createDrawList(); global b = Video.createDrawList();"
        "global s = a.beginShape(4); s.plotVertex(0, 0); s = null;");
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    // The new tables may take over the memory of the collected shape. A target still remembered
    // under that address would send s2 into a instead of b.
    run("for (i = 0; i < 200; i += 1) { global t = table(x = i); }"
        "global s2 = b.beginShape(4); s2.plotVertex(0, 0); s2.plotVertex(1, 0); s2.plotVertex(0, 1);"
        "s2.type = 4; s2.endShape();");
    EXPECT_TRUE(list("a").items.empty());
    EXPECT_EQ(list("b").items.size(), 1u);
}

TEST_F(Methods, ScriptWrittenIndicesNeverGrowThePoolNorCallTheRoot) {
    const int before = lists().poolSize();
    // Borrowed methods act on the index of the table they are called on. Index 5000 must not
    // create lists up to it, so the pool grows by l alone. The root, a table without an index, the
    // list itself and the made-up index are each refused as a callee.
    run("global fake = table(_hostListIdx = 5000); fake.setColour = Video.setColour; fake.translate = "
        "Video.translate;"
        "fake.setColour(1, 0, 0); fake.translate(1, 1);"
        "global l = Video.createDrawList(); l.callDrawList(Video); l.callDrawList(table()); "
        "l.callDrawList(l);"
        "l.callDrawList(fake);");
    EXPECT_EQ(lists().poolSize(), before + 1);
    EXPECT_TRUE(list("l").calls.empty());
    EXPECT_FALSE(lists().getDrawList(0).subList);
    // A float index names the root.
    run("global f = table(_hostListIdx = 1.0); f.setColour = Video.setColour; f.setColour(0, 0, 1);");
    EXPECT_FLOAT_EQ(lists().getDrawList(0).colourStack.back()[0], 0.0f);
}

TEST_F(Methods, ViewMethodsAndScreenMetrics) {
    // A single argument sets x. The call without arguments puts x back to 0 but keeps the z of -10
    // from the call before.
    run("Video.setCameraPos(4); global x = Video.getCameraPosX(); Video.setCameraPos(1, 2, -10);"
        "Video.setCameraPos(); global w = Video.getScreenWidth(); global h = Video.getScreenHeight();"
        "global r = Video.getAspectRatio(); Video.setupAspectRatioOrthoView();");
    EXPECT_FLOAT_EQ(globalFloat("x"), 4.0f);
    EXPECT_FLOAT_EQ(lists().view().cameraX, 0.0f);
    EXPECT_FLOAT_EQ(lists().view().cameraZ, -10.0f);
    EXPECT_EQ(global("w").getInt(), 1920);
    EXPECT_EQ(global("h").getInt(), 1080);
    EXPECT_FLOAT_EQ(globalFloat("r"), 1.7777778f);
    EXPECT_TRUE(lists().view().screenSpace);
}

TEST_F(Methods, NewListsCountUpAndCreatedListsAreRetained) {
    run("global a = Video.createDrawList(); global b = Video.createDynamicDrawList(); global c = "
        "GAME_GetPostDrawList();"
        "a.setColour(0.5, 0.25, 1);");
    // The three ways of making a list draw from one run of indices. setColour also writes its
    // components into the script table, where g reads 0.25.
    EXPECT_EQ(listIndexOf("a") + 1, listIndexOf("b"));
    EXPECT_EQ(listIndexOf("b") + 1, listIndexOf("c"));
    EXPECT_TRUE(list("a").retained && list("b").retained && list("c").retained);
    EXPECT_FLOAT_EQ(global("a").getTableObject()->getByString(&machine, "g").getFloat(), 0.25f);
    EXPECT_EQ(global("Video").getTableObject()->getByString(&machine, "_hostListIdx").getInt(), 0);
}

}  // namespace
