/*
 * Answers scripts' questions about input. Each native finds the host context through its thread's
 * machine, reads the shared InputState, pushes one result and returns GM_OK, or GM_EXCEPTION where
 * it checks its parameters and they don't fit. inputNative hands these functions out by
 * ShellNative value. openIME and getStringIME also change the text entry: a script opens it, polls
 * getIMEStatus and then takes the text.
 */
#include "app/input/input_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "app/host_context.h"
#include "app/input/input_state.h"
#include "app/input/keyboard.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/thread.h"

namespace {

HostContext& contextOf(gmThread* thread) {
    return hostContext(thread->getMachine());
}

// An int, or a float truncated toward zero (a NaN or one beyond the int range counts 0); 0 when
// missing or neither.
int truncatedParam(gmThread* thread, int index) {
    if (index >= thread->getNumParams()) return 0;
    const gmVariable value = thread->paramVar(index);
    if (value.isInt()) return value.getInt();
    if (!value.isFloat()) return 0;
    const float number = value.getFloat();
    // The test is negated so that a NaN, which fails every comparison, also takes this return.
    // 2147483520 is the largest float below 2^31 and is itself refused; casting a float beyond the
    // int range would be undefined.
    if (!(std::fabs(number) < 2147483520.0f)) return 0;
    return static_cast<int>(number);
}

int pushFlag(gmThread* thread, bool flag) {
    thread->pushInt(flag ? 1 : 0);
    return GM_OK;
}

// Takes an input code rather than a name. A missing parameter looks up code 0, and a code with no
// stored state counts as released.
int isKeyPressed(gmThread* a_thread) {
    return pushFlag(a_thread, isInputCodePressed(contextOf(a_thread).input(), truncatedParam(a_thread, 0)));
}

// The right-hand name is looked up only when the left-hand key is up, so holding both still pushes
// a plain 1.
int eitherPressed(gmThread* thread, const char* left, const char* right) {
    HostContext& context = contextOf(thread);
    return pushFlag(thread, isInputPressed(context, left) || isInputPressed(context, right));
}

int isShiftPressed(gmThread* a_thread) {
    return eitherPressed(a_thread, "KEYBOARD_LEFTSHIFT", "KEYBOARD_RIGHTSHIFT");
}

int isControlPressed(gmThread* a_thread) {
    return eitherPressed(a_thread, "KEYBOARD_LEFTCONTROL", "KEYBOARD_RIGHTCONTROL");
}

int isAltPressed(gmThread* a_thread) {
    return eitherPressed(a_thread, "KEYBOARD_LEFTALT", "KEYBOARD_RIGHTALT");
}

// An axis has up to three inputs per side; unused slots are null and getJoystickAxis skips them.
// The rows of kAxes follow the order of InputState::sticks: left x, left y, right x, right y.
struct AxisRow {
    const char* minus[3];
    const char* plus[3];
};

// Per axis: the inputs that pull it to -1 and to +1.
constexpr AxisRow kAxes[4] = {
    {{"JOYSTICK0_LEFT", "KEYBOARD_LEFT", "KEYBOARD_A"}, {"JOYSTICK0_RIGHT", "KEYBOARD_RIGHT", "KEYBOARD_D"}},
    {{"JOYSTICK0_DOWN", "KEYBOARD_DOWN", "KEYBOARD_S"}, {"JOYSTICK0_UP", "KEYBOARD_UP", "KEYBOARD_W"}},
    {{"JOYSTICK0_RS_LEFT", nullptr, nullptr}, {"JOYSTICK0_RS_RIGHT", nullptr, nullptr}},
    {{"JOYSTICK0_RS_DOWN", nullptr, nullptr}, {"JOYSTICK0_RS_UP", nullptr, nullptr}},
};

int getJoystickAxis(gmThread* a_thread) {
    HostContext& context = contextOf(a_thread);
    // The axis is the second parameter. With fewer than two parameters axis 0 is read, and the
    // first parameter is not looked at in either case.
    const int axis = a_thread->getNumParams() < 2 ? 0 : truncatedParam(a_thread, 1);
    float value = 0.0f;
    // An axis outside 0 to 3 would index past both tables, so it leaves the value at 0.
    if (axis >= 0 && axis < 4) {
        auto any = [&](const char* const* names) {
            for (int i = 0; i < 3; ++i)
                if (names[i] && isInputPressed(context, names[i])) return true;
            return false;
        };
        // The analogue stick and the digital inputs add up, and the sum is clamped once at the
        // end. A stick at 0.4 with KEYBOARD_D held gives 1.4, clamped to 1; with KEYBOARD_A held
        // as well the two cancel and 0.4 remains.
        value = context.input().sticks[axis];
        if (any(kAxes[axis].minus)) value -= 1.0f;
        if (any(kAxes[axis].plus)) value += 1.0f;
        value = std::clamp(value, -1.0f, 1.0f);
    }
    a_thread->pushFloat(value);
    return GM_OK;
}

int getMousePos(gmThread* a_thread) {
    HostContext& context = contextOf(a_thread);
    gmMachine* machine = a_thread->getMachine();
    // The table is pushed before it is filled, so it is already the return value when x and y go
    // in.
    gmTableObject* table = a_thread->pushNewTable();
    table->setByString(machine, "x", gmVariable::makeFloat(context.input().mouseX));
    table->setByString(machine, "y", gmVariable::makeFloat(context.input().mouseY));
    return GM_OK;
}

// Needs its one parameter but doesn't read it: the result is a new vector at 0, 0 whatever is
// asked.
int getTouchPos(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    a_thread->push(contextOf(a_thread).services().entities->newScriptVector(machine, 0.0f, 0.0f));
    return GM_OK;
}

int getIsTouchMoving(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 2)) return GM_EXCEPTION;
    a_thread->pushInt(0);
    return GM_OK;
}

