/*
 * Draws the ground pieces near the current view as flat-coloured polygon fans. Candidates come
 * from a physics rectangle query, and each one's polygons from a built outline or from its
 * gathered bodies; the entity is then asked whether it is ground, and pieces off screen are
 * dropped. The style in configureData picks colours, depths and whether there is an outline.
 * Styles 0 to 2 are collected during the loop and appended after it, kind by kind, while other
 * styles are appended at once. Gathered bodies stay in the physics service's record for the
 * entity, so later calls can use them again.
 */
#include "graphics/ground_surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "graphics/core/colour_maths.h"
#include "graphics/core/ground_polygon.h"
#include "graphics/script_graphics.h"
#include "script/machine.h"
#include "script/table.h"
#include "services/audio_service.h"
#include "services/entity_service.h"
#include "services/physics_host_service.h"

namespace {

constexpr float kCornerRadius = 0.2318f;
// Body polygons with more points than this are not rounded; see the radius choice in
// drawGroundSurface.
constexpr size_t kMostRoundedPoints = 16;
constexpr int kCircleSegments = 64;

using Colour = std::array<float, 4>;
using GroundPoint = PhysicsHostService::GroundPoint;

// A fan waiting for the end of the loop. It owns its polygon, because the working list is cleared
// for each entity.
struct GroundEntry {
    GroundPolygon polygon;
    Colour colour;
    float depth;
    RenderSelection selection;
};

// How a style looks: the colour's name, its fallback, and where its fill goes.
struct StyleLook {
    const char* fillName;
    Colour fallback;
};

// Styles 2 and 3 share one look, and an unknown style takes the ground_fill name with the darker
// fallback of style 1. The fallback matters only when the colour scheme does not have the name.
StyleLook lookOf(int a_style) {
    switch (a_style) {
        case 0:
            return {"ground_fill", {0.93f, 0.94f, 0.9f, 1.0f}};
        case 1:
            return {"ground_noClimb_fill", {0.2f, 0.16f, 0.07f, 1.0f}};
        case 2:
        case 3:
            return {"danger_fill", {0.86f, 0.16f, 0.14f, 1.0f}};
        default:
            return {"ground_fill", {0.2f, 0.16f, 0.07f, 1.0f}};
    }
}

float globalNumber(gmMachine* a_machine, const char* a_name, float a_default) {
    const gmVariable value = a_machine->getGlobals()->getByString(a_machine, a_name);
    return value.isNumber() ? value.getFloatOrInt() : a_default;
}

// Replaces a_colour only on success, so callers load it with their fallback and may ignore the
// result.
bool lookUp(ScriptGraphics& a_graphics, const char* a_name, Colour& a_colour) {
    ColourValue colour{a_colour[0], a_colour[1], a_colour[2], a_colour[3]};
    if (!a_graphics.colours.lookupScheme(a_name, colour)) return false;
    a_colour = {colour.r, colour.g, colour.b, colour.a};
    return true;
}

// The fire fill moved toward its outline colour with the beat.
Colour pulsed(const Colour& a_fill, const Colour& a_outline, float a_beat) {
    // Works out as 0.61 * a_beat, held to 0 to 1: a beat of 0 leaves the fill as it is and a beat
    // of 1 takes it 61 percent of the way to the outline colour.
    const float t = std::clamp(1.0f - ((1.0f - a_beat) * 0.61f + 0.39f), 0.0f, 1.0f);
    const HslValue from = rgbToHsl(a_fill[0], a_fill[1], a_fill[2]);
    const HslValue to = rgbToHsl(a_outline[0], a_outline[1], a_outline[2]);
    float hue = 0.0f;
    // Hues half a turn or more apart go the short way round the circle. From 0.9 to 0.1 the target
    // becomes 1.1, and at t = 0.5 the sum is 0.1 + 0.9 + 2 = 3.0, which wraps to 0. The added 2
    // keeps the argument of fmod positive when the target falls below zero.
    if (std::fabs(to.h - from.h) >= 0.5f)
        hue = std::fmod(((to.h < 0.5f ? to.h + 1.0f : to.h - 1.0f) - from.h) * t + from.h + 2.0f, 1.0f);
    else
        hue = from.h + t * (to.h - from.h);
    const float s = from.s + t * (to.s - from.s);
    const float l = from.l + t * (to.l - from.l);
    // The usual HSL conversion, where p and q are the lowest and highest channel values: l = 0.5
    // with s = 1 gives q = 1 and p = 0.
    const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    return {hueToRgbChannel(p, q, hue + 1.0f / 3.0f), hueToRgbChannel(p, q, hue),
            hueToRgbChannel(p, q, hue - 1.0f / 3.0f), a_fill[3] + (a_outline[3] - a_fill[3]) * t};
}

GroundPolygon polygonOf(const std::vector<GroundPoint>& a_points) {
    GroundPolygon polygon;
    polygon.reserve(a_points.size());
    for (const GroundPoint& point : a_points) polygon.push_back({point.x, point.y});
    return polygon;
}

void addToCloud(GroundPolygon& a_cloud, const GroundPolygon& a_points) {
    a_cloud.insert(a_cloud.end(), a_points.begin(), a_points.end());
}

// The view is ordered low x, high x, low y, high y. A piece is outside only if all its points lie
// beyond the same side, so a large piece spanning the view is kept even with no point in it; one
// past a corner may be kept too, which costs a draw but loses nothing. An empty cloud counts as
// outside.
bool outsideView(const GroundPolygon& a_cloud, const std::array<float, 4>& a_view) {
    if (a_cloud.empty()) return true;
    auto all = [&](auto a_test) { return std::all_of(a_cloud.begin(), a_cloud.end(), a_test); };
    return all([&](const auto& p) { return p[0] < a_view[0]; }) ||
           all([&](const auto& p) { return p[0] > a_view[1]; }) ||
           all([&](const auto& p) { return p[1] < a_view[2]; }) ||
           all([&](const auto& p) { return p[1] > a_view[3]; });
}

// The gathered bodies of the entity's cache record, gathered once per record.
const PhysicsHostService::GroundCacheRecord* gatheredRecord(PhysicsHostService& a_physics,
                                                            gmMachine* a_machine, gmTableObject* a_entity) {
    PhysicsHostService::GroundCacheRecord* record = a_physics.entityRecord(a_machine, a_entity);
    if (!record) return nullptr;
    // The flag is set even when nothing was found, so an entity without bodies is not searched
    // again while its record lasts.
    if (!record->bodiesGathered) {
        record->hasBodies = a_physics.gatherEntityBodies(a_machine, a_entity, record->view, true);
        record->bodiesGathered = true;
    }
    return record->hasBodies ? record : nullptr;
}

// The entity's own table wins over the one on its behaviour.
gmTableObject* memberTable(gmMachine* a_machine, gmTableObject* a_entity, const char* a_name) {
    if (gmTableObject* own = a_entity->getByString(a_machine, a_name).getTableObject()) return own;
    return behaviorOf(a_machine, a_entity)->getByString(a_machine, a_name).getTableObject();
}

// A missing or non-numeric style counts as 0, the normal ground.
int styleOf(gmMachine* a_machine, gmTableObject* a_config) {
    const gmVariable style = a_config->getByString(a_machine, "style");
    if (style.isInt()) return style.getInt();
    if (style.isFloat()) return gmFloatToInt(style.getFloat());
    return 0;
}

}  // namespace

