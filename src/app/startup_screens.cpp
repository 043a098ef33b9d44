/*
 * Fills a draw list with one fixed start-up screen, and calls the testDraw hook of a running
 * level. The screen's list is kept in the script global __qb_startupDrawList, created on first use
 * and reset on later calls, so one list serves all screens. Both functions work through the
 * graphics view state: the screen leaves it in screen space, while the hook call puts back what it
 * changed.
 */
#include "app/startup_screens.h"

#include <algorithm>

#include "app/main_loop.h"
#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "script/machine.h"
#include "services/graphics_service.h"

namespace {

constexpr float kBackground[4] = {0.9411765f, 0.8901961f, 0.8666667f, 1.0f};
constexpr float kText[4] = {0.29803923f, 0.23137255f, 0.20392157f, 1.0f};
constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The texts of these roles are ours.
constexpr const char* kStudioName = "Orvendel team";
constexpr const char* kLegalNotice = "Published under licence. All rights reserved.";
constexpr const char* kTrademarkNotice = "Orvendel is a trademark of its owners.";
constexpr const char* kSavingNotice = "Saving. Do not switch off while this icon shows.";

}  // namespace

bool drawStartupScreen(gmMachine* a_machine, int a_index, GraphicsService& a_graphics) {
    // Indexes above 4 share the last screen. Negative ones are not clamped, so the caller must
    // pass 0 or more.
    const int row = std::min(a_index, 4);
    int width = 0, height = 0;
    const int texture = a_graphics.loadTextureFile(kStartupScreens[row].image, &width, &height);
    // Leaves before the script list or the view is touched, so nothing is queued for this screen.
    if (texture <= 0 || !a_graphics.rendererReady()) return false;

    gmTableObject* globals = a_machine->getGlobals();
    gmVariable list = globals->getByString(a_machine, "__qb_startupDrawList");
    if (!list.isTable()) {
        list = a_graphics.newScriptDrawList(a_machine);
        globals->setByString(a_machine, "__qb_startupDrawList", list);
    }
    callScriptMethod(a_machine, list, "reset", nullptr, 0);

    a_graphics.view().screenSpace = true;
    a_graphics.clear(kBackground[0], kBackground[1], kBackground[2], kBackground[3], kClearAll);
    gmTableObject* table = list.getTableObject();
    const gmVariable idx = table ? table->getByString(a_machine, "_hostListIdx") : gmVariable();
    // Falls back to list 0 when the table carries no integer index.
    const int listIndex = idx.isInt() ? idx.getInt() : 0;

    if (row == 3) {
        a_graphics.setDrawListColour(listIndex, kText);
        a_graphics.emitTexturedQuad(listIndex, texture, -0.090168f, -0.070457f, 0.090168f, 0.109879f);
        a_graphics.callScriptPrint(a_machine, list, kStudioName, -0.096977f, 0.0663f);
    } else if (row == 4) {
        a_graphics.emitTexturedQuad(listIndex, texture, -0.1f, -0.1f, 0.1f, 0.1f);
        a_graphics.setDrawListColour(listIndex, kText);
        a_graphics.callScriptPrint(a_machine, list, kSavingNotice, -0.2053f, 0.039f);
    } else {
        if (row != 2) a_graphics.setDrawListColour(listIndex, kText);
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        // The screen is 1 unit high and about 1.78 wide, and the image keeps its proportions. A
        // 1920x1080 image gets fit 1 and fills it; 2000x1000 gets about 0.889, so it spans the
        // full width at 0.889 of the height.
        const float fit = std::min(h * 1.7777778f / w, 1.0f);
        a_graphics.emitTexturedQuad(listIndex, texture, -fit * w / h / 2, -fit / 2, fit * w / h / 2, fit / 2);
        if (row == 1) {
            a_graphics.callScriptPrint(a_machine, list, kLegalNotice, -0.4028f, 0.0288f);
            a_graphics.callScriptPrint(a_machine, list, kTrademarkNotice, -0.4378f, 0.0288f);
        }
    }

    // Replaces the text colour so that the vignette is drawn untinted.
    a_graphics.setDrawListColour(listIndex, kWhite);
    const int vignette =
        a_graphics.loadTextureFile("Zol_Trundel/images/MainMenu/vignette.png", &width, &height);
    // The screen itself is already in the list at this point; false tells that the vignette is
    // absent.
    if (vignette <= 0) return false;
    a_graphics.emitTexturedQuad(listIndex, vignette, -0.888889f, -0.5f, 0.888889f, 0.5f);
    return true;
}

// Does nothing unless startLevel is true and the level has both a player table and a preDrawList,
// which is passed to the hook as its argument.
void runLevelHooks(gmMachine* a_machine, const gmVariable& a_current, GraphicsViewState& a_view) {
    gmTableObject* current = a_current.getTableObject();
    if (!current || !numberIsTrue(current->getByString(a_machine, "startLevel"))) return;
    gmTableObject* player = current->getByString(a_machine, "player").getTableObject();
    const gmVariable pre = current->getByString(a_machine, "preDrawList");
    if (!player || !pre.isTable()) return;
    gmTableObject* owner = player->getByString(a_machine, "_hostBehavior").getTableObject();
    if (!owner) owner = player;

    // Saved here and restored at the end; there is no return in between, so a failing hook cannot
    // leave the view changed.
    const bool screenSpace = a_view.screenSpace;
    gmTableObject* testDraw = a_view.testDrawEntity;
    a_view.screenSpace = false;
    a_view.testDrawEntity = owner;
    gmTableObject* self = owner;
    gmFunctionObject* hook = owner->getByString(a_machine, "testDraw").getFunctionObject();
    // The behaviour's hook is used when the owner has none. It then gets the behaviour as "this",
    // while testDrawEntity stays the owner.
    if (!hook) {
        gmTableObject* behavior = behaviorOf(a_machine, owner);
        if (behavior && behavior != owner) {
            hook = behavior->getByString(a_machine, "testDraw").getFunctionObject();
            self = behavior;
        }
    }
    if (hook) {
        const int status = callScriptFunction(a_machine, hook, gmVariable(self), &pre, 1);
        if (status == CALL_EXCEPTION || status == CALL_FAILED) printScriptErrors(a_machine);
    }
    a_view.testDrawEntity = testDraw;
    a_view.screenSpace = screenSpace;
}
