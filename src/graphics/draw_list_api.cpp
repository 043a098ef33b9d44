// The DrawList script type: the 68 names every draw-list table (and Video, the root list) carries,
// the attribute, matrix, view and drawing methods built so far, the vertex shapes with their
// immediate form, and the shape vertex cache. Methods whose `this` is not a table do nothing and
// return null; an index the pool never handed out does nothing either.
#include <cmath>
#include <cstring>

#include "app/host_context.h"
#include "app/script/call_helpers.h"
#include "app/services/placeholder_natives.h"
#include "graphics/anim_api.h"
#include "graphics/draw_list_drawing.h"
#include "graphics/entity_shaders.h"
#include "graphics/game_graphics_service.h"
#include "graphics/script_graphics.h"
#include "graphics/text/text_print_api.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/string_object.h"
#include "script/table.h"
#include "script/thread.h"

namespace {

constexpr float kPi = 3.14159265f;

// The list a method works on, or null when it is to do nothing.
struct Resolved {
    ScriptGraphics* graphics = nullptr;
    int index = -1;
    // Filled in together with the other fields, so testing list alone tells a method whether to go
    // on. It points into the pool and goes stale when the pool grows, so it must not outlive the
    // native call.
    DrawList* list = nullptr;
    gmTableObject* table = nullptr;
};

// _hostListIdx when an int (a negative one is 0), else 0; -1 for an index the pool never made.
int resolveListIndex(ScriptGraphics& a_graphics, gmMachine* a_machine, gmTableObject* a_table) {
    int index = 0;
    if (a_table) {
        const gmVariable value = a_table->get(a_graphics.names.of(a_machine).hostListIdx);
        if (value.isInt()) index = value.getInt() < 0 ? 0 : value.getInt();
    }
    // The bound is checked here because getDrawList would grow the pool to whatever number a
    // script stored in the table. With a pool of 3, an index of 7 gives -1 and an index of -4
    // gives 0; an empty pool gives -1 even for the root.
    return index < a_graphics.drawLists.poolSize() ? index : -1;
}

// Each early return hands back the default record, whose null list means "do nothing" to the
// callers. A successful call also has a side effect: it refreshes the shared drawLayer, which the
// items and calls recorded next copy.
Resolved resolveThis(gmThread* a_thread) {
    Resolved resolved;
    gmTableObject* table = a_thread->getThis()->getTableObject();
    if (!table) return resolved;
    gmMachine* machine = a_thread->getMachine();
    ScriptGraphics* graphics = scriptGraphicsOf(machine);
    if (!graphics) return resolved;
    const int index = resolveListIndex(*graphics, machine, table);
    if (index < 0) return resolved;
    // The layer follows the shell's phase dispatch.
    if (auto* host = dynamic_cast<HostContext*>(machine->getHost()))
        graphics->drawLists.drawLayer = host->processes().processDrawLayer;
    resolved.graphics = graphics;
    resolved.index = index;
    resolved.list = &graphics->drawLists.getDrawList(index);
    resolved.table = table;
    return resolved;
}

float numberField(gmMachine* a_machine, gmTableObject* a_table, const char* a_name, float a_default) {
    // A field that is absent or holds something other than a number yields the default; an int is
    // converted to float.
    const gmVariable value = a_table->getByString(a_machine, a_name);
    return value.isNumber() ? value.getFloatOrInt() : a_default;
}

// A point as a table's x and y or as two numbers.
bool readPointArgument(gmThread* a_thread, int a_position, float* a_x, float* a_y) {
    // The outputs are written just on success, so a caller that gets false still has its own
    // starting values.
    if (a_position >= a_thread->getNumParams()) return false;
    gmMachine* machine = a_thread->getMachine();
    if (gmTableObject* point = a_thread->paramTable(a_position)) {
        *a_x = numberField(machine, point, "x", 0.0f);
        *a_y = numberField(machine, point, "y", 0.0f);
        return true;
    }
    // A lone number is not a point: the number form needs both coordinates, while a table may lack
    // either and gets 0 for it.
    if (a_position + 1 >= a_thread->getNumParams()) return false;
    *a_x = numberOr(a_thread, a_position, 0.0f);
    *a_y = numberOr(a_thread, a_position + 1, 0.0f);
    return true;
}

void setTableColour(gmMachine* a_machine, ScriptGraphics& a_graphics, gmTableObject* a_table,
                    const std::array<float, 4>& a_colour) {
    // Changes just the fields that scripts can read on the table. Drawing takes its colour from
    // the list's colourStack, which the callers set separately.
    const GraphicsNames& names = a_graphics.names.of(a_machine);
    const gmVariable* keys[4] = {&names.r, &names.g, &names.b, &names.a};
    for (size_t i = 0; i < 4; ++i) a_table->set(a_machine, *keys[i], gmVariable::makeFloat(a_colour[i]));
}

template <typename T>
void pushTop(std::vector<T>& a_stack) {
    // The new level starts as a copy of the current one, so a push by itself changes nothing that
    // is drawn. An empty stack stays empty.
    if (!a_stack.empty()) a_stack.push_back(a_stack.back());
}

template <typename T>
void popTop(std::vector<T>& a_stack) {
    // The bottom entry stays, so a pop without a matching push leaves the base values in force.
    if (a_stack.size() > 1) a_stack.pop_back();
}

template <typename T>
void setTop(std::vector<T>& a_stack, const T& a_value) {
    // Replaces the value of the current level alone; the levels beneath keep theirs, which is what
    // lets a pop bring them back.
    if (a_stack.empty())
        a_stack.push_back(a_value);
    else
        a_stack.back() = a_value;
}

// ---- State methods.

int drawListReset(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    if (!self.list) return GM_OK;
    // Besides the state stacks this drops the items, calls and matrix links already recorded in
    // the list. The table's colour goes back to white with it, to agree with the fresh
    // colourStack.
    self.list->reset();
    setTableColour(a_thread->getMachine(), *self.graphics, self.table, {1.0f, 1.0f, 1.0f, 1.0f});
    return GM_OK;
}

// Stores the lower and upper bound of the distance range. With a_mode false the bounds are stored
// but the mode is left alone, so captureDrawAttributes uses them while text is being printed or
// where the mode was already on; with true, later items of the list carry them as well.
void setDistanceTextureAttributes(gmThread* a_thread, bool a_mode) {
    Resolved self = resolveThis(a_thread);
    if (!self.list) return;
    setTop(self.list->distanceLowStack, numberOr(a_thread, 0, 0.0f));
    setTop(self.list->distanceHighStack, numberOr(a_thread, 1, 0.0f));
    if (a_mode) setTop<std::uint8_t>(self.list->distanceModeStack, 1);
}

int drawListSetFontRenderAttributes(gmThread* a_thread) {
    setDistanceTextureAttributes(a_thread, false);
    return GM_OK;
}

int drawListSetDistanceTextureRenderAttributes(gmThread* a_thread) {
    setDistanceTextureAttributes(a_thread, true);
    return GM_OK;
}

int drawListPushAttributes(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    if (!self.list) return GM_OK;
    // The matrix has its own push and pop, and the line width and the order key belong to no
    // stack, so a change to any of these outlasts popAttributes. The stencil level is copied from
    // the saved top, not from the current stencilState.
    DrawList& list = *self.list;
    pushTop(list.colourStack);
    pushTop(list.colourSetStack);
    pushTop(list.colourMaskStack);
    pushTop(list.distanceLowStack);
    pushTop(list.distanceHighStack);
    pushTop(list.distanceModeStack);
    pushTop(list.depthTestStack);
    pushTop(list.depthWriteStack);
    pushTop(list.stencilStack);
    return GM_OK;
}

int drawListPopAttributes(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    if (!self.list) return GM_OK;
    DrawList& list = *self.list;
    popTop(list.colourStack);
    popTop(list.colourSetStack);
    popTop(list.colourMaskStack);
    popTop(list.distanceLowStack);
    popTop(list.distanceHighStack);
    popTop(list.distanceModeStack);
    popTop(list.depthTestStack);
    popTop(list.depthWriteStack);
    popTop(list.stencilStack);
    // Capture reads stencilState rather than the stack, so the uncovered level has to be copied
    // back. This happens at the base level too, where popTop removed nothing.
    if (!list.stencilStack.empty()) {
        list.stencilState = list.stencilStack.back().state;
        list.stencilExplicit = list.stencilStack.back().explicitlySet;
    }
    return GM_OK;
}

// 1 for a non-zero number or NaN, else 0.
std::uint8_t flagArgument(gmThread* a_thread) {
    const float value = numberOr(a_thread, 0, 0.0f);
    return value != 0.0f || std::isnan(value) ? 1 : 0;
}

int drawListSetColourMask(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    // A 1 here turns colour writing off. captureDrawAttributes then drops the item altogether
    // unless its stencil state is enabled with an operation other than 1.
    if (self.list) setTop(self.list->colourMaskStack, flagArgument(a_thread));
    return GM_OK;
}

int drawListSetAttrDepthTest(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    if (self.list) setTop(self.list->depthTestStack, flagArgument(a_thread));
    return GM_OK;
}

int drawListSetAttrDepthWrite(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    if (self.list) setTop(self.list->depthWriteStack, flagArgument(a_thread));
    return GM_OK;
}

int drawListSetOrderTransparent(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    // The key belongs to the list and not to its items, so it also covers what was recorded before
    // this call. A later order call replaces it.
    if (self.list) self.list->orderKey = transparentOrderKey(numberOr(a_thread, 0, 0.0f));
    return GM_OK;
}

int drawListSetOrderAlphaTest(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    if (self.list) self.list->orderKey = alphaTestOrderKey(numberOr(a_thread, 0, 0.0f));
    return GM_OK;
}

int drawListSetOrderLast(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    // Adds bits instead of replacing the key, so the low part survives: the default 0x200000FF
    // becomes 0x300000FF.
    if (self.list) self.list->orderKey |= 0x30000000;
    return GM_OK;
}

std::int32_t intArgument(gmThread* a_thread, int a_index) {
    // A float goes through the script machine's own conversion; a value of any other type counts
    // as 0.
    const gmVariable& value = a_thread->paramVar(a_index);
    if (value.isInt()) return value.getInt();
    if (value.isFloat()) return gmFloatToInt(value.getFloat());
    return 0;
}

int drawListSetAttrStencil(gmThread* a_thread) {
    const int count = a_thread->getNumParams();
    // Unlike the other state methods, a wrong `this` or argument count raises a script exception,
    // and that is decided before the list is looked up.
    if (!a_thread->getThis()->isTable() || (count != 3 && count != 5)) return GM_EXCEPTION;
    Resolved self = resolveThis(a_thread);
    if (!self.list) return GM_OK;
    RenderStencilState state;
    state.enabled = true;
    state.func = intArgument(a_thread, 0);
    if (count == 3) {
        // The short form uses one operation for all three outcomes: arguments (f, 2, 7) give func
        // f, operation 2 for stencil fail, depth fail and pass, and ref 7. The long form names the
        // three separately and puts ref last.
        state.stencilFailOp = state.depthFailOp = state.passOp = intArgument(a_thread, 1);
        state.ref = intArgument(a_thread, 2);
    } else {
        state.stencilFailOp = intArgument(a_thread, 1);
        state.depthFailOp = intArgument(a_thread, 2);
        state.passOp = intArgument(a_thread, 3);
        state.ref = intArgument(a_thread, 4);
    }
    state.mask = 255;
    // A starting value: captureDrawAttributes overwrites it in each item according to the colour
    // mask.
    state.colourWrite = true;
    DrawList& list = *self.list;
    list.stencilState = state;
    list.stencilExplicit = true;
    // Over the saved top too, so a later pop keeps it.
    setTop(list.stencilStack, SavedStencil{state, true});
    return GM_OK;
}

int drawListSetAttrDefaultStencil(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    if (!self.list) return GM_OK;
    self.list->stencilState = RenderStencilState{};
    // Marked explicit so that later items carry this default state instead of being flagged to
    // inherit one. The saved top is left alone, so the next popAttributes or clear brings back the
    // state the stack holds.
    self.list->stencilExplicit = true;
    return GM_OK;
}

// ---- Matrices.

int drawListPushMatrix(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    if (self.list) pushTop(self.list->matrixStack);
    return GM_OK;
}

int drawListPopMatrix(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    // The base matrix cannot be popped, so an extra popMatrix does nothing and links made at the
    // base level stay open.
    if (!self.list || self.list->matrixStack.size() <= 1) return GM_OK;
    DrawList& list = *self.list;
    // Closes the links made at this level.
    const auto depth = static_cast<std::int64_t>(list.matrixStack.size());
    for (MatrixLink& link : list.matrixLinks) {
        if (link.itemEnd == -1 && link.matrixDepth >= depth) {
            // The end is one past the last item: a link begun with 4 items and closed with 6
            // covers items 4 and 5. An end of -1 means still open.
            link.itemEnd = static_cast<std::int64_t>(list.items.size());
            link.callEnd = static_cast<std::int64_t>(list.calls.size());
        }
    }
    list.matrixStack.pop_back();
    return GM_OK;
}

int drawListMultMatrix(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    gmTableObject* otherTable = a_thread->paramTable(0);
    if (!self.list || !otherTable || self.list->matrixStack.empty()) return GM_OK;
    const int otherIndex = resolveListIndex(*self.graphics, a_thread->getMachine(), otherTable);
    if (otherIndex < 0) return GM_OK;
    DrawList& other = self.graphics->drawLists.getDrawList(otherIndex);
    if (other.matrixStack.empty()) return GM_OK;
    // A copy of the other list's matrix as it is now; if that list moves later, the product stored
    // below does not follow by itself, which is why the link is recorded.
    const DrawMatrix n = other.matrixStack.back();
    DrawList& list = *self.list;
    // A list multiplied by itself just squares its own top matrix and needs no link.
    if (otherIndex != self.index) {
        MatrixLink link;
        link.other = otherIndex;
        link.matrixDepth = static_cast<std::int64_t>(list.matrixStack.size());
        link.itemBegin = static_cast<std::int64_t>(list.items.size());
        link.callBegin = static_cast<std::int64_t>(list.calls.size());
        // Both factors are kept as they were, so this must run before the top is replaced by the
        // product. The two begin counts mark the first item and the first call that the product
        // can affect.
        link.before = list.matrixStack.back();
        link.otherThen = n;
        list.matrixLinks.push_back(link);
    }
    list.matrixStack.back() = composeMatrix(list.matrixStack.back(), n);
    return GM_OK;
}

int drawListTranslate(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    if (!self.list || self.list->matrixStack.empty()) return GM_OK;
    float x = 0.0f, y = 0.0f, depth = 0.0f;
    // In the table form the depth moves up to the second argument, since x and y share the first
    // one.
    if (gmTableObject* point = a_thread->paramTable(0)) {
        x = numberField(a_thread->getMachine(), point, "x", 0.0f);
        y = numberField(a_thread->getMachine(), point, "y", 0.0f);
        depth = numberOr(a_thread, 1, 0.0f);
    } else {
        x = numberOr(a_thread, 0, 0.0f);
        y = numberOr(a_thread, 1, 0.0f);
        depth = numberOr(a_thread, 2, 0.0f);
    }
    DrawMatrix& m = self.list->matrixStack.back();
    // The same result as composing with a pure translation on the right: the move follows the
    // list's own axes. Under a scale of 2, translating by (3, 0) adds 6 to tx. Depth is added as
    // given, without scaling.
    m.tx += m.a * x + m.b * y;
    m.ty += m.c * x + m.d * y;
    m.depth += depth;
    return GM_OK;
}

int drawListRotate(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    if (!self.list || self.list->matrixStack.empty()) return GM_OK;
    float angle = 0.0f;
    if (a_thread->paramTable(0)) {
        float x = 0.0f, y = 0.0f;
        // A table is read as a direction: (0, 1) gives a quarter turn, and (0, 0) gives angle 0,
        // so nothing turns.
        if (readPointArgument(a_thread, 0, &x, &y)) angle = std::atan2(y, x);
    } else {
        angle = numberOr(a_thread, 0, 0.0f);
    }
    const float cosine = std::cos(angle), sine = std::sin(angle);
    DrawMatrix& m = self.list->matrixStack.back();
    // Composed on the right, so the turn is about the list's current origin and tx and ty do not
    // change. The angle is in radians, and a quarter turn takes (1, 0) to (0, 1).
    m = composeMatrix(m, DrawMatrix{cosine, -sine, sine, cosine, 0.0f, 0.0f, 0.0f});
    return GM_OK;
}

int drawListScale(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    if (!self.list || self.list->matrixStack.empty()) return GM_OK;
    const float sx = numberOr(a_thread, 0, 1.0f);
    // A single argument scales both axes alike, because the second one falls back to the first.
    const float sy = numberOr(a_thread, 1, sx);
    DrawMatrix& m = self.list->matrixStack.back();
    m = composeMatrix(m, DrawMatrix{sx, 0.0f, 0.0f, sy, 0.0f, 0.0f, 0.0f});
    return GM_OK;
}

// ---- Colour.

// A colour argument for the list: a name, a COLOUR table, either with an alpha after it, or numbers.
std::array<float, 4> readListColour(gmThread* a_thread, ScriptGraphics& a_graphics, int a_first) {
    gmMachine* machine = a_thread->getMachine();
    const gmVariable& first = a_thread->paramVar(a_first);
    // Counted from a_first, so the same rules hold when other arguments stand before the colour.
    const int count = a_thread->getNumParams() - a_first;
    ColourValue colour;
    bool named = false;
    if (first.isString()) {
        a_graphics.colours.lookupScheme(first.getCString(), colour);
        named = true;
    } else if (gmTableObject* table = first.getTableObject()) {
        colour = {numberField(machine, table, "r", 1.0f), numberField(machine, table, "g", 1.0f),
                  numberField(machine, table, "b", 1.0f), numberField(machine, table, "a", 1.0f)};
        named = true;
    } else if (first.isNumber() && count >= 3) {
        colour = {numberOr(a_thread, a_first, 1.0f), numberOr(a_thread, a_first + 1, 1.0f),
                  numberOr(a_thread, a_first + 2, 1.0f), numberOr(a_thread, a_first + 3, 1.0f)};
    }
    // With a name or a table, the next argument replaces the alpha that came with the colour: a
    // table with alpha 1 followed by 0.5 ends at 0.5. A table in that position is not taken for an
    // alpha.
    if (named && count >= 2 && !a_thread->paramVar(a_first + 1).isTable())
        colour.a = numberOr(a_thread, a_first + 1, 1.0f);
    return {colour.r, colour.g, colour.b, colour.a};
}

}  // namespace

