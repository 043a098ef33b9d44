// Fixture descriptions made from shape records: ids, kinds, winding, materials and filters.
#include <functional>
#include <vector>

#include "physics/host/body_descriptions.h"
#include "physics/host/body_model.h"
#include "physics_host_fixture.h"

namespace physhosttest {
namespace {

// Builds script bodies and shape records by hand, runs them through readFixtureSettings and
// compares the resulting fixture description field by field. The fixture supplies the records and
// hands back a new description for every call. The tests after it need no script machine: they
// build DescriptionLists step after step, from stored descriptions or from a cache of moving
// bodies, and compare each list with its source. One list object lives through all the steps of a
// test, so a leftover from the step before would show.
class BodyDescriptionsTest : public PhysicsHostTest {
protected:
    gmTableObject* body() {
        // The global b gives the machine its own reference to the body, beside the pointer the
        // test holds. A second call would bind b to the newer body.
        gmTableObject* b = newScriptBody(&machine);
        setGlobal("b", gmVariable(b));
        return b;
    }
    // A shape record as collectBodyShapes makes it, with the shape table the test fills.
    ShapeRecord record(gmTableObject* b, gmTableObject* shape, std::vector<ShapePoint> points = {}) {
        ShapeRecord r;
        r.body = b;
        r.shape = shape;
        // Chosen before the points are moved out below, since afterwards the parameter could no
        // longer tell whether any were given. A record without points gets radius 0.5, one with
        // points gets 0.
        r.radius = points.empty() ? 0.5f : 0.0f;
        r.points = std::move(points);
        return r;
    }
    FixtureDescription describe(const ShapeRecord& r) {
        // A new description each time, so a setting read for one record cannot linger in the next
        // result. The 9 passed below comes back as fixtureId, which the outline case checks.
        FixtureDescription out;
        readFixtureSettings(&machine, out, r, 9, false);
        return out;
    }
};

TEST_F(BodyDescriptionsTest, KindsAndWinding) {
    gmTableObject* b = body();
    // With y pointing up, these corners go up, right, then down; the shoelace sum is -2, so the
    // order is clockwise. The expected list is the exact reverse, starting at (1, 0), so the
    // comparison fixes the first vertex as well as the direction.
    const std::vector<ShapePoint> clockwise = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const std::vector<FixtureVertex> counter = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};

    gmTableObject* boxed = newTable();
    setInt(boxed, "box", 1);
    setNum(boxed, "w", 4.0f);
    setNum(boxed, "h", 2.0f);
    // The box also carries a poly table and a record with four points, so the box setting has to
    // win over both. Full sizes become halves, 4 by 2 giving 2 and 1, and the points are left out
    // of the result.
    setRef(boxed, "poly", newTable());
    FixtureDescription box = describe(record(b, boxed, clockwise));
    EXPECT_EQ(box.kind, FIXTURE_BOX);
    EXPECT_EQ(box.halfWidth, 2.0f);
    EXPECT_EQ(box.halfHeight, 1.0f);
    EXPECT_TRUE(box.vertices.empty());

    gmTableObject* edge = newTable();
    setRef(edge, "poly", newTable());
    // With both poly and edge set, edge decides the kind.
    setInt(edge, "edge", 1);
    FixtureDescription edgeFixture = describe(record(b, edge, {{0, 0}, {3, 0}}));
    EXPECT_EQ(edgeFixture.kind, FIXTURE_EDGE);

