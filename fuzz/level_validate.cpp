// The level validator on whatever parses as JSON: it must never fail, and it counts every finding
// it hands to the sink.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/assets/level_validator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    JsonValue level;
    std::string error;
    if (!parseJson(std::string_view(reinterpret_cast<const char*>(data), size), level, error)) return 0;
    LevelCheckCounts counts;
    std::int64_t lines = 0;
    validateLevel(level, nullptr, true, counts, [&](std::string_view line) {
        if (line.empty() || line.back() != '\n') std::abort();
        ++lines;
    });
    if (counts.errors < 0 || counts.warnings < 0 || counts.errors + counts.warnings != lines) std::abort();
    return 0;
}
