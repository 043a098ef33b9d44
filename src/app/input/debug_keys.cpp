/*
 * Takes key presses ahead of the keyboard code and keeps the screen browser's state inside the
 * context's input state. handleDebugKey opens and closes the browser through toggleScreenBrowser
 * and moves it through printScreenBrowserPosition; both look up the level and do nothing without
 * one. The state holds two positions, the screen at opening and the screen now shown, so that
 * closing can go back. checkWorldFrozen reads the same state and drops it once the level is gone.
 * editorPageKeys stands apart and works on script tables alone.
 */
#include "app/input/debug_keys.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/camera_follow.h"
#include "app/host_context.h"
#include "app/main_loop.h"
#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "script/machine.h"

namespace {

// Key numbers as they arrive in the scancode field of an SDL key event.
enum : int { kTab = 43, kEscape = 41, kF9 = 66, kF12 = 69, kRight = 79, kLeft = 80, kDown = 81, kUp = 82 };

// Resolves the level from the first entry of the process stack, not the top one; an empty stack
// passes a null variable instead, and callers must expect a null result.
gmTableObject* currentLevel(HostContext& context) {
    const ProcessStack& stack = context.processes().stack;
    return levelProcess(context.machine(), stack.empty() ? gmVariable() : stack.entries().front());
}

// An int member, a float truncated, 0 when missing.
int intMember(gmMachine* machine, gmTableObject* table, const char* name) {
    const gmVariable value = table->getByString(machine, name);
    if (value.isInt()) return value.getInt();
    if (value.isFloat() && std::isfinite(value.getFloat())) return static_cast<int>(value.getFloat());
    return 0;
}

// Turns a screen index into a camera position: screen 2 lies two screen widths along, plus a fixed
// offset that is the same for every screen.
void centreCamera(HostContext& context, int x, int y) {
    GraphicsViewState& view = context.services().graphics->view();
    view.cameraX = static_cast<float>(x) * kScreenWidth + 19.51825f;
    view.cameraY = static_cast<float>(y) * kScreenHeight + 10.979015f;
}

bool isNonZeroNumber(const gmVariable& value) {
    return numberIsTrue(value);
}

}  // namespace

bool handleDebugKey(HostContext& a_context, const gmVariable& a_current, int a_scancode, bool a_repeat) {
    gmMachine* machine = a_context.machine();
    ScreenBrowserState& browser = a_context.input().browser;
    if (a_scancode == kF12) {
        // A held key is still consumed, but only its first press asks for a screenshot.
        if (!a_repeat) a_context.gameSystem().screenshotRequested = true;
        return true;
    }
    if (a_scancode == kF9) {
        if (!a_repeat && machine) reportPlayerPosition(machine);
        return true;
    }
    // While the browser is on, every key that gets here is consumed, even ones without a use, so
    // the game gets no presses from a frozen level. Arrows also act on key repeat, so holding one
    // keeps moving.
    if (browser.on) {
        switch (a_scancode) {
            case kEscape:
            case kTab:
                if (!a_repeat) toggleScreenBrowser(a_context, false);
                break;
            case kRight:
                printScreenBrowserPosition(a_context, 1, 0);
                break;
            case kLeft:
                printScreenBrowserPosition(a_context, -1, 0);
                break;
            case kDown:
                // Down lowers y and up raises it, because screen rows count upwards.
                printScreenBrowserPosition(a_context, 0, -1);
                break;
            case kUp:
                printScreenBrowserPosition(a_context, 0, 1);
                break;
            default:
                break;
        }
        return true;
    }
    // From here on only a fresh TAB with a machine can open the browser. Each further check that
    // fails returns false, which leaves TAB to the game as an ordinary key.
    if (a_scancode != kTab || a_repeat || !machine) return false;
    if (a_context.gameSystem().loading) return false;
    if (a_context.services().entities->findPausingProcess(machine) >= 0) return false;
    gmTableObject* current = a_current.getTableObject();
    if (!current || !isNonZeroNumber(current->getByString(machine, "startLevel"))) return false;
    gmTableObject* level = currentLevel(a_context);
    gmTableObject* player = level ? level->getByString(machine, "player").getTableObject() : nullptr;
    if (!player) return false;
    gmTableObject* behavior = player->getByString(machine, "_hostBehavior").getTableObject();
    // The method is looked up on the player itself when it has no separate behavior table.
    if (!behavior) behavior = player;
    gmVariable wizard;
    // Only a finished call that returns a non-zero int blocks the browser; a failed call or
    // another result type lets it open.
    if (callScriptMethod(machine, gmVariable(behavior), "isWizard", nullptr, 0, &wizard) == CALL_FINISHED &&
        wizard.isInt() && wizard.getInt() != 0)
        return false;
    toggleScreenBrowser(a_context, true);
    return true;
}

