// Entity shaders: which kind a type and variant choose, the parameter names per kind, and the
// vertex formulas of kinds 1 to 4 on hand-worked cases.
#include "graphics/entity_shaders.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/script_machine.h"
#include "script/table.h"

namespace {

// Checks the entity shader functions with tables of inputs and expected results. A type name and
// variant choose a kind, and that number then selects both the list of parameter names and the
// vertex formula. Kind 0 stands for no shader, so a change to the numbering affects all three
// steps.
TEST(EntityShaders, TypeAndVariantChooseTheKind) {
    struct Case {
        const char* type;
        int variant;
        int kind;
    };
    // Slashes and underscores in a type name are equal, but case matters. A variant outside those
    // known for the type, negative ones included, gives 0.
    const Case cases[] = {
        {"Trundel_EntityPacks_SnareLaser", 0, 1},
        {"Trundel/EntityPacks/SnareLaser", 1, 2},
        {"Trundel_EntityPacks_KickLaser", 1, 2},
        {"Trundel_EntityPacks_DSBounceThing", 0, 3},
        {"Trundel_EntityPacks_DSBounceThing", 1, 4},
        {"Trundel_EntityPacks_DSBounceThing", 2, 0},
        {"Trundel_Player", 0, 5},
        {"Trundel_Player", 1, 0},
        {"trundel_player", 0, 0},
        {"Trundel_Player", -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entityShaderKind(c.type, c.variant), c.kind) << c.type << " " << c.variant;
}

class EntityShaderTables : public apptest::ScriptMachineTest {};

TEST_F(EntityShaderTables, TheTypeComesFromTheTableOrItsEntity) {
    // ASSERT stops the test here, since the lookups below need these tables. The type may sit on
    // the table itself or on its Entity; a number in its place, or no table at all, gives kind 0.
    ASSERT_EQ(run("global own = table(_hostEntType = \"Trundel/EntityPacks/KickLaser\");"
                  "global behaviour = table(Entity = own);"
                  "global wrong = table(_hostEntType = 7);"),
              0);
    EXPECT_EQ(getEntityShaderType(&machine, global("own").getTableObject(), 0), 1);
    EXPECT_EQ(getEntityShaderType(&machine, global("behaviour").getTableObject(), 1), 2);
    EXPECT_EQ(getEntityShaderType(&machine, global("wrong").getTableObject(), 0), 0);
    EXPECT_EQ(getEntityShaderType(&machine, nullptr, 0), 0);
}

TEST(EntityShaders, NamesGiveTheirPositionsInTheirKind) {
    struct Case {
        int kind;
        const char* name;
        int index;
    };
    // A name's position is its index in the parameter array, and the same name may be absent from
    // another kind: aCurve is 0 for kind 3 and -1 for kind 5. Kinds without names give -1 for any
    // name asked here.
    const Case cases[] = {{1, "aRebirthPulsePerc", 3}, {2, "aLaserLen", 4}, {3, "aCurve", 0},
                          {4, "aRadiusY", 4},          {5, "pulseDir", 1},  {5, "aCurve", -1},
                          {0, "pulsePerc", -1},        {6, "aCurve", -1}};
    for (const Case& c : cases) EXPECT_EQ(vertexShaderParamIndex(c.kind, c.name), c.index) << c.name;
    EXPECT_TRUE(getVertexShaderParamNames(0).empty());
    EXPECT_EQ(getVertexShaderParamNames(2).size(), 5u);
}

TEST(EntityShaders, VerticesMoveByTheirKindsFormula) {
    struct Case {
        const char* what;
        int kind;
        std::array<float, 8> p;
        ShaderVertex in;
        float u, v;
        ShaderVertex out;
    };
    // In kind 1 a negative v mirrors x. The kind 3 curve case fits y times the cosine and sine of
    // x, each raised to the parameter: 2 * 0.7071 squared is 1. In kind 4, v is added to the last
    // two parameters before scaling: 3 * (1 + 0.5) = 4.5 and 4 * (2 + 0.5) = 10.
    const Case cases[] = {
        {"kind 1, u 2 unchanged", 1, {5, 6, 7, 8}, {0.3f, 0.4f, 0.5f}, 2, 9, {0.3f, 0.4f, 0.5f}},
        {"kind 1, u 3 scales x by aTopMinA",
         1,
         {5, 0.5f, 7, 8},
         {0.3f, 0.4f, 0.5f},
         3,
         9,
         {0.15f, 0.4f, 0.5f}},
        {"kind 1 below the top", 1, {2, 0.5f, 1, 1}, {0.5f, 0.4f, 0.1f}, 1, 0.5f, {2.97552f, 0.4f, 0.1f}},
        {"kind 1 negative v", 1, {2, 0.5f, 1, 1}, {0.5f, 0.4f, 0.1f}, 1, -0.5f, {-2.97552f, 0.4f, 0.1f}},
        {"kind 1 inside the top", 1, {1, 0.25f, 0, 0}, {2, 0, 0}, 0, 0, {0.69509f, 0, 0}},
        {"kind 2", 2, {0, 1, 2, 0, 3}, {2, 1, 0}, 0.5f, 0, {2, 2.5f, 0}},
        {"kind 3 replaces z by v", 3, {1}, {0, 2, 3}, 0, 0.75f, {2, 0, 0.75f}},
        {"kind 3 curve", 3, {2}, {3.14159265f / 4, 2, 2}, 0, 0, {1, 1, 0}},
        {"kind 4 zero collapses", 4, {}, {3, 4, 5}, 0.7f, 0, {0, 0, 5}},
        {"kind 4", 4, {0, 0, 0, 1, 2}, {3, 4, 5}, 0, 0.5f, {4.5f, 10, 5}},
        {"kind 5 is the renderer's", 5, {1, 1}, {3, 4, 5}, 1, 1, {3, 4, 5}},
    };
    for (const Case& c : cases) {
        const ShaderVertex out = applyEntityVertexShader(c.kind, c.p, c.in, c.u, c.v);
        // All three coordinates are compared, so one that should stay put is checked too. The
        // tolerance covers expected values rounded by hand.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-3f) << c.what << " coordinate " << i;
    }
}

}  // namespace
