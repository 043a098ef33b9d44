/*
 * Turns raw key changes into input states and script events, and runs the text entry and the quit
 * confirmation. keyboardKeyEvent stores a change, refreshes the derived inputs, then sends it to
 * the processes through processKeyEvent and to the entities through dispatchKeyToEntities. While a
 * text entry is active, filterTextEntryEvent claims presses and typed text, and its result tells
 * the caller whether the event is used up. Handlers run script that can change the process stack,
 * so the delivery code works on a copy and checks each process again.
 */
#include "app/input/keyboard.h"

#include <cstring>
#include <vector>

#include "app/host_context.h"
#include "app/input/debug_keys.h"
#include "app/input/gamepads.h"
#include "app/input/input_state.h"
#include "app/main_loop.h"
#include "app/script/call_helpers.h"
#include "app/script/logging.h"
#include "platform/sdl/sdl3_events.h"
#include "platform/sdl/sdl3_keyboard.h"
#include "script/machine.h"
#include "script/pin_guard.h"

namespace {

enum Scancode : int {
    kA = 4,
    kC = 6,
    kD = 7,
    kE = 8,
    kG = 10,
    kH = 11,
    kI = 12,
    kJ = 13,
    kK = 14,
    kL = 15,
    kP = 19,
    kQ = 20,
    kS = 22,
    kW = 26,
    kX = 27,
    kZ = 29,
    kEnter = 40,
    kEscape = 41,
    kBackspace = 42,
    kSpace = 44,
    kRight = 79,
    kLeft = 80,
    kDown = 81,
    kUp = 82,
};

// A key's own input name and the pad input it also presses, or null for none. keyboardKeyEvent
// doesn't apply the alias of direction keys, because mergeDirectionInputs sets those inputs.
struct KeyRow {
    int scancode;
    const char* name;
    const char* padAlias;
};

constexpr KeyRow kKeyTable[] = {
    {kUp, "KEYBOARD_UP", "JOYSTICK0_UP"},
    {kDown, "KEYBOARD_DOWN", "JOYSTICK0_DOWN"},
    {kLeft, "KEYBOARD_LEFT", "JOYSTICK0_LEFT"},
    {kRight, "KEYBOARD_RIGHT", "JOYSTICK0_RIGHT"},
    {kW, "KEYBOARD_W", "JOYSTICK0_UP"},
    {kS, "KEYBOARD_S", "JOYSTICK0_DOWN"},
    {kA, "KEYBOARD_A", "JOYSTICK0_LEFT"},
    {kD, "KEYBOARD_D", "JOYSTICK0_RIGHT"},
    {kEnter, "KEYBOARD_ENTER", "JOYSTICK0_CROSS"},
    {kSpace, "KEYBOARD_SPACE", "JOYSTICK0_ACCEPT"},
    {kEscape, "KEYBOARD_ESCAPE", "JOYSTICK0_CIRCLE"},
    {kZ, "KEYBOARD_Z", "JOYSTICK0_CROSS"},
    {kX, "KEYBOARD_X", nullptr},
    {kC, "KEYBOARD_C", nullptr},
    {225, "KEYBOARD_LEFTSHIFT", nullptr},
    {229, "KEYBOARD_RIGHTSHIFT", nullptr},
    {224, "KEYBOARD_LEFTCONTROL", nullptr},
    {226, "KEYBOARD_LEFTALT", nullptr},
    {kP, "KEYBOARD_P", nullptr},
    {kG, "KEYBOARD_G", nullptr},
    {kH, "KEYBOARD_H", nullptr},
    {kJ, "KEYBOARD_J", "JOYSTICK0_RS_LEFT"},
    {kL, "KEYBOARD_L", "JOYSTICK0_RS_RIGHT"},
    {kI, "KEYBOARD_I", "JOYSTICK0_RS_UP"},
    {kK, "KEYBOARD_K", "JOYSTICK0_RS_DOWN"},
    {kQ, "KEYBOARD_Q", "JOYSTICK0_L1"},
    {kE, "KEYBOARD_E", "JOYSTICK0_R1"},
};

// Serves two tables: kScancodeNames gives a key's own name, kEntityKeys the name under which
// entities receive it.
struct ScancodeName {
    int scancode;
    const char* name;
};

// Every other named key; letters and digits follow from their scancodes.
constexpr ScancodeName kScancodeNames[] = {
    {43, "KEYBOARD_TAB"},
    {42, "KEYBOARD_BACKSPACE"},
    {73, "KEYBOARD_INSERT"},
    {74, "KEYBOARD_HOME"},
    {77, "KEYBOARD_END"},
    {76, "KEYBOARD_DELETE"},
    {75, "KEYBOARD_PAGEUP"},
    {78, "KEYBOARD_PAGEDOWN"},
    {225, "KEYBOARD_LEFTSHIFT"},
    {229, "KEYBOARD_RIGHTSHIFT"},
    {224, "KEYBOARD_LEFTCONTROL"},
    {228, "KEYBOARD_RIGHTCONTROL"},
    {226, "KEYBOARD_LEFTALT"},
    {230, "KEYBOARD_RIGHTALT"},
    {57, "KEYBOARD_CAPSLOCK"},
    {70, "KEYBOARD_PRINTSCREEN"},
    {71, "KEYBOARD_SCROLLLOCK"},
    {72, "KEYBOARD_BREAK"},
    {83, "KEYBOARD_NUMLOCK"},
    {53, "KEYBOARD_TILDE"},
    {45, "KEYBOARD_MINUS"},
    {46, "KEYBOARD_PLUS"},
    {47, "KEYBOARD_LEFTSQUAREBRACKET"},
    {48, "KEYBOARD_RIGHTSQUAREBRACKET"},
    {49, "KEYBOARD_BACKSLASH"},
    {51, "KEYBOARD_COLON"},
    {52, "KEYBOARD_DOUBLEQUOTE"},
    {54, "KEYBOARD_COMMA"},
    {55, "KEYBOARD_PERIOD"},
    {56, "KEYBOARD_SLASH"},
    {84, "KEYBOARD_KEYPAD_SLASH"},
    {85, "KEYBOARD_KEYPAD_ASTERISK"},
    {86, "KEYBOARD_KEYPAD_MINUS"},
    {87, "KEYBOARD_KEYPAD_PLUS"},
    {88, "KEYBOARD_KEYPAD_ENTER"},
    {99, "KEYBOARD_KEYPAD_DELETE"},
    {98, "KEYBOARD_KEYPAD_INSERT"},
    {89, "KEYBOARD_KEYPAD_1"},
    {90, "KEYBOARD_KEYPAD_2"},
    {91, "KEYBOARD_KEYPAD_3"},
    {92, "KEYBOARD_KEYPAD_4"},
    {93, "KEYBOARD_KEYPAD_5"},
    {94, "KEYBOARD_KEYPAD_6"},
    {95, "KEYBOARD_KEYPAD_7"},
    {96, "KEYBOARD_KEYPAD_8"},
    {97, "KEYBOARD_KEYPAD_9"},
    {58, "KEYBOARD_F1"},
    {59, "KEYBOARD_F2"},
    {60, "KEYBOARD_F3"},
    {61, "KEYBOARD_F4"},
    {62, "KEYBOARD_F5"},
    {63, "KEYBOARD_F6"},
    {64, "KEYBOARD_F7"},
    {65, "KEYBOARD_F8"},
    {66, "KEYBOARD_F9"},
    {67, "KEYBOARD_F10"},
    {68, "KEYBOARD_F11"},
    {69, "KEYBOARD_F12"},
};

// Indexed by scancode minus 4, as the letters run from 4 for A to 29 for Z.
constexpr const char* kLetterNames[26] = {
    "KEYBOARD_A", "KEYBOARD_B", "KEYBOARD_C", "KEYBOARD_D", "KEYBOARD_E", "KEYBOARD_F", "KEYBOARD_G",
    "KEYBOARD_H", "KEYBOARD_I", "KEYBOARD_J", "KEYBOARD_K", "KEYBOARD_L", "KEYBOARD_M", "KEYBOARD_N",
    "KEYBOARD_O", "KEYBOARD_P", "KEYBOARD_Q", "KEYBOARD_R", "KEYBOARD_S", "KEYBOARD_T", "KEYBOARD_U",
    "KEYBOARD_V", "KEYBOARD_W", "KEYBOARD_X", "KEYBOARD_Y", "KEYBOARD_Z"};
// Zero stands last because the digit scancodes run from 30 for 1 to 39 for 0.
constexpr const char* kDigitNames[10] = {"KEYBOARD_1", "KEYBOARD_2", "KEYBOARD_3", "KEYBOARD_4",
                                         "KEYBOARD_5", "KEYBOARD_6", "KEYBOARD_7", "KEYBOARD_8",
                                         "KEYBOARD_9", "KEYBOARD_0"};

// Keys delivered to the entities, under the names they get.
constexpr ScancodeName kEntityKeys[] = {
    {kA, "KEYBOARD_LEFT"},        {kLeft, "KEYBOARD_LEFT"}, {kD, "KEYBOARD_RIGHT"},
    {kRight, "KEYBOARD_RIGHT"},   {kS, "KEYBOARD_DOWN"},    {kDown, "KEYBOARD_DOWN"},
    {kW, "KEYBOARD_UP"},          {kUp, "KEYBOARD_UP"},     {kX, "KEYBOARD_X"},
    {kSpace, "KEYBOARD_X"},       {kZ, "KEYBOARD_Z"},       {kEnter, "KEYBOARD_ENTER"},
    {kEscape, "KEYBOARD_ESCAPE"}, {kG, "KEYBOARD_G"},       {kH, "KEYBOARD_H"},
    {kJ, "KEYBOARD_J"},
};

// Letters and digits are computed and the rest searched; a scancode found nowhere gives null.
const char* scancodeName(int scancode) {
    if (scancode >= 4 && scancode <= 29) return kLetterNames[scancode - 4];
    if (scancode >= 30 && scancode <= 39) return kDigitNames[scancode - 30];
    for (const ScancodeName& row : kScancodeNames)
        if (row.scancode == scancode) return row.name;
    return nullptr;
}

bool inKeyTable(int scancode) {
    for (const KeyRow& row : kKeyTable)
        if (row.scancode == scancode) return true;
    return false;
}

// The four arrows are contiguous, 79 to 82, so one range covers them.
bool isDirectionKey(int scancode) {
    return (scancode >= kRight && scancode <= kUp) || scancode == kA || scancode == kD || scancode == kS ||
           scancode == kW;
}

// A process that is no table, left the live stack, ended or is switched off gets no keys.
bool liveProcess(HostContext& context, const gmVariable& entry) {
    // Handlers can end or remove processes during a delivery, so an entry copied earlier must
    // still be found on the stack now.
    gmTableObject* process = entry.getTableObject();
    if (!process || context.processes().stack.indexOf(process) < 0) return false;
    const ProcessState::Names& names = context.processes().names;
    return !hostFlag(process, names.terminated, false) && hostFlag(process, names.enabled, true);
}

// The member on the process, else on its __behavior table.
gmVariable memberOrBehavior(gmMachine* machine, gmTableObject* process, const char* name,
                            gmTableObject** owner) {
    *owner = process;
    // The owner tells the caller where to read related members. It is the behavior table whenever
    // the process lacks the member and has such a table, even if the member is missing there too.
    gmVariable value = process->getByString(machine, name);
    if (!value.isNull()) return value;
    if (gmTableObject* behavior = process->getByString(machine, "__behavior").getTableObject()) {
        *owner = behavior;
        return behavior->getByString(machine, name);
    }
    return value;
}

// The yes branch quits through PCHost.quit; the no branch does nothing.
constexpr const char* kQuitScript =
    "GenericYesNoProcess(\"Quit\", \"Are you sure you want to quit Orvendel?\", _(\"Yes\"), _(\"No\"), "
    "{ execute = function() { PCHost.quit(); } }, { execute = function() {} });";

// Removes the last UTF-8 character: its continuation bytes and their lead byte. A text of nothing
// but continuation bytes loses them all and nothing before them.
void removeLastCharacter(std::string& text) {
    // For "aé", bytes 61 C3 A9, the loop steps over A9, the line after it over C3, and "a" is
    // left. Empty text stays empty.
    size_t end = text.size();
    while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) --end;
    if (end > 0) --end;
    text.resize(end);
}

}  // namespace

