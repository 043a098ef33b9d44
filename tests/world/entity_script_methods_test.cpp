// The Entity, EntityBehavior and Process method sets: their sizes and natives, and the defaults and
// conversions of the methods that are the entity model's own.
#include "world/entity_fixture.h"

#include <set>

#include "app/script/method_binders.h"
#include "app/services/placeholder_natives.h"
#include "script/function_object.h"
#include "script/native_methods.h"
#include "world/entity_methods.h"

namespace {

using worldtest::EntityTest;

// Checks what scripts see of the bound method sets: how many functions a binder puts on a table,
// and how the methods answer, convert and store. Tables are made in script, bound or created as
// entities, driven by script calls, and read back through methods or raw. The fixture picks the
// recording host so that animation switches can be counted, and registers one plain type whose
// table brings no methods of its own. Many checks pack several small values into one decimal
// number, so a single comparison covers them.
class MethodsTest : public EntityTest {
protected:
    MethodsTest() : EntityTest(worldtest::chooseRecordingHost) {
        typeScript("Pack/Plain.gm", "global Pack_Plain = function(e) { return table(kind = 1); };");
    }
    // The function members of a table, by name.
    std::set<std::string> functionNames(gmTableObject* table) {
        std::set<std::string> names;
        // -2 is the cursor value from which nextNode starts; each call moves it on, and a null
        // node ends the walk.
        int cursor = -2;
        while (gmTableNode* node = table->nextNode(&cursor)) {
            if (node->m_key.isString() && node->m_value.isFunction()) names.insert(node->m_key.getCString());
        }
        return names;
    }
};

// Rows another subsystem answers (audio, physics, graphics' animation loading).
const std::set<std::string> kNeighbourRows = {"playSound",
                                              "setGlobalVolume",
                                              "getGlobalVolume",
                                              "setLimitVolPerc",
                                              "getLimitVolPerc",
                                              "setVoiceVolume",
                                              "getVoiceVolume",
                                              "disownVoice",
                                              "getMixerID",
                                              "setMixerID",
                                              "getMixerParams",
                                              "getNumOffScreensAudible",
                                              "setNumOffScreensAudible",
                                              "is_getAudibilityPerc_neverOnScreen",
                                              "set_getAudibilityPerc_neverOnScreen",
                                              "playSoundWithMixer",
                                              "playInstrumentWithMixer",
                                              "getAudibilityPerc",
                                              "addTelescope",
                                              "clearTelescopes",
                                              "loadAnimation"};

TEST_F(MethodsTest, TheThreeSetsHaveTheirSizesAndRealNatives) {
    struct Case {
        const char* what;
        // The lambdas in the rows bring binders with other parameters to this one shape; as plain
        // function pointers they cannot capture anything.
        void (*bind)(gmMachine*, gmTableObject*);
        const char* proc;
        // The testDraw function is itself counted, so 44 is the plain 42, testDraw, and one method
        // bound because of it.
        bool testDraw;
        size_t size;
    };
    const Case cases[] = {
        {"entity", [](gmMachine* m, gmTableObject* t) { bindEntityMethods(m, t, ""); }, nullptr, false, 65},
        {"behaviour", bindEntityBehaviorMethods, nullptr, false, 62},
        {"process", [](gmMachine* m, gmTableObject* t) { bindProcessMethods(m, gmVariable(t)); }, nullptr,
         false, 42},
        {"process with testDraw",
         [](gmMachine* m, gmTableObject* t) { bindProcessMethods(m, gmVariable(t)); }, nullptr, true, 44},
        {"ground process", [](gmMachine* m, gmTableObject* t) { bindProcessMethods(m, gmVariable(t)); },
         "Trundel_GroundProcessNEW", false, 43},
        {"scale process", [](gmMachine* m, gmTableObject* t) { bindProcessMethods(m, gmVariable(t)); },
         "Trundel_ScaleOfTheWorld", false, 59},
    };
    for (const Case& c : cases) {
        gmTableObject* table = machine.allocTableObject();
        // The global keeps the table reachable while the allocations below may start a collection.
        setGlobal("keep", gmVariable(table));
        // _hostProc and testDraw must be set before the bind call, which chooses its methods by
        // them.
        if (c.proc) table->setByString(&machine, "_hostProc", gmVariable(machine.allocStringObject(c.proc)));
        if (c.testDraw)
            table->setByString(&machine, "testDraw",
                               gmVariable(machine.allocFunctionObject(gmNativeNoResult)));
        c.bind(&machine, table);
        const std::set<std::string> names = functionNames(table);
        EXPECT_EQ(names.size(), c.size) << c.what;
        for (const std::string& name : names) {
            // The scale set is the audio subsystem's.
            if (kNeighbourRows.count(name) || name == "testDraw" || (c.proc && c.size == 59)) continue;
            // The scale row has all its names skipped above, so it tests the size alone.
            gmFunctionObject* function = table->getByString(&machine, name.c_str()).getFunctionObject();
            EXPECT_EQ(placeholderName(function->getNativeFunction()), nullptr) << c.what << " " << name;
        }
    }
}

TEST_F(MethodsTest, ProcessMethodsKeepTheirDefaultsAndConversions) {
    exec("global p = table(name = \"Menu\"); global q = table();");
    bindProcessMethods(&machine, global("p"));
    bindProcessMethods(&machine, global("q"));
    EXPECT_FLOAT_EQ(eval("p.getScreenWidth()").getFloat(), 39.0365f);
    // This is the exact value of the float nearest to 39.0365; the check above would also pass for
    // a close neighbour.
    EXPECT_EQ(eval("p.getScreenWidth()").getFloat(), 39.0364990234375f);
    EXPECT_EQ(eval("p.getScreenHeight()").getFloat(), 21.958030700683594f);
    EXPECT_EQ(eval("p.getNumCellsX()").getFloat(), 16.0f);
    EXPECT_EQ(evalInt("p.isEnabled()"), 0) << "unset reads 0 here";
    EXPECT_EQ(evalInt("p.isInited()"), 0);
    // The setters cut toward zero: 2.7 gives 2, -3.9 gives -3 and 5.5 gives 5.
    exec("p.setIsStealsInputFocus(2.7); p.setCurrentScreenX(-3.9); p.setDescriptionBits(5.5);");
    EXPECT_EQ(raw(global("p"), "_hostStealsInputFocus").getInt(), 2);
    EXPECT_EQ(evalInt("p.getCurrentScreenX()"), -3);
    EXPECT_EQ(evalInt("p.getDescriptionBits()"), 5);
    defineNonFinite();
    exec("p.setIsStealsInputFocus(nan);");
    EXPECT_EQ(raw(global("p"), "_hostStealsInputFocus").getInt(), INT_MIN) << "a NaN is no number of any int";
    // Screens round down where the setters cut, so -0.5 is on screen -1. A point exactly one width
    // along belongs to screen 1 already.
    EXPECT_EQ(evalInt("p.getScreenX(-0.5)"), -1);
    EXPECT_EQ(evalInt("p.getScreenX(39.0365)"), 1);
    EXPECT_EQ(evalInt("p.getScreenY(21.0)"), 0);
    // p answers with its name; q has none and falls back to entity.
    EXPECT_STREQ(eval("p.getType()").getCString(), "Menu");
    EXPECT_STREQ(eval("q.getTypeName()").getCString(), "entity");
    exec("p.terminate();");
    EXPECT_EQ(raw(global("p"), "_hostTerminated").getInt(), 1);
    EXPECT_EQ(evalInt("p.testfn == null"), 1) << "only with testDraw";
}

TEST_F(MethodsTest, SetIsEnabledSwitchesAnimationsOnceAndWritesEveryTable) {
    exec("global e = EntityManager.createEntity(\"Pack_Plain\"); global b = e._hostBehavior;");
    // Creation may record switches of its own, and the count below must start from none.
    graphics().animationSwitches.clear();
    // Four calls make two changes, off to on and on to off; repeating the present state, also as
    // 0.0, records nothing.
    exec("b.setIsEnabled(); b.setIsEnabled(1); b.setIsEnabled(0); b.setIsEnabled(0.0);");
    ASSERT_EQ(graphics().animationSwitches.size(), 2u);
    EXPECT_EQ(graphics().animationSwitches[0].first, global("e").getTableObject());
    EXPECT_TRUE(graphics().animationSwitches[0].second) << "created disabled";
    EXPECT_FALSE(graphics().animationSwitches[1].second);
    EXPECT_EQ(raw(global("e"), "_hostEnabled").getInt(), 0);
    EXPECT_EQ(raw(global("b"), "_hostEnabled").getInt(), 0);
    EXPECT_EQ(evalInt("b.isEnabled()"), 0);
}

TEST_F(MethodsTest, EntityMethodsStoreAndAnswerOnTheRightTables) {
    exec(
        "global e = EntityManager.createEntity(\"Pack_Plain\"); global b = e._hostBehavior;"
        "b.configureData = table(posX = 45.0, posY = -5.0);");
    // Bounds without stored members span the configured cell, stored on first read.
    EXPECT_EQ(evalInt("b.getMaxCY()"), -1);
    // posX 45 and posY -5 lie in column 1 and row -1. Asking for the maximum has stored the
    // minimum as well.
    EXPECT_EQ(raw(global("b"), "minCY").getInt(), -1);
    EXPECT_EQ(evalInt("e.getMinCX()"), 1);
    exec("b.minCX = 2.9;");
    EXPECT_EQ(evalInt("b.getMinCX()"), 2);
    // The corner at 40, 22 is just past one screen of 39.04 by 21.96, so the maxima become 1 and
    // the minima 0, which gives 101. The old row -1 is replaced, not merged in.
    exec("b.recordScreenExtents(0, 0, 40, 22);");
    EXPECT_EQ(evalInt("b.minCX * 1000 + b.maxCX * 100 + b.minCY * 10 + b.maxCY"), 101);
    // The columns 3 and 1 end as minCX 1 and maxCX 3, so the sum is 1000 + 300.
    exec("b.initializeScreenExtents(3, 1, 0, 0);");
    EXPECT_EQ(evalInt("b.minCX * 1000 + b.maxCX * 100 + b.minCY * 10 + b.maxCY"), 1300);
    EXPECT_EQ(evalInt("e.getCurrentScreenX() * 10 + e.getCurrentScreenY()"), 10 - 1);
    // Editor flags.
    exec(
        "e.setIsEditable(0); global ed0 = b.isEditable(); e.setIsEditable(); global ed1 = b.isEditable();"
        "e.setIsBeingEdited(1); global be1 = e.isBeingEdited(); e.setIsBeingEdited(); global be0 = "
        "e.isBeingEdited();");
    // With no argument setIsEditable turns its flag on but setIsBeingEdited turns its flag off; 0,
    // 1, 1, 0 gives 110.
    EXPECT_EQ(evalInt("ed0 * 1000 + ed1 * 100 + be1 * 10 + be0"), 110);
    // Types.
    EXPECT_STREQ(eval("e.getTypeName()").getCString(), "Pack_Plain");
    EXPECT_EQ(evalInt("e.getType() == ENTITY_GetType(\"Pack_Plain\")"), 1);
    EXPECT_EQ(
        evalInt("e.isType(\"Pack_Plain\") && e.isType(ENTITY_GetType(\"Pack_Plain\")) && !e.isType(1.0)"), 1);
    EXPECT_EQ(evalInt("e.isSameType(EntityManager.createEntity(\"Pack_Plain\")) && !e.isSameType(table())"),
              1);
    // The forwarders answer null where the behaviour has nothing.
    EXPECT_TRUE(eval("e.update()").isNull());
    EXPECT_EQ(evalInt("e.isPlayer()"), 0);
    // setUIDData: a float cut, no argument -1, a NaN the guarded INT_MIN.
    exec("e.setUIDData(7.9);");
    // The lookup answers with the behaviour table although the UID was set through the entity.
    EXPECT_EQ(evalInt("EntityManager.getEntityFromUID(7) == b"), 1);
    exec("e.setUIDData();");
    EXPECT_EQ(evalInt("EntityManager.getEntityFromUID(-1) == b && e._hostUID == -1"), 1);
    defineNonFinite();
    exec("e.setUIDData(nan);");
    EXPECT_EQ(raw(global("e"), "_hostUID").getInt(), INT_MIN);
    // Tagging marks every table and the manager.
    exec("EntityManager.flush(); __qb_entityManagerDirty = 0; b.tagForDeletion();");
    EXPECT_EQ(evalInt("__qb_entityManagerDirty"), 1);
    EXPECT_EQ(raw(global("e"), "_hostDelete").getInt(), 1);
    EXPECT_EQ(raw(global("b"), "_hostDelete").getInt(), 1);
    EXPECT_EQ(evalInt("e.isTaggedForDeletion()"), 1);
    // The entry under 7 has outlived the later UIDs -1 and INT_MIN as well as the tag.
    EXPECT_EQ(evalInt("EntityManager.getEntityFromUID(7) == b"), 1) << "found until the flush";
    exec("EntityManager.flush();");
    EXPECT_TRUE(eval("EntityManager.getEntityFromUID(7)").isNull());
}

TEST_F(MethodsTest, PhysicsDataAndVectorsBetweenEntities) {
    exec(
        "global a = EntityManager.createEntity(\"Pack_Plain\"); global b = "
        "EntityManager.createEntity(\"Pack_Plain\");"
        "global pd = a.getPhysicsData();");
    // The table is kept on the behaviour and names it as owner, and a repeated call returns the
    // same one.
    EXPECT_EQ(evalInt("pd == a._hostBehavior.PhysicsData && pd._hostOwner == a._hostBehavior && "
                      "a.getPhysicsData() == pd"),
              1);
    EXPECT_EQ(evalInt("a.PhysicsData == pd"), 1) << "shared with the entity";
    // From 1, 1 to 4, 5 is 3, 4 with length 5, hence 0.6 and 0.8. From a to itself the length is
    // 0, and x must still come out as 0.
    exec(
        "a._hostBehavior.mainpb = table(x = 1.0, y = 1.0); b._hostBehavior.mainpb = table(x = 4.0, y = 5.0);"
        "global v = a.getVectorToNormalized(b); global z = a.getVectorToNormalized(a);");
    EXPECT_FLOAT_EQ(eval("v.x").getFloat(), 0.6f);
    EXPECT_FLOAT_EQ(eval("v.y").getFloat(), 0.8f);
    EXPECT_EQ(eval("z.x").getFloat(), 0.0f);
    EXPECT_TRUE(eval("z.length").isFunction()) << "a script vector";
}

TEST_F(MethodsTest, GroundCountOnScreenCountsGroundsLackingTheSelectedBits) {
    // Grounds with bits 7 and 1 stand on screen 0, beside an entity that is no ground, and a
    // fourth at x 100 is a ground on screen 2. Their places are given by physics bodies, not by
    // mainpb.
    exec(
        "global ground = table(_hostProc = \"Trundel_GroundProcessNEW\");"
        "global make = function(x, bits, isGround) { local b = "
        "EntityManager.createEntity(\"Pack_Plain\")._hostBehavior;"
        "  b.PhysicsData = table(bodies = table(table(x = x, y = 5.0, _hostShapes = table(table(r = 0.5)))));"
        "  b.descriptionBits = bits; if (isGround) { b.isGround = function() { return 1; }; } return b; };"
        "make(5.0, 7, 1); make(6.0, 1, 1); make(7.0, 0, 0); make(100.0, 0, 1);");
    bindProcessMethods(&machine, global("ground"));
    // The ground with bits 1 is the one counted.
    EXPECT_EQ(evalInt("ground.getGroundCountOnScreen(0, 0)"), 1)
        << "the constant selects bit 2, which 7 holds";
    exec("global SELECTED_ENTITY_DESCRIPTION = 0;");
    EXPECT_EQ(evalInt("ground.getGroundCountOnScreen(0, 0)"), 2) << "nothing selected: every ground";
    EXPECT_EQ(evalInt("ground.getGroundCountOnScreen(2, 0)"), 1);
    EXPECT_EQ(evalInt("ground.getGroundCountOnScreen(5, 5)"), 0);
    exec("global SELECTED_ENTITY_DESCRIPTION = 3;");
    EXPECT_EQ(evalInt("ground.getGroundCountOnScreen(0, 0)"), 1) << "7 holds both selected bits, 1 lacks one";
    // A float is refused here, not cut to an int as in the setters above.
    EXPECT_TRUE(raises("ground.getGroundCountOnScreen(1.0, 2);"));
    EXPECT_NE(err.find("expecting param 0 as int"), std::string::npos);
    EXPECT_TRUE(raises("ground.getGroundCountOnScreen(1);"));
    EXPECT_NE(err.find("expecting 2 param(s)"), std::string::npos);
}

TEST_F(MethodsTest, NoteCirclesTakeTheLargestRadius) {
    struct Case {
        const char* table;
        bool found;
        float x, radius;
    };
    // 0.2 on the table loses to 0.3 on pbnote. The tree's head width 2.0 gives half of it, 1.0.
    // With no radius at all the answer is 0.45, for a body as for a bare position, and without
    // posX there is no circle.
    const Case cases[] = {
        {"table(radius = 0.2, pbnote = table(x = 3.0, radius = 0.3))", true, 3.0f, 0.3f},
        {"table(mainpb = table(x = 2.0))", true, 2.0f, 0.45f},
        {"table(_hostProc = \"Trundel_EntityPacks_SwayingTree\", headWidth = 2.0, headpb = table(x = 1.0))",
         true, 1.0f, 1.0f},
        {"table(configureData = table(posX = 4, posY = 1))", true, 4.0f, 0.45f},
        {"table(configureData = table(posY = 1))", false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        exec(std::string("global t = ") + c.table + ";");
        float x = 0, y = 0, radius = 0;
        const bool found = context.services().entities->entityNoteCircle(
            &machine, global("t").getTableObject(), &x, &y, &radius);
        EXPECT_EQ(found, c.found) << c.table;
        // A false answer leaves nothing to compare.
        if (!found) continue;
        EXPECT_FLOAT_EQ(x, c.x) << c.table;
        EXPECT_FLOAT_EQ(radius, c.radius) << c.table;
    }
}

}  // namespace
