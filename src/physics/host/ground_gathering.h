// The static surroundings of a step beyond the candidates' own bodies: ground views (an entity's
// outline, or the solid shapes of its bodies) described as static engine bodies keyed by the
// entity's identity, and the level's wall entity, whose category-1024 bodies always take part.
// An entity with a moving or joint body is never ground; a static body of the entity that can
// stand in the world itself is preferred to its outline.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "physics/host/body_descriptions.h"
#include "physics/host/shape_geometry.h"

class PhysicsEntityCache;
class gmMachine;
class gmTableObject;

// What the ground pass reads of an entity's gathered bodies.
struct GroundView {
    gmTableObject* entity = nullptr;
    gmTableObject* mainBody = nullptr;
    std::vector<ShapePoint> points;   // the outline in world coordinates
    std::vector<ShapeRecord> shapes;  // the solid shapes of the entity's bodies
    // The gathering that filled it, a number no other gathering had.
    std::uint64_t gathered = 0;
};

// A view the last description of the views found describing nothing: its outline and the bodies of
// its shapes (each by its stored entry) were all described by the static pass already.
struct GroundViewItem {
    std::int32_t index = -1;
    const GroundView* view = nullptr;
    std::uint64_t gathered = 0;
    std::uint32_t firstEntry = 0, entryCount = 0;
    // The outline was left to the bodies the static pass described for the entity.
    std::uint8_t outlineElsewhere = 0;
};

// Fills the entity's view; false when the entity has nothing that can be ground.
using GroundViewGatherer = bool (*)(gmMachine* machine, gmTableObject* entity, GroundView& view);

// The body half of gathering: the solid shapes (no sensors, no category 1024) of the entity's live
// bodies. Outlines come from the entity outlines where those are gathered.
bool gatherBodyShapesView(gmMachine* machine, gmTableObject* entity, GroundView& view);
// The step's gatherer: the entity's outline or, failing that, its bodies' solid shapes, as the
// entity outlines gather them.
bool gatherOutlineOrBodiesView(gmMachine* machine, gmTableObject* entity, GroundView& view);

// The views of one step, memoised per entity for as long as the entity cache's record says the
// view is built.
struct GroundGathering {
    GroundViewGatherer gather = gatherOutlineOrBodiesView;
    std::vector<const GroundView*> views;
    // The __qb_all index of each view's entity.
    std::vector<std::int32_t> viewIndices;
    std::uint64_t gatherings = 0;
    // The views found describing nothing, by index, with their bodies' entries; those of the step
    // before while the views are described.
    std::vector<GroundViewItem> items, lastItems;
    std::vector<StaticDescriptionEntry*> itemEntries, lastItemEntries;
    std::vector<const GroundViewItem*> again;  // scratch
    std::unordered_map<gmTableObject*, GroundView> memo;
    // The memo's views by entity, for look-ups: the map's elements stay where they are.
    FlatMap<gmTableObject*, GroundView*> memoIndex;
    // The candidates' sorted indices, made by the last gathering while the entity cache stood for
    // __qb_all at `indicesGeneration`; `indicesEvery` when some candidate had none.
    std::vector<std::int32_t> indices;
    std::vector<std::uint64_t> indexMarks;  // scratch of sortIndices
    bool indicesFromCandidates = false;
    bool indicesEvery = false;
    std::int32_t indicesGeneration = 0;
};

// The candidates' mirrored indices as the search found them, one per candidate in no order; good
// while the entity cache keeps `generation`.
struct CandidateIndices {
    std::vector<std::int32_t> indices;
    std::int32_t generation = 0;
};

// Sorts non-negative mirror indices as std::sort would. Distinct indices below a few times their
// number are put in order through a bit per index (a reach's indices are thousands of distinct
// ones out of ten thousand, where a sort of them costs several times the marking); `marks` is
// scratch kept by the caller.
void sortIndices(std::vector<std::int32_t>& indices, std::vector<std::uint64_t>& marks);

// The views of the candidates (every entity when `candidates` is null), in __qb_all order; the
// number appended. `found` spares a look-up of each candidate's index when it is good.
size_t gatherGroundViews(DescriptionContext& context, gmTableObject* all,
                         const FlatSet<gmTableObject*>* candidates, GroundGathering& gathering,
                         const CandidateIndices* found = nullptr);
void describeGroundViews(DescriptionContext& context, GroundGathering& gathering, bool filtering);
// The wall entity of the game process: every body with a category-1024 shape, whole.
void describeWallEntity(DescriptionContext& context);
std::vector<ShapeRecord> wallShapeRecords(gmMachine* machine, gmTableObject* wall);
// The first shape entry that is neither a sensor nor of category 1024; a sensor placeholder naming
// the body itself when there is none.
ShapeRecord firstNonWallShapeRecord(gmMachine* machine, gmTableObject* body);
