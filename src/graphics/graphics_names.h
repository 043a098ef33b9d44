// The member names the entity draw pass and the draw-list natives read for every entity and every
// call, interned once per machine as permanent strings, so a lookup hashes no text and allocates
// nothing.
#pragma once

#include "script/value.h"

class gmMachine;

#define QB_GRAPHICS_NAMES(X)                                \
    X(drawList, "drawList")                                 \
    X(drawListIdle, "drawListIdle")                         \
    X(drawListPulse, "drawListPulse")                       \
    X(mainpb, "mainpb")                                     \
    X(idleAnimData, "idleAnimData")                         \
    X(pulseAnimData, "pulseAnimData")                       \
    X(anim, "anim")                                         \
    X(hostAnim, "_hostAnim")                                \
    X(hostListIdx, "_hostListIdx")                          \
    X(hostShape, "_hostShape")                              \
    X(path, "path")                                         \
    X(paletteBank, "paletteBank")                           \
    X(colour1, "colour1")                                   \
    X(colour2, "colour2")                                   \
    X(attachedAsOverlay, "attachedAsOverlay")               \
    X(animWidth, "animWidth")                               \
    X(animHeight, "animHeight")                             \
    X(scaleX, "scaleX")                                     \
    X(scaleY, "scaleY")                                     \
    X(ofsX, "ofsX")                                         \
    X(ofsY, "ofsY")                                         \
    X(zofs, "zofs")                                         \
    X(ang, "ang")                                           \
    X(xFlip, "xFlip")                                       \
    X(x, "x")                                               \
    X(y, "y")                                               \
    X(z, "z")                                               \
    X(r, "r")                                               \
    X(g, "g")                                               \
    X(b, "b")                                               \
    X(a, "a")                                               \
    X(bottomLeftRegistration, "bottomLeftRegistration_pos") \
    X(drawAnimation, "drawAnimation")                       \
    X(reset, "reset")

struct GraphicsNames {
#define QB_GRAPHICS_NAME_FIELD(field, text) gmVariable field;
    QB_GRAPHICS_NAMES(QB_GRAPHICS_NAME_FIELD)
#undef QB_GRAPHICS_NAME_FIELD

    // The names of this machine, interned on its first use; permanent strings live as long as the
    // machine, and a host makes its machine once.
    const GraphicsNames& of(gmMachine* machine);

private:
    gmMachine* m_machine = nullptr;
};