// Shared with COLOURSCHEME_SetColour.
void setDrawListColour(gmThread* a_thread, gmTableObject* a_listTable, int a_first) {
    gmMachine* machine = a_thread->getMachine();
    ScriptGraphics* graphics = scriptGraphicsOf(machine);
    if (!graphics || !a_listTable) return;
    // The list comes from the table passed in and not from `this`, so a native that belongs to
    // another table can use it too.
    const int index = resolveListIndex(*graphics, machine, a_listTable);
    if (index < 0) return;
    const std::array<float, 4> colour = readListColour(a_thread, *graphics, a_first);
    DrawList& list = graphics->drawLists.getDrawList(index);
    setTop(list.colourStack, colour);
    // Marks the colour as the list's own, so items captured from now on are not flagged to inherit
    // one. The flag sits on a stack beside the colour, and popAttributes restores the two
    // together.
    setTop<std::uint8_t>(list.colourSetStack, 1);
    setTableColour(machine, *graphics, a_listTable, colour);
}

namespace {

int drawListSetColour(gmThread* a_thread) {
    if (gmTableObject* table = a_thread->getThis()->getTableObject()) setDrawListColour(a_thread, table, 0);
    return GM_OK;
}

int drawListSetInterpolatedColour(gmThread* a_thread) {
    const int count = a_thread->getNumParams();
    // Takes a blend position, a first colour as a name or table, a second colour as a name, and an
    // optional alpha. Wrong arguments raise an exception even when there is no list to change.
    if (!a_thread->getThis()->isTable() || count < 3 || count > 4) return GM_EXCEPTION;
    const gmVariable& a = a_thread->paramVar(1);
    float t = 0.0f, alpha = 1.0f;
    if (!numberAt(a_thread, 0, &t) || !(a.isString() || a.isTable()) || !a_thread->paramVar(2).isString())
        return GM_EXCEPTION;
    if (count == 4 && !numberAt(a_thread, 3, &alpha)) return GM_EXCEPTION;
    Resolved self = resolveThis(a_thread);
    if (!self.list) return GM_OK;
    const ColourValue mixed = blendColoursHsl(t, readColourArg(a_thread, 1), readColourArg(a_thread, 2));
    // The alpha argument, or 1 without it, is used in place of any alpha the mixed colour has.
    setTop(self.list->colourStack, {mixed.r, mixed.g, mixed.b, alpha});
    setTop<std::uint8_t>(self.list->colourSetStack, 1);
    return GM_OK;
}

int drawListClear(gmThread* a_thread) {
    if (a_thread->getNumParams() > 1) return GM_EXCEPTION;
    Resolved self = resolveThis(a_thread);
    if (!self.list) return GM_OK;
    DrawListSystem& lists = self.graphics->drawLists;
    DrawList& list = *self.list;
    if (!lists.renderer() || list.colourStack.empty()) return GM_OK;
    // Built by hand rather than through captureDrawAttributes, so the colour mask cannot drop a
    // clear, and the item keeps its default program and matrix.
    DrawItem item;
    const std::array<float, 4>& colour = list.colourStack.back();
    for (RenderVertex& vertex : item.vertices) {
        vertex.r = colour[0];
        vertex.g = colour[1];
        vertex.b = colour[2];
        vertex.a = colour[3];
    }
    item.clearFlags = a_thread->getNumParams() == 1 ? intArgument(a_thread, 0) : 9;
    // intArgument turns a non-number into 0, so that case is sent back to the value used without
    // an argument. A number is passed on unchanged, 0 included.
    if (a_thread->getNumParams() == 1 && !a_thread->paramVar(0).isNumber()) item.clearFlags = 9;
    item.viewRect = lists.computeViewSize();
    item.layer = lists.drawLayer;
    item.inheritColour = list.colourSetStack.empty() || list.colourSetStack.back() == 0;
    // A clear shares the counter with triangles and calls, which fixes its place among them.
    item.sequence = lists.nextSequence();
    list.items.push_back(item);
    lists.touchDrawList(list, item.sequence);
    // Puts the saved stencil level back in force for what follows, which ends an earlier
    // setAttrDefaultStencil. The clear just recorded is not affected.
    if (!list.stencilStack.empty()) {
        list.stencilState = list.stencilStack.back().state;
        list.stencilExplicit = list.stencilStack.back().explicitlySet;
    }
    return GM_OK;
}

int drawListSetLineWidth(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    if (self.list) self.list->lineWidth = numberOr(a_thread, 0, 0.01f);
    return GM_OK;
}

// ---- Views. These read and write the view state whatever `this` is.

GraphicsViewState* viewOf(gmThread* a_thread) {
    ScriptGraphics* graphics = scriptGraphicsOf(a_thread->getMachine());
    // The view belongs to the whole draw list system, so a change made through one list shows in
    // each list that records afterwards. Null means the machine has no graphics service.
    return graphics ? &graphics->drawLists.view() : nullptr;
}

int drawListSetupWorldView(gmThread* a_thread) {
    // Items already recorded keep the view rectangle they were captured with, so a script can
    // switch views between two drawing calls.
    if (GraphicsViewState* view = viewOf(a_thread)) view->screenSpace = false;
    return GM_OK;
}

int drawListSetupAspectRatioOrthoView(gmThread* a_thread) {
    // In this mode computeViewSize ignores the camera: at zoom 1 the view is 1 unit high, about
    // 1.78 wide and centred on 0.
    if (GraphicsViewState* view = viewOf(a_thread)) view->screenSpace = true;
    return GM_OK;
}

int drawListSetCameraPos(gmThread* a_thread) {
    GraphicsViewState* view = viewOf(a_thread);
    if (!view) return GM_OK;
    // The screen browser owns the camera while it is on.
    if (auto* host = dynamic_cast<HostContext*>(a_thread->getMachine()->getHost()))
        if (host->input().browser.on) return GM_OK;
    const int count = a_thread->getNumParams();
    // Without arguments x and y return to 0. The z is replaced just when a third argument is
    // given, so moving the camera sideways keeps its distance and with it the width of the view.
    view->cameraX = count >= 1 ? numberOr(a_thread, 0, 0.0f) : 0.0f;
    view->cameraY = count >= 2 ? numberOr(a_thread, 1, 0.0f) : 0.0f;
    if (count >= 3) view->cameraZ = numberOr(a_thread, 2, 0.0f);
    return GM_OK;
}

int drawListGetCameraPosX(gmThread* a_thread) {
    // Without a graphics service nothing is pushed, so the method returns no value of its own.
    if (GraphicsViewState* view = viewOf(a_thread)) a_thread->pushFloat(view->cameraX);
    return GM_OK;
}

int drawListGetCameraPosY(gmThread* a_thread) {
    if (GraphicsViewState* view = viewOf(a_thread)) a_thread->pushFloat(view->cameraY);
    return GM_OK;
}

int drawListGetCameraPosZ(gmThread* a_thread) {
    if (GraphicsViewState* view = viewOf(a_thread)) a_thread->pushFloat(view->cameraZ);
    return GM_OK;
}

int drawListGetScreenWidth(gmThread* a_thread) {
    // A fixed size, whatever the window's. With the height of 1080 it gives the 1.7777778 that
    // getAspectRatio returns and computeViewSize uses.
    a_thread->pushInt(1920);
    return GM_OK;
}

int drawListGetScreenHeight(gmThread* a_thread) {
    a_thread->pushInt(1080);
    return GM_OK;
}

int drawListGetAspectRatio(gmThread* a_thread) {
    a_thread->pushFloat(1.7777778f);
    return GM_OK;
}

// ---- Drawing.

int drawListCallDrawList(gmThread* a_thread) {
    Resolved self = resolveThis(a_thread);
    gmTableObject* other = a_thread->paramTable(0);
    if (!self.list || !other) return GM_OK;
    // Only a list's own index calls it: the root is never a callee, or it would stay a sub-list.
    const gmVariable calleeValue = other->getByString(a_thread->getMachine(), "_hostListIdx");
    if (!calleeValue.isInt() || calleeValue.getInt() < 0) return GM_OK;
    const int callee = calleeValue.getInt();
    DrawListSystem& lists = self.graphics->drawLists;
    // An index outside the pool, a call of the list by itself and a call of the root are all
    // ignored. The bound also keeps getDrawList below from growing the pool, so both references
    // stay valid.
    if (callee >= lists.poolSize() || callee == self.index || callee == 0) return GM_OK;
    DrawList& target = lists.getDrawList(callee);
    // These flags outlive DrawList::reset, so a callee that is reset after this call in the same
    // frame is still known as called.
    target.calledThisFrame = target.retained = target.subList = true;
    DrawList& list = lists.getDrawList(self.index);
    if (list.matrixStack.empty()) return GM_OK;
    // The call stores the callee's index, not its items. The matrix, view, layer, colour and
    // stencil are copies of the caller's present state, so later changes to the caller do not
    // reach it.
    DrawCall call;
    call.callee = callee;
    // The number of items recorded before the call gives its place: with 5 items the call stands
    // between items 4 and 5.
    call.itemCount = static_cast<std::int64_t>(list.items.size());
    call.matrix = list.matrixStack.back();
    call.viewRect = lists.computeViewSize();
    call.layer = lists.drawLayer;
    if (!list.colourStack.empty()) call.colour = list.colourStack.back();
    call.colourSet = !list.colourSetStack.empty() && list.colourSetStack.back() != 0;
    call.stencil = list.stencilState;
    call.stencilExplicit = list.stencilExplicit;
    call.sequence = lists.nextSequence();
    list.calls.push_back(call);
    // A list that holds nothing but calls still has to count as touched this frame.
    lists.touchDrawList(list, call.sequence);
    return GM_OK;
}

// ---- Vertex shapes.

int shapePlotVertex(gmThread* a_thread);
int shapeEndShape(gmThread* a_thread);
int shapeReset(gmThread* a_thread);
int shapeGetNumVertices(gmThread* a_thread);

// Shared by shapes from beginShape and by dynamic shapes. The functions hold no data of their own
// and find the points through `this`, so one set serves all shapes.
void bindShapeMethods(gmMachine* a_machine, gmTableObject* a_shape) {
    registerNativeMethod(a_machine, a_shape, "plotVertex", shapePlotVertex);
    registerNativeMethod(a_machine, a_shape, "endShape", shapeEndShape);
    registerNativeMethod(a_machine, a_shape, "reset", shapeReset);
    registerNativeMethod(a_machine, a_shape, "getNumVertices", shapeGetNumVertices);
    registerNativeMethod(a_machine, a_shape, "bindEntityShader", shapeBindEntityShader);
}

int drawListBeginShape(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    ScriptGraphics* graphics = scriptGraphicsOf(machine);
    const gmVariable& typeArgument = a_thread->paramVar(0);
    // Without a numeric argument the type is 6, which forEachShapeTriangle draws as a fan around
    // point 0.
    const int type = typeArgument.isInt()     ? typeArgument.getInt()
                     : typeArgument.isFloat() ? gmFloatToInt(typeArgument.getFloat())
                                              : 6;
    // Until the shape is pushed no script value refers to it or to its points table, so the guard
    // is held over both allocations.
    gmCollectionGuard hold(machine);
    gmTableObject* shape = machine->allocTableObject();
    shape->setByString(machine, "type", gmVariable::makeInt(type));
    shape->setByString(machine, "points", gmVariable(machine->allocTableObject()));
    bindShapeMethods(machine, shape);
    if (graphics) {
        // Starts the immediate form as well: a script may plot on the list itself instead of on
        // the returned shape. Points left over from an immediate shape that was not ended are
        // dropped.
        graphics->immediateShapeType = type;
        graphics->immediateShapeXY.clear();
        graphics->immediateShapeZ.clear();
        gmTableObject* self = a_thread->getThis()->getTableObject();
        const gmTableObject* video = machine->getGlobals()->getByString(machine, "Video").getTableObject();
        const int target = self ? resolveListIndex(*graphics, machine, self) : -1;
        graphics->lastShapeTarget = target;
        // A shape begun on Video is marked so that its own endShape draws nothing.
        if (self && self == video) {
            shape->setByString(machine, "_hostDefer", gmVariable::makeInt(1));
        } else {
            // The stamp is read after the fields and methods above are set, since setting them
            // changes the table. It guards the pointer key: if another table later sits at the
            // same address, its stamp will not match.
            graphics->shapeTargets[shape] = {shape->changeStamp(), target};
        }
    }
    a_thread->pushTable(shape);
    return GM_OK;
}

int drawListPlotVertex(gmThread* a_thread) {
    ScriptGraphics* graphics = scriptGraphicsOf(a_thread->getMachine());
    float x = 0.0f, y = 0.0f;
    if (!graphics || !readPointArgument(a_thread, 0, &x, &y)) return GM_OK;
    graphics->immediateShapeXY.push_back(x);
    graphics->immediateShapeXY.push_back(y);
    // One z for each x and y pair, so the xy array stays twice as long as the z array. The points
    // go to shared storage whatever `this` is.
    graphics->immediateShapeZ.push_back(readZArgument(a_thread));
    return GM_OK;
}

int drawListEndShape(gmThread* a_thread) {
    ScriptGraphics* graphics = scriptGraphicsOf(a_thread->getMachine());
    if (!graphics) return GM_OK;
    // The list that receives the shape is the one endShape is called on, even if beginShape was
    // called on another.
    Resolved self = resolveThis(a_thread);
    if (self.list)
        graphics->drawLists.emitShapeVertices(self.index, graphics->immediateShapeType,
                                              graphics->immediateShapeXY, graphics->immediateShapeZ);
    // Cleared even when no list was found, so the points do not leak into the next immediate
    // shape.
    graphics->immediateShapeXY.clear();
    graphics->immediateShapeZ.clear();
    return GM_OK;
}

// A shape's target entry, refreshed when the shape itself changes through its own methods.
void noteShapeChanged(ScriptGraphics& a_graphics, const gmTableObject* a_shape, std::uint64_t a_oldStamp) {
    auto found = a_graphics.shapeTargets.find(a_shape);
    // The entry moves on just when it matched before the change: entry 8 and old stamp 8 follow
    // the shape to its new stamp. An entry that was already out of step stays so, and
    // shapeEndShape then falls back to lastShapeTarget.
    if (found != a_graphics.shapeTargets.end() && found->second.stamp == a_oldStamp)
        found->second.stamp = a_shape->changeStamp();
}

int shapePlotVertex(gmThread* a_thread) {
    gmTableObject* shape = a_thread->getThis()->getTableObject();
    float x = 0.0f, y = 0.0f;
    if (!shape || !readPointArgument(a_thread, 0, &x, &y)) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    const float z = readZArgument(a_thread);
    gmCollectionGuard hold(machine);
    gmTableObject* points = shape->getByString(machine, "points").getTableObject();
    // A script may have removed or overwritten the field. Putting a table back changes the shape
    // itself, so its target entry must be brought up to date; adding a point later changes the
    // points table instead.
    if (!points) {
        const std::uint64_t before = shape->changeStamp();
        points = machine->allocTableObject();
        shape->setByString(machine, "points", gmVariable(points));
        if (ScriptGraphics* graphics = scriptGraphicsOf(machine)) noteShapeChanged(*graphics, shape, before);
    }
    gmTableObject* point = machine->allocTableObject();
    point->setByString(machine, "x", gmVariable::makeFloat(x));
    point->setByString(machine, "y", gmVariable::makeFloat(y));
    point->setByString(machine, "z", gmVariable::makeFloat(z));
    // Texture coordinates are read in the number form alone, as the fourth and fifth arguments
    // after x, y and z: (1, 2, 0, 0.5, 1) gives u 0.5 and v 1.
    if (a_thread->getNumParams() > 4 && !a_thread->paramVar(0).isTable()) {
        point->setByString(machine, "u", gmVariable::makeFloat(numberOr(a_thread, 3, 0.0f)));
        point->setByString(machine, "v", gmVariable::makeFloat(numberOr(a_thread, 4, 0.0f)));
    }
    // The count serves as the next key, so points get the keys 0, 1, 2 in order, the same keys the
    // vertex cache walks.
    points->set(machine, points->count(), gmVariable(point));
    return GM_OK;
}

int shapeGetNumVertices(gmThread* a_thread) {
    gmTableObject* shape = a_thread->getThis()->getTableObject();
    gmTableObject* points =
        shape ? shape->getByString(a_thread->getMachine(), "points").getTableObject() : nullptr;
    a_thread->pushInt(points ? points->count() : 0);
    return GM_OK;
}

int shapeReset(gmThread* a_thread) {
    gmTableObject* shape = a_thread->getThis()->getTableObject();
    if (!shape) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    // Read before the points are replaced, because noteShapeChanged needs the old stamp to tell
    // whether the target entry was still current.
    const std::uint64_t before = shape->changeStamp();
    gmCollectionGuard hold(machine);
    // A new table takes the place of the old one, so the vertex cache sees a different points
    // table and rebuilds. The type and the bound methods stay.
    shape->setByString(machine, "points", gmVariable(machine->allocTableObject()));
    if (ScriptGraphics* graphics = scriptGraphicsOf(machine)) noteShapeChanged(*graphics, shape, before);
    return GM_OK;
}

int shapeEndShape(gmThread* a_thread) {
    gmTableObject* shape = a_thread->getThis()->getTableObject();
    if (!shape) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    ScriptGraphics* graphics = scriptGraphicsOf(machine);
    if (!graphics) return GM_OK;
    const gmVariable defer = shape->getByString(machine, "_hostDefer");
    // A deferred shape is left for a later draw call; a non-zero int or float sets the mark.
    if ((defer.isInt() && defer.getInt() != 0) ||
        (defer.isFloat() && (defer.getFloat() != 0.0f || std::isnan(defer.getFloat()))))
        return GM_OK;
    // The list of the latest beginShape is the fallback, used when the shape has no entry or when
    // its entry's stamp no longer fits.
    int target = graphics->lastShapeTarget;
    auto found = graphics->shapeTargets.find(shape);
    if (found != graphics->shapeTargets.end() && found->second.stamp == shape->changeStamp()) {
        target = found->second.list;
        // An entry serves once: a second endShape on the same shape goes to the fallback list.
        graphics->shapeTargets.erase(found);
    }
    if (target < 0) return GM_OK;
    const ShapeVertices& vertices = graphics->shapeCache.get(machine, shape);
    graphics->drawLists.emitShapeVertices(target, vertices.type, vertices.xy, vertices.z);
    return GM_OK;
}

// ---- The method set.

struct MethodRow {
    const char* name;
    gmNativeFunction native;
};

gmNativeFunction notBuilt() {
    // One shared native stands in for the drawing names that have no function of their own in the
    // table below.
    return placeholderNative(GraphicsNative::drawListNotBuilt);
}

}  // namespace