// The order matters: the raw state is stored first because the derived inputs are computed from
// it, and all states are set before the events for this key's own names go out, so handlers that
// poll see the new state.
void keyboardKeyEvent(HostContext& a_context, int a_scancode, bool a_pressed) {
    const char* name = scancodeName(a_scancode);
    if (!name && !inKeyTable(a_scancode)) return;
    InputState& state = a_context.input();
    // A press of a key already down, such as key repeat, or a release of one already up ends here
    // and sends no second event.
    if (isScancodePressed(state, a_scancode) == a_pressed) return;
    state.scancodes[a_scancode] = a_pressed;
    const bool direction = isDirectionKey(a_scancode);

    for (const KeyRow& row : kKeyTable) {
        if (row.scancode != a_scancode) continue;
        setInputState(a_context, row.name, a_pressed);
        // Two keys can hold one direction, so a direction key must not write the pad input itself:
        // releasing W would clear JOYSTICK0_UP while the up arrow is still held.
        if (!direction && row.padAlias) setInputState(a_context, row.padAlias, a_pressed);
    }
    if (name) setInputState(a_context, name, a_pressed);

    const int key = a_scancode;
    if (key == kZ || key == kEnter || key == kSpace) setInputState(a_context, "JOYSTICK0_ACCEPT", a_pressed);
    if (key == kEscape) setInputState(a_context, "JOYSTICK0_CANCEL", a_pressed);
    if (key == kSpace || key == kX) setInputState(a_context, "KEYBOARD_X", a_pressed);
    if (key == kZ) setInputState(a_context, "JOYSTICK0_CROSS", a_pressed);
    // Corrects the single-key writes above from all held keys and buttons. When Enter goes up
    // while Z is down, ACCEPT was just set to false and becomes true again here.
    updateAcceptCancelKeys(a_context);

    auto down = [&](int scancode) { return isScancodePressed(state, scancode); };
    // The mask is rebuilt from all eight direction keys, so this source stays on until both keys
    // of a direction are up. Changed directions reach the processes from inside this call.
    mergeDirectionInputs(a_context, kSourceKeyboard,
                         directionMask(down(kLeft) || down(kA), down(kRight) || down(kD),
                                       down(kUp) || down(kW), down(kDown) || down(kS)));
    // Without a script machine the states above are still kept; there is just nobody to send
    // events to.
    if (!a_context.machine()) return;

    // Stands apart from the chain below, so Z and Enter send CROSS and then ACCEPT, and Escape
    // sends CIRCLE and then CANCEL. Space sends ACCEPT alone.
    if (key == kZ || key == kEnter) processKeyEvent(a_context, "JOYSTICK0_CROSS", a_pressed);
    if (key == kEscape) processKeyEvent(a_context, "JOYSTICK0_CIRCLE", a_pressed);
    // One branch at most runs, so keys with a pad meaning reach the processes under the pad name
    // and not their own. Direction keys match no branch, as the merge has already delivered them.
    if (key == kZ || key == kEnter || key == kSpace)
        processKeyEvent(a_context, "JOYSTICK0_ACCEPT", a_pressed);
    else if (key == kEscape)
        processKeyEvent(a_context, "JOYSTICK0_CANCEL", a_pressed);
    else if (key == kQ)
        processKeyEvent(a_context, "JOYSTICK0_L1", a_pressed);
    else if (key == kE)
        processKeyEvent(a_context, "JOYSTICK0_R1", a_pressed);
    else if (!direction && name)
        processKeyEvent(a_context, name, a_pressed);

    // Entities get keys one by one, not merged: A and the left arrow both arrive as KEYBOARD_LEFT,
    // each with its own press and release.
    for (const ScancodeName& row : kEntityKeys)
        if (row.scancode == key) dispatchKeyToEntities(a_context, row.name, a_pressed, false);
}

