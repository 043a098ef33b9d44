// Member reads and writes of script tables: delegation to the behaviour, mirrored writes, the
// configuration mirrored into the entity, and the reserved names computed on read.
#include "world/world_fixture.h"

namespace {

using worldtest::WorldTest;

class MemberAccessTest : public WorldTest {
protected:
    // Reads the table's own slot from C++, past the script's member operator, so neither
    // delegation nor computed names take part. Comparing it with eval shows what is really stored.
    // Inside, this-> is needed because the parameter hides the fixture's global method.
    gmVariable plain(const char* global, const char* member) {
        gmTableObject* t = this->global(global).getTableObject();
        EXPECT_NE(t, nullptr) << global;
        return t ? t->getByString(&machine, member) : gmVariable();
    }
};

TEST_F(MemberAccessTest, ReadsDelegateToTheBehaviour) {
    // Literal members are written in order: the link comes last, so the others stay the table's.
    exec("global b = table(hp = 5, both = 2); global e = table(both = 1, own = 3, _hostBehavior = b);"
         "global n = table(_hostBehavior = 4, __behavior = table(hp = 8));");
    // The table e has no hp of its own, so the value can only come from b.
    EXPECT_EQ(evalInt("e.hp"), 5);
    EXPECT_EQ(evalInt("e.both"), 2) << "a member on both is the behaviour's";
    EXPECT_EQ(evalInt("e.own"), 3);
    EXPECT_EQ(evalInt("e[\"hp\"]"), 5) << "a string index is a member read";
    // With 4 as _hostBehavior the lookup goes on to __behavior, whose hp is 8.
    EXPECT_EQ(evalInt("n.hp"), 8) << "a _hostBehavior that is no table is skipped";
    EXPECT_TRUE(eval("e.missing").isNull());
    // Numbers index plainly.
    exec("b[1] = 11;");
    // Were number keys delegated like names, this would read 11 from the behaviour.
    EXPECT_TRUE(eval("e[1]").isNull());
}

TEST_F(MemberAccessTest, FunctionsOnTheTable) {
    // The order matters: the writes to e are mirrored into b, so b gets its differing values 5 and
    // 6 only afterwards.
    exec("global b = table(); global e = table(_hostBehavior = b);"
         "e.native = vector2D; e.script = function() { return 1; }; b.native = 5; b.script = 6;");
    EXPECT_TRUE(eval("e.native").isFunction()) << "a native on the table is never replaced";
    EXPECT_EQ(evalInt("e.script"), 6) << "a script function on the table gives way to the behaviour's";
    // The function is still stored on e, but as a script function it stays hidden, so the read
    // ends at the behaviour's null instead of falling back.
    exec("b.script = null;");
    EXPECT_TRUE(eval("e.script").isNull()) << "even when the behaviour's member is null";
}

TEST_F(MemberAccessTest, WritesAreMirroredIntoTheBehaviour) {
    // Both ways of writing a name, with a dot and with a string index, are mirrored; the write to
    // index 3 stays on e alone.
    exec("global b = table(); global e = table(_hostBehavior = b); e.hp = 7; e[\"mp\"] = 2; e[3] = 4;");
    EXPECT_EQ(plain("e", "hp").getInt(), 7);
    EXPECT_EQ(plain("b", "hp").getInt(), 7);
    EXPECT_EQ(plain("b", "mp").getInt(), 2);
    EXPECT_TRUE(eval("b[3]").isNull()) << "a number key is a plain write";
    // The link itself is mirrored too: the new behaviour receives it.
    exec("global c = table(); e._hostBehavior = c;");
    // The write goes to the table's new behaviour, so c ends up holding a link to itself.
    EXPECT_EQ(eval("c._hostBehavior").getTableObject(), global("c").getTableObject());
    // The null is a write like any other and is mirrored into the behaviour linked now, which is
    // c.
    exec("e.hp = null;");
    EXPECT_TRUE(plain("e", "hp").isNull());
    EXPECT_EQ(plain("b", "hp").getInt(), 7) << "the old behaviour is no longer the table's";
}

TEST_F(MemberAccessTest, ConfigurationWrittenOnABehaviourReachesItsEntity) {
    // Entity has to be set before the configuration, since the mirroring happens at the moment of
    // the write. It also needs the link back: e names b as its behaviour, whereas the behaviour of
    // o is not s, so o receives nothing.
    exec("global b = table(); global e = table(_hostBehavior = b); b.Entity = e;"
         "b.configureData = table(posX = 1); b.PhysicsData = table(); b.other = 1;"
         "global s = table(); global o = table(_hostBehavior = table()); s.Entity = o; s.configureData = 2;");
    // The entity shares the very same table, so a later change inside it shows on both sides.
    EXPECT_EQ(plain("e", "configureData").getTableObject(), plain("b", "configureData").getTableObject());
    EXPECT_EQ(plain("e", "PhysicsData").getTableObject(), plain("b", "PhysicsData").getTableObject());
    EXPECT_TRUE(plain("e", "other").isNull());
    EXPECT_TRUE(plain("o", "configureData").isNull()) << "an entity whose behaviour is another table";
}

TEST_F(MemberAccessTest, BestWalkDirBecomesAVector) {
    exec("global t = table(); t.bestWalkDir = \"left\"; global u = table();");
    // Storing from C++ skips the conversion that a script write gets, which leaves a plain string
    // in place for the read to deal with.
    global("u").getTableObject()->setByString(&machine, "bestWalkDir", gmVariable(machine.allocStringObject("r")));
    gmTableObject* written = plain("t", "bestWalkDir").getTableObject();
    ASSERT_NE(written, nullptr);
    EXPECT_FLOAT_EQ(written->getByString(&machine, "x").getFloat(), -1.0f);
    // Has to come before the script read below, because that read itself replaces the stored
    // string.
    EXPECT_TRUE(plain("u", "bestWalkDir").isString());
    // The short string "r" gives -1 here, the same x as "left" above.
    EXPECT_FLOAT_EQ(evalFloat("u.bestWalkDir.x"), -1.0f);
    EXPECT_TRUE(plain("u", "bestWalkDir").isTable()) << "the computed vector replaces the string";
}

TEST_F(MemberAccessTest, TooltipCoordinatesAndLoadingScreenDimensions) {
    // None of these tables has the members asked for below: t has a size and a tooltip, p just a
    // texture path, and q a size without either of the two.
    exec("global t = table(tooltip = \"hint\", w = 3, h = 4.5); global p = table(texturePath = \"a.png\");"
         "global q = table(w = 3);");
    // Without an x of its own, t answers with its w, keeping the int; y comes from h in the same
    // way.
    EXPECT_EQ(evalInt("t.x"), 3);
    EXPECT_FLOAT_EQ(evalFloat("t.y"), 4.5f);
    EXPECT_TRUE(eval("q.x").isNull()) << "only tables with a tooltip or texture path";
    // The default picture size of 512 by 256 gives 512 / 1280 * 1.7777778 = 0.7111111 and 256 /
    // 720 = 0.3555556.
    EXPECT_FLOAT_EQ(evalFloat("p.textureDimensions.x"), 0.7111111f);
    EXPECT_FLOAT_EQ(evalFloat("p.textureDimensions.y"), 0.35555556f);
    // Only the reads above created this member, so from now on scripts get the same table and can
    // change it.
    EXPECT_TRUE(plain("p", "textureDimensions").isTable()) << "stored";
    EXPECT_EQ(table("p.textureDimensions")->count(), 2) << "a plain vector";
    EXPECT_FLOAT_EQ(evalFloat("p.barDimensions.x"), 400.0f / 1280.0f * 1.7777778f);
    EXPECT_FLOAT_EQ(evalFloat("p.barDimensions.y"), 32.0f / 720.0f);
    EXPECT_TRUE(eval("q.textureDimensions").isNull());
}

TEST_F(MemberAccessTest, GameProcessIsTheBottomProcessElseTheActive) {
    exec("global active = table(); global __qb_active = active; global t = table(); global bottom = table();");
    // The process stack is empty at this point, which leaves __qb_active as the answer.
    EXPECT_EQ(eval("t.gameProcess").getTableObject(), global("active").getTableObject());
    EXPECT_TRUE(eval("active.gameProcess").isNull()) << "the process itself reads null";
    // __qb_active stays set, so the next check shows that a process on the stack goes before it.
    context.processes().stack.push(global("bottom"));
    EXPECT_EQ(eval("t.gameProcess").getTableObject(), global("bottom").getTableObject());
    // A value the table holds itself wins over the computed one, even if it is no process.
    exec("t.gameProcess = 3;");
    EXPECT_EQ(evalInt("t.gameProcess"), 3);
}

}  // namespace
