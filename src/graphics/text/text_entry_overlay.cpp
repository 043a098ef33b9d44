/*
 * Draws the text-entry dialog into a script draw list that is kept in the machine's globals and
 * refilled on each call. The list is reset first, then three coloured rectangles are emitted
 * directly, and last the title, entry text and help line go through the list's own script print
 * method. That order puts the text after the panel it belongs to.
 */
#include "graphics/text/text_entry_overlay.h"

#include "app/script/call_helpers.h"
#include "graphics/core/text_entry_edit.h"
#include "graphics/core/text_layout.h"
#include "graphics/script_graphics.h"
#include "graphics/text/text_print_api.h"
#include "script/machine.h"
#include "script/table.h"

namespace {

struct OverlayRect {
    std::array<float, 4> colour;
    float left, bottom, right, top;
};
// Emitted in this order, so the panel follows the dimming and the field follows the panel. The
// text positions in drawTextEntryOverlay are fitted to these numbers: the entry starts at -0.56,
// 0.02 inside the field's left edge.
constexpr OverlayRect kRects[] = {
    {{0.0f, 0.0f, 0.0f, 0.6f}, -1.0f, -0.5f, 1.0f, 0.5f},                        // dim
    {{0.9411765f, 0.8901961f, 0.8666667f, 1.0f}, -0.62f, -0.17f, 0.62f, 0.19f},  // panel
    {{1.0f, 1.0f, 1.0f, 1.0f}, -0.58f, -0.045f, 0.58f, 0.055f},                  // field
};
constexpr std::array<float, 4> kTextColour{0.29803923f, 0.23137255f, 0.20392157f, 1.0f};
constexpr const char* kHelpLine = "Enter: OK     Esc: Cancel     Ctrl+V: Paste";

// Replaces the top colour instead of pushing, so the stack does not grow with each rectangle.
void setColourTop(DrawList& a_list, const std::array<float, 4>& a_colour) {
    if (a_list.colourStack.empty())
        a_list.colourStack.push_back(a_colour);
    else
        a_list.colourStack.back() = a_colour;
}

}  // namespace

void drawTextEntryOverlay(gmMachine* a_machine, ScriptGraphics& a_graphics, const TextEntryState& a_entry,
                          bool a_caretShown) {
    // 1.
    gmTableObject* globals = a_machine->getGlobals();
    gmVariable list = globals->getByString(a_machine, "__qb_imeDrawList");
    if (!list.isTable()) {
        list = newScriptDrawList(a_machine, a_graphics, false);
        globals->setByString(a_machine, "__qb_imeDrawList", list);
    }
    // 2.
    callScriptMethod(a_machine, list, "reset", nullptr, 0);
    const gmVariable index = list.getTableObject()->getByString(a_machine, "_hostListIdx");
    // A missing or non-positive index means list 0, the same rule that listIndexOf applies for
    // prints.
    const int listIndex = index.isInt() && index.getInt() > 0 ? index.getInt() : 0;
    if (listIndex >= a_graphics.drawLists.poolSize()) return;
    // 3.
    DrawListSystem& lists = a_graphics.drawLists;
    // The triangles bypass the print method, which sets the layer itself, so it has to be set here
    // before they are emitted.
    followProcessDrawLayer(a_machine, lists);
    for (const OverlayRect& rect : kRects) {
        setColourTop(lists.getDrawList(listIndex), rect.colour);
        lists.emitPlainTriangle(
            listIndex, {{{rect.left, rect.bottom}, {rect.right, rect.bottom}, {rect.right, rect.top}}});
        lists.emitPlainTriangle(listIndex,
                                {{{rect.left, rect.bottom}, {rect.right, rect.top}, {rect.left, rect.top}}});
    }
    setColourTop(lists.getDrawList(listIndex), kTextColour);
    // 4. and 5.
    const std::string& title = a_entry.title.empty() ? std::string("Enter Text") : a_entry.title;
    callScriptPrintUntranslated(a_machine, list, title, 0.0f, 0.1f, 0.045f, kTextAlignCenter);
    callScriptPrintUntranslated(a_machine, list,
                                overlayEntryText(a_entry.text, a_entry.password, a_caretShown), -0.56f,
                                -0.01f, 0.04f, kTextAlignLeft);
    callScriptPrintUntranslated(a_machine, list, kHelpLine, 0.0f, -0.12f, 0.028f, kTextAlignCenter);
}