    // Polygons and outlines both reach the build counter-clockwise.
    gmTableObject* polygon = newTable();
    // The poly table only marks the kind here: it stays empty, and the four vertices come from the
    // record's points.
    setRef(polygon, "poly", newTable());
    FixtureDescription polygonFixture = describe(record(b, polygon, clockwise));
    EXPECT_EQ(polygonFixture.kind, FIXTURE_POLYGON);
    EXPECT_EQ(polygonFixture.vertices, counter);
    // A null shape table is allowed and makes the record an outline; its points are still turned
    // round.
    FixtureDescription outline = describe(record(b, nullptr, clockwise));
    EXPECT_EQ(outline.kind, FIXTURE_OUTLINE);
    EXPECT_EQ(outline.vertices, counter);
    EXPECT_EQ(outline.fixtureId, 9u);
}

TEST_F(BodyDescriptionsTest, MaterialsAndFilters) {
    gmTableObject* b = body();
    gmTableObject* shape = newTable();
    // Settings sit partly on the body and partly on the shape. The shape has no friction, so the
    // body's 0.6 is used; frictionForPlayer is not taken from the body, so 0.3 results instead of
    // 0.9.
    setNum(b, "friction", 0.6f);
    setNum(b, "frictionForPlayer", 0.9f);  // only a shape's counts
    setNum(shape, "restitution", 0.25f);
    setNum(shape, "collisionGroup", 3.0f);  // only an int counts
    setInt(b, "category", 4);
    // The float holds 65542 exactly, and only its low 16 bits remain: 65542 - 65536 = 6. Unlike
    // collisionGroup, this mask is accepted as a float.
    setNum(shape, "collideWith", 65536.0f + 6.0f);
    FixtureDescription fixture = describe(record(b, shape));
    EXPECT_EQ(fixture.friction, 0.6f);
    EXPECT_EQ(fixture.frictionForPlayer, 0.3f);
    EXPECT_EQ(fixture.restitution, 0.25f);
    EXPECT_EQ(fixture.collisionGroup, 0);
    EXPECT_EQ(fixture.category, 4);
    EXPECT_EQ(fixture.collideWith, 6);
    setInt(shape, "collisionGroup", -2);
    EXPECT_EQ(describe(record(b, shape)).collisionGroup, -2);
    // Clearing collidable on the body zeroes category, mask and group together, even though the
    // shape still holds its own mask and the group -2 set just above.
    setInt(b, "collidable", 0);
    fixture = describe(record(b, shape));
    EXPECT_EQ(fixture.category, 0);
    EXPECT_EQ(fixture.collideWith, 0);
    EXPECT_EQ(fixture.collisionGroup, 0);
}

// Lists made step after step from the same stored descriptions, some dropped, some new, some
// with another player flag or owner identity: each list holds what was appended to it, in order.
TEST(DescriptionListsTest, EachListHoldsWhatWasAppendedToIt) {
    // Position, fixture id and vertices are all derived from the identity, so data left over from
    // another body shows: identity 5 gives x 5, fixture 105 and a second vertex at (5, 1).
    auto described = [](std::uint64_t identity, std::uint64_t revision, std::uint8_t player) {
        BodyDescription body;
        body.identity = identity;
        body.revision = revision;
        body.x = static_cast<float>(identity);
        FixtureDescription fixture;
        fixture.fixtureId = identity + 100;
        fixture.playerFlag = player;
        fixture.vertices = {{0.0f, 0.0f}, {static_cast<float>(identity), 1.0f}};
        body.fixtures.push_back(fixture);
        return body;
    };
    // The second list drops 3, which moves 4 up a place, and adds 5. The third puts 6 in front and
    // changes the player flag of 2 while its revision stays 12. The fourth shrinks to two bodies
    // in swapped order, and the last grows again to three.
    const std::vector<std::vector<BodyDescription>> steps = {
        {described(1, 0, 0), described(2, 12, 0), described(3, 13, 0), described(4, 14, 0)},
        {described(1, 0, 0), described(2, 12, 0), described(4, 14, 0), described(5, 15, 1)},
        {described(6, 0, 0), described(2, 12, 1), described(9, 19, 0), described(4, 14, 0), described(5, 15, 1)},
        {described(5, 15, 0), described(4, 14, 0)},
        {described(2, 12, 0), described(4, 14, 0), described(5, 15, 0)},
    };
    DescriptionLists lists;
    for (size_t step = 0; step < steps.size(); ++step) {
        SCOPED_TRACE(step);
        lists.clear();
        for (const BodyDescription& body : steps[step]) {
            BodyDescriptionTables tables;
            tables.identity = body.identity;
            lists.append(body, tables);
            // Written after the append, with a number that differs per step: in the third step
            // each body must read 1002, so a 1001 left from the list before would fail.
            lists.bodies.back().ownerIdentity = 1000 + step;
        }
        ASSERT_EQ(lists.bodies.size(), steps[step].size());
        ASSERT_EQ(lists.tables.size(), steps[step].size());
        for (size_t i = 0; i < steps[step].size(); ++i) {
            const BodyDescription& want = steps[step][i];
            const BodyDescription& got = lists.bodies[i];
            EXPECT_EQ(got.identity, want.identity);
            EXPECT_EQ(got.revision, want.revision);
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.ownerIdentity, 1000 + step);
            EXPECT_EQ(lists.tables[i].identity, want.identity);
            ASSERT_EQ(got.fixtures.size(), 1u);
            EXPECT_EQ(got.fixtures[0].fixtureId, want.fixtures[0].fixtureId);
            EXPECT_EQ(got.fixtures[0].playerFlag, want.fixtures[0].playerFlag);
            EXPECT_EQ(got.fixtures[0].vertices, want.fixtures[0].vertices);
        }
    }
}

