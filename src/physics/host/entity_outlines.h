// Outlines of ground-like entities (grounds, walls and a few packs): a closed polygon in world
// units built from configureData or a single solid body, memoised against the change stamps of
// every table read to build it. An entry is dropped the moment any of those tables is reported
// changed or destroyed, so no stamp of a collected table is ever read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "physics/host/flat_map.h"
#include "physics/host/shape_geometry.h"

class gmMachine;
class gmTableObject;

struct EntityOutline {
    std::vector<std::pair<gmTableObject*, std::uint64_t>> dependencies;
    std::vector<ShapePoint> points;
    std::vector<ShapePoint> extraPoints;
    std::uint8_t valid = 0;
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
};

// One entity's outline or, failing that, the solid shapes of its live bodies, with their bounds.
struct EntityBodiesView {
    gmTableObject* entity = nullptr;
    gmTableObject* mainBody = nullptr;
    std::uint8_t ground = 1;
    std::uint8_t gathered = 0;
    std::uint8_t fromBodies = 0;
    std::vector<ShapePoint> points;
    std::vector<ShapeRecord> shapes;
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    std::uint8_t hasBounds = 0;
};

class OutlineMemo {
public:
    // Valid until the next call.
    const EntityOutline& outlineOf(gmMachine* machine, gmTableObject* entity);
    // The machine reported the table changed or freed: every entry that read it goes.
    void noteTableReported(gmTableObject* table);
    // The same for a caller that keeps, in `checked`, the reader count at which it last found the
    // table read by no entry: while no entry has read a table since, there is nothing to look up.
    void noteTableReported(gmTableObject* table, std::uint64_t& checked);
    // Whether noteTableReported(table, checked) would look the table up.
    bool mayHaveReaders(std::uint64_t checked) const { return checked != m_readings; }
    // A hint that the table is reported soon: where its readers would be is asked for.
    void prefetchReaders(gmTableObject* table) const { m_readers.prefetch(table); }
    size_t size() const { return m_entries.size(); }

private:
    std::unordered_map<gmTableObject*, EntityOutline> m_entries;
    // Most tables reported (moved bodies) were read by no outline: a flat map answers that in a probe.
    FlatMap<gmTableObject*, std::vector<gmTableObject*>> m_readers;
    // Moves on whenever an entry reads tables; starts above the 0 of a caller that never checked.
    std::uint64_t m_readings = 1;
};

// The outline from the memo of the machine's physics host (an invalid one without a host).
const EntityOutline& cachedEntityOutline(gmMachine* machine, gmTableObject* entity);
bool buildEntityOutline(gmMachine* machine, gmTableObject* entity, std::vector<ShapePoint>& points,
                        std::vector<gmTableObject*>& dependencies, std::vector<ShapePoint>* extraPoints);
// Each of the four corners cut short between its two edges: 8 points; any other count gives none.
std::vector<ShapePoint> curvedQuadOutline(const std::vector<ShapePoint>& quad, float inset, float offsetX,
                                          float offsetY);
bool gatherEntityBodies(gmMachine* machine, gmTableObject* entity, EntityBodiesView& view, bool setKindFlags);
bool collectSwayingTreeHeadShapes(gmMachine* machine, gmTableObject* entity, std::vector<ShapeRecord>& out);
