// The entity cache: bounds and margins, the 64-cell rule, negative cells, unbounded entities, and
// records dropped by writes, collections and changes of __qb_all; states after refreshStates.
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "physics/host/body_model.h"
#include "physics_host_fixture.h"

namespace physhosttest {
namespace {

class EntityCacheTest : public PhysicsHostTest {
protected:
    PhysicsEntityCache& cache() { return host.cache(); }
    // An entity with one body at (x, y) holding a circle of radius r, or a w x h box when w > 0.
    gmTableObject* entityWith(float x, float y, float r, float w = 0.0f, float h = 0.0f) {
        gmTableObject* entity = addEntity();
        gmTableObject* body = newScriptBody(&machine);
        host.physicsDataBodies(&machine, physicsOf(entity))->set(&machine, 0, gmVariable(body));
        setNum(body, "x", x);
        setNum(body, "y", y);
        gmTableObject* shapes = newTable();
        setRef(body, "_hostShapes", shapes);
        gmTableObject* shape = newTable();
        shapes->set(&machine, 0, gmVariable(shape));
        if (w > 0.0f) {
            setInt(shape, "box", 1);
            setNum(shape, "w", w);
            setNum(shape, "h", h);
        } else {
            setNum(shape, "r", r);
        }
        return entity;
    }
    gmTableObject* bodyOf(gmTableObject* entity) {
        return host.physicsDataBodies(&machine, physicsOf(entity))->get(0).getTableObject();
    }
    std::vector<std::int32_t> query(float minX, float minY, float maxX, float maxY) {
        std::vector<std::int32_t> out;
        EXPECT_TRUE(cache().queryRect(&machine, {minX, minY, maxX, maxY}, out));
        return out;
    }
    using Hits = std::vector<std::int32_t>;
    // One call over all the rectangles finds what each alone finds, and at least `least` entities;
    // and in the order a call that walks every rectangle's cells finds them.
    void expectUnionOfQueries(const std::vector<CacheRect>& rects, size_t least) {
        Hits expected;
        for (const CacheRect& rect : rects) {
            for (std::int32_t index : query(rect.minX, rect.minY, rect.maxX, rect.maxY)) {
                if (std::find(expected.begin(), expected.end(), index) == expected.end())
                    expected.push_back(index);
            }
        }
        Hits hits, walked;
        ASSERT_TRUE(cache().queryRects(&machine, rects, hits));
        cache().setPassOverSpentWalks(false);
        ASSERT_TRUE(cache().queryRects(&machine, rects, walked));
        cache().setPassOverSpentWalks(true);
        EXPECT_EQ(hits, walked);
        std::sort(expected.begin(), expected.end());
        std::sort(hits.begin(), hits.end());
        EXPECT_EQ(hits, expected);
        EXPECT_GE(hits.size(), least);
    }
};

TEST_F(EntityCacheTest, QueriesFindBoundsThroughTheMargin) {
    entityWith(0.0f, 0.0f, 1.0f);
    entityWith(-0.5f, -20.0f, 0.0f, 1.0f, 1.0f);  // a box from -1 to 0 in x
    entityWith(50.0f, 50.0f, 1.0f);
    EXPECT_EQ(query(1.01f, 0.0f, 2.0f, 1.0f), Hits{0});
    EXPECT_EQ(query(1.03f, 0.0f, 2.0f, 1.0f), Hits{});
    EXPECT_EQ(query(-8.0f, -30.0f, 60.0f, 60.0f), (Hits{0, 1, 2}));
    // A bound at -0.5 sits in cell -1, one at 0 in cell 0.
    EXPECT_EQ(query(-0.1f, -21.0f, -0.05f, -19.0f), Hits{1});
    const EntityCacheRecord* record = cache().recordOf(all()->get(1).getTableObject());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->cellKeys.size(), 2u);
    EXPECT_EQ(record->cellKeys[0] >> 32, 0xFFFFFFFFull);
}

TEST_F(EntityCacheTest, SixtyFourCellsAreFiledBiggerOnesAlwaysTested) {
    entityWith(32.0f, 32.0f, 0.0f, 63.9f, 63.9f);  // 8 x 8 cells
    entityWith(36.0f, 32.0f, 0.0f, 71.9f, 63.9f);  // 9 x 8 cells
    gmTableObject* nan = entityWith(0.0f, 0.0f, 1.0f);
    gmTableObject* far = entityWith(0.0f, 0.0f, 1.0f);
    setNum(bodyOf(nan), "x", NAN);
    setNum(bodyOf(far), "x", INFINITY);
    EXPECT_EQ(query(1.0f, 1.0f, 2.0f, 2.0f), (Hits{0, 1}));
    EXPECT_EQ(cache().recordOf(all()->get(0).getTableObject())->cellKeys.size(), 64u);
    EXPECT_EQ(cache().alwaysTested(), (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(query(-INFINITY, -INFINITY, INFINITY, INFINITY), (Hits{0, 1, 3}));
    EXPECT_EQ(query(NAN, 0.0f, 1.0f, 1.0f), Hits{});
}

TEST_F(EntityCacheTest, HugeRectanglesGiveWhatTheCellWalkGives) {
    for (int i = 0; i < 50; ++i)
        entityWith(static_cast<float>(i * 20), static_cast<float>(i % 7) * 30.0f, 2.0f);
    // 5 x 5 cells around each entity, walked; the same rectangle widened far beyond the grid
    // takes the filed cells instead.
    for (int i = 0; i < 50; ++i) {
        const float x = static_cast<float>(i * 20), y = static_cast<float>(i % 7) * 30.0f;
        EXPECT_EQ(query(x - 1.0f, y - 1.0f, x + 1.0f, y + 1.0f), Hits{i});
    }
    Hits everyone;
    for (int i = 0; i < 50; ++i) everyone.push_back(i);
    EXPECT_EQ(query(-1e30f, -1e30f, 1e30f, 1e30f), everyone);
    EXPECT_EQ(query(-100.0f, -1e9f, 110.0f, 1e9f).size(), 6u);
}

TEST_F(EntityCacheTest, AWriteDropsTheRecordAndTheEntityIsFiledAnew) {
    gmTableObject* entity = entityWith(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(query(-1.0f, -1.0f, 1.0f, 1.0f), Hits{0});
    gmTableObject* body = bodyOf(entity);
    EXPECT_TRUE(body->isWatched());
    // The value already held reports nothing.
    setNum(body, "x", 0.0f);
    EXPECT_TRUE(cache().hasRecord(entity));
    setNum(body, "vx", 3.0f);  // not a field the bounds use
    EXPECT_FALSE(body->isWatched());
    cache().applyPendingRemovals();
    EXPECT_FALSE(cache().hasRecord(entity));
    setNum(body, "x", 100.0f);
    EXPECT_EQ(query(-1.0f, -1.0f, 1.0f, 1.0f), Hits{});
    EXPECT_EQ(query(99.0f, -1.0f, 101.0f, 1.0f), Hits{0});
    // A vertex of a polygon is watched too.
    gmTableObject* shape = get(body, "_hostShapes").getTableObject()->get(0).getTableObject();
    gmTableObject* poly = newTable();
    gmTableObject* vertex = newTable();
    setNum(vertex, "x", 5.0f);
    setNum(vertex, "y", 0.0f);
    poly->set(&machine, 0, gmVariable(vertex));
    setRef(shape, "poly", poly);
    EXPECT_EQ(query(104.0f, -1.0f, 106.0f, 1.0f), Hits{0});
    EXPECT_EQ(query(108.5f, -1.0f, 109.5f, 1.0f), Hits{});
    setNum(vertex, "x", 9.0f);
    EXPECT_EQ(query(108.5f, -1.0f, 109.5f, 1.0f), Hits{0});
}

// The step's write-back places the records of the bodies it moved again instead of rebuilding
// them: the bounds must be the ones a rebuild gives, and a later script write still rebuilds.
TEST_F(EntityCacheTest, RecordsPlacedAgainAfterTheWriteBackMatchARebuild) {
    // The corners a polygon shape gets, on a circle of radius 1; a second shape, a circle of
    // radius 0.25 at x = -1.
    struct Shape {
        const char* name;
        float r, w, h, shapeX, shapeRot;
        int corners;
        bool second;
        float width;  // of the bounds, near enough for a body that barely turned
    };
    const std::vector<Shape> shapes = {
        {"circle", 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0, false, 1.0f},
        {"offset circle", 0.5f, 0.0f, 0.0f, 0.75f, 0.0f, 0, false, 1.0f},
        {"turned box", 0.0f, 2.0f, 1.0f, 0.25f, 0.3f, 0, false, 2.206f},
        {"circle beside a circle", 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0, true, 1.75f},
        {"square", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 4, false, 2.0f},
        {"pentagon", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 5, false, 1.809f},
    };
    for (const Shape& c : shapes) {
        host.resetEntityCache();
        setGlobal("__qb_all", gmVariable(newTable()));
        gmTableObject* entity = entityWith(3.0f, 4.0f, c.r, c.w, c.h);
        gmTableObject* body = bodyOf(entity);
        gmTableObject* shapeList = get(body, "_hostShapes").getTableObject();
        gmTableObject* shape = shapeList->get(0).getTableObject();
        setNum(shape, "x", c.shapeX);
        setNum(shape, "rot", c.shapeRot);
        if (c.corners > 0) {
            gmTableObject* poly = newTable();
            for (int k = 0; k < c.corners; ++k) {
                const float angle = 6.2831853f * static_cast<float>(k) / static_cast<float>(c.corners);
                gmTableObject* vertex = newTable();
                setNum(vertex, "x", std::cos(angle));
                setNum(vertex, "y", std::sin(angle));
                poly->set(&machine, k, gmVariable(vertex));
            }
            setRef(shape, "poly", poly);
        }
        if (c.second) {
            gmTableObject* other = newTable();
            setNum(other, "x", -1.0f);
            setNum(other, "r", 0.25f);
            shapeList->set(&machine, 1, gmVariable(other));
        }
        setNum(body, "mass", 1.0f);
        setNum(body, "vx", 0.05f);
        setNum(body, "rotateVel", 0.002f);
        setNum(body, "_hostMassInertia", 0.1f);
        query(-100.0f, -100.0f, 100.0f, 100.0f);
        const float startMinX = cache().recordOf(entity)->minX;
        for (int i = 0; i < 3; ++i) host.stepPhysics(&machine, 16.666666f, false);
        query(-100.0f, -100.0f, 100.0f, 100.0f);
        ASSERT_NE(cache().recordOf(entity), nullptr) << c.name;
        const EntityCacheRecord placed = *cache().recordOf(entity);
        EXPECT_GT(placed.minX, startMinX + 1.0f) << c.name;  // it moved with the body
        EXPECT_NEAR(placed.maxX - placed.minX, c.width, 0.05f) << c.name;
        EXPECT_EQ(query(placed.minX - 0.5f, placed.minY, placed.minX - 0.1f, placed.maxY), Hits{}) << c.name;
        EXPECT_EQ(query(placed.minX, placed.minY, placed.maxX, placed.maxY), Hits{0}) << c.name;
        host.resetEntityCache();
        query(-100.0f, -100.0f, 100.0f, 100.0f);
        const EntityCacheRecord* rebuilt = cache().recordOf(entity);
        ASSERT_NE(rebuilt, nullptr) << c.name;
        EXPECT_EQ(rebuilt->minX, placed.minX) << c.name;
        EXPECT_EQ(rebuilt->minY, placed.minY) << c.name;
        EXPECT_EQ(rebuilt->maxX, placed.maxX) << c.name;
        EXPECT_EQ(rebuilt->maxY, placed.maxY) << c.name;
        // A step places it again; a script write to the shape afterwards is still seen.
        host.stepPhysics(&machine, 16.666666f, false);
        query(-100.0f, -100.0f, 100.0f, 100.0f);
        setNum(shape, "r", 5.0f);
        query(-100.0f, -100.0f, 100.0f, 100.0f);
        ASSERT_NE(cache().recordOf(entity), nullptr) << c.name;
        EXPECT_GE(cache().recordOf(entity)->maxX - cache().recordOf(entity)->minX, 10.0f) << c.name;
    }
}

// A body the write-back moves is filed where a rebuild files it: kept in its cells only while
// every bound's cell stays, at cell edges, on both sides of zero, beyond the cells whose numbers
// are exact floats, and past what cells can number at all.
TEST_F(EntityCacheTest, AMovedBodyIsFiledInTheCellsARebuildFilesItIn) {
    const float below8 = std::nextafter(8.0f, 0.0f), belowMinus8 = std::nextafter(-8.0f, -16.0f);
    struct Case {
        const char* name;
        float x, y, r, toX, toY;
    };
    const std::vector<Case> cases = {
        {"within its cell", 2.0f, 2.0f, 0.5f, 3.0f, 2.5f},
        {"its right bound onto the next cell's edge", 6.0f, 2.0f, 0.5f, 7.5f, 2.0f},
        {"its right bound just short of the edge", 6.0f, 2.0f, 0.5f, below8 - 0.5f, 2.0f},
        {"its left bound onto a negative edge", -6.0f, -2.0f, 0.5f, -7.5f, -2.0f},
        {"its left bound just past a negative edge", -6.0f, -2.0f, 0.5f, belowMinus8 + 0.5f, -2.0f},
        {"its top bound across zero", 2.0f, -2.0f, 0.5f, 2.0f, -0.25f},
        {"spanning cells, moved within them", 8.0f, 8.0f, 3.0f, 8.5f, 7.5f},
        {"spanning cells, one column on", 8.0f, 8.0f, 3.0f, 13.0f, 8.0f},
        {"near the last exactly numbered cell", 134217700.0f, 4.0f, 0.5f, 134217720.0f, 4.0f},
        {"beyond the exactly numbered cells", 4.0e8f, -4.0e8f, 0.5f, 4.0e8f + 32.0f, -4.0e8f},
        {"beyond what cells number", 4.0f, 4.0f, 0.5f, 2.0e10f, 4.0f},
        {"to infinity", 4.0f, 4.0f, 0.5f, INFINITY, 4.0f},
        {"to no position", 4.0f, 4.0f, 0.5f, NAN, 4.0f},
    };
    for (const Case& c : cases) {
        host.resetEntityCache();
        setGlobal("__qb_all", gmVariable(newTable()));
        gmTableObject* entity = entityWith(c.x, c.y, c.r);
        entityWith(c.toX, c.toY, c.r);  // a neighbour where the body goes, filed from the start
        gmTableObject* body = bodyOf(entity);
        const CacheRect around = {c.toX - 20.0f, c.toY - 20.0f, c.toX + 20.0f, c.toY + 20.0f};
        query(c.x - 20.0f, c.y - 20.0f, c.x + 20.0f, c.y + 20.0f);
        ASSERT_TRUE(cache().readsOnlyPose(body)) << c.name;
        // What the write-back does: the pose written with the reports held back, then placed again.
        body->setWatched(false);
        setNum(body, "x", c.toX);
        setNum(body, "y", c.toY);
        body->setWatched(true);
        cache().noteBodyMoved(body, get(body, "_hostShapes").getTableObject(), c.toX, c.toY, 0.0f);
        Hits moved = query(around.minX, around.minY, around.maxX, around.maxY);
        ASSERT_NE(cache().recordOf(entity), nullptr) << c.name;
        const EntityCacheRecord placed = *cache().recordOf(entity);
        host.resetEntityCache();
        Hits rebuilt = query(around.minX, around.minY, around.maxX, around.maxY);
        const EntityCacheRecord* fresh = cache().recordOf(entity);
        ASSERT_NE(fresh, nullptr) << c.name;
        std::sort(moved.begin(), moved.end());
        std::sort(rebuilt.begin(), rebuilt.end());
        EXPECT_EQ(moved, rebuilt) << c.name;
        EXPECT_EQ(placed.cellKeys, fresh->cellKeys) << c.name;
        EXPECT_EQ(placed.inGrid, fresh->inGrid) << c.name;
        EXPECT_EQ(placed.inAlwaysTested, fresh->inAlwaysTested) << c.name;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(placed.minX), std::bit_cast<std::uint32_t>(fresh->minX)) << c.name;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(placed.maxY), std::bit_cast<std::uint32_t>(fresh->maxY)) << c.name;
    }
}

TEST_F(EntityCacheTest, ACollectedWatchedTableLeavesTheCache) {
    gmTableObject* entity = entityWith(0.0f, 0.0f, 1.0f);
    gmTableObject* body = bodyOf(entity);
    EXPECT_EQ(query(-1.0f, -1.0f, 1.0f, 1.0f), Hits{0});
    gmTableObject* shapes = get(body, "_hostShapes").getTableObject();
    ASSERT_TRUE(shapes->isWatched());
    // The shape list is replaced, then collected.
    setRef(body, "_hostShapes", newTable());
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    EXPECT_FALSE(cache().isWatching(shapes));
    // Tables made now may reuse the freed storage; none inherits the old watch.
    gmTableObject* keep = newTable();
    setGlobal("keep", gmVariable(keep));
    for (int i = 0; i < 200; ++i) {
        gmTableObject* t = newTable();
        keep->set(&machine, i, gmVariable(t));
        EXPECT_FALSE(t->isWatched());
        EXPECT_FALSE(cache().isWatching(t));
    }
    EXPECT_EQ(query(-1.0f, -1.0f, 1.0f, 1.0f), Hits{});

    // An entity dropped from __qb_all and collected leaves no record and no watch behind.
    setGlobal("__qb_all", gmVariable(newTable()));
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    EXPECT_EQ(query(-1.0f, -1.0f, 1.0f, 1.0f), Hits{});
    EXPECT_FALSE(cache().hasRecord(entity));
}

TEST_F(EntityCacheTest, ManyRectanglesFindTheUnionOfTheirQueries) {
    // A field of small and large entities across cell edges, and one beyond every cell.
    for (int i = 0; i < 60; ++i)
        entityWith(static_cast<float>(i % 10) * 3.7f - 9.0f, static_cast<float>(i / 10) * 4.1f - 7.0f,
                   i % 7 == 0 ? 6.0f : 0.4f);
    entityWith(0.0f, 0.0f, 1e12f);
    const std::vector<CacheRect> mixed = {{-1.0f, -1.0f, 17.0f, 17.0f},
                                          {-30.0f, 3.9f, -8.05f, 4.2f},
                                          {7.99f, -8.0f, 8.01f, 30.0f},
                                          {100, 100, 101, 101}};
    // Small reaches sliding over the field, each cell covered by many of them, in part or whole.
    std::vector<CacheRect> sliding;
    for (int i = 0; i < 40; ++i) {
        const float x = static_cast<float>(i % 8) * 3.1f - 10.0f, y = static_cast<float>(i / 8) * 3.3f - 8.0f;
        sliding.push_back({x, y, x + 2.5f + static_cast<float>(i % 3) * 6.0f, y + 1.5f});
    }
    // The same with a rectangle upside down in the middle of them, which meets nothing.
    std::vector<CacheRect> flipped = sliding;
    flipped.insert(flipped.begin() + 20, CacheRect{5.0f, 5.0f, -5.0f, -5.0f});
    std::vector<CacheRect> huge = mixed;
    huge.push_back({-1e6f, -1e6f, 1e6f, 1e6f});
    const struct {
        const char* name;
        std::vector<CacheRect> rects;
        size_t least;
    } cases[] = {
        {"mixed sizes", mixed, 10},
        {"overlapping reaches", sliding, 20},
        {"reaches with one upside down", flipped, 20},
        {"two far apart", {{-1.0f, -1.0f, 1.0f, 1.0f}, {1e5f, 1e5f, 1e5f + 1.0f, 1e5f + 1.0f}}, 2},
        {"one over too many cells to walk", huge, 61},
    };
    // Twice over, so a query's kept cells can be seen to mislead the next one.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            expectUnionOfQueries(c.rects, c.least);
        }
    }
}

