// The overlay's edit scripts, which come with patches: the input is the original text, a zero byte,
// then the script (without a zero byte, the script alone over an empty text).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/ed_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    std::string_view text = split == std::string_view::npos ? std::string_view() : input.substr(0, split);
    std::string_view script = split == std::string_view::npos ? input : input.substr(split + 1);

    std::string out, error;
    if (applyEdScript(text, script, out, error)) {
        if (!error.empty()) std::abort();
    } else if (error.empty()) {
        std::abort();  // every refusal carries its reason
    }
    std::uint32_t first = 0, last = 0;
    char letter = 0;
    for (const std::string& line : splitLinesKeepingEnds(script)) {
        if (parseEdCommand(line, first, last, letter) && last < first) std::abort();
    }
    return 0;
}