// Accepts one or two parameters and answers 0 for both forms.
int getTouchGesture(gmThread* a_thread) {
    const int count = a_thread->getNumParams();
    if (count < 1 || count > 2) return GM_EXCEPTION;
    a_thread->pushInt(0);
    return GM_OK;
}

// A value that holds no string, null included, becomes empty text, so options a script leaves out
// need no check.
std::string stringOr(const gmVariable& value) {
    gmStringObject* text = value.getStringObject();
    return text ? std::string(gmTextOf(text)) : std::string();
}

// Takes either a table of options or plain parameters: text; text and length; or text, title and
// length. Pushes 1 when the entry opened and 0 when one was already open.
int openIME(gmThread* a_thread) {
    HostContext& context = contextOf(a_thread);
    if (context.input().textEntry.active) {
        a_thread->pushInt(0);
        return GM_OK;
    }
    gmMachine* machine = a_thread->getMachine();
    const int count = a_thread->getNumParams();
    std::string text, title;
    int maxLength = 256;
    bool password = false;
    if (count >= 1 && a_thread->paramVar(0).isTable()) {
        gmTableObject* options = a_thread->paramVar(0).getTableObject();
        text = stringOr(options->getByString(machine, "defaultTxt"));
        title = stringOr(options->getByString(machine, "titleTxt"));
        const gmVariable length = options->getByString(machine, "maxLen");
        // A maxLen that is missing, not an int or below 1 leaves the default of 256.
        if (length.isInt() && length.getInt() >= 1) maxLength = length.getInt();
        const gmVariable hidden = options->getByString(machine, "password");
        password = hidden.isInt() && hidden.getInt() != 0;
    } else {
        if (count >= 1) text = stringOr(a_thread->paramVar(0));
        // The second parameter changes meaning with the count: of two it is the length, of three
        // or more it is the title and the length comes third.
        if (count >= 3) {
            title = stringOr(a_thread->paramVar(1));
            if (a_thread->paramVar(2).isInt()) maxLength = a_thread->paramVar(2).getInt();
        } else if (count == 2 && a_thread->paramVar(1).isInt()) {
            maxLength = a_thread->paramVar(1).getInt();
        }
    }
    return pushFlag(a_thread, openTextEntry(context, text, title, maxLength, password));
}

int getIMEStatus(gmThread* a_thread) {
    a_thread->pushInt(contextOf(a_thread).input().textEntry.status);
    return GM_OK;
}

// Taking the text while the status is 2 sets it back to 0, so a script must read getIMEStatus
// before the text or it misses the 2.
int getStringIME(gmThread* a_thread) {
    TextEntryState& entry = contextOf(a_thread).input().textEntry;
    a_thread->pushNewString(entry.text.c_str(), static_cast<int>(entry.text.size()));
    if (entry.status == 2) entry.status = 0;
    return GM_OK;
}

