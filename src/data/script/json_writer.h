// The two writers of script values as compact JSON. gmValueToJson (for scripts) skips what JSON cannot
// hold and writes floats with 5 digits; writeTableJson (for saves) refuses it and keeps 9 digits.
// Both fail on a cycle and on more than kJsonMaxWriteNesting - 1 nested tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/value.h"

class gmMachine;
class gmStringObject;
class gmTableObject;

inline constexpr size_t kJsonMaxWriteNesting = 128;

// The tables on the current nesting path, to find cycles and bound the depth.
using JsonTableSet = std::vector<const gmTableObject*>;

struct JsonWriterState {
    explicit JsonWriterState(gmMachine* m) : machine(m) {}

    gmMachine* machine;
    std::string output;
    std::vector<int32_t> states{0};
    JsonTableSet tables;
};

bool gmValueToJson(JsonWriterState& state, const gmVariable& value, bool asKey);
void jsonWriterSeparator(JsonWriterState& state);
void jsonWriterAfterValue(JsonWriterState& state);
void jsonWriterValue(JsonWriterState& state, std::string_view text);
void writeJsonString(JsonWriterState& state, const gmStringObject* string);

// On failure the output holds a partial write that the caller must discard.
bool writeTableJson(std::string& output, const gmVariable& value, JsonTableSet& tables);
