// The graphics state scripts reach through their natives: the draw-list pool with its compiler,
// the named colours, the vertex-shape buffers and the shape vertex cache. One instance per host,
// owned by the game's graphics service; natives find it through their machine's host.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "graphics/animations.h"
#include "graphics/core/named_colours.h"
#include "graphics/draw_list.h"
#include "graphics/graphics_names.h"
#include "script/value.h"
#include "services/graphics_service.h"

class gmMachine;
class gmTableObject;
class gmThread;
class Vfs;

// Shapes and their targets are keyed by table identity and checked against the table's change
// stamp, which a new table at a freed one's address never shares: no table is kept alive and no
// stored pointer is followed.
struct ShapeVertices {
    int type = 6;
    std::vector<float> xy;
    std::vector<float> z;
};

class ShapeVertexCache {
public:
    const ShapeVertices& get(gmMachine* machine, gmTableObject* shape);
    // Drops the entries not used since the last sweep.
    void sweep();
    std::size_t size() const { return m_entries.size(); }

private:
    struct PointStamp {
        int key;
        const gmTableObject* point;
        std::uint64_t stamp;
    };
    struct Entry {
        std::uint64_t shapeStamp = 0;
        const gmTableObject* points = nullptr;
        std::uint64_t pointsStamp = 0;
        std::vector<PointStamp> pointStamps;
        std::uint64_t lastUse = 0;
        ShapeVertices vertices;
    };
    std::unordered_map<const gmTableObject*, Entry> m_entries;
    std::uint64_t m_frame = 1;
};

struct ScriptGraphics {
    explicit ScriptGraphics(GraphicsViewState& view) : drawLists(view) { drawLists.animations = &animations; }

    DrawListSystem drawLists;
    NamedColourTable colours;
    ShapeVertexCache shapeCache;
    // The immediate shape of DrawList.plotVertex and DrawList.endShape.
    int immediateShapeType = 6;
    std::vector<float> immediateShapeXY, immediateShapeZ;
    // The list beginShape was last called on (-1: none), and each begun shape's list.
    int lastShapeTarget = -1;
    struct ShapeTarget {
        std::uint64_t stamp;
        int list;  // -1: none
    };
    std::unordered_map<const gmTableObject*, ShapeTarget> shapeTargets;
    const Vfs* files = nullptr;
    AnimationSystem animations;
    GraphicsNames names;
};

// The state of the machine's host, null for a machine without the game's graphics.
ScriptGraphics* scriptGraphicsOf(gmMachine* machine);

// The natives of draw lists and colours among the registration's natives; null for the others.
gmNativeFunction scriptGraphicsNative(GraphicsNative which);

// ---- The draw-list script face (draw_list_api.cpp).
gmNativeFunction drawListNative(GraphicsNative which);
// The colour setter of DrawList.setColour and COLOURSCHEME_SetColour, arguments from `first`.
void setDrawListColour(gmThread* thread, gmTableObject* listTable, int first);
void registerDrawListMethods(gmMachine* machine, ScriptGraphics& graphics, gmTableObject* table);
void ensureVideoRootDrawList(gmMachine* machine, ScriptGraphics& graphics);
gmVariable newScriptDrawList(gmMachine* machine, ScriptGraphics& graphics, bool isStatic);
// The start of a main-loop iteration: the shape cache swept, the shape targets forgotten.
void shapeHousekeeping(ScriptGraphics& graphics);
void emitShapeTable(gmMachine* machine, ScriptGraphics& graphics, int listIndex, gmTableObject* shape,
                    int texture);
// The methods of a shape made by the drawing helpers (and _hostDefer 1), and of a MATRIX4 object.
void bindDynamicShapeMethods(gmMachine* machine, gmTableObject* shape);
void bindMatrix4Methods(gmMachine* machine, gmTableObject* table);

// ---- Colours (colours_api.cpp).
// Parameter `index` as a float when it is a number; else false, or the default.
bool numberAt(gmThread* thread, int index, float* out);
float numberOr(gmThread* thread, int index, float defaultValue);
gmNativeFunction colourNative(GraphicsNative which);
// A name (white when not found), a table's r, g, b, a (each 1 when missing), else white.
ColourValue readColourArg(gmThread* thread, int position);
gmVariable newScriptColour(gmMachine* machine, const ColourValue& colour);
// Reads colours.dat at the path through the files; a missing file is false, an unreadable record
// is reported on stderr with its position.
bool loadColoursFile(ScriptGraphics& graphics, const std::string& path);