// One key whose character doesn't follow from its name; asciiOf works out letters, digits and
// keypad digits before it searches these rows.
struct AsciiRow {
    const char* key;  // the name after KEYBOARD_
    const char* plain;
    const char* shifted;
};

constexpr AsciiRow kAscii[] = {
    {"SPACE", " ", " "},
    {"TILDE", "`", "~"},
    {"MINUS", "-", "_"},
    {"PLUS", "=", "+"},
    {"LEFTSQUAREBRACKET", "[", "{"},
    {"RIGHTSQUAREBRACKET", "]", "}"},
    {"BACKSLASH", "\\", "|"},
    {"COLON", ";", ":"},
    {"DOUBLEQUOTE", "'", "\""},
    {"COMMA", ",", "<"},
    {"PERIOD", ".", ">"},
    {"SLASH", "/", "?"},
    {"KEYPAD_SLASH", "/", "/"},
    {"KEYPAD_ASTERISK", "*", "*"},
    {"KEYPAD_MINUS", "-", "-"},
    {"KEYPAD_PLUS", "+", "+"},
};

constexpr const char kShiftedDigits[] = ")!@#$%^&*(";  // 0 to 9 on the US layout

// Goes from the code back to its fixed name and from the name to a character. Codes without a
// KEYBOARD_ name, and keys that print nothing, give an empty string.
std::string asciiOf(int code, bool shift) {
    const char* name = nullptr;
    for (int i = 0; i < fixedInputNameCount() && !name; ++i) {
        const InputNameRow& row = fixedInputName(i);
        // The prefix test passes over rows of the same code under another prefix; the first
        // KEYBOARD_ row wins, and the 9 skips that prefix.
        if (row.code == code && std::strncmp(row.name, "KEYBOARD_", 9) == 0) name = row.name + 9;
    }
    if (!name) return {};
    const size_t length = std::strlen(name);
    if (length == 1 && name[0] >= 'A' && name[0] <= 'Z')
        return std::string(1, shift ? name[0] : static_cast<char>(name[0] - 'A' + 'a'));
    // The digit is the index into the shifted row: 2 with shift takes element 2, which is '@'.
    if (length == 1 && name[0] >= '0' && name[0] <= '9')
        return std::string(1, shift ? kShiftedDigits[name[0] - '0'] : name[0]);
    // Keypad digits ignore shift: KEYPAD_7 has length 8 and gives "7" either way.
    if (length == 8 && std::strncmp(name, "KEYPAD_", 7) == 0 && name[7] >= '1' && name[7] <= '9')
        return std::string(1, name[7]);
    for (const AsciiRow& row : kAscii)
        if (std::strcmp(row.key, name) == 0) return shift ? row.shifted : row.plain;
    return {};
}

int keycodeGetAscii(gmThread* a_thread) {
    const int count = a_thread->getNumParams();
    // The count is tested first, so paramVar is not asked for a parameter that wasn't passed.
    if (count < 1 || count > 2 || !a_thread->paramVar(0).isInt() ||
        (count == 2 && !a_thread->paramVar(1).isInt()))
        return GM_EXCEPTION;
    const bool shift = count == 2 && a_thread->paramVar(1).getInt() != 0;
    const std::string text = asciiOf(a_thread->paramVar(0).getInt(), shift);
    a_thread->pushNewString(text.c_str(), static_cast<int>(text.size()));
    return GM_OK;
}

}  // namespace

gmNativeFunction inputNative(ShellNative a_which) {
    switch (a_which) {
        case ShellNative::isKeyPressed:
            return isKeyPressed;
        case ShellNative::getJoystickAxis:
            return getJoystickAxis;
        case ShellNative::getTouchPos:
            return getTouchPos;
        case ShellNative::getIsTouchMoving:
            return getIsTouchMoving;
        case ShellNative::getTouchGesture:
            return getTouchGesture;
        case ShellNative::getMousePos:
            return getMousePos;
        case ShellNative::isAltPressed:
            return isAltPressed;
        case ShellNative::isShiftPressed:
            return isShiftPressed;
        case ShellNative::isControlPressed:
            return isControlPressed;
        case ShellNative::openIME:
            return openIME;
        case ShellNative::getIMEStatus:
            return getIMEStatus;
        case ShellNative::getStringIME:
            return getStringIME;
        case ShellNative::keycodeGetAscii:
            return keycodeGetAscii;
        default:
            return nullptr;
    }
}