// Offers the key to the live processes from the top of the stack down until one of them steals the
// input focus. Does nothing without a machine or a name.
void processKeyEvent(HostContext& a_context, std::string_view a_name, bool a_pressed) {
    gmMachine* machine = a_context.machine();
    if (!machine || a_name.empty()) return;
    const gmVariable code = gmVariable::makeInt(a_context.inputNames().inputNameCode(machine, a_name));
    const gmVariable method(machine->allocPermanentString(a_pressed ? "onKeyPress" : "onKeyRelease"));
    const gmVariable typed(machine->allocPermanentString("onKeyType"));
    // A copy, because a handler may push or remove processes and would upset iteration over the
    // live stack. Processes added meanwhile don't get this key.
    const std::vector<gmVariable> snapshot = a_context.processes().stack.entries();
    for (auto entry = snapshot.rbegin(); entry != snapshot.rend(); ++entry) {
        if (!liveProcess(a_context, *entry)) continue;
        callScriptMethod(machine, *entry, method, &code, 1);
        // A press calls onKeyPress and then onKeyType; a release calls onKeyRelease alone.
        if (a_pressed) callScriptMethod(machine, *entry, typed, &code, 1);
        // Read after the calls, so the stealing process gets the key itself, and one that starts
        // stealing in its handler already shuts out those below.
        if (hostFlag(entry->getTableObject(), a_context.processes().names.stealsInputFocus, false)) break;
    }
    // Runs even when a process has stolen the focus.
    editorPageKeys(a_context, a_name, a_pressed);
}

