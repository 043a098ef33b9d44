// Input names and their codes: every key, pad button, stick direction and gesture has a fixed code
// (keyboard 0..100, pad 101..126 and 144..154, other inputs 127..143); any other name asked for
// takes the next code from 155. Each name is also a script global holding its code.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

class gmMachine;

class InputNameMap {
public:
    // The code of `name`, assigned when new; with a machine the global `name` is set to it as well.
    int inputNameCode(gmMachine* machine, std::string_view name);
    int size() const { return static_cast<int>(m_codes.size()); }

private:
    std::unordered_map<std::string, int> m_codes;
    int m_nextCode = 155;
};

// Assigns the codes of the keyboard, pad and other tables in that order and sets each name as a
// script global.
void registerInputNames(gmMachine* machine, InputNameMap& names);

// The fixed tables in registration order, for callers that walk them.
struct InputNameRow {
    const char* name;
    int code;
};
int fixedInputNameCount();
const InputNameRow& fixedInputName(int index);
