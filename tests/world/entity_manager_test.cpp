// EntityManager from scripts: counts with pending entities, ids valid only after a flush, float ids,
// type filters and invalid type ids, performance costs, random picks, rectangle queries and the
// reset that keeps the id counter.
#include "world/entity_fixture.h"

namespace {

using worldtest::EntityTest;

// Checks what scripts see through EntityManager: counts, id lookups, iterators, costs, random
// picks and rectangle queries. Most tests create entities, flush, and then query, because the
// flush makes ids valid and fixes the order in which iterators hand entities out. Iterator results
// are turned into strings of object ids and compared with strings built from the ids of the
// created entities, which checks content and order at once. Both type files carry this same text,
// so loading either one defines both factories.
constexpr const char* kTypes =
    "global Pack_Rock = function(e) { return table(kind = \"rock\"); };"
    "global Pack_Tree = function(e) { return table(kind = \"tree\"); };";

class EntityManagerTest : public EntityTest {
protected:
    EntityManagerTest() {
        typeScript("Pack/Rock.gm", kTypes);
        typeScript("Pack/Tree.gm", kTypes);
    }
    // The object ids an iterator hands out, in order, as "1 3 ".
    std::string walk(const std::string& iterator) {
        // Rewinds with reset before the first isValid, so the result does not depend on where the
        // iterator stood. Each id is followed by a space, which keeps 1 and 2 apart from 12, and
        // an iterator without entries gives an empty string.
        exec("global ids = \"\"; global it = " + iterator +
             "; for (it.reset(); it.isValid(); it.goToNext()) { ids = ids + it.get().getObjectID() + \" \"; "
             "}");
        return eval("ids").getCString();
    }
};

TEST_F(EntityManagerTest, CountsIncludePendingEntitiesAndIdsBecomeValidAtTheFlush) {
    exec(
        "global a = EntityManager.createEntity(\"Pack_Rock\"); global b = "
        "EntityManager.createEntity(\"Pack_Tree\");");
    EXPECT_EQ(evalInt("EntityManager.getNumEntities()"), 2);
    EXPECT_EQ(evalInt("EntityManager.getNumEntities(\"Pack_Rock\")"), 1);
    // The lookup takes an entity's id but returns its behaviour, not the entity table the script
    // got from createEntity.
    EXPECT_EQ(evalInt("EntityManager.getEntity(a.getObjectID()) == a._hostBehavior"), 1)
        << "found while pending";
    // Stricter than getEntity: a pending entity can be fetched by its id, yet the id does not
    // count as valid until the flush has committed it.
    EXPECT_EQ(evalInt("EntityManager.isEntityIDValid(a.getObjectID())"), 0);
    exec("EntityManager.flush();");
    // Must come before the lookups below. Without it nan would be an unset global, and the lookup
    // would be tested with null instead.
    defineNonFinite();
    EXPECT_EQ(evalInt("EntityManager.isEntityIDValid(a.getObjectID())"), 1);
    EXPECT_EQ(evalInt("EntityManager.getNumEntities()"), 2);
    // Floats are cut toward zero; a NaN or an out-of-range id finds nothing.
    EXPECT_EQ(evalInt("EntityManager.getEntity(b.getObjectID() + 0.7) == b._hostBehavior"), 1);
    EXPECT_TRUE(eval("EntityManager.getEntity(nan)").isNull());
    EXPECT_TRUE(eval("EntityManager.getEntity(1.0e20)").isNull());
    // A string is not converted to a number, even when its text is an id that exists.
    EXPECT_TRUE(eval("EntityManager.getEntity(\"1\")").isNull());
    EXPECT_TRUE(eval("EntityManager.getEntity()").isNull());
}

TEST_F(EntityManagerTest, TypeFiltersWalkInCommitOrderAndInvalidIdsGiveNothing) {
    // The two rocks are created with a tree between them, so a filter that failed to skip the tree
    // would show in the walk.
    exec(
        "global r1 = EntityManager.createEntity(\"Pack_Rock\"); global t1 = "
        "EntityManager.createEntity(\"Pack_Tree\");"
        "global r2 = EntityManager.createEntity(\"Pack_Rock\"); EntityManager.flush();");
    const std::string r1 = std::to_string(evalInt("r1.getObjectID()"));
    const std::string t1 = std::to_string(evalInt("t1.getObjectID()"));
    const std::string r2 = std::to_string(evalInt("r2.getObjectID()"));
    EXPECT_EQ(walk("EntityManager.getAllEntities(\"Pack_Rock\")"), r1 + " " + r2 + " ");
    // The filter accepts a type's name or the number that ENTITY_GetType gives for it.
    EXPECT_EQ(walk("EntityManager.getAllEntities(ENTITY_GetType(\"Pack_Tree\"))"), t1 + " ");
    EXPECT_EQ(walk("EntityManager.getAllNonManualEntities()"), r1 + " " + t1 + " " + r2 + " ");
    EXPECT_EQ(walk("EntityManager.getAllEntities(2.5)"), r1 + " " + t1 + " " + r2 + " ")
        << "a float is no filter";
    // An integer that belongs to no type selects nothing, unlike the float above, which is ignored
    // as a filter and lets everything through.
    EXPECT_EQ(walk("EntityManager.getAllEntities(100000)"), "");
    EXPECT_EQ(evalInt("EntityManager.getAllEntities(100000).isValid()"), 0);
    EXPECT_EQ(evalInt("EntityManager.getNumEntities(100000)"), 0);
    EXPECT_EQ(evalInt("EntityManager.getNumEntities(ENTITY_GetType(\"Pack_Rock\"))"), 2);
    EXPECT_TRUE(eval("EntityManager.getRandomEntity(100000)").isNull());
    // Type ids given as floats are cut toward zero like object ids, so adding 0.9 still names the
    // same type.
    EXPECT_EQ(eval("ENTITY_GetTypeName(ENTITY_GetType(\"Pack_Tree\") + 0.9)").getCString(),
              std::string("Pack_Tree"));
    EXPECT_EQ(eval("ENTITY_GetTypeName(0)").getCString(), std::string(""));
    EXPECT_EQ(eval("ENTITY_GetTypeName(\"x\")").getCString(), std::string(""));
    // Wrong arguments fail the call without a message.
    for (const char* call : {"EntityManager.getNumEntities(1, 2)", "EntityManager.getNumEntities(1.5)",
                             "EntityManager.getRandomEntity()", "EntityManager.getRandomEntity(1.5)",
                             "EntityManager.getEntitiesNear(1, 2, 3)"}) {
        EXPECT_TRUE(raises(std::string(call) + ";")) << call;
        // err holds the output of the latest raises call only, so it has to be read before the
        // next round overwrites it.
        EXPECT_EQ(err.find("expecting"), std::string::npos) << call;
    }
}

TEST_F(EntityManagerTest, PerfCostsAreStoredWithTheirMessages) {
    // The third argument is the cost of each further instance. The last call gives no cost at all
    // and must leave the 3 and 7 stored just before it untouched.
    exec(
        "EntityManager.setEntityPerfCost(\"Pack_Rock\", 5, 0); "
        "EntityManager.setEntityPerfCost(\"Pack_Tree\", 3, 7);"
        "EntityManager.setEntityPerfCost(\"Pack_Tree\");");
    // The 0 passed for further instances is replaced by the main cost, 5, while a nonzero value
    // such as the 7 below is kept.
    EXPECT_EQ(evalInt("EntityManager.getEntityPerfCost(\"Pack_Rock\").additionalInstCost"), 5);
    EXPECT_EQ(evalInt("EntityManager.getEntityPerfCost(\"Pack_Tree\").additionalInstCost"), 7);
    EXPECT_EQ(evalInt("EntityManager.getEntityPerfCost(\"Pack_Tree\").cost"), 3);
    // A type without stored costs still yields a table, filled with zeros, so scripts can read a
    // member without testing for null.
    EXPECT_EQ(evalInt("EntityManager.getEntityPerfCost(\"Never\").firstInstCost"), 0);
    EXPECT_EQ(evalInt("EntityManager.getEntityPerfMaxCost()"), 100);
    struct Case {
        const char* call;
        const char* message;
    };
    // Whole floats such as 2.0 are refused where an int is expected. Parameters are numbered from
    // 0 in the messages, so param 1 is the cost.
    for (const Case& c : {Case{"EntityManager.setEntityPerfCost(1, 2);", "expecting param 0 as string"},
                          Case{"EntityManager.setEntityPerfCost(\"A\", 2.0);", "expecting param 1 as int"},
                          Case{"EntityManager.setEntityPerfCost(\"A\", 2, 1.0);", "expecting param 2 as int"},
                          Case{"EntityManager.getEntityPerfCost();", "expecting 1 param(s)"},
                          Case{"EntityManager.getEntityPerfCost(3);", "expecting param 0 as string"}}) {
        EXPECT_TRUE(raises(c.call)) << c.call;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.call;
    }
}

TEST_F(EntityManagerTest, PlayersAndRandomPicksDrawFromTheGameGenerator) {
    // Checked before any player exists: the iterator is invalid from the start and the single pick
    // is null, with no script error from either.
    EXPECT_EQ(evalInt("EntityManager.getAllPlayerEntitiesRandomly().isValid()"), 0);
    EXPECT_TRUE(eval("EntityManager.getRandomPlayer()").isNull());
    // r shares its type with p1 but is no player, so the player queries have to go by the flag and
    // not by the type.
    exec(
        "global p1 = EntityManager.createEntityAsPlayer(\"Pack_Rock\"); global r = "
        "EntityManager.createEntity(\"Pack_Rock\");"
        "global p2 = EntityManager.createEntityAsPlayer(\"Pack_Tree\"); EntityManager.flush();");
    EXPECT_EQ(evalInt("EntityManager.getNumPlayers()"), 2);
    const std::string p1 = std::to_string(evalInt("p1.getObjectID()"));
    const std::string p2 = std::to_string(evalInt("p2.getObjectID()"));
    EXPECT_EQ(walk("EntityManager.getAllPlayerEntities()"), p1 + " " + p2 + " ");
    const std::string shuffled = walk("EntityManager.getAllPlayerEntitiesRandomly()");
    // Either order is right, because it depends on the state of the generator; what matters is
    // that both players appear once and r does not.
    EXPECT_TRUE(shuffled == p1 + " " + p2 + " " || shuffled == p2 + " " + p1 + " ") << shuffled;
    // The same draws from a reseeded generator give the same picks.
    context.world().gameSystemGenerator.seed(1);
    // p1 and r are both of this type, so the pick is a real choice between two entities. Reseeding
    // before each pick shows that it draws from this generator and no other.
    const gmVariable first = eval("EntityManager.getRandomEntity(\"Pack_Rock\")");
    context.world().gameSystemGenerator.seed(1);
    EXPECT_EQ(eval("EntityManager.getRandomEntity(\"Pack_Rock\")").getTableObject(), first.getTableObject());
    // Two failed picks would also be equal, as null pointers, so the comparison above needs this
    // check.
    EXPECT_NE(first.getTableObject(), nullptr);
    EXPECT_TRUE(eval("EntityManager.getRandomEntity(\"\")").isNull());
}

TEST_F(EntityManagerTest, RectangleQueriesListEachTouchingEntityOnce) {
    // Two overlapping circles on one body, a box far away, a retired body inside the rectangle.
    exec(
        "global a = EntityManager.createEntity(\"Pack_Rock\"); global b = "
        "EntityManager.createEntity(\"Pack_Rock\");"
        "global c = EntityManager.createEntity(\"Pack_Rock\"); EntityManager.flush();"
        "a._hostBehavior.PhysicsData = table(bodies = table(table(x = 1.0, y = 1.0,"
        "  _hostShapes = table(table(r = 0.5), table(r = 0.6)))));"
        "b._hostBehavior.PhysicsData = table(bodies = table(table(x = 50.0, y = 1.0,"
        "  _hostShapes = table(table(box = 1, w = 2.0, h = 2.0)))));"
        "c._hostBehavior.PhysicsData = table(bodies = table(table(x = 1.0, y = 1.0, _hostRetired = 1,"
        "  _hostShapes = table(table(r = 0.5)))));");
    // Defines nan and inf for the last queries; an unset name would pass null and test something
    // else.
    defineNonFinite();
    const std::string a = std::to_string(evalInt("a.getObjectID()"));
    const std::string b = std::to_string(evalInt("b.getObjectID()"));
    // Both circles of a are centred at (1, 1), the corner of the rectangle, so both touch it, yet
    // the id is listed once. c has a circle at the same place and stays out because its body is
    // retired.
    EXPECT_EQ(walk("EntityManager.getEntitiesNear(0.0, 0.0, 1.0, 1.0)"), a + " ");
    // The box is centred at x = 50 with a width of 2, so its left edge is 50 - 1 = 49. The
    // rectangle ends exactly there, and touching counts as a hit.
    EXPECT_EQ(walk("EntityManager.getEntitiesRoughlyWithin(48.9, 0, 49.0, 1)"), b + " ")
        << "the box's edge is at 49";
    EXPECT_EQ(walk("EntityManager.getEntitiesRoughlyWithin(47.0, 0, 48.0, 1)"), "");
    // The left side, 2.0, lies beyond the right side, 0.0. The bounds are not swapped, or a, whose
    // circles lie between them, would be found.
    EXPECT_EQ(walk("EntityManager.getEntitiesRoughlyWithin(2.0, 0, 0.0, 2.0)"), "") << "inverted";
    EXPECT_EQ(walk("EntityManager.getEntitiesNear(0.0, 0.0, inf, 1.0)"), "") << "not finite";
    EXPECT_EQ(walk("EntityManager.getEntitiesRoughlyWithin(nan, 0, 100, 100)"), "") << "not finite";
    // Very large but finite bounds are accepted and find all live bodies; c is absent even here.
    EXPECT_EQ(walk("EntityManager.getEntitiesRoughlyWithin(-1.0e30, -1.0e30, 1.0e30, 1.0e30)"),
              a + " " + b + " ");
}

TEST_F(EntityManagerTest, DeleteAllEntitiesDestroysEverythingAndKeepsTheIdCounter) {
    typeScript("Pack/Counted.gm",
               "global destroyed = 0; global Pack_Counted = function(e) {"
               " return table(destructor = function() { global destroyed = destroyed + 1; }); };");
    // a is committed and b still pending when everything is deleted, so the two destructor calls
    // expected below cover both states.
    exec(
        "global a = EntityManager.createEntity(\"Pack_Counted\"); EntityManager.flush();"
        "global b = EntityManager.createEntity(\"Pack_Counted\"); global last = b.getObjectID();"
        "EntityManager.deleteAllEntities();");
    EXPECT_EQ(evalInt("destroyed"), 2);
    EXPECT_EQ(evalInt("EntityManager.getNumEntities()"), 0);
    EXPECT_TRUE(eval("EntityManager.getEntity(last)").isNull());
    EXPECT_EQ(evalInt("tableCount(__qb_all)"), 0);
    // The commit order is dropped altogether, while __qb_all stays behind as an empty table, so
    // code that reads these after a reset has to expect null for the one and not for the other.
    EXPECT_TRUE(global("__qb_entityOrder").isNull());
    EXPECT_EQ(evalInt("__qb_entityManagerDirty"), 0);
    // b had id 2, so the next entity gets 3. Ids are not handed out again after a reset, and an id
    // a script still holds cannot come to mean a different entity.
    EXPECT_EQ(evalInt("EntityManager.createEntity(\"Pack_Counted\").getObjectID() == last + 1"), 1);
}

}  // namespace
