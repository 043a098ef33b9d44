/*
 * Gives each input name a stable integer code and makes it visible to scripts as a global. The
 * table holds 167 rows for the 155 codes 0 to 154, as JOYSTICK0_BUTTON0 to JOYSTICK0_BUTTON11
 * share the codes of named pad buttons, so a code does not always lead back to a single name. A
 * lookup goes to the map first, then to the table, and only then takes a fresh code. Registration
 * puts the whole table through that same path, and the two index functions let callers walk the
 * rows in order.
 */
#include "app/input_names.h"

#include <iterator>

#include "script/machine.h"

namespace {

// Keyboard, pad and other inputs, in the order their codes are assigned.
constexpr InputNameRow kFixedNames[] = {
    {"KEYBOARD_A", 0},
    {"KEYBOARD_B", 1},
    {"KEYBOARD_C", 2},
    {"KEYBOARD_D", 3},
    {"KEYBOARD_E", 4},
    {"KEYBOARD_F", 5},
    {"KEYBOARD_G", 6},
    {"KEYBOARD_H", 7},
    {"KEYBOARD_I", 8},
    {"KEYBOARD_J", 9},
    {"KEYBOARD_K", 10},
    {"KEYBOARD_L", 11},
    {"KEYBOARD_M", 12},
    {"KEYBOARD_N", 13},
    {"KEYBOARD_O", 14},
    {"KEYBOARD_P", 15},
    {"KEYBOARD_Q", 16},
    {"KEYBOARD_R", 17},
    {"KEYBOARD_S", 18},
    {"KEYBOARD_T", 19},
    {"KEYBOARD_U", 20},
    {"KEYBOARD_V", 21},
    {"KEYBOARD_W", 22},
    {"KEYBOARD_X", 23},
    {"KEYBOARD_Y", 24},
    {"KEYBOARD_Z", 25},
    {"KEYBOARD_1", 26},
    {"KEYBOARD_2", 27},
    {"KEYBOARD_3", 28},
    {"KEYBOARD_4", 29},
    {"KEYBOARD_5", 30},
    {"KEYBOARD_6", 31},
    {"KEYBOARD_7", 32},
    {"KEYBOARD_8", 33},
    {"KEYBOARD_9", 34},
    {"KEYBOARD_0", 35},
    {"KEYBOARD_F1", 36},
    {"KEYBOARD_F2", 37},
    {"KEYBOARD_F3", 38},
    {"KEYBOARD_F4", 39},
    {"KEYBOARD_F5", 40},
    {"KEYBOARD_F6", 41},
    {"KEYBOARD_F7", 42},
    {"KEYBOARD_F8", 43},
    {"KEYBOARD_F9", 44},
    {"KEYBOARD_F10", 45},
    {"KEYBOARD_F11", 46},
    {"KEYBOARD_F12", 47},
    {"KEYBOARD_ESCAPE", 48},
    {"KEYBOARD_PRINTSCREEN", 49},
    {"KEYBOARD_SCROLLLOCK", 50},
    {"KEYBOARD_BREAK", 51},
    {"KEYBOARD_TILDE", 52},
    {"KEYBOARD_MINUS", 53},
    {"KEYBOARD_PLUS", 54},
    {"KEYBOARD_BACKSPACE", 55},
    {"KEYBOARD_TAB", 56},
    {"KEYBOARD_CAPSLOCK", 57},
    {"KEYBOARD_LEFTSHIFT", 58},
    {"KEYBOARD_RIGHTSHIFT", 59},
    {"KEYBOARD_LEFTCONTROL", 60},
    {"KEYBOARD_RIGHTCONTROL", 61},
    {"KEYBOARD_LEFTALT", 62},
    {"KEYBOARD_RIGHTALT", 63},
    {"KEYBOARD_SPACE", 64},
    {"KEYBOARD_LEFTSQUAREBRACKET", 65},
    {"KEYBOARD_RIGHTSQUAREBRACKET", 66},
    {"KEYBOARD_BACKSLASH", 67},
    {"KEYBOARD_COLON", 68},
    {"KEYBOARD_DOUBLEQUOTE", 69},
    {"KEYBOARD_ENTER", 70},
    {"KEYBOARD_COMMA", 71},
    {"KEYBOARD_PERIOD", 72},
    {"KEYBOARD_SLASH", 73},
    {"KEYBOARD_INSERT", 74},
    {"KEYBOARD_HOME", 75},
    {"KEYBOARD_PAGEUP", 76},
    {"KEYBOARD_PAGEDOWN", 77},
    {"KEYBOARD_END", 78},
    {"KEYBOARD_DELETE", 79},
    {"KEYBOARD_LEFT", 80},
    {"KEYBOARD_RIGHT", 81},
    {"KEYBOARD_UP", 82},
    {"KEYBOARD_DOWN", 83},
    {"KEYBOARD_NUMLOCK", 84},
    {"KEYBOARD_KEYPAD_SLASH", 85},
    {"KEYBOARD_KEYPAD_ASTERISK", 86},
    {"KEYBOARD_KEYPAD_MINUS", 87},
    {"KEYBOARD_KEYPAD_PLUS", 88},
    {"KEYBOARD_KEYPAD_ENTER", 89},
    {"KEYBOARD_KEYPAD_DELETE", 90},
    {"KEYBOARD_KEYPAD_INSERT", 91},
    {"KEYBOARD_KEYPAD_1", 92},
    {"KEYBOARD_KEYPAD_2", 93},
    {"KEYBOARD_KEYPAD_3", 94},
    {"KEYBOARD_KEYPAD_4", 95},
    {"KEYBOARD_KEYPAD_5", 96},
    {"KEYBOARD_KEYPAD_6", 97},
    {"KEYBOARD_KEYPAD_7", 98},
    {"KEYBOARD_KEYPAD_8", 99},
    {"KEYBOARD_KEYPAD_9", 100},
    {"JOYSTICK0_LEFT", 101},
    {"JOYSTICK0_RIGHT", 102},
    {"JOYSTICK0_UP", 103},
    {"JOYSTICK0_DOWN", 104},
    {"JOYSTICK0_LS_LEFT", 105},
    {"JOYSTICK0_LS_RIGHT", 106},
    {"JOYSTICK0_LS_UP", 107},
    {"JOYSTICK0_LS_DOWN", 108},
    {"JOYSTICK0_RS_LEFT", 109},
    {"JOYSTICK0_RS_RIGHT", 110},
    {"JOYSTICK0_RS_UP", 111},
    {"JOYSTICK0_RS_DOWN", 112},
    {"JOYSTICK0_CROSS", 113},
    {"JOYSTICK0_CIRCLE", 114},
    {"JOYSTICK0_SQUARE", 115},
    {"JOYSTICK0_TRIANGLE", 116},
    {"JOYSTICK0_L1", 117},
    {"JOYSTICK0_R1", 118},
    {"JOYSTICK0_SELECT", 119},
    {"JOYSTICK0_START", 120},
    {"JOYSTICK0_L3", 121},
    {"JOYSTICK0_R3", 122},
    {"JOYSTICK0_L2", 123},
    {"JOYSTICK0_R2", 124},
    {"JOYSTICK0_ACCEPT", 125},
    {"JOYSTICK0_CANCEL", 126},
    {"JOYSTICK0_BUTTON0", 113},
    {"JOYSTICK0_BUTTON1", 114},
    {"JOYSTICK0_BUTTON2", 115},
    {"JOYSTICK0_BUTTON3", 116},
    {"JOYSTICK0_BUTTON4", 117},
    {"JOYSTICK0_BUTTON5", 118},
    {"JOYSTICK0_BUTTON6", 119},
    {"JOYSTICK0_BUTTON7", 120},
    {"JOYSTICK0_BUTTON8", 121},
    {"JOYSTICK0_BUTTON9", 122},
    {"JOYSTICK0_BUTTON10", 123},
    {"JOYSTICK0_BUTTON11", 124},
    {"JOYSTICK0_BUTTON12", 144},
    {"JOYSTICK0_BUTTON13", 145},
    {"JOYSTICK0_BUTTON14", 146},
    {"JOYSTICK0_BUTTON15", 147},
    {"JOYSTICK0_BUTTON16", 148},
    {"JOYSTICK0_BUTTON17", 149},
    {"JOYSTICK0_BUTTON18", 150},
    {"JOYSTICK0_BUTTON19", 151},
    {"JOYSTICK0_BUTTON20", 152},
    {"JOYSTICK0_BUTTON21", 153},
    {"JOYSTICK0_BUTTON22", 154},
    {"Zeb_TOUCH_CLICK", 127},
    {"Zeb_TOUCH_HOLD", 128},
    {"Zeb_TOUCH_TAP", 129},
    {"Zeb_TOUCH_SWIPE1_U", 130},
    {"Zeb_TOUCH_SWIPE1_D", 131},
    {"Zeb_TOUCH_SWIPE1_L", 132},
    {"Zeb_TOUCH_SWIPE1_R", 133},
    {"Zeb_TOUCH_SWIPE2_U", 134},
    {"Zeb_TOUCH_SWIPE2_D", 135},
    {"Zeb_TOUCH_SWIPE2_L", 136},
    {"Zeb_TOUCH_SWIPE2_R", 137},
    {"MOUSE_LEFTBUTTON", 138},
    {"MOUSE_RIGHTBUTTON", 139},
    {"MOUSE_MIDDLEBUTTON", 140},
    {"TOUCH_FRONT", 141},
    {"TOUCH_BACK", 142},
    {"Hox_SHAKE", 143},
};

}  // namespace

