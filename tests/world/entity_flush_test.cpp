// EntityManager.flush: commit, destruction exactly once, the rebuilt registries, the player's
// touch records and the player guard; and a stress run of creations and deletions under collection.
#include "world/entity_fixture.h"

#include "world/entity_flush.h"

namespace {

using worldtest::EntityTest;

// A type whose destructor counts its calls in the global `destroyed` and, for `spawn`, creates an
// entity of its own type while the flush runs.
constexpr const char* kCountedScript =
    "global destroyed = 0;"
    "global Counted_Thing = function(e) { return table(destructor = function() {"
    "  global destroyed = destroyed + 1; if (.spawn) { global spawned = EntityManager.createEntity(\"Counted_Thing\"); }"
    "}); };";

// Gives each flush test the counting type. The script sets destroyed to 0 when it is loaded, which
// happens at the first creation of a Counted_Thing and not when the file is written.
class FlushTest : public EntityTest {
protected:
    FlushTest() { typeScript("Counted/Thing.gm", kCountedScript); }
    // Call this only after a Counted_Thing was created or the global was set by hand; before that
    // the global is null and evalInt reports a failure.
    int destroyed() { return evalInt("destroyed"); }
};

TEST_F(FlushTest, AQuietFlushRebuildsTheListsAndCallsNoScript) {
    // The first flush commits e, so the second has no creation or deletion to handle. The globals
    // all and order keep the old tables reachable; otherwise a new table could be allocated at a
    // freed address and the pointer comparisons below would mean nothing.
    exec("global e = EntityManager.createEntity(\"Counted_Thing\"); EntityManager.flush();"
         "global all = __qb_all; global order = __qb_entityOrder; global __qb_gameProcessLinks = table();"
         "__qb_entityManagerDirty = 1; EntityManager.flush();");
    EXPECT_NE(eval("__qb_all").getTableObject(), global("all").getTableObject());
    EXPECT_NE(eval("__qb_entityOrder").getTableObject(), global("order").getTableObject());
    EXPECT_EQ(evalInt("__qb_all[0] == e._hostBehavior && tableCount(__qb_all) == 1"), 1);
    EXPECT_EQ(evalInt("__qb_entityOrder[0] == e && tableCount(__qb_entityOrder) == 1"), 1);
    // The key is the object id, 1 for the first entity of the machine, while the two lists above
    // it are indexed by position from 0.
    EXPECT_EQ(evalInt("__qb_entitiesByObjectID[1] == e"), 1);
    EXPECT_EQ(evalInt("__qb_entityManagerDirty"), 0);
    EXPECT_TRUE(eval("__qb_gameProcessLinks").isNull());
    EXPECT_TRUE(eval("__qb_pendingEntityQueue").isNull());
    // The flush parks its working tables in globals while it runs. They must be gone afterwards,
    // or they would keep dropped entities reachable.
    for (const char* temporary : {"__qb_entityDeletionSnapshot", "__qb_entityFlushRemaining", "__qb_compactingEntityOrder"})
        EXPECT_TRUE(global(temporary).isNull()) << temporary;
    EXPECT_EQ(destroyed(), 0);
}

TEST_F(FlushTest, DestructorsRunOnceAndDeletedEntitiesLeaveEveryRegistry) {
    // The first flush commits a and b, so they are deleted as registered entities, whereas c is
    // still pending when it is tagged. The closing second flush checks that nothing already
    // destroyed is destroyed again.
    exec("global a = EntityManager.createEntity(\"Counted_Thing\"); global b = EntityManager.createEntity(\"Counted_Thing\");"
         "EntityManager.flush();"
         // Tagged twice, on the entity and on its behaviour.
         "a._hostDelete = 1; a._hostBehavior._hostDelete = 1;"
         // Out of __qb_all, reachable only by its UID, and tagged there.
         "global __qb_entitiesByUID = table(); __qb_entitiesByUID[7] = b; b._hostUID = 7;"
         "__qb_all[1] = null; b._hostDelete = 1;"
         // Created and tagged before any flush.
         "global c = EntityManager.createEntity(\"Counted_Thing\"); c._hostDelete = 1;"
         "EntityManager.flush(); EntityManager.flush();");
    // One call each for a, b and c: the double tag on a does not count twice, b is found although
    // __qb_all no longer lists it, and c is not dropped silently for never having been committed.
    EXPECT_EQ(destroyed(), 3);
    EXPECT_EQ(evalInt("tableCount(__qb_all)"), 0);
    EXPECT_EQ(evalInt("tableCount(__qb_entityOrder)"), 0) << "c was committed and compacted away";
    EXPECT_EQ(evalInt("tableCount(__qb_entitiesByObjectID)"), 0);
    EXPECT_EQ(evalInt("tableCount(__qb_entitiesByUID)"), 0);
    for (const char* name : {"a", "b", "c"}) {
        // The two marks live on different tables: _hostDeleted on the entity,
        // _hostDestructorCalled on its behaviour.
        EXPECT_EQ(raw(global(name), "_hostDeleted").getInt(), 1) << name;
        EXPECT_EQ(raw(raw(global(name), "_hostBehavior"), "_hostDestructorCalled").getInt(), 1) << name;
    }
}

TEST_F(FlushTest, EntitiesMadeByDestructorsStayInTheNewList) {
    // The destructor finds the spawn mark set through a and creates one more Counted_Thing. That
    // one carries no mark and is not tagged, so the chain ends after a single new entity.
    exec("global a = EntityManager.createEntity(\"Counted_Thing\"); a.spawn = 1; a._hostDelete = 1;"
         "EntityManager.flush();");
    EXPECT_EQ(destroyed(), 1);
    // The list is rebuilt in the same flush that runs the destructor, so an entity added in
    // between has to be carried over and not lost with the old list.
    EXPECT_EQ(evalInt("tableCount(__qb_all) == 1 && __qb_all[0] == spawned._hostBehavior"), 1);
    // The creation raised the flag in the middle of the flush, and the flush must not clear it at
    // its end, or the new entity would stay pending.
    EXPECT_EQ(evalInt("__qb_entityManagerDirty"), 1) << "the new entity waits for the next commit";
    exec("EntityManager.flush();");
    EXPECT_EQ(evalInt("__qb_entityOrder[0] == spawned"), 1);
}

// The flush takes an entry found live from memory only until the first destructor runs: a
// destructor that tags entities the walk has already passed still destroys them in this flush,
// for a bare entity (its own behaviour) and for one with a behaviour table alike.
TEST_F(FlushTest, ADestructorTaggingEntitiesWalkedBeforeDestroysThemInTheSameFlush) {
    // The destructor tags every entity in victims, a global that is filled in after the entities
    // exist.
    typeScript("Tagging/Thing.gm",
               "global Tagging_Thing = function(e) { return table(destructor = function() {"
               "  global destroyed = destroyed + 1; for (i = 0; i < tableCount(victims); i = i + 1) {"
               "    victims[i]._hostDelete = 1; } }); };");
    // The order of creation matters: bare and held come before tagger, so the walk has already
    // seen both as live when the destructor of tagger tags them. The flush in the middle commits
    // all three first.
    exec("global destroyed = 0; global bare = EntityManager.createEntity(\"Bare_Thing\");"
         "global held = EntityManager.createEntity(\"Counted_Thing\");"
         "global tagger = EntityManager.createEntity(\"Tagging_Thing\"); global victims = table(bare, held);"
         "EntityManager.flush(); tagger._hostDelete = 1; EntityManager.flush();");
    // tagger and held add one each. bare has no destructor to count, so its deletion shows only in
    // the _hostDeleted check that follows.
    EXPECT_EQ(destroyed(), 2) << "the tagger and the entity with a destructor";
    for (const char* name : {"bare", "held", "tagger"})
        EXPECT_EQ(raw(global(name), "_hostDeleted").getInt(), 1) << name;
    EXPECT_EQ(evalInt("tableCount(__qb_entityOrder)"), 0) << "the order drops all three";
    EXPECT_EQ(evalInt("tableCount(__qb_entitiesByObjectID)"), 0);
}

TEST_F(FlushTest, TheTouchRecordsForgetDeletedEntities) {
    // The history is a flat list read in pairs: (A, B), then (C, behaviour of d), then a single A
    // without a partner.
    exec("global a = EntityManager.createEntity(\"Counted_Thing\"); global b = EntityManager.createEntity(\"Counted_Thing\");"
         "global c = EntityManager.createEntity(\"Counted_Thing\"); global d = EntityManager.createEntity(\"Counted_Thing\");"
         "global A = a._hostBehavior; global B = b._hostBehavior; global C = c._hostBehavior;"
         "global __qb_playerTouchHistory = table(A, B, C, d._hostBehavior, A);"
         "global history = __qb_playerTouchHistory;"
         "EntityManager.flush();");
    auto behaviour = [&](const char* name) { return raw(global(name), "_hostBehavior").getTableObject(); };
    // Filled in by hand, because the recording physics host never adds pairs itself; it only
    // erases those for which the flush's own test says that one side is deleted.
    physics().touchPairs = {{behaviour("a"), behaviour("b")}, {behaviour("c"), behaviour("a")}};
    exec("EntityManager.flush();");
    // Even the unpaired last entry survives here, so the list is tidied only when a deletion gives
    // a reason to rewrite it.
    EXPECT_EQ(eval("__qb_playerTouchHistory").getTableObject(), global("history").getTableObject())
        << "nothing deleted: the history stays";
    exec("c._hostDelete = 1; EntityManager.flush();");
    // Deleting c removes its whole pair, including the behaviour of d, which is still alive. With
    // the unpaired A gone as well, 5 entries shrink to 2.
    EXPECT_EQ(evalInt("tableCount(__qb_playerTouchHistory)"), 2) << "the odd last entry goes too";
    EXPECT_EQ(evalInt("__qb_playerTouchHistory[0] == A && __qb_playerTouchHistory[1] == B"), 1);
    ASSERT_EQ(physics().touchPairs.size(), 1u);
    EXPECT_EQ(physics().touchPairs[0].first, behaviour("a"));
}

TEST_F(FlushTest, TheGameProcessPlayerIsKeptInTheList) {
    // __qb_active names the player by its entity, while __qb_all holds behaviours, so the guard
    // has to go through _hostBehavior both to look for the player and to append it.
    exec("global p = EntityManager.createEntity(\"Counted_Thing\"); global __qb_active = table(player = p);"
         "EntityManager.flush(); __qb_all = table(); EntityManager.flush();");
    EXPECT_EQ(evalInt("tableCount(__qb_all) == 1 && __qb_all[0] == p._hostBehavior"), 1);
    exec("EntityManager.flush();");
    EXPECT_EQ(evalInt("tableCount(__qb_all)"), 1) << "appended only when missing";
    // The delete tag outranks the guard, although __qb_active still points at p; otherwise a
    // destroyed player would return to the list at every flush.
    exec("p._hostDelete = 1; EntityManager.flush();");
    EXPECT_EQ(evalInt("tableCount(__qb_all)"), 0) << "a deleted player is not kept";
}

TEST_F(FlushTest, UnregisteringWithoutUIDRemovesOnlyTheEntitysEntries) {
    // The key -1 belongs to another object, o, although a carries -1 as its UID, and a itself is
    // filed under 4 and 5. Removing by key would hit o and leave both entries of a behind.
    exec("global a = EntityManager.createEntity(\"Counted_Thing\"); global o = table();"
         "global __qb_entitiesByUID = table(); __qb_entitiesByUID[-1] = o; __qb_entitiesByUID[4] = a;"
         "__qb_entitiesByUID[5] = a; a._hostUID = -1;");
    unregisterEntity(&machine, global("a").getTableObject());
    EXPECT_EQ(evalInt("tableCount(__qb_entitiesByUID) == 1 && __qb_entitiesByUID[-1] == o"), 1);
    // No flush has run, so a was still registered under its id 1 in the pending table, and
    // unregistering has to clear that one too.
    EXPECT_TRUE(eval("__qb_pendingEntityObjectIDs[1]").isNull());
    EXPECT_EQ(evalInt("a._hostEnabled"), 0);
}

// Thousands of entities made and destroyed, with full collections inside every constructor and
// destructor; run under the sanitizers in CI.
TEST_F(FlushTest, CreationAndDeletionSurviveCollectionsEverywhere) {
    // Both hooks collect before they do anything else, while creation or the flush is still at
    // work, so a table held only by native code at that point would be freed under it. Every
    // seventh construction nests another: when made reaches 7, the inner constructor raises it to
    // 8 and nests no further. Every fifth destructor leaves behind an entity that is already
    // tagged.
    typeScript("Churn/Thing.gm",
               "global made = 0; global gone = 0;"
               "global Churn_Thing = function(e) { return table(junk = table(1, 2, 3),"
               "  constructor = function() { sysCollectGarbage(1); global made = made + 1;"
               "    if (made % 7 == 0) { EntityManager.createEntity(\"Churn_Thing\"); } },"
               "  destructor = function() { sysCollectGarbage(1); global gone = gone + 1;"
               "    if (gone % 5 == 0) { EntityManager.createEntity(\"Churn_Thing\")._hostDelete = 1; } }); };");
    // Each round adds at least 100 entities and tags every second list entry through its
    // behaviour, so survivors of several rounds mix with new ones. The drain loop ends because
    // five destructions make only about one new entity.
    exec("for (round = 0; round < 20; round = round + 1) {"
         "  for (i = 0; i < 100; i = i + 1) { EntityManager.createEntity(\"Churn_Thing\"); }"
         "  for (i = 0; i < tableCount(__qb_all); i = i + 2) { __qb_all[i]._hostDelete = 1; }"
         "  EntityManager.flush(); sysCollectGarbage(1); }"
         // Destructors keep making entities while the last ones go; the count of new ones falls.
         "while (tableCount(__qb_all) > 0) {"
         "  for (i = 0; i < tableCount(__qb_all); i = i + 1) { __qb_all[i]._hostDelete = 1; }"
         "  EntityManager.flush(); }"
         "EntityManager.flush();");
    // The rounds create 20 * 100 = 2000 entities directly, so a larger number proves that the
    // nested creations ran.
    EXPECT_GT(evalInt("made"), 2000);
    // Equal totals mean that no entity was lost without its destructor, including those created
    // inside constructors and destructors.
    EXPECT_EQ(evalInt("gone"), evalInt("made"));
    EXPECT_EQ(evalInt("tableCount(__qb_all)"), 0);
    EXPECT_EQ(evalInt("tableCount(__qb_entityOrder)"), 0);
    EXPECT_EQ(evalInt("tableCount(__qb_entitiesByObjectID)"), 0);
}

}  // namespace