// A moving body's kept description is listed as it stands now: the last list's copy is taken over
// only at its place and from the very version it was made of, whatever the pose, the player flag
// or the order the bodies come in since.
TEST(DescriptionListsTest, AKeptDescriptionIsListedAsItStandsNow) {
    MovingDescriptionCache cache;
    std::vector<gmTableObject*> bodies;
    // Only compared as keys: never read.
    for (std::uintptr_t i = 1; i <= 3; ++i) bodies.push_back(reinterpret_cast<gmTableObject*>(i * 64));
    // Friction also goes into the second vertex, so storing a body again with another friction
    // changes both material and geometry while identity and fixture id stay the same.
    auto store = [&](size_t which, float friction) {
        MovingDescriptionEntry entry;
        entry.description.identity = which + 1;
        FixtureDescription fixture;
        fixture.fixtureId = which + 100;
        fixture.friction = friction;
        fixture.vertices = {{0.0f, 0.0f}, {friction, 1.0f}};
        entry.description.fixtures.push_back(fixture);
        entry.tables.identity = which + 1;
        entry.tables.shapes.emplace_back(fixture.fixtureId, nullptr);
        return cache.store(bodies[which], std::move(entry));
    };
    for (size_t which = 0; which < bodies.size(); ++which) store(which, 0.5f);
    // change alters the cache before the step's list is built; listed then gives the order and
    // flags of that list. A step with an empty change tests the listing alone.
    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<std::pair<size_t, std::uint8_t>> listed;  // (body, player flag)
    };
    const std::vector<Step> steps = {
        {"first", [] {}, {{0, 0}, {1, 0}, {2, 1}}},
        {"same again", [] {}, {{0, 0}, {1, 0}, {2, 1}}},
        {"moved",
         [&] {
             // The entry is edited in place, without a call to store, so the list has to pick up
             // pose and sleep state from the entry and not only notice new stores.
             BodyDescription& moved = cache.find(bodies[1])->description;
             moved.x = 7.0f;
             moved.vy = -2.0f;
             moved.sleeping = 1;
         },
         {{0, 0}, {1, 0}, {2, 1}}},
        {"player flags", [] {}, {{0, 1}, {1, 0}, {2, 0}}},
        {"stored anew", [&] { store(1, 0.25f); }, {{0, 1}, {1, 0}, {2, 0}}},
        {"one dropped", [] {}, {{1, 0}, {2, 0}}},
        {"reordered", [&] { store(0, 0.75f); }, {{2, 0}, {1, 0}, {0, 1}}},
        {"back in order", [] {}, {{0, 1}, {1, 0}, {2, 0}}},
    };
    // Each step names other owners: the list holds the step's, never the entry's or the last list's.
    auto ownerOf = [](size_t step, size_t which) {
        // Eight places per step are more than the three bodies need, so no two pairs of step and
        // body share a value: step 2 with body 1 gives 4096 + 17 * 64 = 5184.
        return reinterpret_cast<gmTableObject*>(4096 + (step * 8 + which) * 64);
    };
    DescriptionLists lists;
    for (size_t step = 0; step < steps.size(); ++step) {
        SCOPED_TRACE(steps[step].name);
        steps[step].change();
        lists.clear();
        for (const auto& [which, player] : steps[step].listed) {
            lists.appendKept(*cache.find(bodies[which]), ownerOf(step, which), player);
            // The owner identity is the owner pass's to write, into the list only.
            lists.bodies.back().ownerIdentity = 1000 + step;
        }
        ASSERT_EQ(lists.bodies.size(), steps[step].listed.size());
        ASSERT_EQ(lists.tables.size(), steps[step].listed.size());
        for (size_t i = 0; i < lists.bodies.size(); ++i) {
            const auto& [which, player] = steps[step].listed[i];
            const MovingDescriptionEntry& kept = *cache.find(bodies[which]);
            const BodyDescription& got = lists.bodies[i];
            EXPECT_EQ(got.identity, kept.description.identity);
            EXPECT_EQ(got.x, kept.description.x);
            EXPECT_EQ(got.vy, kept.description.vy);
            EXPECT_EQ(got.sleeping, kept.description.sleeping);
            EXPECT_EQ(got.ownerIdentity, 1000 + step);
            // The list's ownerIdentity was set to 1000 or more; a 0 here shows that the write did
            // not reach the cached entry.
            EXPECT_EQ(kept.description.ownerIdentity, 0u);
            EXPECT_EQ(lists.tables[i].identity, kept.tables.identity);
            EXPECT_EQ(lists.tables[i].owner, ownerOf(step, which));
            EXPECT_EQ(lists.tables[i].shapes, kept.tables.shapes);
            // Taking the list's copy over leaves the entry's own fixtures as they are.
            ASSERT_EQ(kept.description.fixtures.size(), 1u);
            ASSERT_EQ(got.fixtures.size(), 1u);
            EXPECT_EQ(got.fixtures[0].fixtureId, kept.description.fixtures[0].fixtureId);
            EXPECT_EQ(got.fixtures[0].friction, kept.description.fixtures[0].friction);
            EXPECT_EQ(got.fixtures[0].vertices, kept.description.fixtures[0].vertices);
            // The player flag comes from the appendKept argument. store does not set it in the
            // cached fixture, which is why this line compares with the step and not with kept.
            EXPECT_EQ(got.fixtures[0].playerFlag, player);
        }
    }
}

}  // namespace
}  // namespace physhosttest
