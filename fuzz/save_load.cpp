// The save files as the game reads them at boot: the input is every file the boot loader and the
// save-table loaders read (save.json, myLevels/toc.json, patchfile.json, a compressed level), and a
// fixed script takes them through the same calls the game scripts make.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "data/data_context.h"
#include "data/script/boot_save_load.h"
#include "data/script/gm_script_library.h"
#include "data/save_folder.h"
#include "data/script/save_requests.h"
#include "script/machine.h"

namespace {

const char kBootScript[] =
    "global PATCHFILEHELPER_LoadPatchfile = function() {};\n"
    "r = SPLASHSCREEN_FinalizeSplashScreenAndGetResults();\n"
    "foreach (ticket in table(r.saveFileTicket, r.tocFileTicket, r.patchfileTicket)) {\n"
    "    a = GameMonkeyScript.loadTableFromJsonSaveRequest(ticket);\n"
    "    b = GameMonkeyScript.loadTableFromCompressedJsonSaveRequest(ticket);\n"
    "    n = ticket.getSize();\n"
    "}\n"
    "c = GameMonkeyScript.loadTableFromJsonFile(\"save.json\", 0);\n"
    "d = GameMonkeyScript.loadTableFromCompressedJsonFile(\"levels/own.json.z\", 0);\n";

const char* const kFiles[] = {"save.json", "myLevels/toc.json", "patchfile.json", "levels/own.json.z"};

// One folder in memory for the whole run, removed at exit: every input overwrites every file.
class SaveFolder {
public:
    SaveFolder() {
        std::filesystem::path parent = "/dev/shm";
        if (!std::filesystem::is_directory(parent)) parent = std::filesystem::temp_directory_path();
        m_path = (parent / "qb-fuzz-saves-XXXXXX").string();
        if (!::mkdtemp(m_path.data())) std::abort();
    }
    ~SaveFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

const std::string& saves() {
    static const SaveFolder folder;
    return folder.path();
}

void writeAll(std::string_view bytes) {
    for (const char* name : kFiles) {
        // Under the name the loaders look for: save names are flat.
        std::ofstream out(saves() + "/" + sanitizeSaveFileName(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    writeAll(bytes);
    DataContext context{FileAreas{saves(), nullptr}, {}, nullptr};

    gmMachine machine;
    bindSaveDataFunctions(&machine, &context);
    bindBootSaveLoad(&machine, &context);
    bindGameMonkeyScriptLibrary(&machine, &context);
    if (machine.executeString(kBootScript) != 0) std::abort();  // the fixed script always compiles
    // FUZZ_SHOW_LOG=1 shows what the script met, to check that the harness reaches the loaders.
    static const bool showLog = std::getenv("FUZZ_SHOW_LOG") != nullptr;
    bool first = true;
    while (const char* entry = machine.getLog().getEntry(&first))
        if (showLog) std::fprintf(stderr, "log: %s", entry);

    // A binary result hands back exactly the bytes it was made from.
    gmCollectionGuard hold(&machine);
    gmTableObject* binary = newSaveFileResult(&machine, bytes, true, "save.json");
    if (saveRequestContents(&machine, binary) != std::string(bytes)) std::abort();
    return 0;
}
