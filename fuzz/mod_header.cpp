// The instrument header reader on any file: a header it accepts must make a menu script that the
// script compiler takes, so no header value can leave its string literal.
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "script/machine.h"
#include "tools/assets/mod_menu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFile file;
    file.write(data, size);
    std::optional<ModInstrumentHeader> header = readModHeader(file.path());
    if (!header) return 0;
    std::size_t sections = 0;
    const std::string script = buildMenuScript({*header, *header}, sections);
    if (sections != 1) std::abort();
    gmMachine machine;
    if (machine.executeString(script.c_str(), nullptr, true, "MenuAdditions.gm") != 0) std::abort();
    return 0;
}
