// The tool's JSON model: whatever parses is written at indent 4 and at indent 0, and each text must
// parse back into the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/assets/tool_json.h"

namespace {

// Compares the plain fields whatever the kind, then recurses into items and members by position.
// Member order counts: members a, b do not match b, a, so a round trip has to keep the order.
bool sameTree(const JsonValue& a, const JsonValue& b) {
    if (a.kind != b.kind || a.boolValue != b.boolValue || a.text != b.text) return false;
    // Equal sizes let the loops below index b with a's bounds.
    if (a.items.size() != b.items.size() || a.members.size() != b.members.size()) return false;
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!sameTree(a.items[i], b.items[i])) return false;
    }
    for (std::size_t i = 0; i < a.members.size(); ++i) {
        if (a.members[i].key != b.members[i].key || !sameTree(a.members[i].value, b.members[i].value))
            return false;
    }
    return true;
}

void expectSameAfterWriting(const JsonValue& value, int indent) {
    JsonValue again;
    std::string error;
    if (!parseJson(jsonToText(value, indent), again, error) || !sameTree(value, again)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    JsonValue value;
    std::string error;
    if (!parseJson(std::string_view(reinterpret_cast<const char*>(data), size), value, error)) {
        // A refused input must come with a reason, so a false return with an empty error aborts
        // the run.
        if (error.empty()) std::abort();
        return 0;
    }
    expectSameAfterWriting(value, 4);
    expectSameAfterWriting(value, 0);
    return 0;
}