// Reaches wide enough to cover cells whole, many of them over each cell: the cells some reach covers
// whole are taken before the walk, which must leave the union as it was. Over a grid window of at
// most 64 rows (a spent-cell mask per column) and over a taller one (no mask).
TEST_F(EntityCacheTest, ReachesCoveringCellsWholeFindTheUnionOfTheirQueries) {
    // A field across cells -4 to 3, some entities on cell lines, some over several cells.
    for (int i = 0; i < 90; ++i) {
        const float x = static_cast<float>(i % 9) * 3.55f - 16.0f,
                    y = static_cast<float>(i / 9) * 3.2f - 16.0f;
        entityWith(i % 13 == 0 ? std::round(x / 8.0f) * 8.0f : x, y,
                   i % 11 == 0 ? 5.0f : (i % 5 == 0 ? 0.0f : 0.4f));
    }
    std::vector<CacheRect> sliding;
    for (int i = 0; i < 36; ++i) {
        const float x = static_cast<float>(i % 6) * 2.7f - 24.0f,
                    y = static_cast<float>(i / 6) * 2.9f - 22.0f;
        sliding.push_back({x, y, x + 17.0f + static_cast<float>(i % 4) * 2.0f, y + 18.0f});
    }
    std::vector<CacheRect> onLines;
    for (float edge : {-16.0f, -8.0f, 0.0f}) {
        onLines.push_back({edge, edge, edge + 16.0f, edge + 16.0f});
        onLines.push_back({std::nextafter(edge, 0.0f), edge, edge + 16.0f, edge + 16.0f});
        onLines.push_back({edge, edge, std::nextafter(edge + 16.0f, 0.0f), edge + 24.0f});
        onLines.push_back({edge - 3.0f, edge + 0.5f, edge + 16.0f, std::nextafter(edge + 8.0f, -1e9f)});
    }
    std::vector<CacheRect> odd = sliding;
    odd.insert(odd.begin() + 7, CacheRect{9.0f, 9.0f, -9.0f, -9.0f});
    odd.insert(odd.begin() + 11, CacheRect{NAN, -8.0f, 8.0f, 8.0f});
    odd.push_back({-1e6f, -1e6f, 1e6f, 1e6f});
    std::vector<CacheRect> beyond = sliding;
    beyond.push_back({-200.0f, -3.0f, 200.0f, 9.0f});
    beyond.push_back({-200.0f, -200.0f, -12.0f, 200.0f});
    // Every cell any of them walks is covered whole by some other: nothing is left to walk.
    std::vector<CacheRect> covering;
    for (int i = 0; i < 12; ++i) {
        const float shift = static_cast<float>(i) * 0.7f;
        covering.push_back({-30.0f + shift, -30.0f - shift, 26.0f + shift, 26.0f - shift});
    }
    std::vector<CacheRect> coveringOdd = covering;
    coveringOdd.insert(coveringOdd.begin() + 2, CacheRect{9.0f, 9.0f, -9.0f, -9.0f});
    coveringOdd.insert(coveringOdd.begin() + 5, CacheRect{NAN, -8.0f, 8.0f, 8.0f});
    coveringOdd.push_back({-3.0f, -3.0f, 3.0f, 3.0f});
    const struct {
        const char* name;
        const std::vector<CacheRect>& rects;
    } cases[] = {
        {"sliding reaches", sliding},
        {"edges on cell lines", onLines},
        {"with odd rectangles", odd},
        {"reaching beyond the grid", beyond},
        {"covering every cell", covering},
        {"covering every cell, with odd and small rectangles", coveringOdd},
    };
    auto check = [&](size_t least) {
        for (int round = 0; round < 2; ++round) {
            for (const auto& c : cases) {
                SCOPED_TRACE(c.name);
                expectUnionOfQueries(c.rects, least);
            }
        }
    };
    {
        SCOPED_TRACE("window of 8 rows");
        check(20);
    }
    EXPECT_GT(cache().walksPassedOver(), 0u);
    // One entity too big for cells, tested by every rectangle.
    entityWith(0.0f, 0.0f, 1e12f);
    {
        SCOPED_TRACE("window of 8 rows and an entity every rectangle tests");
        check(20);
    }
    // A column up to cell 90 makes the window too tall for the mask.
    for (int i = 0; i < 12; ++i) entityWith(-4.0f, static_cast<float>(i) * 60.0f + 11.0f, 1.0f);
    {
        SCOPED_TRACE("window of over 64 rows");
        check(20);
    }
}

