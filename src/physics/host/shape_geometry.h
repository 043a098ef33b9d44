// Shape descriptions of body tables as native records, and the geometry built on them: sizes and
// centres of single shapes, the radius of a PhysicsData, mass from density and the body-local
// bounds that reject rays early. Everything reads and writes script tables; no engine is touched.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class gmMachine;
class gmTableObject;
class gmThread;
class TableReads;
struct MemoHint;

struct ShapePoint {
    float x, y;
};

struct ShapeRecord {
    gmTableObject* body = nullptr;
    gmTableObject* shape = nullptr;  // null in the placeholder entry of collectShapeEntries
    std::int32_t shapeID = -1;
    std::uint8_t sensor = 0;
    float centreX = 0.0f, centreY = 0.0f;
    float radius = 0.0f;
    float angle = 0.0f;
    std::vector<ShapePoint> points;  // polygon, box or edge vertices; empty for circles
};

// One record per usable shape of a body that is not retired; world coordinates unless localFrame.
void collectBodyShapes(gmMachine* machine, gmTableObject* body, std::vector<ShapeRecord>& out, bool allShapes,
                       bool localFrame);
// The same records, read through the given member memos (the host's, for the form above).
void collectBodyShapes(TableReads& reads, gmMachine* machine, gmTableObject* body,
                       std::vector<ShapeRecord>& out, bool allShapes, bool localFrame);
// The same records written over out[used..], reusing what storage is there; `used` ends past the
// last one. Records beyond it are spare, not cleared. The body's memo is found through the hint.
void collectBodyShapesInto(TableReads& reads, gmMachine* machine, gmTableObject* body, MemoHint& bodyMemo,
                           std::vector<ShapeRecord>& out, size_t& used, bool allShapes, bool localFrame);
// The same records before they are placed: centre, angle and points as the shape tables give
// them. Placing at the body's pose (or at the origin, for the local frame) gives the records above.
void collectUnplacedShapesInto(TableReads& reads, gmMachine* machine, gmTableObject* body, MemoHint& bodyMemo,
                               std::vector<ShapeRecord>& out, size_t& used, bool allShapes);
// cos and sin are those of angle, as shapePoseOf gives them.
struct ShapePose {
    float angle, cos, sin, x, y;
};
ShapePose shapePoseOf(float angle, float x, float y);
// Where a record's shape lies once placed at a pose: its centre and angle, and the turn its points
// take about that centre. Placing a record and asking its placed bounds go through this one frame.
struct PlacedShapeFrame {
    float centreX, centreY, angle, cos, sin;
    ShapePoint place(const ShapePoint& p) const {
        return {centreX + p.x * cos - p.y * sin, centreY + p.x * sin + p.y * cos};
    }
};
// The frame's centre alone: a circle is placed with no turn of its own.
inline ShapePoint placedShapeCentre(float sx, float sy, const ShapePose& pose) {
    return {pose.x + sx * pose.cos - sy * pose.sin, pose.y + sx * pose.sin + sy * pose.cos};
}
inline PlacedShapeFrame placedShapeFrame(float sx, float sy, float shapeAngle, const ShapePose& pose) {
    const ShapePoint centre = placedShapeCentre(sx, sy, pose);
    const float angle = pose.angle + shapeAngle;
    // Most shapes are not turned on their body: the body's own values serve for the same angle.
    if (std::bit_cast<std::uint32_t>(angle) == std::bit_cast<std::uint32_t>(pose.angle))
        return {centre.x, centre.y, angle, pose.cos, pose.sin};
    return {centre.x, centre.y, angle, std::cos(angle), std::sin(angle)};
}
inline PlacedShapeFrame placedShapeFrame(const ShapeRecord& record, const ShapePose& pose) {
    return placedShapeFrame(record.centreX, record.centreY, record.angle, pose);
}
void placeShapeRecord(ShapeRecord& record, const ShapePose& pose);
// Records without geometry for every shape, retired or not; one placeholder when there is none.
std::vector<ShapeRecord> collectShapeEntries(gmMachine* machine, gmTableObject* body);
bool bodyHasShapeOfCategory(gmMachine* machine, gmTableObject* body, std::uint32_t category);
// The segment (x1, y1, x2, y2) may be null.
void collectPhysicsDataShapes(gmMachine* machine, gmTableObject* physicsData, std::vector<ShapeRecord>& out,
                              const float* segment, bool includeSensors);
// The bodies collectPhysicsDataShapes reads, in its order.
void physicsDataShapeBodies(gmMachine* machine, gmTableObject* physicsData, std::vector<gmTableObject*>& bodies);
void bodyCircle(gmMachine* machine, gmTableObject* body, float* x, float* y, float* radius,
                bool includeSensors);
// The shape table at `index` of the calling method's body (this), or null.
gmTableObject* bodyShapeAt(gmThread* thread, int index);

void shapeLocalSize(gmMachine* machine, gmTableObject* shape, float* width, float* height);
void shapeLocalCentroid(gmMachine* machine, gmTableObject* shape, float* x, float* y);
float shapeExtent(gmMachine* machine, gmTableObject* shape);
bool shapeOutlinePoints(gmMachine* machine, gmTableObject* body, gmTableObject* shape, int vertex,
                        bool centreForCircle, float* x, float* y);

gmTableObject* physicsDataBodies(gmMachine* machine, gmTableObject* physicsData);
// The same list, read through the step's table memos.
gmTableObject* physicsDataBodies(TableReads& reads, gmMachine* machine, gmTableObject* physicsData);
float physicsDataBounds(gmMachine* machine, gmTableObject* physicsData);
void computeBodyMassFromDensity(gmMachine* machine, gmTableObject* body);
void computeBodyRayBounds(gmMachine* machine, gmTableObject* body);
bool bodyRayBoundsOverlap(gmMachine* machine, gmTableObject* body, const float segment[4]);
// The body-local ray bounds with the pose they were read at; unbounded bodies pass every segment.
struct BodyRayBounds {
    std::uint8_t bounded = 0;
    float lo[2] = {0.0f, 0.0f}, hi[2] = {0.0f, 0.0f};
    float x = 0.0f, y = 0.0f, angle = 0.0f;
};
void readBodyRayBounds(gmMachine* machine, gmTableObject* body, BodyRayBounds& out);
bool rayBoundsOverlap(const BodyRayBounds& bounds, const float segment[4]);
bool shapeWorldBoundsById(gmMachine* machine, gmTableObject* shapesById, int shapeId, float* minX,
                          float* minY, float* maxX, float* maxY);

// The shape table of the body whose int _hostShapeID is `id`; null for a null or retired body or
// a negative id.
gmTableObject* findShapeById(gmMachine* machine, gmTableObject* body, int id);
