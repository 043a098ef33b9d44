// Contacts reaching entity scripts: the engine path (pre-solve and separate inside the step,
// collide and touch after it), the pair bookkeeping, snapshots and what each side sees, the
// queries' three sources, and the two geometric passes of the main loop.
#include <string>

#include "contact_fixture.h"
#include "physics/host/contact_listener.h"
#include "physics/host/contact_queries.h"
#include "physics/host/sleep_upkeep.h"

namespace physhosttest {
namespace {

// Places a few round and box-shaped bodies, runs the host, and compares the log lines written by
// the entities' handlers with the expected order. meet sets up the usual pair, step advances the
// world, and takeLog hands over what was logged, so a test empties the log before the phase it
// wants to look at. The later fixtures build on this one but call the geometric passes or the
// waking pass directly, without an engine step. There, state carried between calls lies in globals
// such as __qb_playerTouchHistory.
class ContactEvents : public ContactTest {
protected:
    // A ball rolling into a still post: they meet in the second step.
    void meet() {
        a = entity("A");
        b = entity("B");
        listen(a);
        listen(b);
        // Radii of 0.5 each and centres 1.15 apart leave a gap of 0.15 at the start, which the
        // ball closes at speed 0.01. The post has zero mass and stays put.
        ballA = body(a, 0.0f, 0.0f, 1.0f);
        circle(ballA, 0.5f);
        setNum(ballA, "vx", 0.01f);
        postB = body(b, 1.15f, 0.0f, 0.0f);
        circle(postB, 0.5f);
    }
    Box2DWorldBridge& bridge() { return *host.world().bridge; }
    int isColliding(gmTableObject* me, gmTableObject* other = nullptr) {
        setGlobal("probeMe", gmVariable(physicsOf(me)));
        // An omitted partner is stored as null, which also overwrites the partner of an earlier
        // call. The script then uses the form without an argument.
        setGlobal("probeOther", other ? gmVariable(other) : gmVariable());
        run("if (probeOther) { global probeAnswer = probeMe.isColliding(probeOther); }"
            "else { global probeAnswer = probeMe.isColliding(); }");
        const gmVariable answer = global("probeAnswer");
        // -1 marks an answer that is not an int, so it cannot pass for a plain no.
        return answer.isInt() ? answer.getInt() : -1;
    }

