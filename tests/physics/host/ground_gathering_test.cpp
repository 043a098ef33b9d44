// The static surroundings of a step: ground views keyed by the entity, static bodies preferred to
// outlines, the wall entity's bodies, and the reach that decides which of them take part.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "physics/engine/fixture.h"
#include "physics/host/ground_gathering.h"
#include "physics_scene_fixture.h"

namespace physhosttest {
namespace {

// Outlines as the entity outlines would give them: the entity's `outline` list of points, with its
// `mainpb` as the main body; the shapes of its bodies as the body half gathers them.
bool outlineGatherer(gmMachine* a_machine, gmTableObject* a_entity, GroundView& a_view) {
    const bool bodies = gatherBodyShapesView(a_machine, a_entity, a_view);
    gmTableObject* outline = a_entity->getByString(a_machine, "outline").getTableObject();
    if (!outline) return bodies;
    a_view.shapes.clear();
    a_view.mainBody = a_entity->getByString(a_machine, "mainpb").getTableObject();
    for (int i = 0; i < outline->count(); ++i) {
        gmTableObject* point = outline->get(i).getTableObject();
        a_view.points.push_back(
            {point->getByString(a_machine, "x").getFloat(), point->getByString(a_machine, "y").getFloat()});
    }
    return true;
}

class GroundTest : public PhysicsSceneTest {
protected:
    GroundTest() { host.world().grounds.gather = outlineGatherer; }
    // A ground entity with a box outline from (x0, y0) to (x1, y1).
    gmTableObject* ground(float x0, float y0, float x1, float y1) {
        gmTableObject* entity = addEntity();
        gmTableObject* outline = newTable();
        for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
            gmTableObject* point = newTable();
            setNum(point, "x", x);
            setNum(point, "y", y);
            outline->set(&machine, outline->count(), gmVariable(point));
        }
        setRef(entity, "outline", outline);
        return entity;
    }
    std::uint64_t identityOf(gmTableObject* table) {
        gmVariable value = get(table, "_hostBox2DIdentity");
        return value.isInt() ? static_cast<std::uint64_t>(value.getInt()) : 0;
    }
    bool inWorld(gmTableObject* table) {
        const std::uint64_t identity = identityOf(table);
        return identity && bridge() && bridge()->bodies.count(identity);
    }
    size_t fixturesOf(gmTableObject* table) { return bridge()->bodies.at(identityOf(table)).fixtures.size(); }
    // A moving body without shapes: its reach is unknown, so every entity is considered. Outlines
    // alone give an entity no bounds in the entity cache, so the grid cannot find them.
    void considerEveryEntity() { body(100.0f, 100.0f, 1.0f); }
    // A static body of its own entity.
    gmTableObject* block(float x, float y) {
        gmTableObject* b = body(x, y, 0.0f);
        box(b, 2.0f, 2.0f);
        return b;
    }
    gmTableObject* mover(float x, float y) {
        gmTableObject* b = body(x, y, 1.0f);
        circle(b, 0.5f);
        return b;
    }
};

TEST_F(GroundTest, AMovingBodyIsStoppedByAGroundItCanReach) {
    gmTableObject* floor = ground(-10.0f, -1.0f, 10.0f, 0.0f);
    considerEveryEntity();
    gmTableObject* ball = mover(0.0f, 2.0f);
    setNum(ball, "vy", -0.05f);
    step(60);
    EXPECT_TRUE(err.empty()) << err;
    // Keyed by the entity's identity, not a body's.
    EXPECT_TRUE(inWorld(floor));
    EXPECT_NEAR(num(ball, "y"), 0.5f, 0.05f);
    EXPECT_NEAR(num(ball, "vy"), 0.0f, 1e-3f);
}

TEST_F(GroundTest, StaticBodiesArePreferredToOutlinesAndMovingEntitiesAreNoGround) {
    gmTableObject* withBody = ground(-5.0f, -1.0f, 5.0f, 0.0f);
    gmTableObject* main = body(0.0f, -0.5f, 0.0f, withBody);
    box(main, 10.0f, 1.0f);
    setRef(withBody, "mainpb", main);
    // Another body of the entity was described statically: its outline is not added besides.
    gmTableObject* described = ground(-5.0f, 3.0f, 5.0f, 4.0f);
    gmTableObject* plank = body(0.0f, 3.5f, 0.0f, described);
    box(plank, 10.0f, 1.0f);
    gmTableObject* moving = ground(-5.0f, -10.0f, 5.0f, -9.0f);
    gmTableObject* movingBody = mover(0.0f, -8.0f);
    setRef(get(movingBody, "_hostPhysics").getTableObject(), "_hostOwner", moving);
    gmTableObject* moved = host.physicsDataBodies(&machine, physicsOf(moving));
    moved->set(&machine, 0, gmVariable(movingBody));
    considerEveryEntity();
    step();
    EXPECT_TRUE(err.empty()) << err;
    EXPECT_TRUE(inWorld(main));
    EXPECT_FALSE(inWorld(withBody));
    EXPECT_TRUE(inWorld(plank));
    EXPECT_FALSE(inWorld(described));
    EXPECT_TRUE(inWorld(movingBody));
    EXPECT_FALSE(inWorld(moving));
}

// A ground view whose entity's bodies the static pass described adds nothing, step after step, and
// stops doing so as soon as a body of it is no longer described that way.
TEST_F(GroundTest, AnOutlineLeftToTheEntitysBodiesReturnsWhenTheyGo) {
    struct Case {
        const char* name;
        bool mainBody;
        std::function<void(gmTableObject* entity, gmTableObject* plank)> change;
    };
    const Case cases[] = {
        {"its body's shapes taken away", false,
         [this](gmTableObject*, gmTableObject* plank) { setRef(plank, "_hostShapes", newTable()); }},
        {"its main body's shapes taken away", true,
         [this](gmTableObject*, gmTableObject* plank) { setRef(plank, "_hostShapes", newTable()); }},
        {"its bodies list emptied", false,
         [this](gmTableObject* entity, gmTableObject*) { setRef(physicsOf(entity), "bodies", newTable()); }},
    };
    for (const Case& c : cases) {
        setGlobal("__qb_all", gmVariable(newTable()));
        gmTableObject* entity = ground(-5.0f, -1.0f, 5.0f, 0.0f);
        gmTableObject* plank = body(0.0f, -0.5f, 0.0f, entity);
        box(plank, 10.0f, 1.0f);
        if (c.mainBody) setRef(entity, "mainpb", plank);
        considerEveryEntity();
        step(3);
        ASSERT_TRUE(err.empty()) << c.name << ": " << err;
        ASSERT_TRUE(inWorld(plank)) << c.name;
        EXPECT_FALSE(inWorld(entity)) << c.name;
        c.change(entity, plank);
        step();
        EXPECT_TRUE(inWorld(entity)) << c.name;
        EXPECT_FALSE(inWorld(plank)) << c.name;
        step(2);
        EXPECT_TRUE(inWorld(entity)) << c.name;
    }
}

// A ground view asks for its entity's identity before the owners of the step's bodies are asked for
// theirs, also when it describes nothing: taken from both, the ground entity gets its new one first.
TEST_F(GroundTest, AGroundViewAsksForItsIdentityBeforeTheBodiesOwners) {
    gmTableObject* entity = ground(-5.0f, -1.0f, 5.0f, 0.0f);
    box(body(0.0f, -0.5f, 0.0f, entity), 10.0f, 1.0f);
    gmTableObject* owner = addEntity();
    circle(body(0.0f, 2.0f, 1.0f, owner), 0.5f);
    considerEveryEntity();
    step(3);
    ASSERT_TRUE(err.empty()) << err;
    ASSERT_FALSE(inWorld(entity));
    for (gmTableObject* table : {owner, entity})
        table->setByString(&machine, "_hostBox2DIdentity", gmVariable());
    step();
    ASSERT_NE(identityOf(entity), 0u);
    EXPECT_LT(identityOf(entity), identityOf(owner));
}

TEST_F(GroundTest, SolidShapesOfAGroundViewBecomeFixturesOfTheEntitysBody) {
    // A resting entity's moving body cannot stand in the world by itself: its solid shapes join the
    // entity's ground body instead.
    gmTableObject* rock = addEntity();
    gmTableObject* part = body(3.0f, 0.0f, 1.0f, rock);
    setInt(circle(part, 1.0f), "_hostShapeID", 4);
    setInt(circle(part, 2.0f), "sensor", 1);
    circle(part, 0.5f);
    GroundGathering& grounds = host.world().grounds;
    grounds.gather = gatherBodyShapesView;
    DescriptionContext context{&machine, host.world(), host.cache(), nullptr, host.world().lists};
    host.world().lists.clear();
    ASSERT_EQ(gatherGroundViews(context, all(), nullptr, grounds), 1u);
    describeGroundViews(context, grounds, false);
    ASSERT_EQ(host.world().lists.bodies.size(), 1u);
    const BodyDescription& description = host.world().lists.bodies[0];
    EXPECT_EQ(description.identity, identityOf(rock));
    ASSERT_EQ(description.fixtures.size(), 2u);
    EXPECT_EQ(description.fixtures[0].fixtureId, (1ull << 32) + 4);
    EXPECT_EQ(description.fixtures[1].fixtureId, 2u);
    EXPECT_EQ(description.mass, 0.0f);
    // The view is kept until the entity's cached record goes.
    const GroundView* kept = grounds.views[0];
    gatherGroundViews(context, all(), nullptr, grounds);
    EXPECT_EQ(grounds.views[0], kept);
}

TEST_F(GroundTest, TheWallEntitysBodiesTakePartWhole) {
    all();
    gmTableObject* game = newTable();
    setGlobal("__qb_active", gmVariable(game));
    gmTableObject* wall = newTable();
    gmTableObject* data = newTable();
    setRef(wall, "PhysicsData", data);
    gmTableObject* bodies = newTable();
    setRef(data, "bodies", bodies);
    gmTableObject* wallBody = newScriptBody(&machine);
    bodies->set(&machine, 0, gmVariable(wallBody));
    setInt(box(wallBody, 1.0f, 50.0f), "category", 1024);
    box(wallBody, 2.0f, 2.0f);
    gmTableObject* plainBody = newScriptBody(&machine);
    bodies->set(&machine, 1, gmVariable(plainBody));
    box(plainBody, 2.0f, 2.0f);
    gmTableObject* behaviour = newTable();
    setRef(behaviour, "_hostBehavior", wall);
    setRef(game, "wallEntity", behaviour);
    step();
    // No moving body at all: the wall still takes part, with every shape of its wall body.
    ASSERT_TRUE(inWorld(wallBody));
    EXPECT_EQ(fixturesOf(wallBody), 2u);
    EXPECT_FALSE(inWorld(plainBody));

    setInt(get(wallBody, "_hostShapes").getTableObject()->get(0).getTableObject(), "category", 1);
    step();
    EXPECT_FALSE(inWorld(wallBody));
    EXPECT_TRUE(wallShapeRecords(&machine, behaviour).empty());
}

TEST_F(GroundTest, TheReachOfAMovingBodyDecidesWhichGroundsTakePart) {
    gmTableObject* near = block(21.5f, 2.0f);
    gmTableObject* ahead = block(800.0f, 2.0f);
    gmTableObject* far = block(5000.0f, 2.0f);
    gmTableObject* ball = mover(0.0f, 2.0f);
    struct Case {
        const char* name;
        float vx;
        bool filtering, nearInWorld, aheadInWorld, farInWorld;
    };
    const Case cases[] = {
        // 20.2 units and a share of its size reach past the ball's own bounds.
        {"at rest", 0.0f, true, true, false, false},
        // 50 units a millisecond reach 833 units in one step.
        {"fast", 50.0f, true, true, true, false},
        // Not a number: the reach is not trusted; the world refuses the body itself.
        {"not a number", NAN, false, false, false, false},
    };
    for (const Case& c : cases) {
        setNum(ball, "x", 0.0f);
        setNum(ball, "y", 2.0f);
        setNum(ball, "vx", c.vx);
        setNum(ball, "vy", 0.0f);
        step();
        EXPECT_EQ(host.world().filtering, c.filtering) << c.name;
        EXPECT_EQ(inWorld(near), c.nearInWorld) << c.name;
        EXPECT_EQ(inWorld(ahead), c.aheadInWorld) << c.name;
        EXPECT_EQ(inWorld(far), c.farInWorld) << c.name;
    }
}

TEST_F(GroundTest, TheCandidatesGiveTheStaticDescriptionsThatEveryEntityGives) {
    // Everything stands within the ball's reach: over the candidates' indices and over every
    // entity, the static and ground descriptions come in the same order.
    gmTableObject* floor = ground(-10.0f, -1.0f, 10.0f, 0.0f);
    block(5.0f, 3.0f);
    gmTableObject* withBody = ground(-5.0f, 6.0f, 5.0f, 7.0f);
    gmTableObject* main = body(0.0f, 6.5f, 0.0f, withBody);
    box(main, 10.0f, 1.0f);
    setRef(withBody, "mainpb", main);
    gmTableObject* shared = block(-4.0f, 3.0f);
    host.physicsDataBodies(&machine, physicsOf(floor))->set(&machine, 0, gmVariable(shared));
    block(-8.0f, 3.0f);
    mover(0.0f, 2.0f);
    auto staticIdentities = [&] {
        std::vector<std::uint64_t> identities;
        const DescriptionLists& lists = host.world().lists;
        for (size_t i = lists.entries.size(); i < lists.bodies.size(); ++i)
            identities.push_back(lists.bodies[i].identity);
        return identities;
    };
    step(2);
    ASSERT_TRUE(host.world().filtering);
    const std::vector<std::uint64_t> byCandidates = staticIdentities();
    EXPECT_EQ(byCandidates.size(), 4u);
    considerEveryEntity();
    step();
    ASSERT_FALSE(host.world().filtering);
    EXPECT_EQ(staticIdentities(), byCandidates);
    EXPECT_TRUE(err.empty()) << err;
}

TEST_F(GroundTest, AStaticBodyOfTwoEntitiesIsDescribedOnceForTheFirst) {
    // Each step describes it anew from what the step before kept, once, for the first enabled
    // entity that lists it.
    gmTableObject* first = addEntity();
    gmTableObject* shared = block(0.0f, -2.0f);
    gmTableObject* second = entityOf(shared);
    host.physicsDataBodies(&machine, physicsOf(first))->set(&machine, 0, gmVariable(shared));
    considerEveryEntity();
    auto describedFor = [&](gmTableObject* owner) {
        size_t count = 0;
        for (const BodyDescription& description : host.world().lists.bodies)
            count += description.identity == identityOf(shared);
        return count == 1 && inWorld(shared) && bridge()->bodies.at(identityOf(shared)).ownerIdentity == identityOf(owner);
    };
    for (int i = 0; i < 3; ++i) {
        step();
        EXPECT_TRUE(describedFor(first)) << i;
    }
    setInt(first, "_hostEnabled", 0);
    step();
    EXPECT_TRUE(describedFor(second));
    setInt(first, "_hostEnabled", 1);
    step(2);
    EXPECT_TRUE(describedFor(first));
    EXPECT_TRUE(err.empty()) << err;
}

TEST(SortIndicesTest, OrdersIndicesAsASortDoes) {
    // Many distinct indices: from every hundredth of ten thousand, reversed and interleaved.
    std::vector<std::int32_t> spread;
    for (int i = 99; i >= 0; --i) spread.push_back(i % 2 ? i * 100 : 9999 - i * 100);
    std::vector<std::int32_t> repeated = spread;
    repeated.push_back(spread[17]);
    std::vector<std::int32_t> farOut = spread;
    farOut.push_back(2000000000);
    std::vector<std::int32_t> unfound = spread;
    unfound.push_back(-1);
    std::vector<std::int32_t> dense;
    for (int i = 0; i < 200; ++i) dense.push_back((i * 37) % 200);
    const struct {
        const char* name;
        std::vector<std::int32_t> indices;
    } cases[] = {
        {"none", {}},        {"a few", {5, 3, 9, 3, 0}}, {"spread", spread}, {"repeated", repeated},
        {"far out", farOut}, {"unfound", unfound},       {"dense", dense},
    };
    std::vector<std::uint64_t> marks;
    for (const auto& c : cases) {
        std::vector<std::int32_t> expected = c.indices, sorted = c.indices;
        std::sort(expected.begin(), expected.end());
        sortIndices(sorted, marks);
        EXPECT_EQ(sorted, expected) << c.name;
    }
}

}  // namespace
}  // namespace physhosttest
