// The lenient JSON reader: turns a text straight into script values in one pass. It never fails; it
// reads as far as the text makes sense, leaves the cursor after the last byte it consumed and returns
// what it built. Nesting deeper than kJsonMaxDepth stops reading there.
#pragma once

#include <cstddef>
#include <string_view>

#include "script/value.h"

class gmMachine;
class gmTableObject;

inline constexpr int kJsonMaxDepth = 512;

// How one read treats its text. With largeIntegersAsText, integer literals outside
// -2147483648..4294967295 read as their text; otherwise every integer keeps its low 32 bits.
struct JsonReadOptions {
    bool largeIntegersAsText = false;
};

gmVariable parseJsonToTable(gmMachine* machine, std::string_view text, size_t& cursor,
                            JsonReadOptions options = {});
gmVariable parseJsonString(gmMachine* machine, std::string_view text, size_t& cursor);
void skipJsonWhitespace(std::string_view text, size_t& cursor);

// Regroups a flat object keyed "<index>_<field>" into result[index][field].
void indexedJsonToTables(gmMachine* machine, gmTableObject* result, std::string_view text);

// The number after the first `"name":` anywhere in the text, without parsing it; the default if absent.
float jsonNumberField(std::string_view text, std::string_view name, float defaultValue);