void registerDrawListMethods(gmMachine* a_machine, ScriptGraphics& a_graphics, gmTableObject* a_table) {
    if (!a_table) return;
    const gmVariable value = a_table->getByString(a_machine, "_hostListIdx");
    // The same reading as resolveListIndex: a missing, non-int or negative index means the root.
    const int index = value.isInt() && value.getInt() > 0 ? value.getInt() : 0;
    // Only the root is made here; other indices come from newScriptDrawList.
    if (index == 0 || index < a_graphics.drawLists.poolSize()) a_graphics.drawLists.getDrawList(index);
    const MethodRow rows[] = {
        {"reset", drawListReset},
        {"setDebugID", gmNativeNoResult},
        {"setFontRenderAttributes", drawListSetFontRenderAttributes},
        {"resetFontRenderAttributes", gmNativeNoResult},
        {"pushAttributes", drawListPushAttributes},
        {"popAttributes", drawListPopAttributes},
        {"setColourMask", drawListSetColourMask},
        {"setColorMask", drawListSetColourMask},
        {"setOrderTransparent", drawListSetOrderTransparent},
        {"setOrderAlphaTest", drawListSetOrderAlphaTest},
        {"setDistanceTextureRenderAttributes", drawListSetDistanceTextureRenderAttributes},
        {"setAttrDepthTest", drawListSetAttrDepthTest},
        {"setAttrDepthWrite", drawListSetAttrDepthWrite},
        {"setAttrStencil", drawListSetAttrStencil},
        {"setAttrDefaultStencil", drawListSetAttrDefaultStencil},
        {"setAttrAlphaBlend", gmNativeNoResult},
        {"setAttrBlend", gmNativeNoResult},
        {"pushMatrix", drawListPushMatrix},
        {"popMatrix", drawListPopMatrix},
        {"multMatrix", drawListMultMatrix},
        {"translate", drawListTranslate},
        {"scale", drawListScale},
        {"rotate", drawListRotate},
        {"rotateZ", drawListRotate},
        {"drawStaticSurface", drawListDrawStaticSurface},
        {"callDrawList", drawListCallDrawList},
        {"setColour", drawListSetColour},
        {"setColor", drawListSetColour},
        {"setInterpolatedColour", drawListSetInterpolatedColour},
        {"clear", drawListClear},
        {"clearDepthBuffer", gmNativeNoResult},
        {"clearStencilBuffer", gmNativeNoResult},
        {"setLineWidth", drawListSetLineWidth},
        {"beginShape", drawListBeginShape},
        {"plotVertex", drawListPlotVertex},
        {"endShape", drawListEndShape},
        {"drawShape", drawListDrawShape},
        {"setVertexShaderParam", drawListSetVertexShaderParam},
        {"drawShapeWithTexture", drawListDrawShapeWithTexture},
        {"draw", drawListDrawShape},
        {"drawTexture", drawListDrawTexture},
        {"drawAnimation", drawListDrawAnimation},
        {"drawTextureByHandle", drawListDrawTexture},
        {"setTextureSubImg", drawListSetTextureSubImg},
        {"setTextureByHandle", drawListSetTextureByHandle},
        {"clearTexture", drawListClearTexture},
        {"setupWorldView", drawListSetupWorldView},
        {"setupOrthoView", drawListSetupWorldView},
        {"setupAspectRatioOrthoView", drawListSetupAspectRatioOrthoView},
        {"setCameraPos", drawListSetCameraPos},
        {"getCameraPosX", drawListGetCameraPosX},
        {"getCameraPosY", drawListGetCameraPosY},
        {"getCameraPosZ", drawListGetCameraPosZ},
        {"getScreenWidth", drawListGetScreenWidth},
        {"getScreenHeight", drawListGetScreenHeight},
        {"getAspectRatio", drawListGetAspectRatio},
        {"loadAnimation", animLoadNative()},
        {"setNormalFont", notBuilt()},
        {"setHeavyFont", notBuilt()},
        {"setFont", notBuilt()},
        {"print", notBuilt()},
        {"splitString", notBuilt()},
        {"printTranslated", notBuilt()},
        {"printUntranslated", notBuilt()},
        {"setOrderLast", drawListSetOrderLast},
        {"setIsShouldDrawEntities", gmNativeNoResult},
        {"unloadTextureByHandle", gmNativeNoResult},
        {"unloadTexture", gmNativeNoResult},
    };
    // Ties the row count to the number of names the script type must carry; adding or dropping a
    // row means changing this number too.
    static_assert(sizeof(rows) / sizeof(rows[0]) == 68);
    for (const MethodRow& row : rows) registerNativeMethod(a_machine, a_table, row.name, row.native);
    // Comes after the rows, so a name bound again here replaces the row's entry, such as a
    // placeholder.
    registerTextDrawListMethods(a_machine, a_table);
}