void toggleScreenBrowser(HostContext& a_context, bool a_on) {
    gmMachine* machine = a_context.machine();
    ScreenBrowserState& browser = a_context.input().browser;
    // Asking for the state already in force does nothing, so opening twice can't overwrite the
    // saved position or the list of paused voices.
    if (!machine || browser.on == a_on) return;
    gmTableObject* level = currentLevel(a_context);
    if (!level) return;
    AudioService& audio = *a_context.services().audio;
    if (!a_on) {
        browser.on = false;
        // Opened on 3,2 and moved to 5,2, the level is sent back to 3,2; without a move the screen
        // change is skipped.
        if (browser.browsedX != browser.openX || browser.browsedY != browser.openY)
            a_context.services().entities->changeCurrentScreen(machine, gmVariable(level), browser.openX,
                                                               browser.openY);
        // A voice may have gone while the browser was open, so each id is checked before it is
        // resumed.
        for (std::int64_t voice : browser.pausedVoices)
            if (audio.isVoiceValid(voice)) audio.setVoicePause(voice, false);
        browser.pausedVoices.clear();
        std::fprintf(stderr, "screen browser: off\n");
        return;
    }
    browser.openX = browser.browsedX = intMember(machine, level, "currentScreenX");
    browser.openY = browser.browsedY = intMember(machine, level, "currentScreenY");
    browser.pausedVoices.clear();
    for (std::int64_t voice : audio.activeVoiceIds()) {
        // Voices that were already paused stay off the list; otherwise closing the browser would
        // start sounds the game had stopped itself.
        if (audio.isVoicePaused(voice)) continue;
        audio.setVoicePause(voice, true);
        browser.pausedVoices.push_back(voice);
    }
    browser.on = true;
    centreCamera(a_context, browser.openX, browser.openY);
    std::fprintf(stderr, "screen browser: on at %d,%d (arrows move, TAB/Esc return)\n", browser.openX,
                 browser.openY);
}

void printScreenBrowserPosition(HostContext& a_context, int a_dx, int a_dy) {
    gmMachine* machine = a_context.machine();
    ScreenBrowserState& browser = a_context.input().browser;
    if (!machine || !browser.on) return;
    gmTableObject* level = currentLevel(a_context);
    if (!level) return;
    const int x = browser.browsedX + a_dx, y = browser.browsedY + a_dy;
    // With a screenData table, the target needs a column at x and a table at y in it, or the
    // browser stays put. Without that table any target is accepted.
    if (gmTableObject* screens = level->getByString(machine, "screenData").getTableObject()) {
        gmTableObject* column = screens->get(x).getTableObject();
        if (!column || !column->get(y).isTable()) return;
    }
    browser.browsedX = x;
    browser.browsedY = y;
    a_context.services().entities->changeCurrentScreen(machine, gmVariable(level), x, y);
    centreCamera(a_context, x, y);
    std::fprintf(stderr, "screen browser: %d,%d\n", x, y);
}

bool checkWorldFrozen(HostContext& a_context) {
    ScreenBrowserState& browser = a_context.input().browser;
    // toggleScreenBrowser returns early without a machine or level and so couldn't switch the
    // browser off here; the state is reset directly to keep the world from staying frozen.
    if (browser.on && (!a_context.machine() || !currentLevel(a_context))) browser = ScreenBrowserState{};
    return browser.on;
}

void editorPageKeys(HostContext& a_context, std::string_view a_name, bool a_pressed) {
    gmMachine* machine = a_context.machine();
    // Acts on presses alone, and the steps below each give up quietly when a script table or value
    // is absent.
    if (!machine || !a_pressed || (a_name != "JOYSTICK0_L1" && a_name != "JOYSTICK0_R1")) return;
    gmTableObject* procs = machine->getGlobals()->getByString(machine, "__qb_procs").getTableObject();
    if (!procs) return;
    gmTableObject* main = procs->getByString(machine, "Trundel_Main").getTableObject();
    if (!main) return;
    gmStringObject* mode = main->getByString(machine, "mode").getStringObject();
    if (!mode) return;
    const char* text = mode->getString();
    if (std::strcmp(text, "edit") != 0 && std::strcmp(text, "editPlay") != 0 &&
        std::strcmp(text, "laurelEdit") != 0)
        return;
    if (gmTableObject* flags = main->getByString(machine, "tutorialFlags").getTableObject())
        if (isNonZeroNumber(flags->getByString(machine, "entityMenuChangePage"))) return;

    gmVariable menu;
    // The walk starts at -2 and nextNode advances the cursor; the first process whose key contains
    // EntityMenu anywhere is taken.
    int cursor = -2;
    while (gmTableNode* node = procs->nextNode(&cursor)) {
        gmStringObject* key = node->m_key.getStringObject();
        if (key && std::strstr(key->getString(), "EntityMenu")) {
            menu = node->m_value;
            break;
        }
    }
    gmTableObject* table = menu.getTableObject();
    if (!table) return;
    const gmVariable open = table->getByString(machine, "open");
    // Only a numeric zero counts as closed, so a menu whose open member is missing or of another
    // type still turns its page.
    if ((open.isInt() && open.getInt() == 0) || (open.isFloat() && open.getFloat() == 0.0f)) return;
    const gmVariable step = gmVariable::makeInt(a_name == "JOYSTICK0_L1" ? -1 : 1);
    callScriptMethod(machine, menu, "changePage", &step, 1);
}