TEST_F(EntityCacheTest, RepeatedRectanglesFollowEntitiesThatMove) {
    // Reaches over a sparse row, dense enough that their cells are looked up through one table,
    // asked again after each move: into a cell the grid never had, between filed cells, and away.
    for (int i = 0; i < 12; ++i) entityWith(static_cast<float>(i) * 20.0f, 0.0f, 0.5f);
    gmTableObject* mover = entityWith(3.0f, 3.0f, 0.5f);
    std::vector<CacheRect> reaches;
    for (int i = 0; i < 24; ++i) {
        const float x = static_cast<float>(i) * 10.0f - 5.0f;
        reaches.push_back({x, -12.0f, x + 12.0f, 12.0f});
    }
    const struct {
        const char* name;
        float x, y;
    } moves[] = {
        {"where it was made", 3.0f, 3.0f},
        {"into a cell of nothing", 91.0f, -9.0f},
        {"into a filed cell", 120.5f, 0.5f},
        {"out of every reach", 1000.0f, 1000.0f},
        {"back", 3.0f, 3.0f},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.name);
        setNum(bodyOf(mover), "x", move.x);
        setNum(bodyOf(mover), "y", move.y);
        std::vector<std::int32_t> expected;
        for (const CacheRect& rect : reaches) {
            for (std::int32_t index : query(rect.minX, rect.minY, rect.maxX, rect.maxY)) {
                if (std::find(expected.begin(), expected.end(), index) == expected.end())
                    expected.push_back(index);
            }
        }
        // Twice: the second query meets the table the first one left.
        for (int round = 0; round < 2; ++round) {
            std::vector<std::int32_t> hits;
            ASSERT_TRUE(cache().queryRects(&machine, reaches, hits));
            std::sort(expected.begin(), expected.end());
            std::sort(hits.begin(), hits.end());
            EXPECT_EQ(hits, expected) << round;
        }
        const bool reached = std::find(expected.begin(), expected.end(), 12) != expected.end();
        EXPECT_EQ(reached, move.x < 500.0f);
    }
}

