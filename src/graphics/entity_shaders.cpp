/*
 * Turns an entity's type name into a shader kind, names that kind's parameters and bends vertices
 * by its formula. The kind found from type and variant selects a name list, and a name's position
 * there is its index in the array applyEntityVertexShader reads. The order of a name list and the
 * a_p indices in its formula must therefore change together. Kind 5 has names but no formula here,
 * so its vertices pass through unchanged. No state is kept between calls.
 */
#include "graphics/entity_shaders.h"

#include <cmath>
#include <cstring>
#include <string>

#include "script/machine.h"
#include "script/table.h"

namespace {

// One type with its kind for variant 0 and variant 1; a 0 means that variant has none. Type names
// are spelled with underscores, because lookup replaces slashes before comparing.
struct KindRow {
    const char* typeName;
    int variant0, variant1;
};

constexpr KindRow kKinds[] = {
    {"Trundel_EntityPacks_SnareLaser", 1, 2},
    {"Trundel_EntityPacks_KickLaser", 1, 2},
    {"Trundel_EntityPacks_DSBounceThing", 3, 4},
    {"Trundel_Player", 5, 0},
};

constexpr const char* kKind1[] = {"aMaxAmp", "aTopMinA", "aHitPulsePerc", "aRebirthPulsePerc"};
constexpr const char* kKind2[] = {"aStartAng", "aMinHTH", "aMaxAmp", "aPercLen", "aLaserLen"};
constexpr const char* kKind3[] = {"aCurve"};
constexpr const char* kKind4[] = {"aAmpAngStart", "aAmpAngLen", "aMaxAmp", "aRadiusX", "aRadiusY"};
constexpr const char* kKind5[] = {"pulsePerc", "pulseDir"};

// |c|^p with the sign of c.
float sgnpow(float a_c, float a_p) {
    // The power is taken of the magnitude because a negative base with a fractional exponent gives
    // NaN. For example, -0.25 with exponent 0.5 gives -0.5.
    const float magnitude = std::pow(std::fabs(a_c), a_p);
    return a_c < 0.0f ? -magnitude : magnitude;
}

}  // namespace

int entityShaderKind(const char* a_typeName, int a_variant) {
    if (!a_typeName || a_variant < 0 || a_variant > 1) return 0;
    std::string name(a_typeName);
    for (char& c : name)
        if (c == '/') c = '_';
    for (const KindRow& row : kKinds)
        if (name == row.typeName) return a_variant == 0 ? row.variant0 : row.variant1;
    return 0;
}

int getEntityShaderType(gmMachine* a_machine, gmTableObject* a_table, int a_variant) {
    if (!a_table) return 0;
    gmVariable type = a_table->getByString(a_machine, "_hostEntType");
    // The table's own type wins; its Entity member is consulted only when that type is not a
    // string.
    if (!type.isString()) {
        gmTableObject* entity = a_table->getByString(a_machine, "Entity").getTableObject();
        type = entity ? entity->getByString(a_machine, "_hostEntType") : gmVariable();
    }
    return type.isString() ? entityShaderKind(type.getCString(), a_variant) : 0;
}

std::span<const char* const> getVertexShaderParamNames(int a_kind) {
    switch (a_kind) {
        case 1:
            return kKind1;
        case 2:
            return kKind2;
        case 3:
            return kKind3;
        case 4:
            return kKind4;
        case 5:
            return kKind5;
        default:
            return {};
    }
}

int vertexShaderParamIndex(int a_kind, const char* a_name) {
    if (!a_name) return -1;
    const std::span<const char* const> names = getVertexShaderParamNames(a_kind);
    for (size_t i = 0; i < names.size(); ++i)
        if (std::strcmp(names[i], a_name) == 0) return static_cast<int>(i);
    return -1;
}

ShaderVertex applyEntityVertexShader(int a_kind, const std::array<float, 8>& a_p, ShaderVertex a_vertex,
                                     float a_u, float a_v) {
    ShaderVertex out = a_vertex;
    const float x = a_vertex[0], y = a_vertex[1], z = a_vertex[2];
    switch (a_kind) {
        case 1: {
            // x is an angle here.
            if (a_u == 2.0f) break;
            // u values of exactly 2 and 3 are markers: 2 leaves the vertex alone and 3 only scales
            // x by aTopMinA. Both must be handled before the code that reads x as an angle.
            if (a_u == 3.0f) {
                out[0] = x * a_p[1];
                break;
            }
            float h = 1.0f;
            if (x >= 0.9424779f && x <= 3.1415927f) {
                // t runs from 0 at 0.9424779 to 1 at pi, so h falls from 1 to aTopMinA; outside
                // that span h stays 1. The clamp keeps rounding from handing pow a negative base.
                float t = (x - 0.9424779f) * 0.45472842f;
                t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
                h = a_p[1] + (1.0f - std::pow(t, 1.3f)) * (1.0f - a_p[1]);
            }
            const float r = a_p[0] * sgnpow(std::sin(x), 0.23f) + std::fabs(a_v) * (a_p[3] * 0.2f + 1.0f);
            // The sign of v picks the side of the axis, with 0 counted as positive, while its
            // magnitude adds to the radius.
            const float s = a_v >= 0.0f ? 1.0f : -1.0f;
            out[0] = (a_p[2] * a_u * 0.3f + 1.0f) * (r * h) * s;
            break;
        }
        case 2: {
            // As u goes from 0 to 1 the angle advances from aStartAng by aPercLen times 0.7 pi.
            const float a = a_u * a_p[3] * 2.1991148f + a_p[0];
            out[0] = (sgnpow(std::sin(a), 0.7f) * a_p[2] + a_p[1]) * x;
            out[1] = a_p[4] * a_u + y;
            break;
        }
        // An exponent of 1 gives a plain ellipse and smaller positive ones a boxier outline. Angle
        // 0 with radii 3 and 2 gives (3, 0, v).
        case 3:
            // (angle, radius x, radius y) in, a point on the curved outline out.
            out[0] = sgnpow(std::cos(x), a_p[0]) * y;
            out[1] = sgnpow(std::sin(x), a_p[0]) * z;
            out[2] = a_v;
            break;
        case 4: {
            // The absolute sine keeps the wave from changing sign. With aMaxAmp 4, a sine of 1, v
            // 0 and aRadiusX 10, an x of 1 becomes 14.
            const float g = std::fabs(std::sin(a_u * a_p[1] + a_p[0])) * a_p[2] + a_v;
            out[0] = (g + a_p[3]) * x;
            out[1] = (g + a_p[4]) * y;
            break;
        }
        default:
            break;
    }
    return out;
}