void ensureVideoRootDrawList(gmMachine* a_machine, ScriptGraphics& a_graphics) {
    gmTableObject* video = a_machine->getGlobals()->getByString(a_machine, "Video").getTableObject();
    // An int index means the root is already set up, so repeated calls change nothing.
    if (!video || video->getByString(a_machine, "_hostListIdx").isInt()) return;
    // The record is made before Video gets index 0, since resolveListIndex refuses an index the
    // pool does not hold.
    if (a_graphics.drawLists.poolSize() == 0) a_graphics.drawLists.appendList();
    video->setByString(a_machine, "_hostListIdx", gmVariable::makeInt(0));
}

gmVariable newScriptDrawList(gmMachine* a_machine, ScriptGraphics& a_graphics, bool a_isStatic) {
    ensureVideoRootDrawList(a_machine, a_graphics);
    // List 0 is the root even where no Video table made it.
    if (a_graphics.drawLists.poolSize() == 0) a_graphics.drawLists.appendList();
    // With the root in place the new index is at least 1, so a script list cannot share the root's
    // record.
    const int index = a_graphics.drawLists.appendList();
    a_graphics.drawLists.getDrawList(index).isStatic = a_isStatic;
    gmCollectionGuard hold(a_machine);
    gmTableObject* table = a_machine->allocTableObject();
    // Must precede registerDrawListMethods, which reads this field and would take the table for
    // the root without it.
    table->setByString(a_machine, "_hostListIdx", gmVariable::makeInt(index));
    setTableColour(a_machine, a_graphics, table, {1.0f, 1.0f, 1.0f, 1.0f});
    registerDrawListMethods(a_machine, a_graphics, table);
    return gmVariable(table);
}