// Reaches asked step after step keep what wider rectangles took: while entities move (placed again
// by the write-back within their cells or across them, or rebuilt by a script write) and the reaches
// slide, grow, change in number and meet unusual rectangles, the answer is the queries' union.
TEST_F(EntityCacheTest, KeptReachesGiveTheUnionOfTheQueriesAsEntitiesMove) {
    std::vector<gmTableObject*> bodies;
    for (int i = 0; i < 300; ++i) {
        const float x = static_cast<float>(i % 30) * 2.9f - 20.0f,
                    y = static_cast<float>(i / 30) * 3.7f - 8.0f;
        bodies.push_back(bodyOf(entityWith(x, y, i % 11 == 0 ? 3.0f : 0.4f)));
    }
    bodies.push_back(bodyOf(entityWith(0.0f, 0.0f, 1e12f)));  // tested by every query
    for (gmTableObject* body : bodies) setNum(body, "mass", 1.0f);
    host.refreshEntityStates(&machine);
    // What the write-back does: the pose written with the reports held back, then placed again.
    auto placeAgain = [&](gmTableObject* body, float dx) {
        ASSERT_TRUE(cache().readsOnlyPose(body));
        const float x = get(body, "x").getFloat() + dx, y = get(body, "y").getFloat();
        body->setWatched(false);
        setNum(body, "x", x);
        body->setWatched(true);
        cache().noteBodyMoved(body, get(body, "_hostShapes").getTableObject(), x, y, 0.0f);
    };
    const struct {
        const char* name;
        int placed, written;  // every so many bodies, from the first
        float placedBy, slide;
        int reaches;
        bool odd;  // with an upside-down, a not-a-number and an unbounded rectangle
    } steps[] = {
        {"first sight", 0, 0, 0.0f, 0.0f, 24, false},
        {"nothing moved", 0, 0, 0.0f, 0.0f, 24, false},
        {"a few placed within their cells", 37, 0, 0.05f, 0.3f, 24, false},
        {"a few placed across cells", 23, 0, 4.0f, 0.3f, 24, true},
        {"a few written by a script", 0, 41, 1.5f, 0.3f, 24, false},
        {"reaches sliding out of their wider ones", 29, 0, -2.5f, 5.0f, 24, false},
        {"fewer reaches", 31, 53, 0.7f, 0.3f, 17, true},
        {"more reaches", 19, 0, -0.7f, 0.3f, 30, false},
        {"every body placed at once", 1, 0, 0.9f, 0.3f, 30, false},
        {"quiet again", 43, 0, 0.2f, 0.3f, 30, true},
        {"once more", 47, 61, -0.2f, 0.3f, 30, false},
    };
    float offset = 0.0f;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        for (size_t i = 0; step.placed > 0 && i < bodies.size() - 1; i += static_cast<size_t>(step.placed))
            placeAgain(bodies[i], step.placedBy);
        for (size_t i = 0; step.written > 0 && i < bodies.size() - 1; i += static_cast<size_t>(step.written))
            setNum(bodies[i], "y", get(bodies[i], "y").getFloat() + step.placedBy);
        offset += step.slide;
        std::vector<CacheRect> reaches;
        for (int i = 0; i < step.reaches; ++i) {
            const float x = static_cast<float>(i % 6) * 11.0f - 25.0f + offset,
                        y = static_cast<float>(i / 6) * 9.0f - 9.0f;
            reaches.push_back({x, y, x + 6.0f + static_cast<float>(i % 4) * 3.0f, y + 5.0f});
        }
        if (step.odd) {
            reaches.insert(reaches.begin() + 3, CacheRect{5.0f, 5.0f, -5.0f, -5.0f});
            reaches.insert(reaches.begin() + 5, CacheRect{NAN, 0.0f, 1.0f, 1.0f});
            reaches.push_back({-INFINITY, 0.0f, INFINITY, 1.0f});
        }
        std::vector<std::int32_t> expected;
        for (const CacheRect& rect : reaches) {
            for (std::int32_t index : query(rect.minX, rect.minY, rect.maxX, rect.maxY)) {
                if (std::find(expected.begin(), expected.end(), index) == expected.end())
                    expected.push_back(index);
            }
        }
        std::vector<std::int32_t> hits;
        ASSERT_TRUE(cache().queryReaches(&machine, reaches, hits));
        std::sort(expected.begin(), expected.end());
        std::sort(hits.begin(), hits.end());
        EXPECT_EQ(hits, expected);
        EXPECT_GT(hits.size(), 30u);
    }
}