// Calls the key handler of each entity in the global __qb_all table, or of enabled vehicles alone
// when a_vehiclesOnly is set. Entities get no onKeyType.
void dispatchKeyToEntities(HostContext& a_context, std::string_view a_name, bool a_pressed,
                           bool a_vehiclesOnly) {
    gmMachine* machine = a_context.machine();
    if (!machine || a_name.empty()) return;
    EntityService& entities = *a_context.services().entities;
    // While some process pauses the game, entities get neither presses nor releases.
    if (entities.findPausingProcess(machine) >= 0) return;
    const gmVariable code = gmVariable::makeInt(a_context.inputNames().inputNameCode(machine, a_name));
    gmTableObject* all = machine->getGlobals()->getByString(machine, "__qb_all").getTableObject();
    if (!all) return;
    // A handler could replace the global, so the pin holds this table until the loop is done.
    ScriptScopePin pin(machine, all);
    const gmVariable method(machine->allocPermanentString(a_pressed ? "onKeyPress" : "onKeyRelease"));
    const gmVariable enabled = a_context.processes().names.enabled;
    // Taken once, so entries that handlers add past this count wait for the next key.
    const int count = all->count();
    for (int i = 0; i < count; ++i) {
        const gmVariable entry = all->get(i);
        gmTableObject* entity = entry.getTableObject();
        if (!entity) continue;
        if (a_vehiclesOnly &&
            (!entities.entityIsVehicle(machine, entity) || !hostFlag(entity, enabled, true)))
            continue;
        callScriptMethod(machine, entry, method, &code, 1);
    }
}