    gmTableObject* a = nullptr;
    gmTableObject* b = nullptr;
    gmTableObject* ballA = nullptr;
    gmTableObject* postB = nullptr;
};

TEST_F(ContactEvents, TwoEntitiesMeetTouchAndPart) {
    meet();
    step();
    const std::string met = takeLog();
    // Pre-solve runs inside the step for each side, then the lower owner identity hears first: the
    // post is numbered as ground before the ball's owner is.
    EXPECT_NE(met.find("pre A>B|"), std::string::npos) << met;
    EXPECT_NE(met.find("pre B>A|"), std::string::npos) << met;
    EXPECT_NE(met.find("|col B>A|col A>B|"), std::string::npos) << met;
    // The last pre-solve line has to come before the first collide line, which puts all of one
    // kind ahead of the other.
    EXPECT_LT(met.rfind("pre"), met.find("col")) << met;
    ASSERT_EQ(bridge().touchPairs.size(), 1u);
    EXPECT_EQ(bridge().touchPairs.oldest()->second.contactCount, 1u);
    step();
    // The pair already exists, so a further step gives touch lines only; the exact comparison also
    // rules out a second collide.
    EXPECT_EQ(takeLog(), "touch B>A|touch A>B|");
    EXPECT_EQ(isColliding(a), 1);
    EXPECT_EQ(isColliding(a, b), 1);
    setNum(ballA, "vx", -0.02f);
    step(2);
    // Separation is told to A first, the other way round from collide and touch.
    EXPECT_NE(takeLog().find("sep A>B|sep B>A|"), std::string::npos);
    EXPECT_TRUE(bridge().touchPairs.empty());
    EXPECT_EQ(isColliding(a, b), 0);
}

TEST_F(ContactEvents, OnePairWithTwoContactsSeparatesOnce) {
    meet();
    // A second circle gives the ball two fixtures, so one pair of entities has two contacts with
    // the post.
    circle(ballA, 0.5f);
    step(3);
    ASSERT_EQ(bridge().touchPairs.size(), 1u);
    EXPECT_EQ(bridge().touchPairs.oldest()->second.contactCount, 2u);
    EXPECT_EQ(bridge().contactRecords.size(), 2u);
    takeLog();
    setNum(ballA, "vx", -0.02f);
    step(2);
    const std::string parted = takeLog();
    // The first whole sequence has to start where the last "sep A>B|" does, so no later one
    // exists. Both searches would also agree if nothing were found, which the next line rules out.
    EXPECT_EQ(parted.find("sep A>B|sep B>A|"), parted.rfind("sep A>B|")) << parted;
    EXPECT_NE(parted.find("sep A>B|sep B>A|"), std::string::npos) << parted;
}

TEST_F(ContactEvents, IgnoredFramesTrackPairsButTellNothing) {
    meet();
    // Three steps pass in silence while the pair is already recorded. In the fourth it is no
    // longer new, so touch is told and the missed collide is not made up for.
    setGlobal("__qb_physicsIgnoreFrames", gmVariable::makeInt(3));
    step(3);
    const std::string quiet = takeLog();
    EXPECT_EQ(quiet.find("col"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("touch"), std::string::npos) << quiet;
    EXPECT_EQ(bridge().touchPairs.size(), 1u);
    step();
    EXPECT_EQ(takeLog(), "touch B>A|touch A>B|");
}

TEST_F(ContactEvents, HandlersOnlyOnTheBehaviourTableAreNotCalledByTheEngine) {
    meet();
    gmTableObject* behaviour = newTable();
    for (const char* name :
         {"onEntityCollidePreSolve", "onEntityCollide", "onEntityTouch", "onEntitySeparate"}) {
        // Each handler is copied to the other table before the entity's own field is set to null,
        // so only __behavior still leads to it.
        behaviour->setByString(&machine, name, get(b, name));
        b->setByString(&machine, name, gmVariable());
    }
    setRef(b, "__behavior", behaviour);
    step(3);
    const std::string log = takeLog();
    // The leading space picks lines where B is the listener, as in "col B>A"; "col A>B" does not
    // contain it.
    EXPECT_EQ(log.find(" B>"), std::string::npos) << log;
    EXPECT_NE(log.find("col A>B"), std::string::npos) << log;
}

TEST_F(ContactEvents, TheSnapshotShowsEachSideItsOwnNormalAndHidesTheBeginningContactFromTheOther) {
    meet();
    // Each side logs its own normal, whether the partner already counts it as touching, and
    // whether the snapshot belongs to its own PhysicsData. The partner's isColliding is called
    // from inside the handler, so the answer is the other side's view at that moment.
    run("global onPre = function(o) {"
        "  s = __qb_contactSnapshot; c = s.contacts[0];"
        "  global LOG = LOG + this.name + \" n \" + c._nx + \" sees \" + o.PhysicsData.isColliding(this) + "
        "\" mine \""
        "    + (s.physics == this.PhysicsData) + \"|\"; };");
    // listen runs again after onPre has been redefined, so that the entities get the new function.
    listen(a);
    listen(b);
    step();
    const std::string log = takeLog();
    // The ball (left) is pushed back along -x, the post along +x; the first side told is the only
    // one the other side cannot see yet.
    EXPECT_NE(log.find("A n -1.000000 "), std::string::npos) << log;
    EXPECT_NE(log.find("B n 1.000000 "), std::string::npos) << log;
    EXPECT_NE(log.find("sees 0 mine 1|"), std::string::npos) << log;
    EXPECT_NE(log.find("sees 1 mine 1|"), std::string::npos) << log;
    EXPECT_LT(log.find("sees 0"), log.find("sees 1")) << log;
    // After the step the snapshot global is what it was before.
    EXPECT_TRUE(global("__qb_contactSnapshot").isNull());
}

TEST_F(ContactEvents, QueriesInsideSeparationHandlersSeeThePartingPartner) {
    meet();
    // "me" is asked without a partner, "with" asks for the partner, and "back" puts the question
    // from the partner's side. n counts how often the partner is listed, so 1 also rules out a
    // double entry.
    run("global onSep = function(o) {"
        "  global LOG = LOG + \"sep \" + this.name + \" me \" + this.PhysicsData.isColliding() + \" with \""
        "    + this.PhysicsData.isColliding(o) + \" back \" + o.PhysicsData.isColliding(this) + \"|\";"
        "  it = this.PhysicsData.getCollidingEntities(); n = 0;"
        "  while (it.isValid()) { if (it.get() == o) { n = n + 1; } it.goToNext(); }"
        "  global LOG = LOG + \"listed \" + n + \"|\"; };");
    listen(a);
    listen(b);
    // Three steps bring the pair together, and emptying the log afterwards leaves only lines from
    // the parting.
    step(3);
    takeLog();
    setNum(ballA, "vx", -0.02f);
    step(2);
    const std::string log = takeLog();
    EXPECT_NE(log.find("sep A me 1 with 1 back 1|listed 1|"), std::string::npos) << log;
    // During B's handler, A has already been told and no longer counts B.
    EXPECT_NE(log.find("sep B me 1 with 1 back 0|listed 1|"), std::string::npos) << log;
}

TEST_F(ContactEvents, TouchHandlersGivenOrTakenAreHeardFromTheNextStep) {
    meet();
    // This handler logs A's touch and then gives the partner onTouch, so the set of listeners
    // changes while a touch pass is under way.
    run("global giveB = function(o) { logCall(\"touch\", this, o); o.onEntityTouch = onTouch; };");
    b->setByString(&machine, "onEntityTouch", gmVariable());
    a->setByString(&machine, "onEntityTouch", global("giveB"));
    step();
    takeLog();
    // B, the lower identity, is asked first: it has no handler until A's gives it one.
    step();
    EXPECT_EQ(takeLog(), "touch A>B|");
    step();
    EXPECT_EQ(takeLog(), "touch B>A|touch A>B|");
    a->setByString(&machine, "onEntityTouch", gmVariable());
    step();
    EXPECT_EQ(takeLog(), "touch B>A|");
}

TEST_F(ContactEvents, HandlerFaultsArePrintedAndTheStepGoesOn) {
    meet();
    // onPre faults on purpose by writing a field of null, and onCol calls Physics.flush from
    // inside a handler. Neither may keep the later handlers from being called.
    run("global onPre = function(o) { x = null; x.y = 1; };"
        "global onCol = function(o) { Physics.flush(); global LOG = LOG + \"col \" + this.name + \"|\"; };");
    listen(a);
    listen(b);
    // An int stands in place of the touch handler: B is passed over, and the two later steps log
    // only A's touch.
    b->setByString(&machine, "onEntityTouch", gmVariable::makeInt(3));
    step(3);
    EXPECT_NE(err.find("GM"), std::string::npos) << err;
    EXPECT_EQ(takeLog(), "col B|col A|touch A>B|touch A>B|");
    // The end of the step has to be reached in spite of the faults: the stepping flag is back at 0
    // and the collector may run again.
    EXPECT_EQ(global("__qb_physicsStepping").getInt(), 0);
    EXPECT_TRUE(machine.isCollectionAllowed());
}

TEST_F(ContactEvents, PreSolvedPairsAreRecordedAndDisabledPairsPruned) {
    meet();
    // The ball's circle has shape id 0 and the post's has 1, so the pair is found at [0][1] while
    // the handler runs.
    run("global onPre = function(o) { global SEEN = __qb_preSolvedContacts[0][1]; };");
    listen(a);
    step();
    EXPECT_EQ(global("SEEN").getInt(), 1);
    // Removed at the start of the next step.
    step();
    EXPECT_TRUE(global("__qb_preSolvedContacts").isNull());

    // A shape table made by hand: ids 0 and 1 lead to the two touching circles, and 7 has no
    // entry, so the one disabled row holds a known and an unknown partner.
    gmTableObject* byId = newTable();
    setGlobal("__qb_shapesByID", gmVariable(byId));
    byId->set(&machine, 0, get(ballA, "_hostShapes").getTableObject()->get(0));
    byId->set(&machine, 1, get(postB, "_hostShapes").getTableObject()->get(0));
    gmTableObject* disabled = newTable();
    gmTableObject* row = newTable();
    row->set(&machine, 1, gmVariable::makeInt(1));
    row->set(&machine, 7, gmVariable::makeInt(1));  // shape 7 is unknown: forgotten
    disabled->set(&machine, 0, gmVariable(row));
    setGlobal("__qb_disabledContacts", gmVariable(disabled));
    pruneDisabledContacts(&machine);
    // Filed as [0][1] but asked as 1, 0: the lookup works in either order.
    EXPECT_TRUE(idPairLookup(&machine, "__qb_disabledContacts", 1, 0));
    EXPECT_FALSE(idPairLookup(&machine, "__qb_disabledContacts", 0, 7));
    // Both shape ids remain known and only the distance changes. With the post at 50 the circles
    // are far apart, and the pair is dropped.
    setNum(postB, "x", 50.0f);
    pruneDisabledContacts(&machine);
    EXPECT_FALSE(idPairLookup(&machine, "__qb_disabledContacts", 0, 1));
}

TEST_F(ContactEvents, APairClearedByTheFirstPreSolveIsMarkedAgainForTheSecond) {
    meet();
    // Starts at 0 so the handler can add to it. Each side adds 1 only if the pair is marked when
    // it is called, and then replaces the table with an empty one; a total of 2 shows that the
    // mark was set again in between.
    setGlobal("SEEN", gmVariable::makeInt(0));
    run("global onPre = function(o) {"
        "  local row = __qb_preSolvedContacts[0];"
        "  if (row) { if (row[1]) { global SEEN = SEEN + 1; } }"
        "  global __qb_preSolvedContacts = table(); };");
    listen(a);
    listen(b);
    step();
    EXPECT_EQ(global("SEEN").getInt(), 2);
}

TEST_F(ContactEvents, TheGeometricSourceMergesOutlinesAndKeepsScreenWalls) {
    gmTableObject* me = entity("me");
    // The ball's lowest point is 1.4 - 0.5 = 0.9 and the configured outline reaches up to y 1.0,
    // so they overlap by 0.1. The ground's own body sits at y -20, far out of reach, so the
    // contact can only come from the outline.
    gmTableObject* ball = body(me, 0.0f, 1.4f, 1.0f);
    circle(ball, 0.5f);
    gmTableObject* ground = entity("ground");
    setString(ground, "_hostProc", "Level_Ground");
    gmTableObject* config = newTable();
    setRef(ground, "configureData", config);
    for (auto [key, value] : {std::pair{"posX", 0.0f},
                              {"posY", 0.0f},
                              {"ax", -5.0f},
                              {"ay", -1.0f},
                              {"bx", 5.0f},
                              {"by", -1.0f},
                              {"cx", 5.0f},
                              {"cy", 1.0f},
                              {"dx", -5.0f},
                              {"dy", 1.0f}})
        setNum(config, key, value);
    // The ground's one solid shape, placed at the configured position, is its outline.
    gmTableObject* slab = body(ground, 0.0f, -20.0f, 0.0f);
    box(slab, 10.0f, 2.0f);
    gmTableObject* contacts = newTable();
    // contacts receives the records and the return value is their number; further down null is
    // passed where only the number matters.
    ASSERT_EQ(filterEntityContacts(&machine, physicsOf(me), ground, contacts, nullptr, nullptr, false), 1);
    gmTableObject* info = contacts->get(0).getTableObject();
    EXPECT_EQ(get(info, "_otherBody").getTableObject(), slab);
    EXPECT_NEAR(num(info, "_nx"), 0.0f, 1e-6f);
    EXPECT_NEAR(num(info, "_ny"), 1.0f, 1e-6f);
    EXPECT_NEAR(num(info, "_cy"), 1.0f, 1e-6f);

    // A screen-wall shape keeps its own geometry.
    gmTableObject* wallShape = get(slab, "_hostShapes").getTableObject()->get(0).getTableObject();
    // With category 1024 the shape is no longer replaced by the outline, and at its real place
    // near y -20 it touches nothing, hence 0.
    setInt(wallShape, "category", 1024);
    EXPECT_EQ(filterEntityContacts(&machine, physicsOf(me), ground, nullptr, nullptr, nullptr, false), 0);
    // Without PhysicsData the outline alone answers, with no body and shape id -1.
    ground->setByString(&machine, "PhysicsData", gmVariable());
    gmTableObject* bare = newTable();
    ASSERT_EQ(filterEntityContacts(&machine, physicsOf(me), ground, bare, nullptr, nullptr, false), 1);
    gmTableObject* outlineInfo = bare->get(0).getTableObject();
    EXPECT_TRUE(get(outlineInfo, "_otherBody").isNull());
    EXPECT_EQ(get(outlineInfo, "_otherShape").getInt(), -1);
    // Disabled, it still counts through its outline.
    setInt(ground, "_hostEnabled", 0);
    EXPECT_EQ(isColliding(me, ground), 1);
}

TEST_F(ContactEvents, OnlyBodyDropsMySensorsAndTheWallIsListedLast) {
    gmTableObject* me = entity("me");
    gmTableObject* ball = body(me, 0.0f, 0.0f, 1.0f);
    // My only shape is a sensor. It counts as long as no single body is asked for, and is left out
    // once ball is passed as the body to look at: 1, then 0.
    setInt(circle(ball, 0.5f), "sensor", 1);
    gmTableObject* other = entity("other");
    circle(body(other, 0.99f, 0.0f, 0.0f), 0.5f);
    EXPECT_EQ(filterEntityContacts(&machine, physicsOf(me), other, nullptr, nullptr, nullptr, false), 1);
    EXPECT_EQ(filterEntityContacts(&machine, physicsOf(me), other, nullptr, ball, nullptr, false), 0);

    gmTableObject* wall = newTable();
    setString(wall, "name", "wall");
    gmTableObject* wallPhysics = newTable();
    setRef(wall, "PhysicsData", wallPhysics);
    // The wall is wired by hand: its PhysicsData points back to it through _hostOwner, and the
    // query reaches it through wallEntity of the __qb_active table.
    setRef(wallPhysics, "_hostOwner", wall);
    gmTableObject* wallBody = newScriptBody(&machine);
    gmTableObject* wallBodies = host.physicsDataBodies(&machine, wallPhysics);
    wallBodies->set(&machine, 0, gmVariable(wallBody));
    circle(wallBody, 0.5f);
    setNum(wallBody, "x", -0.99f);
    gmTableObject* game = newTable();
    setRef(game, "wallEntity", wall);
    setGlobal("__qb_active", gmVariable(game));
    setGlobal("probe", gmVariable(physicsOf(me)));
    // other and the wall lie 0.99 to either side, equally far from the ball, so distance does not
    // explain the order of the names.
    run("global names = \"\"; it = probe.getCollidingEntities();"
        "while (it.isValid()) { global names = names + it.get().name + \",\"; it.goToNext(); }");
    EXPECT_STREQ(global("names").getStringObject()->getString(), "other,wall,");
}

TEST_F(ContactEvents, IsCollidingRefusesBadArguments) {
    gmTableObject* me = entity("me");
    setGlobal("probe", gmVariable(physicsOf(me)));
    // An int argument and a second argument both raise an error, while the call without any is
    // valid and gives 0 for an entity that was given no bodies.
    EXPECT_TRUE(raises("probe.isColliding(1);"));
    EXPECT_TRUE(raises("probe.isColliding(probe, probe);"));
    EXPECT_FALSE(raises("global r = probe.isColliding(); global i = probe.getCollidingEntities();"));
    EXPECT_EQ(global("r").getInt(), 0);
}

// ---- The geometric passes after the step.

class PlayerPass : public ContactEvents {
protected:
    void scene() {
        // The _hostProc name marks this entity as the player for the pass, and mainpb names the
        // body it touches with. The rock's centre is 0.99 away against radii summing to 1.0, an
        // overlap of 0.01.
        player = entity("player");
        setString(player, "_hostProc", "Trundel_Player");
        listen(player);
        playerBody = body(player, 0.0f, 0.0f, 1.0f);
        setRef(player, "mainpb", playerBody);
        circle(playerBody, 0.5f);
        rock = entity("rock");
        listen(rock);
        circle(body(rock, 0.99f, 0.0f, 0.0f), 0.5f);
    }
    void pass() {
        // The pass is called directly, with no engine step before it. Errors printed by handlers
        // end up in err, which the fault test reads.
        testing::internal::CaptureStderr();
        host.sendEntitySeparateEvents(&machine);
        err = testing::internal::GetCapturedStderr();
    }
    gmTableObject* player = nullptr;
    gmTableObject* playerBody = nullptr;
    gmTableObject* rock = nullptr;
};

TEST_F(PlayerPass, TouchCollideThenTouchOnlyThenSeparate) {
    scene();
    pass();
    EXPECT_EQ(takeLog(), "touch rock>player|touch player>rock|col rock>player|col player>rock|");
    pass();
    EXPECT_EQ(takeLog(), "touch rock>player|touch player>rock|");
    // After this change the rock, and only the rock, hears collide again although the pair is not
    // new.
    setString(rock, "_hostProc", "Trundel_EntityPacks_Stomper");
    pass();
    EXPECT_EQ(takeLog(), "touch rock>player|touch player>rock|col rock>player|");
    // The history is one flat list in which a pair takes two places, player first and partner
    // second.
    gmTableObject* history = global("__qb_playerTouchHistory").getTableObject();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->get(0).getTableObject(), player);
    EXPECT_EQ(history->get(1).getTableObject(), rock);
    // Out of reach, so the remembered pair ends: each side is told once and the two entries go.
    setNum(playerBody, "x", -5.0f);
    pass();
    EXPECT_EQ(takeLog(), "sep rock>player|sep player>rock|");
    EXPECT_EQ(global("__qb_playerTouchHistory").getTableObject()->count(), 0);
}

TEST_F(PlayerPass, DeletedPartnersAreDroppedSilentlyAndIgnoredStepsKeepTheHistory) {
    scene();
    pass();
    takeLog();
    // The player moves away below, but while this flag is set no separation is told and both
    // history entries stay for a later pass.
    setGlobal("__qb_ignoreContactsThisStep", gmVariable::makeInt(1));
    setNum(playerBody, "x", -5.0f);
    pass();
    EXPECT_EQ(takeLog(), "");
    EXPECT_EQ(global("__qb_playerTouchHistory").getTableObject()->count(), 2);
    setGlobal("__qb_ignoreContactsThisStep", gmVariable::makeInt(0));
    // The pair could now be told as separated, but the partner is deleted, so it leaves the
    // history without a call.
    setInt(rock, "_hostDeleted", 1);
    pass();
    EXPECT_EQ(takeLog(), "");
    EXPECT_EQ(global("__qb_playerTouchHistory").getTableObject()->count(), 0);
}

TEST_F(PlayerPass, TheControlledEntityTouchesWithAllItsBodiesButNeverThePlayer) {
    scene();
    player->setByString(&machine, "mainpb", gmVariable());
    gmTableObject* cart = entity("cart");
    listen(cart);
    // The cart's main body is far off at x 10, so contacts found near the origin must come from
    // its second body. That one lies 1.0 from the player and 0.99 from the crate.
    gmTableObject* cartMain = body(cart, 10.0f, 0.0f, 1.0f);
    setRef(cart, "mainpb", cartMain);
    circle(cartMain, 0.1f);
    circle(body(cart, 0.0f, 1.0f, 1.0f), 0.5f);  // a second body touching the player and a crate
    gmTableObject* crate = entity("crate");
    listen(crate);
    circle(body(crate, 0.0f, 1.99f, 0.0f), 0.5f);
    // The player's controller id leads through __qb_entitiesByObjectID[42] to the cart, which is
    // how the pass finds the controlled entity.
    setInt(player, "entityControllerEntityID", 42);
    gmTableObject* byId = newTable();
    byId->set(&machine, 42, gmVariable(cart));
    setGlobal("__qb_entitiesByObjectID", gmVariable(byId));
    pass();
    // Without a main body the player touches nothing; the cart skips the player.
    EXPECT_EQ(takeLog(), "touch crate>cart|touch cart>crate|col crate>cart|col cart>crate|");
}

TEST_F(PlayerPass, HandlerErrorsOfThePassArePrinted) {
    scene();
    // Only the rock gets the faulting touch handler. Its collide line still has to appear, as the
    // fault ends that one call and not the pass.
    run("global onTouch = function(o) { x = null; x.y = 1; };");
    listen(rock);
    pass();
    EXPECT_NE(err.find("GM"), std::string::npos) << err;
    EXPECT_NE(takeLog().find("col rock>player|"), std::string::npos);
}

TEST_F(PlayerPass, MalformedHistoryIsReadPairByPair) {
    scene();
    gmTableObject* history = newTable();
    // The first pair has an int for a partner and the third entry has no partner at all. Neither
    // is taken as a remembered touch, so the rock counts as new and collide is told.
    history->set(&machine, 0, gmVariable(player));
    history->set(&machine, 1, gmVariable::makeInt(5));
    history->set(&machine, 2, gmVariable(player));
    setGlobal("__qb_playerTouchHistory", gmVariable(history));
    pass();
    EXPECT_EQ(takeLog(), "touch rock>player|touch player>rock|col rock>player|col player>rock|");
}

TEST_F(PlayerPass, CatsCollideWithTheirPartnersEveryPass) {
    gmTableObject* cat = entity("cat");
    setString(cat, "_hostProc", "Trundel_EntityPacks_DravoCat");
    listen(cat);
    gmTableObject* catBody = body(cat, 0.0f, 0.0f, 1.0f);
    setRef(cat, "mainpb", catBody);
    circle(catBody, 0.5f);
    gmTableObject* guard = entity("guard");
    // The guard is recognised by entType in its configureData; the bystander touches the cat just
    // as closely but has no such name and hears nothing.
    gmTableObject* config = newTable();
    setString(config, "entType", "Trundel_EntityPacks_DoorGuard");
    setRef(guard, "configureData", config);
    listen(guard);
    gmTableObject* guardShape = circle(body(guard, 0.99f, 0.0f, 0.0f), 0.5f);
    gmTableObject* bystander = entity("bystander");
    listen(bystander);
    circle(body(bystander, -0.99f, 0.0f, 0.0f), 0.5f);
    // Both rounds expect the same lines, so a pair already told in the first pass is not held back
    // in the second.
    for (int i = 0; i < 2; ++i) {
        host.sendEntityCollideEvents(&machine);
        EXPECT_EQ(takeLog(), "col guard>cat|col cat>guard|");
    }
    // The partner's sensors do not count.
    setInt(guardShape, "sensor", 1);
    host.sendEntityCollideEvents(&machine);
    EXPECT_EQ(takeLog(), "");
}

// ---- Waking.

class WakePass : public ContactEvents {
protected:
    void wake() {
        // Runs only the joint and sleep upkeep, without an engine step, so whatever changes comes
        // from that call.
        StepHost step = host.stepHost(&machine);
        updateJointsAndSleeping(step, &machine, all());
    }
    gmTableObject* sleeper(gmTableObject* e, float x, float y) {
        gmTableObject* s = body(e, x, y, 1.0f);
        circle(s, 0.5f);
        setInt(s, "_hostSleeping", 1);
        // A sleep time other than zero shows whether waking also resets the timer: a body left
        // asleep keeps its 500.
        setNum(s, "_hostSleepTime", 500.0f);
        return s;
    }
};

TEST_F(WakePass, WhatWakesASleepingBody) {
    gmTableObject* rider = sleeper(entity("rider"), 0.0f, 1.0f);
    gmTableObject* platform = body(entity("platform"), 0.0f, 0.0f, 0.0f);
    // The platform's top is at y 0.5 and the rider's lowest point at 1.0 - 0.5 = 0.5, so they just
    // touch. lone, at x 20, has no neighbour.
    box(platform, 4.0f, 1.0f);
    gmTableObject* lone = sleeper(entity("lone"), 20.0f, 0.0f);
    wake();
    EXPECT_EQ(num(rider, "_hostSleeping"), 1.0f);
    EXPECT_EQ(num(rider, "_hostSleepTime"), 500.0f);
    // A moving platform without mass wakes what rests on it.
    setNum(platform, "vx", 0.001f);
    wake();
    EXPECT_EQ(num(rider, "_hostSleeping"), 0.0f);
    EXPECT_EQ(num(rider, "_hostSleepTime"), 0.0f);
    EXPECT_EQ(num(lone, "_hostSleeping"), 1.0f);

    // A queued thrust wakes at once.
    setInt(lone, "_hostPendingThrust", 1);
    wake();
    EXPECT_EQ(num(lone, "_hostSleeping"), 0.0f);
}

TEST_F(WakePass, GroupsWakeTogetherThroughTouchAndReadyJoints) {
    gmTableObject* left = sleeper(entity("left"), 0.0f, 0.0f);
    gmTableObject* right = sleeper(entity("right"), 5.0f, 0.0f);
    gmTableObject* touching = sleeper(entity("touching"), 5.9f, 0.0f);
    gmTableObject* joints = newTable();
    // left and right are 5 apart and linked by this joint alone, while touching is 0.9 from right
    // and overlaps it, so each kind of link can be seen working by itself.
    gmTableObject* joint = newTable();
    setRef(joint, "_a", left);
    setRef(joint, "_b", right);
    setInt(joint, "_ready", 0);
    joints->set(&machine, 0, gmVariable(joint));
    setGlobal("__qb_joints", gmVariable(joints));
    // A body that may not sleep is the reason for waking; the rest of its group follows it.
    setInt(touching, "_hostAllowSleeping", 0);
    wake();
    // Not joined while the joint is not ready: only the touching pair wakes.
    EXPECT_EQ(num(left, "_hostSleeping"), 1.0f);
    EXPECT_EQ(num(right, "_hostSleeping"), 0.0f);
    // right is put back to sleep so that the second round has to wake it anew. With the joint
    // ready, waking passes from touching to right by contact and on to left by the joint.
    setInt(right, "_hostSleeping", 1);
    setInt(joint, "_ready", 1);
    wake();
    EXPECT_EQ(num(left, "_hostSleeping"), 0.0f);
    EXPECT_EQ(num(right, "_hostSleeping"), 0.0f);
}

TEST_F(WakePass, TurningCountsAsMovingAboveTheThreshold) {
    struct Case {
        float vx, vy, turn;
        bool moving;
    };
    // Turning counts from 3.5e-5 on, with 3.49e-5 still at rest. For speed, 1e-5 is at rest and
    // 1e-4 is moving. A NaN speed counts as moving, so such a body is not taken for a resting one.
    const Case cases[] = {{0, 0, 3.49e-5f, false},
                          {0, 0, 3.5e-5f, true},
                          {1e-5f, 0, 0, false},
                          {1e-4f, 0, 0, true},
                          {NAN, 0, 0, true}};
    for (const Case& c : cases) {
        gmTableObject* b = newTable();
        setNum(b, "vx", c.vx);
        setNum(b, "vy", c.vy);
        setNum(b, "rotateVel", c.turn);
        EXPECT_EQ(isBodyMoving(&machine, b), c.moving) << c.vx << " " << c.turn;
    }
    // The pass creates the joint list it reads.
    setGlobal("__qb_joints", gmVariable());
    wake();
    EXPECT_TRUE(global("__qb_joints").isTable());
}

}  // namespace
}  // namespace physhosttest