void drawGroundSurface(gmMachine* a_machine, ScriptGraphics& a_graphics) {
    DrawListSystem& lists = a_graphics.drawLists;
    if (!lists.renderer()) return;
    gmTableObject* all = a_machine->getGlobals()->getByString(a_machine, "__qb_all").getTableObject();
    if (!all) return;
    const int count = all->count();
    const HostServices& services = hostContext(a_machine).services();
    PhysicsHostService& physics = *services.physicsHost;
    EntityService& entities = *services.entities;

    const std::array<float, 4> view = lists.computeViewSize();
    std::vector<PhysicsHostService::RectCandidate> found;
    std::vector<gmTableObject*> candidates;
    // When the query returns false the whole __qb_all list is walked instead, and outsideView
    // further down does the culling alone.
    if (physics.queryRect(a_machine, std::min(view[0], view[1]), std::min(view[2], view[3]),
                          std::max(view[0], view[1]), std::max(view[2], view[3]), found)) {
        for (const auto& candidate : found) candidates.push_back(candidate.entity);
    } else {
        for (int i = 0; i < count; ++i) candidates.push_back(all->get(i).getTableObject());
    }

    const float groundZ = globalNumber(a_machine, "GROUND_Z", 1.0f);
    const float fireZ = globalNumber(a_machine, "FIREGROUND_Z", -13.0f);
    const float back = globalNumber(a_machine, "BACK_CONVERSION", 0.001f);
    const float beat = services.audio ? services.audio->beatPulse() : 0.0f;
    std::vector<GroundEntry> deferred[4];  // normal fills, no-climb fills, fire fills, fire outlines

    std::vector<GroundPolygon> polygons;
    GroundPolygon cloud;
    for (gmTableObject* entity : candidates) {
        if (!entity) continue;
        // Decides how the polygons are finished later: curved ones are drawn exactly as gathered,
        // without rounding or outline, outline ones are always rounded, and bodies ones are
        // rounded only when they have few points.
        enum class Rule { curved, outline, bodies } rule = Rule::bodies;
        polygons.clear();
        cloud.clear();
        bool answer = false;
        int status = 0;
        const char* type = entities.entityTypeNameOf(a_machine, entity);
        const PhysicsHostService::GroundOutline* outline = nullptr;
        if (type && std::strcmp(type, "Trundel_EntityPacks_CurvedGround") == 0) {
            rule = Rule::curved;
            const auto* record = gatheredRecord(physics, a_machine, entity);
            if (!record) continue;
            for (const auto& shape : record->view.shapes) {
                polygons.push_back(polygonOf(shape.points));
                addToCloud(cloud, polygons.back());
            }
            status = entities.queryEntityIsGround(a_machine, entity, &answer);
        } else if ((outline = physics.cachedEntityOutline(a_machine, entity)) && outline->hasBuiltOutline) {
            rule = Rule::outline;
            polygons.push_back(
                polygonOf(outline->cornerPoints.empty() ? outline->outlinePoints : outline->cornerPoints));
            cloud = polygons.back();
            status = entities.queryEntityIsGround(a_machine, entity, &answer);
        } else {
            const auto* record = gatheredRecord(physics, a_machine, entity);
            if (!record) continue;
            // Read after gathering: the outline answer lasts only until the next physics call.
            if ((outline = physics.cachedEntityOutline(a_machine, entity)))
                cloud =
                    polygonOf(outline->cornerPoints.empty() ? outline->outlinePoints : outline->cornerPoints);
            // Fewer than three points enclose no area, so they stay out of both lists. The cloud
            // has to be extended before the move empties a_polygon.
            auto accept = [&](GroundPolygon a_polygon) {
                if (a_polygon.size() < 3) return;
                addToCloud(cloud, a_polygon);
                polygons.push_back(std::move(a_polygon));
            };
            accept(polygonOf(record->view.outlinePoints));
            for (const auto& shape : record->view.shapes) {
                // A shape with a radius and too few points for a polygon is taken as a circle,
                // sampled in 64 steps of 5.625 degrees.
                if (shape.points.size() < 3 && shape.radius > 0.0f) {
                    GroundPolygon circle;
                    for (int k = 0; k < kCircleSegments; ++k) {
                        const float angle = static_cast<float>(k) * 6.2831855f / kCircleSegments;
                        circle.push_back({shape.centreX + shape.radius * std::cos(angle),
                                          shape.centreY + shape.radius * std::sin(angle)});
                    }
                    accept(std::move(circle));
                } else {
                    accept(polygonOf(shape.points));
                }
            }
            if (polygons.empty()) continue;
            status = entities.queryEntityIsGround(a_machine, entity, &answer);
        }
        // An error in one entity's script is printed and costs only that entity its drawing.
        if (status == CALL_EXCEPTION || status == CALL_FAILED) {
            printScriptErrors(a_machine);
            continue;
        }
        // The answer counts only when the call ran to its end.
        if (status != CALL_FINISHED || !answer) continue;
        if (outsideView(cloud, view)) continue;
        gmTableObject* config = memberTable(a_machine, entity, "configureData");
        if (!config) continue;

        const int style = styleOf(a_machine, config);
        const StyleLook look = lookOf(style);
        Colour fill = look.fallback;
        lookUp(a_graphics, look.fillName, fill);
        float fillDepth = groundZ, outlineDepth = fireZ;
        if (style == 2) fillDepth = fireZ;
        // With the default globals the outline lies at -13 - 0.03 = -13.03 and the fill at -13.03
        // + 0.008 = -13.022, so the two never share a depth while back is not zero.
        if (style == 3) {
            outlineDepth = fireZ - 30.0f * back;
            fillDepth = outlineDepth + 8.0f * back;
        }
        const EntityService::SelectionTint tint = entities.entitySelectionColour(a_machine, entity);
        RenderSelection selection;
        selection.enabled = tint.enabled;
        selection.colour = {tint.colour[0], tint.colour[1], tint.colour[2], tint.colour[3]};
        selection.amount = tint.amount;
        selection.fadeFromColour = tint.fadeFromColour;
        if (style == 2) {
            // The lookup gets a copy, so without a danger_out colour the fill stays as it is and
            // does not pulse.
            Colour danger = fill;
            if (lookUp(a_graphics, "danger_out", danger)) fill = pulsed(fill, danger, beat);
        }
        Colour outlineColour = fill;

        // Styles 0 to 2 index the deferred lists directly. The range check is needed because the
        // number comes from script data and may be negative or large.
        auto routeFill = [&](GroundPolygon a_polygon) {
            if (style >= 0 && style <= 2)
                deferred[style].push_back({std::move(a_polygon), fill, fillDepth, selection});
            else
                lists.appendPolygonFan(a_polygon, fill, fillDepth, selection, false);
        };
        if (rule == Rule::curved) {
            // Moving the polygons out is fine here, as the list is cleared before the next entity
            // uses it.
            for (GroundPolygon& polygon : polygons) routeFill(std::move(polygon));
            continue;
        }
        // The lookup runs only for styles 2 and 3 and also fills outlineColour; without the colour
        // no outline is drawn.
        const bool outlineOn = (style == 2 || style == 3) && lookUp(a_graphics, "danger_out", outlineColour);
        const float fillOffset = style == 1 ? -0.01f : 0.02f;
        for (const GroundPolygon& polygon : polygons) {
            // A polygon with many points, such as the 64-point circle above, is already smooth and
            // gets radius 0.
            const float radius =
                rule == Rule::outline || polygon.size() <= kMostRoundedPoints ? kCornerRadius : 0.0f;
            if (outlineOn) {
                // The outline is a filled polygon of its own, not a line. Its offset of -0.01
                // against the fill's 0.02 is what makes the two shapes differ.
                GroundPolygon edge = offsetAndRoundPolygon(polygon, radius, -0.01f);
                if (style == 2)
                    deferred[3].push_back({std::move(edge), outlineColour, outlineDepth, selection});
                else
                    lists.appendPolygonFan(edge, outlineColour, outlineDepth, selection, false);
            }
            routeFill(offsetAndRoundPolygon(polygon, radius, fillOffset));
        }
    }
    // Going list by list keeps the kinds apart: the fills of one style from all entities are
    // appended before the next style begins, and the outlines of style 2 come last.
    for (const auto& list : deferred) {
        for (const GroundEntry& entry : list)
            lists.appendPolygonFan(entry.polygon, entry.colour, entry.depth, entry.selection, true);
    }
}