// Returns true when the text entry has used the event and nothing else should handle it. Event
// types not listed, key releases among them, return false even while the entry is active.
bool filterTextEntryEvent(HostContext& a_context, const sdl3::SDL_Event& a_event) {
    TextEntryState& entry = a_context.input().textEntry;
    if (!entry.active) return false;
    GraphicsService& graphics = *a_context.services().graphics;
    switch (a_event.type) {
        case sdl3::SDL_EVENT_KEY_DOWN: {
            const int32_t key = a_event.key.key;
            const bool control = (a_event.key.mod & sdl3::SDL_KMOD_CTRL) != 0;
            if (key == sdl3::SDLK_RETURN || key == sdl3::SDLK_KP_ENTER) {
                stopTextEntry(a_context, true);
            } else if (key == sdl3::SDLK_ESCAPE) {
                // Either the physical key or the key's meaning in the current layout counts as
                // backspace.
                stopTextEntry(a_context, false);
            } else if (a_event.key.scancode == kBackspace || key == sdl3::SDLK_BACKSPACE) {
                if (control)
                    entry.text.clear();
                else
                    removeLastCharacter(entry.text);
            } else if (key == sdl3::SDLK_V && control) {
                std::string pasted = sdl3::SDL_GetClipboardText();
                // Line breaks are dropped, so pasting "ab", a break and "cd" enters "abcd". The
                // result takes the same path as typed text.
                std::erase_if(pasted, [](char c) { return c == '\r' || c == '\n'; });
                graphics.appendTextEntryInput(entry, pasted);
            }
            // Every key press is used up, including those that match no branch, so typing doesn't
            // trigger game keys.
            return true;
        }
        case sdl3::SDL_EVENT_TEXT_INPUT:
            graphics.appendTextEntryInput(entry, a_event.text);
            return true;
        case sdl3::SDL_EVENT_MOUSE_BUTTON_DOWN:
        case sdl3::SDL_EVENT_JOYSTICK_BUTTON_DOWN:
            return true;
        case sdl3::SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            // Buttons 0 and 1 are the south and east ones that updateAcceptCancelKeys reads for
            // accept and cancel; here they close the entry the same way.
            if (a_event.device.button == 0 || a_event.device.button == 6)
                stopTextEntry(a_context, true);
            else if (a_event.device.button == 1)
                stopTextEntry(a_context, false);
            return true;
        default:
            return false;
    }
}