void shapeHousekeeping(ScriptGraphics& a_graphics) {
    a_graphics.shapeCache.sweep();
    // Shapes begun before this point lose their target: a later endShape on one finds neither an
    // entry nor a fallback and draws nothing until another beginShape sets one.
    a_graphics.shapeTargets.clear();
    a_graphics.lastShapeTarget = -1;
}

// ---- The shape vertex cache.

const ShapeVertices& ShapeVertexCache::get(gmMachine* a_machine, gmTableObject* a_shape) {
    // Creates an entry on first use; its zero shapeStamp marks it as not yet filled. The address
    // is just a key, so the checks below must prove that the entry still describes this table.
    Entry& entry = m_entries[a_shape];
    entry.lastUse = m_frame;
    // Only the live shape's members are followed: a stored pointer is compared, never read.
    gmTableObject* points = a_shape->getByString(a_machine, "points").getTableObject();
    // The checks go from the outside in: the shape's own fields, then which points table it holds,
    // then that table's entries.
    bool valid = entry.shapeStamp != 0 && entry.shapeStamp == a_shape->changeStamp() &&
                 entry.points == points && (!points || points->changeStamp() == entry.pointsStamp);
    if (valid && points) {
        // Writing x into a point changes that point's stamp but not the stamp of the table holding
        // it, so each point has to be compared as well.
        for (const PointStamp& stamp : entry.pointStamps) {
            const gmTableObject* point = points->get(stamp.key).getTableObject();
            if (point != stamp.point || !point || point->changeStamp() != stamp.stamp) {
                valid = false;
                break;
            }
        }
    }
    if (valid) return entry.vertices;
    entry.shapeStamp = a_shape->changeStamp();
    const gmVariable type = a_shape->getByString(a_machine, "type");
    entry.vertices.type = type.isInt() ? type.getInt() : type.isFloat() ? gmFloatToInt(type.getFloat()) : 6;
    entry.vertices.xy.clear();
    entry.vertices.z.clear();
    entry.pointStamps.clear();
    entry.points = points;
    entry.pointsStamp = points ? points->changeStamp() : 0;
    // The stamps are already stored, so a shape without points is a valid cached result with empty
    // vertices.
    if (!points) return entry.vertices;
    const int count = points->count();
    for (int i = 0; i < count; ++i) {
        gmTableObject* point = points->get(i).getTableObject();
        // Entries that are not tables are skipped and the vertices close up: if key 1 of keys 0 to
        // 2 holds a number, vertices 0 and 1 come from keys 0 and 2.
        if (!point) continue;
        entry.pointStamps.push_back({i, point, point->changeStamp()});
        entry.vertices.xy.push_back(numberField(a_machine, point, "x", 0.0f));
        entry.vertices.xy.push_back(numberField(a_machine, point, "y", 0.0f));
        entry.vertices.z.push_back(numberField(a_machine, point, "z", 0.0f));
    }
    return entry.vertices;
}

