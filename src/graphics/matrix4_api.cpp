// MATRIX4, a free-standing transform on a draw-list record of its own, and the nine-cell mesh of a
// stretchable text bubble.
#include <algorithm>

#include "graphics/script_graphics.h"
#include "graphics/shape_helpers.h"
#include "script/machine.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

// The value the shape carries in its "type" field; createTextBubble lists its points four to a
// cell to suit it.
constexpr int kQuads = 7;

int matrix4(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    ScriptGraphics* graphics = scriptGraphicsOf(machine);
    if (!graphics) return GM_OK;
    // The root list is never handed out, even before Video made it.
    if (graphics->drawLists.poolSize() == 0) graphics->drawLists.appendList();
    // With the root list ensured first, this append cannot hand out the root's place to a script.
    const int index = graphics->drawLists.appendList();
    // Held to the end, because the new table hangs on nothing a script can reach until pushTable.
    gmCollectionGuard hold(machine);
    gmTableObject* table = machine->allocTableObject();
    table->setByString(machine, "_hostListIdx", gmVariable::makeInt(index));
    bindMatrix4Methods(machine, table);
    a_thread->pushTable(table);
    return GM_OK;
}

int createTextBubble(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    const float left = numberOr(a_thread, 1, 0.0f), centreW = numberOr(a_thread, 2, 1.0f);
    const float right = numberOr(a_thread, 3, 0.0f), top = numberOr(a_thread, 4, 0.0f);
    const float centreH = numberOr(a_thread, 5, 1.0f), bottom = numberOr(a_thread, 6, 0.0f);
    // Without these two arguments the centre keeps its source size and the bubble is drawn
    // unstretched.
    const float stretchW = numberOr(a_thread, 7, centreW), stretchH = numberOr(a_thread, 8, centreH);
    // The size that u and v are measured against: the sum of the parts, unless the table in
    // argument 0 gives "w" or "h", each of which counts alone.
    float sizeW = left + centreW + right, sizeH = top + centreH + bottom;
    if (gmTableObject* size = a_thread->paramTable(0)) {
        const gmVariable w = size->getByString(machine, "w"), h = size->getByString(machine, "h");
        if (w.isNumber()) sizeW = w.getFloatOrInt();
        if (h.isNumber()) sizeH = h.getFloatOrInt();
    }
    // Whole stretched size, kept at 1 or more because everything below divides by it.
    const float o = std::max(left + stretchW + right, 1.0f), c = std::max(stretchH + top + bottom, 1.0f);
    const float b = std::max(sizeW, 1.0f), d = std::max(sizeH, 1.0f);
    // Columns run over 0 to 1. With left 10, stretchW 80 and right 10, o is 100 and they are 0,
    // 0.1, 0.9, 1. The limit of 0.5 stops the inner two from crossing when the borders outgrow the
    // bubble.
    const float xs[4] = {0.0f, std::min(left / o, 0.5f), std::max(1.0f - right / o, 0.5f), 1.0f};
    const float ys[4] = {0.0f, std::min(bottom / c, 0.5f), std::max(1.0f - top / c, 0.5f), 1.0f};
    // Taken from the unstretched centre, so the borders keep their part of the image while the
    // middle is stretched: 10, 20, 10 on a width of 40 gives 0, 0.25, 0.75, 1.
    const float us[4] = {0.0f, left / b, (left + centreW) / b, (left + centreW + right) / b};
    // Runs opposite to ys: row 0 is the bottom edge and has the largest v.
    const float vs[4] = {(top + centreH + bottom) / d, (top + centreH) / d, top / d, 0.0f};

    gmCollectionGuard hold(machine);
    gmTableObject* shape = machine->allocTableObject();
    gmTableObject* points = machine->allocTableObject();
    int key = 0;
    auto add = [&](int a_column, int a_row) {
        gmTableObject* point = machine->allocTableObject();
        point->setByString(machine, "x", gmVariable::makeFloat(xs[a_column]));
        point->setByString(machine, "y", gmVariable::makeFloat(ys[a_row]));
        point->setByString(machine, "u", gmVariable::makeFloat(us[a_column]));
        point->setByString(machine, "v", gmVariable::makeFloat(vs[a_row]));
        points->set(machine, key++, gmVariable(point));
    };
    // Nine cells of four corners make 36 points under keys 0 to 35. Each cell goes round its edge,
    // and corners shared by neighbours are repeated.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            add(column, row);
            add(column + 1, row);
            add(column + 1, row + 1);
            add(column, row + 1);
        }
    }
    shape->setByString(machine, "points", gmVariable(points));
    shape->setByString(machine, "type", gmVariable::makeInt(kQuads));
    a_thread->pushTable(shape);
    return GM_OK;
}

}  // namespace

// Null for a value that names neither function of this table.
gmNativeFunction matrix4ApiNative(GraphicsNative a_which) {
    switch (a_which) {
        case GraphicsNative::matrix4:
            return matrix4;
        case GraphicsNative::createTextBubble:
            return createTextBubble;
        default:
            return nullptr;
    }
}