// Starts a text entry, or returns false and leaves the running one untouched. The caller chooses
// the length limit; it is stored as given.
bool openTextEntry(HostContext& a_context, const std::string& a_defaultText, const std::string& a_title,
                   int a_maxLength, bool a_password) {
    TextEntryState& entry = a_context.input().textEntry;
    if (entry.active) return false;
    // Held inputs are let go before the entry becomes active, so none stays pressed while it
    // claims the new presses.
    releaseAllInputs(a_context);
    entry.text = entry.savedText = a_defaultText;
    entry.title = a_title;
    entry.password = a_password;
    entry.maxLength = a_maxLength;
    entry.active = true;
    entry.status = 1;
    // SDL sends text input events for a window only after this call; stopTextEntry ends them
    // again.
    sdl3::SDL_StartTextInput(a_context.window().window);
    return true;
}

// Does nothing when no entry is active, so a second call is harmless. The service gets the accept
// flag and settles the text and status.
void stopTextEntry(HostContext& a_context, bool a_accept) {
    if (!a_context.input().textEntry.active) return;
    a_context.services().graphics->stopTextEntry(a_context.input().textEntry, a_accept);
    sdl3::SDL_StopTextInput(a_context.window().window);
}

// Walks the live processes from the top and lets the first one that decides give the answer.
// Quitting may be offered only if the main menu is reached with no popup, dialog or focus-stealing
// process above it.
bool quitConfirmAllowed(HostContext& a_context) {
    gmMachine* machine = a_context.machine();
    if (!machine) return false;
    const std::vector<gmVariable>& stack = a_context.processes().stack.entries();
    for (auto entry = stack.rbegin(); entry != stack.rend(); ++entry) {
        if (!liveProcess(a_context, *entry)) continue;
        gmTableObject* process = entry->getTableObject();
        // _hostProc takes precedence over name; a process with neither string keeps the empty name
        // and is judged by its focus flag alone.
        const char* name = "";
        if (gmStringObject* proc = process->getByString(machine, "_hostProc").getStringObject())
            name = proc->getString();
        else if (gmStringObject* plain = process->getByString(machine, "name").getStringObject())
            name = plain->getString();
        // The menu must also be in its home region. Both values must be ints, and HOME_REGION is
        // read from the table where currentRegion was sought.
        if (std::strcmp(name, "Trundel_MainMenu5") == 0) {
            gmTableObject* owner = nullptr;
            const gmVariable region = memberOrBehavior(machine, process, "currentRegion", &owner);
            const gmVariable home = owner->getByString(machine, "HOME_REGION");
            return region.isInt() && home.isInt() && region.getInt() == home.getInt();
        }
        // A match anywhere in the name counts, upper and lower case as written.
        if (std::strstr(name, "Popup") || std::strstr(name, "Dialog")) return false;
        gmTableObject* owner = nullptr;
        const gmVariable steals = memberOrBehavior(machine, process, "_hostStealsInputFocus", &owner);
        if (numberIsTrue(steals)) return false;
    }
    // No main menu among the live processes, so no confirmation.
    return false;
}

void runQuitConfirmation(HostContext& a_context) {
    gmMachine* machine = a_context.machine();
    if (!machine) return;
    machine->executeString(kQuitScript, nullptr, true, nullptr);
    printScriptErrors(machine);
}

// Returns true when the press or release belongs to the confirmation. The opening press sets the
// caller's latch; further presses are swallowed, and the release is swallowed too and clears it,
// so the next press is judged afresh.
bool openQuitConfirmation(HostContext& a_context, bool& a_latch, bool a_pressed) {
    if (a_latch) {
        if (!a_pressed) a_latch = false;
        return true;
    }
    if (!a_pressed || !quitConfirmAllowed(a_context)) return false;
    // Set before the script runs, so the latch already holds if the script leads back here.
    a_latch = true;
    runQuitConfirmation(a_context);
    return true;
}