void ShapeVertexCache::sweep() {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // An entry used in frame 5 passes the sweep that ends frame 5, and if it is not used in
        // frame 6 the next sweep removes it. This also lets go of pointers to shapes that no
        // longer exist.
        if (it->second.lastUse < m_frame)
            it = m_entries.erase(it);
        else
            ++it;
    }
    ++m_frame;
}

// ---- Shape tables.

void emitShapeTable(gmMachine* a_machine, ScriptGraphics& a_graphics, int a_listIndex, gmTableObject* a_shape,
                    int a_texture) {
    // Picks one of four routes, and the first that fits wins: program 5, another non-zero program,
    // a texture, then the plain shape. A shape with a program therefore ignores a_texture.
    DrawListSystem& lists = a_graphics.drawLists;
    // 1. Emitting touches no cache entry, so the reference stays valid.
    const ShapeVertices& cached = a_graphics.shapeCache.get(a_machine, a_shape);
    const gmVariable program = a_shape->getByString(a_machine, "_hostShaderProg");
    gmTableObject* points = a_shape->getByString(a_machine, "points").getTableObject();
    struct Point {
        float x = 0, y = 0, u = 0, v = 0, z = 0;
    };
    const auto readPoint = [&](int a_key, bool a_flipV) {
        Point point;
        // A point that is missing gives the origin with the same v that a stored 0 would have
        // after the flip.
        if (a_flipV) point.v = 1.0f;
        gmTableObject* table = points ? points->get(a_key).getTableObject() : nullptr;
        if (!table) return point;
        point.x = numberField(a_machine, table, "x", 0.0f);
        point.y = numberField(a_machine, table, "y", 0.0f);
        point.u = numberField(a_machine, table, "u", 0.0f);
        point.v = numberField(a_machine, table, "v", 0.0f);
        // Turns the direction of v around: a script value of 0.25 becomes 0.75.
        if (a_flipV) point.v = 1.0f - point.v;
        point.z = numberField(a_machine, table, "z", 0.0f);
        return point;
    };
    const int pointCount = points ? points->count() : 0;
    // 2. Pulse rendering: vertices stay local, the list's matrix travels with the items.
    if (program.isInt() && program.getInt() == 5) {
        const DrawList& list = lists.getDrawList(a_listIndex);
        auto params = list.vertexShaderParams.find(5);
        RenderProgramState pulse;
        pulse.programKind = kProgramPulse;
        // Two of the list's eight values for program 5 are passed on. Without a stored block the
        // program's default parameters stay.
        if (params != list.vertexShaderParams.end())
            pulse.programParams = {params->second[0], params->second[1], 0.0f};
        forEachShapeTriangle(cached.type, pointCount, false, [&](int i, int j, int k) {
            const Point p[3] = {readPoint(i, false), readPoint(j, false), readPoint(k, false)};
            // Each corner keeps its own z here, because placeDrawItemTriangle stores z for
            // programs other than the main one.
            const float z[3] = {p[0].z, p[1].z, p[2].z};
            lists.drawListEmitWithAttributes(a_listIndex, 0,
                                             {{{p[0].x, p[0].y, p[0].u, p[0].v},
                                               {p[1].x, p[1].y, p[1].u, p[1].v},
                                               {p[2].x, p[2].y, p[2].u, p[2].v}}},
                                             pulse, z);
        });
        return;
    }
    // 3. Entity vertex shaders deform copies; the cached vertices stay as the script gave them.
    if (program.isInt() && program.getInt() != 0) {
        if (!points) return;
        ShapeVertices copy = cached;
        const DrawList& list = lists.getDrawList(a_listIndex);
        const auto block = list.vertexShaderParams.find(program.getInt());
        // A program whose parameters were not set on this list runs with eight zeros.
        const std::array<float, 8> parameters =
            block != list.vertexShaderParams.end() ? block->second : std::array<float, 8>{};
        size_t vertex = 0;
        for (int key = 0; key < pointCount && vertex < copy.z.size(); ++key) {
            gmTableObject* point = points->get(key).getTableObject();
            // key walks the script table while vertex walks the packed copy. Skipping without
            // advancing vertex, just as the cache did when it filled, keeps each u and v with its
            // own position.
            if (!point) continue;
            const ShaderVertex moved = applyEntityVertexShader(
                program.getInt(), parameters, {copy.xy[2 * vertex], copy.xy[2 * vertex + 1], copy.z[vertex]},
                numberField(a_machine, point, "u", 0.0f), numberField(a_machine, point, "v", 0.0f));
            copy.xy[2 * vertex] = moved[0];
            copy.xy[2 * vertex + 1] = moved[1];
            copy.z[vertex] = moved[2];
            ++vertex;
        }
        lists.emitShapeVertices(a_listIndex, copy.type, copy.xy, copy.z);
        return;
    }
    // 4. Textured: strips alternate their winding, v is flipped.
    if (a_texture > 0) {
        forEachShapeTriangle(cached.type, pointCount, true, [&](int i, int j, int k) {
            const Point p[3] = {readPoint(i, true), readPoint(j, true), readPoint(k, true)};
            DrawList& list = lists.getDrawList(a_listIndex);
            if (list.matrixStack.empty()) return;
            const float saved = list.matrixStack.back().depth;
            // emitTexturedTriangle takes no z, so the mean of the corners is lent to the list's
            // matrix for one triangle: corners at 0, 3 and 6 add 3 to the depth.
            list.matrixStack.back().depth = saved + (p[0].z + p[1].z + p[2].z) / 3.0f;
            lists.emitTexturedTriangle(a_listIndex, a_texture,
                                       {{{p[0].x, p[0].y, p[0].u, p[0].v},
                                         {p[1].x, p[1].y, p[1].u, p[1].v},
                                         {p[2].x, p[2].y, p[2].u, p[2].v}}});
            // Restores the stored number rather than subtracting the mean, so rounding cannot
            // build up over many triangles. The list is looked up afresh after the emit.
            lists.getDrawList(a_listIndex).matrixStack.back().depth = saved;
        });
        return;
    }
    // 5.
    lists.emitShapeVertices(a_listIndex, cached.type, cached.xy, cached.z);
}

