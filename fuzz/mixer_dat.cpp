// The tool's mixer.dat scanner on any text, for a few type names, and its attribute reader on the
// same text taken as one tag: neither reads past the text, and no value holds its closing quote.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/assets/mixer_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::string_view type : {"Trundel_EntityPacks_HillsBass", "T", "", "0"}) readMixerDat(text, type);
    for (std::string_view name : {"key", "value", "", "="}) {
        const std::string value = readAttribute(text, name);
        if (value.find('"') != std::string::npos || value.size() > size) std::abort();
    }
    return 0;
}