TEST_F(EntityCacheTest, StatesFollowRefreshAndTheEntityList) {
    gmTableObject* on = entityWith(0.0f, 0.0f, 1.0f);
    gmTableObject* off = entityWith(0.0f, 0.0f, 1.0f);
    gmTableObject* carried = entityWith(0.0f, 0.0f, 1.0f);
    setInt(off, "_hostEnabled", 0);
    setNum(carried, "_hostEnabled", 0.0f);
    gmTableObject* mainBody = bodyOf(carried);
    setRef(carried, "mainpb", mainBody);
    setRef(mainBody, "_hostCarrierBody", bodyOf(on));
    all()->set(&machine, 3, gmVariable(machine.allocStringObject("not an entity")));
    gmTableObject* moving = entityWith(0.0f, 0.0f, 1.0f);
    setNum(bodyOf(moving), "mass", 1.0f);
    EXPECT_EQ(host.entityStateAt(1, off), ENTITY_STATE_UNKNOWN);
    host.refreshEntityStates(&machine);
    EXPECT_EQ(host.entityStateAt(0, on), ENTITY_STATE_ENABLED);  // massless and still: at rest
    EXPECT_EQ(host.entityStateAt(4, moving), ENTITY_STATE_UNKNOWN);
    EXPECT_EQ(host.entityStateAt(1, off), ENTITY_STATE_DISABLED);
    EXPECT_EQ(host.entityStateAt(1, on), ENTITY_STATE_UNKNOWN);
    EXPECT_EQ(host.entityStateAt(2, carried), ENTITY_STATE_UNKNOWN);
    gmVariable entry;
    EXPECT_TRUE(host.entityAt(&machine, all(), 1, &entry));
    EXPECT_EQ(entry.getTableObject(), off);
    EXPECT_FALSE(host.entityAt(&machine, all(), 3, &entry));

    // A change of __qb_all: every state is unknown until the next refresh.
    gmTableObject* late = entityWith(0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(host.entityAt(&machine, all(), 5, &entry));
    EXPECT_EQ(entry.getTableObject(), late);
    EXPECT_EQ(host.entityStateAt(1, off), ENTITY_STATE_UNKNOWN);
    host.refreshEntityStates(&machine);
    EXPECT_EQ(host.entityStateAt(1, off), ENTITY_STATE_DISABLED);
    // Enabling it drops its record and queues its state.
    setInt(off, "_hostEnabled", 1);
    EXPECT_EQ(host.entityStateAt(1, off), ENTITY_STATE_UNKNOWN);
    host.refreshEntityStates(&machine);
    EXPECT_EQ(host.entityStateAt(1, off), ENTITY_STATE_ENABLED);
    setInt(off, "_hostEnabled", 0);
    host.refreshEntityStates(&machine);
    EXPECT_EQ(host.entityStateAt(1, off), ENTITY_STATE_DISABLED);
}

// A walk may pass over exactly the indices stateAt answers for as settled; marks made while
// passing over come back once stateAt would no longer say at rest for them.
TEST_F(EntityCacheTest, WalksPassOverSettledEntitiesOnly) {
    const int n = 150;
    for (int i = 0; i < n; ++i) {
        if (i == 70) {
            all()->set(&machine, i, gmVariable(machine.allocStringObject("not an entity")));
            continue;
        }
        gmTableObject* entity = entityWith(static_cast<float>(i), 0.0f, 0.5f);
        if (i % 7 == 3) setNum(bodyOf(entity), "mass", 1.0f);
        if (i % 5 == 1) setInt(entity, "_hostEnabled", 0);
    }
    // Before any refresh nothing is settled.
    EXPECT_EQ(cache().nextUnsettled(all(), 10, n), 10);
    host.refreshEntityStates(&machine);
    auto stateOf = [&](int i) {
        gmVariable entry;
        return host.entityAt(&machine, all(), i, &entry) ? host.entityStateAt(i, entry.getTableObject())
                                                         : ENTITY_STATE_UNKNOWN;
    };
    auto expectWalkMatchesStates = [&]() {
        for (int from = 0; from < n; ++from) {
            int expected = from;
            while (expected < n && stateOf(expected) != ENTITY_STATE_UNKNOWN) ++expected;
            const int next = cache().nextUnsettled(all(), from, n);
            ASSERT_EQ(next, expected) << "from " << from;
            for (int i = from; i < next; ++i) EXPECT_EQ(cache().settledState(i), stateOf(i)) << i;
        }
    };
    expectWalkMatchesStates();
    EXPECT_EQ(cache().nextUnsettled(all(), 0, n), 3);
    // Enabled ones with mass are known to be moving; nothing else is.
    for (int i = 0; i < n; ++i) {
        gmTableObject* entity = all()->get(i).getTableObject();
        EXPECT_EQ(cache().knownMoving(i, entity), i % 7 == 3 && i % 5 != 1) << i;
    }
    EXPECT_EQ(cache().nextUnsettled(all(), 60, n), 70);  // 66 has mass but is disabled
    EXPECT_EQ(cache().nextUnsettled(all(), 60, 64), 64);

    std::vector<std::uint64_t> marks;
    cache().markResting(0, n, marks);
    for (int i = 0; i < n; ++i) {
        const bool marked = (marks[static_cast<size_t>(i) >> 6] >> (i & 63)) & 1;
        EXPECT_EQ(marked, stateOf(i) == ENTITY_STATE_ENABLED) << i;
    }
    const std::int32_t generation = cache().generation();
    EXPECT_EQ(cache().nextLeftRest(marks, generation, 0, n), n);
    // A write to a resting entity's body queues its state: walks stop there, the marks give it back.
    gmTableObject* woken = all()->get(100).getTableObject();
    setNum(bodyOf(woken), "vx", 2.0f);
    EXPECT_EQ(cache().nextUnsettled(all(), 99, n), 100);
    EXPECT_EQ(cache().nextLeftRest(marks, generation, 0, n), 100);
    EXPECT_EQ(cache().nextLeftRest(marks, generation, 101, n), n);
    expectWalkMatchesStates();
    EXPECT_FALSE(cache().knownMoving(100, woken));
    host.refreshEntityStates(&machine);
    expectWalkMatchesStates();
    EXPECT_EQ(cache().nextUnsettled(all(), 99, n), 100);  // moving now
    EXPECT_TRUE(cache().knownMoving(100, woken));
    EXPECT_FALSE(cache().knownMoving(101, woken));
    // A change of __qb_all unsettles everything, and every mark comes back under the old entities.
    entityWith(0.0f, 0.0f, 0.5f);
    EXPECT_EQ(cache().nextUnsettled(all(), 5, n), 5);
    EXPECT_EQ(cache().nextLeftRest(marks, generation, 0, n), 0);
    EXPECT_EQ(cache().nextLeftRest(marks, generation, 101, n), 102);
    host.refreshEntityStates(&machine);
    EXPECT_NE(cache().generation(), generation);
    EXPECT_EQ(cache().nextLeftRest(marks, generation, 101, n), 102);
    EXPECT_EQ(cache().entityOfGeneration(generation, 100), woken);
    EXPECT_EQ(cache().entityOfGeneration(cache().generation(), 100), woken);
    EXPECT_EQ(cache().entityOfGeneration(generation - 5, 100), nullptr);
    expectWalkMatchesStates();
}

TEST_F(EntityCacheTest, AMoveKeepsTheRestAnswerOnlyWhenItDoesNotTurnOnVelocities) {
    struct Case {
        const char* name;
        float mass, vxBefore, vxAfter, pendingThrust;
    };
    const std::vector<Case> cases = {
        {"with mass", 1.0f, 0.5f, 0.0f, 0.0f},
        {"massless, stopped by the move", 0.0f, 0.5f, 0.0f, 0.0f},
        {"massless, set going by the move", 0.0f, 0.0f, 0.5f, 0.0f},
        {"massless with a queued thrust", 0.0f, 0.5f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        host.resetEntityCache();
        setGlobal("__qb_all", gmVariable(newTable()));
        gmTableObject* entity = entityWith(0.0f, 0.0f, 0.5f);
        gmTableObject* body = bodyOf(entity);
        setNum(body, "mass", c.mass);
        setNum(body, "vx", c.vxBefore);
        if (c.pendingThrust != 0.0f) setNum(body, "_hostPendingThrust", c.pendingThrust);
        host.refreshEntityStates(&machine);
        ASSERT_TRUE(cache().readsOnlyPose(body)) << c.name;
        // What the write-back does: the pose written with the reports held back, then placed again.
        body->setWatched(false);
        setNum(body, "x", 0.25f);
        setNum(body, "vx", c.vxAfter);
        body->setWatched(true);
        cache().noteBodyMoved(body, get(body, "_hostShapes").getTableObject(), 0.25f, 0.0f, 0.0f);
        host.refreshEntityStates(&machine);
        const int placed = host.entityStateAt(0, entity);
        host.resetEntityCache();
        host.refreshEntityStates(&machine);
        EXPECT_EQ(placed, host.entityStateAt(0, entity)) << c.name;
    }
}

TEST_F(EntityCacheTest, WhetherRecordsReadOnlyABodysPoseFollowsTheRecords) {
    gmTableObject* entity = entityWith(0.0f, 0.0f, 0.5f);
    gmTableObject* body = bodyOf(entity);
    query(-10.0f, -10.0f, 10.0f, 10.0f);
    EXPECT_TRUE(cache().readsOnlyPose(body));
    // Another entity reads the body as its configuration: more than the pose.
    gmTableObject* reader = entityWith(20.0f, 0.0f, 0.5f);
    setRef(reader, "configureData", body);
    query(-10.0f, -10.0f, 30.0f, 10.0f);
    EXPECT_FALSE(cache().readsOnlyPose(body));
    // Once the body is watched afresh by records that read it as a body only, only the pose is read.
    setRef(reader, "configureData", newTable());
    setNum(body, "y", 0.5f);
    query(-10.0f, -10.0f, 30.0f, 10.0f);
    EXPECT_TRUE(cache().readsOnlyPose(body));
    // A body no record watches any more.
    setNum(body, "mass", 2.0f);
    cache().applyPendingRemovals();
    EXPECT_FALSE(cache().readsOnlyPose(body));
}

// A twin of bodies at one pose, one moved through its kept note and one through the cache's own
// look-ups, as tables change between the moves: both records end alike.
TEST_F(EntityCacheTest, ABodysKeptNoteMovesItsRecordAsTheLookUpsDo) {
    gmTableObject* noted = entityWith(0.0f, 0.0f, 0.5f);
    gmTableObject* looked = entityWith(0.0f, 0.0f, 0.5f);
    gmTableObject* readers[2] = {entityWith(20.0f, 0.0f, 0.5f), entityWith(20.0f, 0.0f, 0.5f)};
    gmTableObject* bodies[2] = {bodyOf(noted), bodyOf(looked)};
    PhysicsEntityCache::PoseOnlyNote note;
    struct Stage {
        const char* name;
        std::function<void(int)> change;  // for each twin
        float dx;
        // For each twin after its first move, with the move still queued: the queue then holds
        // moves made in two layouts, and removals made between them.
        std::function<void(int)> midway = [](int) {};
    };
    const std::vector<Stage> stages = {
        {"first moves", [](int) {}, 0.05f},
        {"within its cells", [](int) {}, 0.05f},
        {"across cells", [](int) {}, 7.0f},
        {"after a script write", [&](int k) { setNum(bodies[k], "y", 0.5f); }, 0.3f},
        {"after a wider shape",
         [&](int k) { setNum(get(bodies[k], "_hostShapes").getTableObject()->get(0).getTableObject(), "r", 0.7f); },
         0.3f},
        {"read as configuration too", [&](int k) { setRef(readers[k], "configureData", bodies[k]); }, 0.3f},
        {"read as a body again", [&](int k) {
             setRef(readers[k], "configureData", newTable());
             setNum(bodies[k], "y", 1.0f);
         }, -3.0f},
        {"after a reset", [&](int k) { if (k == 0) host.resetEntityCache(); }, 0.2f},
        {"a reader's body written between moves", [](int) {}, 0.4f,
         [&](int k) { setNum(bodyOf(readers[k]), "y", 0.25f); }},
        {"its own shape written between moves", [](int) {}, 0.4f,
         [&](int k) { setNum(get(bodies[k], "_hostShapes").getTableObject()->get(0).getTableObject(), "r", 0.6f); }},
    };
    for (const Stage& stage : stages) {
        for (int k = 0; k < 2; ++k) stage.change(k);
        query(-100.0f, -100.0f, 100.0f, 100.0f);
        for (int move = 0; move < 3; ++move) {
            const bool poseOnly = cache().readsOnlyPose(bodies[1]);
            ASSERT_EQ(cache().readsOnlyPose(bodies[0], note), poseOnly) << stage.name;
            if (!poseOnly) break;
            // What the write-back does: the pose written with the reports held back, then placed again.
            for (int k = 0; k < 2; ++k) {
                gmTableObject* body = bodies[k];
                const float x = get(body, "x").getFloat() + stage.dx, y = get(body, "y").getFloat();
                body->setWatched(false);
                setNum(body, "x", x);
                body->setWatched(true);
                gmTableObject* shapes = get(body, "_hostShapes").getTableObject();
                if (k == 0)
                    cache().noteBodyMoved(body, shapes, x, y, 0.0f, note);
                else
                    cache().noteBodyMoved(body, shapes, x, y, 0.0f);
                if (move == 0) stage.midway(k);
            }
        }
        const float x = get(bodies[0], "x").getFloat(), y = get(bodies[0], "y").getFloat();
        EXPECT_EQ(query(x - 0.1f, y - 0.1f, x + 0.1f, y + 0.1f), (Hits{0, 1})) << stage.name;
        const EntityCacheRecord* records[2] = {cache().recordOf(noted), cache().recordOf(looked)};
        ASSERT_TRUE(records[0] && records[1]) << stage.name;
        EXPECT_EQ(records[0]->minX, records[1]->minX) << stage.name;
        EXPECT_EQ(records[0]->minY, records[1]->minY) << stage.name;
        EXPECT_EQ(records[0]->maxX, records[1]->maxX) << stage.name;
        EXPECT_EQ(records[0]->maxY, records[1]->maxY) << stage.name;
        EXPECT_EQ(records[0]->cellKeys, records[1]->cellKeys) << stage.name;
    }
}

// A write to a member that nothing reading an entity looks at leaves the entity's record (its
// bounds, filing and memos) as a rebuild would make it; every other write drops it as before, and
// so does any write once the entity's table is read in another role or by another entity.
TEST_F(EntityCacheTest, OnlyWritesAnEntityReaderSeesDropTheEntitysRecord) {
    enum class Alias { none, ownMainBody, vertexOfOwnShape, readByAnother };
    struct Case {
        const char* key;
        Alias alias;
        bool dropped;
    };
    const Case cases[] = {
        {"score", Alias::none, false},           {"x", Alias::none, false},
        {"items", Alias::none, false},           {"_hostEnabled", Alias::none, true},
        {"_anything", Alias::none, true},        {"mainpb", Alias::none, true},
        {"configureData", Alias::none, true},    {"PhysicsData", Alias::none, true},
        {"name", Alias::none, true},             {"ax", Alias::none, true},
        {"Entity", Alias::none, true},           {"vx", Alias::ownMainBody, true},
        {"x", Alias::vertexOfOwnShape, true},    {"x", Alias::readByAnother, true},
    };
    for (const Case& c : cases) {
        host.resetEntityCache();
        setGlobal("__qb_all", gmVariable(newTable()));
        gmTableObject* entity = entityWith(0.0f, 0.0f, 1.0f);
        setNum(entity, "x", 5.0f);
        setNum(entity, "y", 0.0f);
        if (c.alias == Alias::ownMainBody) setRef(entity, "mainpb", entity);
        if (c.alias == Alias::vertexOfOwnShape) {
            gmTableObject* shape = get(bodyOf(entity), "_hostShapes").getTableObject()->get(0).getTableObject();
            gmTableObject* poly = newTable();
            poly->set(&machine, 0, gmVariable(entity));
            setRef(shape, "poly", poly);
        }
        if (c.alias == Alias::readByAnother) setRef(physicsOf(entityWith(30.0f, 0.0f, 1.0f)), "_hostOwner", entity);
        const Hits before = query(-2.0f, -2.0f, 12.0f, 2.0f);
        host.refreshEntityStates(&machine);
        ASSERT_TRUE(cache().hasRecord(entity)) << c.key;
        if (std::string(c.key) == "_hostEnabled")
            setNum(entity, c.key, 0.0f);
        else if (std::string(c.key) == "x")
            setNum(entity, c.key, 9.0f);
        else
            setRef(entity, c.key, newTable());
        cache().applyPendingRemovals();
        EXPECT_EQ(cache().hasRecord(entity), !c.dropped) << c.key;
        if (!c.dropped) {
            EXPECT_TRUE(entity->isWatched()) << c.key << ": still watched";
        }
        if (c.alias == Alias::vertexOfOwnShape) {
            EXPECT_EQ(query(8.5f, -1.0f, 9.5f, 1.0f), Hits{0}) << "the vertex moved with the write";
            continue;
        }
        if (c.dropped) continue;
        // What the kept record answers is what a fresh cache answers.
        host.refreshEntityStates(&machine);
        const Hits kept = query(-2.0f, -2.0f, 12.0f, 2.0f);
        const EntityCacheRecord keptRecord = *cache().recordOf(entity);
        const int keptState = host.entityStateAt(0, entity);
        EXPECT_EQ(kept, before) << c.key;
        host.resetEntityCache();
        host.refreshEntityStates(&machine);
        EXPECT_EQ(query(-2.0f, -2.0f, 12.0f, 2.0f), kept) << c.key;
        EXPECT_EQ(host.entityStateAt(0, entity), keptState) << c.key;
        EXPECT_EQ(cache().recordOf(entity)->minX, keptRecord.minX) << c.key;
        EXPECT_EQ(cache().recordOf(entity)->maxX, keptRecord.maxX) << c.key;
        // A write an entity reader sees after the ones it did not is still seen.
        setInt(entity, "_hostEnabled", 0);
        host.refreshEntityStates(&machine);
        EXPECT_EQ(host.entityStateAt(0, entity), ENTITY_STATE_DISABLED) << c.key;
    }
}

TEST_F(EntityCacheTest, WithoutAnEntityListNothingIsAnswered) {
    std::vector<std::int32_t> out{7};
    EXPECT_FALSE(cache().queryRect(&machine, {0, 0, 1, 1}, out));
    EXPECT_TRUE(out.empty());
    host.refreshEntityStates(&machine);
    EXPECT_EQ(host.entityStateAt(0, nullptr), ENTITY_STATE_UNKNOWN);
    setGlobal("__qb_all", gmVariable::makeInt(3));
    EXPECT_FALSE(cache().queryRect(&machine, {0, 0, 1, 1}, out));
}

}  // namespace
}  // namespace physhosttest