namespace {

int videoCreateDrawList(gmThread* a_thread) {
    gmMachine* machine = a_thread->getMachine();
    ScriptGraphics* graphics = scriptGraphicsOf(machine);
    if (!graphics) return GM_OK;
    const gmVariable list = newScriptDrawList(machine, *graphics, false);
    const int index = list.getTableObject()->getByString(machine, "_hostListIdx").getInt();
    // The flag outlives the list's own reset, so it has to be set just once, here.
    graphics->drawLists.getDrawList(index).retained = true;
    a_thread->push(list);
    return GM_OK;
}

}  // namespace

gmNativeFunction drawListNative(GraphicsNative a_which) {
    switch (a_which) {
        case GraphicsNative::videoCreateDrawList:
            return videoCreateDrawList;
        default:
            // Null tells the caller that this group does not provide the requested native.
            return nullptr;
    }
}

ScriptGraphics* scriptGraphicsOf(gmMachine* a_machine) {
    // A null machine, a host of another type and a graphics service of another type all end in
    // null, which the natives here take as having nothing to draw to.
    auto* host = a_machine ? dynamic_cast<HostContext*>(a_machine->getHost()) : nullptr;
    if (!host) return nullptr;
    auto* graphics = dynamic_cast<GameGraphicsService*>(host->services().graphics);
    return graphics ? &graphics->scriptGraphics() : nullptr;
}

void bindDynamicShapeMethods(gmMachine* a_machine, gmTableObject* a_shape) {
    bindShapeMethods(a_machine, a_shape);
    // Has the same effect as the mark on a Video shape: endShape returns before it looks for a
    // target list.
    a_shape->setByString(a_machine, "_hostDefer", gmVariable::makeInt(1));
}

void bindMatrix4Methods(gmMachine* a_machine, gmTableObject* a_table) {
    // These are the draw list natives themselves, so they change the top matrix of the list that
    // the table's _hostListIdx names. The table must carry that index, or the calls would reach
    // the root list.
    const MethodRow rows[] = {{"reset", drawListReset},
                              {"translate", drawListTranslate},
                              {"scale", drawListScale},
                              {"rotate", drawListRotate},
                              {"rotateZ", drawListRotate}};
    for (const MethodRow& row : rows) registerNativeMethod(a_machine, a_table, row.name, row.native);
}
