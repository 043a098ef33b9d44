/*
 * Works out the outline points of ground pieces and writes them into script tables by index. Quads
 * and triangles share one routine that reads corners from the piece or its configureData; a quad's
 * outline comes from the physics host service, while a triangle is moved and inset here. The curve
 * native samples a quarter turn instead and writes two lists of vectors, one for each edge of a
 * band.
 */
#include "graphics/ground_fill.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "graphics/script_graphics.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/table.h"
#include "script/thread.h"
#include "services/entity_service.h"
#include "services/physics_host_service.h"

namespace {

using GroundPoint = PhysicsHostService::GroundPoint;

// 31 samples make 30 steps of 3 degrees, from 0 to -90. The 30.0f in the angle formula is this
// count less one and has to change with it.
constexpr int kCurvePoints = 31;
constexpr float kDefaultHalfBand = 0.325304f;

// Leaves a_out alone unless the member is a number, so callers put their default there first. A
// null table counts as a missing member.
bool numberIn(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float* a_out) {
    if (!a_table) return false;
    const gmVariable value = a_table->getByString(a_machine, a_name);
    if (!value.isNumber()) return false;
    *a_out = value.getFloatOrInt();
    return true;
}

// A corner member from the piece itself, else from its configureData.
bool cornerMember(gmMachine* a_machine, gmTableObject* a_piece, gmTableObject* a_config, const char* a_name,
                  float* a_out) {
    return numberIn(a_machine, a_piece, a_name, a_out) || numberIn(a_machine, a_config, a_name, a_out);
}

// Coincident points give a zero vector, not a division by almost nothing, so such a neighbour adds
// nothing to the inset.
GroundPoint unitOrZero(float a_x, float a_y) {
    const float length = std::sqrt(a_x * a_x + a_y * a_y);
    if (length < 1e-8f) return {0.0f, 0.0f};
    return {a_x / length, a_y / length};
}

// A missing table or a missing one of the first three corners returns GM_OK before anything is
// written: the script gets no error and its table keeps the old points.
int calculateFillVerts(gmThread* a_thread, bool a_triangle) {
    gmTableObject* out = a_thread->paramTable(0);
    gmTableObject* piece = a_thread->paramTable(1);
    if (a_thread->getNumParams() < 2 || !out || !piece) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* config = piece->getByString(machine, "configureData").getTableObject();
    static constexpr const char* kNames[][2] = {{"ax", "ay"}, {"bx", "by"}, {"cx", "cy"}, {"dx", "dy"}};
    std::vector<GroundPoint> corners;
    for (int i = 0; i < 3; ++i) {
        GroundPoint corner{};
        if (!cornerMember(machine, piece, config, kNames[i][0], &corner.x) ||
            !cornerMember(machine, piece, config, kNames[i][1], &corner.y))
            return GM_OK;
        corners.push_back(corner);
    }
    // The fourth corner is optional: a quad without dx or dy carries on as a triangle.
    if (!a_triangle) {
        GroundPoint d{};
        if (cornerMember(machine, piece, config, kNames[3][0], &d.x) &&
            cornerMember(machine, piece, config, kNames[3][1], &d.y))
            corners.push_back(d);
    }
    float px = 0.0f, py = 0.0f;
    numberIn(machine, config, "posX", &px);
    numberIn(machine, config, "posY", &py);
    const float inset = numberOr(a_thread, 2, 0.0f);

    std::vector<GroundPoint> points;
    if (corners.size() == 4) {
        points = hostContext(machine).services().physicsHost->curvedQuadOutline(corners, inset, px, py);
    } else {
        for (GroundPoint& corner : corners) corner = {corner.x + px, corner.y + py};
        // The copy lets each inset read its neighbours' unmoved positions from corners while
        // points is being changed.
        points = corners;
        if (std::fabs(inset) > 1e-8f) {
            for (size_t i = 0; i < 3; ++i) {
                const GroundPoint& p = corners[i];
                const GroundPoint& previous = corners[(i + 2) % 3];
                const GroundPoint& next = corners[(i + 1) % 3];
                const GroundPoint a = unitOrZero(previous.x - p.x, previous.y - p.y);
                const GroundPoint b = unitOrZero(next.x - p.x, next.y - p.y);
                // For a corner at (0, 0) with neighbours along +x and +y, an inset of 0.1 gives
                // (0.1, 0.1), which is 0.1 from both sides.
                points[i] = {p.x + (a.x + b.x) * inset, p.y + (a.y + b.y) * inset};
            }
        }
    }
    const int held = out->count();
    gmCollectionGuard hold(machine);
    const int n = static_cast<int>(points.size());
    for (int i = 0; i < n; ++i) {
        gmTableObject* point = machine->allocTableObject();
        point->setByString(machine, "x", gmVariable::makeFloat(points[static_cast<size_t>(i)].x));
        point->setByString(machine, "y", gmVariable::makeFloat(points[static_cast<size_t>(i)].y));
        out->set(machine, i, gmVariable(point));
    }
    // Overwrites leftovers of a longer earlier outline with null: 20 held points and 3 new ones
    // clear indices 3 to 19.
    for (int i = n; i < held; ++i) out->set(machine, i, gmVariable());
    return GM_OK;
}

int gameCalculateFillVerts(gmThread* a_thread) {
    return calculateFillVerts(a_thread, false);
}
int gameCalculateTriangleFillVerts(gmThread* a_thread) {
    return calculateFillVerts(a_thread, true);
}

int gameCalculateCurveFillVerts(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 2) || !gmExpectTable(a_thread, 0) || !gmExpectTable(a_thread, 1))
        return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    gmTableObject* out = a_thread->paramTable(0);
    gmTableObject* config =
        behaviorOf(machine, a_thread->paramTable(1))->getByString(machine, "configureData").getTableObject();
    float e = 6.0f, curve = 1.0f, s = kDefaultHalfBand;
    numberIn(machine, config, "editStretchValue", &e);
    numberIn(machine, config, "curve", &curve);
    numberIn(machine, machine->getGlobals(), "SW", &s);
    const float inset = numberOr(a_thread, 2, 0.0f);
    // The floor keeps the exponent positive, so that pow(0, p) is 0 at the ends of the curve; an
    // exponent of zero would give 1 there.
    const float g = 2 * e, w = 2 * s, p = std::max(curve, 0.01f);

    GroundPoint base[kCurvePoints], normals[kCurvePoints];
    for (int k = 0; k < kCurvePoints; ++k) {
        const float angle = static_cast<float>(k) * -1.5707964f / 30.0f;
        // Runs from (e, e) to (-e, -e); with e = 6 and curve = 1 it is a circular arc of radius 12
        // around (-6, 6). The max with 0 matters because the cosine at the last angle can round
        // just below zero, and a fractional power of a negative number is NaN.
        base[k] = {std::pow(std::max(std::cos(angle), 0.0f), p) * g - e,
                   e - std::pow(std::max(-std::sin(angle), 0.0f), p) * g};
    }
    // Pins the ends exactly, however the trigonometry and powers round.
    base[0].y = e;
    base[kCurvePoints - 1].x = -e;
    normals[0] = {1.0f, 0.0f};
    normals[kCurvePoints - 1] = {0.0f, -1.0f};
    for (int k = 1; k < kCurvePoints - 1; ++k) {
        const float vx = base[k].x - base[k - 1].x, vy = base[k].y - base[k - 1].y;
        const float length = std::hypot(vx, vy);
        // The step from the previous point turned a quarter anticlockwise: heading straight down,
        // (0, -1), gives (1, 0), in line with the fixed first normal.
        normals[k] = length > 1e-8f ? GroundPoint{-vy / length, vx / length} : GroundPoint{1.0f, 0.0f};
    }
    EntityService& entities = *hostContext(machine).services().entities;
    gmCollectionGuard hold(machine);
    // Distances along the normals for the two edges. With the default s the band is 0.650608 wide,
    // so an inset of 0.05 gives 0.05 and 0.600608.
    const float along[2] = {inset, w - inset};
    for (int edge = 0; edge < 2; ++edge) {
        // An existing edge list is reused and its indices 0 to 30 overwritten.
        gmTableObject* list = out->get(edge).getTableObject();
        if (!list) {
            list = machine->allocTableObject();
            out->set(machine, edge, gmVariable(list));
        }
        for (int k = 0; k < kCurvePoints; ++k)
            list->set(machine, k,
                      entities.newScriptVector(machine, base[k].x + along[edge] * normals[k].x,
                                               base[k].y + along[edge] * normals[k].y));
    }
    return GM_OK;
}

}  // namespace

gmNativeFunction groundFillNative(GraphicsNative a_which) {
    switch (a_which) {
        case GraphicsNative::calculateFillVerts:
            return gameCalculateFillVerts;
        case GraphicsNative::calculateTriangleFillVerts:
            return gameCalculateTriangleFillVerts;
        case GraphicsNative::calculateCurveFillVerts:
            return gameCalculateCurveFillVerts;
        default:
            return nullptr;
    }
}