// The map answers for a name seen before, so a name keeps its code for the life of the map.
// Matching is exact and case-sensitive: KEYBOARD_A gives 0, while keyboard_a is taken as a new
// name.
int InputNameMap::inputNameCode(gmMachine* a_machine, std::string_view a_name) {
    // The map is keyed by std::string without a transparent hash, so the view has to be copied for
    // the lookup.
    auto found = m_codes.find(std::string(a_name));
    int code;
    if (found != m_codes.end()) {
        code = found->second;
    } else {
        // The next free code doubles as the mark for no match. That works because table codes end
        // at 154 while m_nextCode starts at 155 and only grows; a table row with code 155 or above
        // would break the test below.
        code = m_nextCode;
        for (const InputNameRow& row : kFixedNames) {
            if (a_name == row.name) {
                code = row.code;
                break;
            }
        }
        // Only a name outside the table uses up a code: the first such name gets 155 and the next
        // 156.
        if (code == m_nextCode) ++m_nextCode;
        m_codes.emplace(std::string(a_name), code);
    }
    // The global is written on each call, also for a known name, so a machine passed in later
    // still gets it. A null machine only assigns the code.
    if (a_machine) {
        const std::string key(a_name);
        a_machine->getGlobals()->setByString(a_machine, key.c_str(), gmVariable::makeInt(code));
    }
    return code;
}

// Running it again keeps the codes and sets the globals anew. The table's codes do not depend on
// it having run, since inputNameCode searches the table itself.
void registerInputNames(gmMachine* a_machine, InputNameMap& a_names) {
    for (const InputNameRow& row : kFixedNames) a_names.inputNameCode(a_machine, row.name);
}

int fixedInputNameCount() {
    return static_cast<int>(std::size(kFixedNames));
}

// The index must lie from 0 to fixedInputNameCount() - 1, as it is not checked. The row is static,
// so the reference stays valid.
const InputNameRow& fixedInputName(int a_index) {
    return kFixedNames[a_index];
}
