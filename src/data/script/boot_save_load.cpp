/*
 * Gives scripts one native function that reads the boot save files in one go and returns a table
 * holding a result code, an object for each file that could be read, and the codes by name.
 * bindBootSaveLoad registers it with the data context.
 */
#include "data/script/boot_save_load.h"

#include <optional>
#include <string>

#include "data/data_context.h"
#include "data/save_folder.h"
#include "data/script/save_requests.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/thread.h"

namespace {

struct SaveFileRead {
    const char* name;
    const char* key;
};

constexpr SaveFileRead kSaveFile{"save.json", "saveFileTicket"};
// readSaveFile flattens the slash, so the file on disk is "myLevels_toc.json".
constexpr SaveFileRead kTocFile{"myLevels/toc.json", "tocFileTicket"};
constexpr SaveFileRead kPatchFile{"patchfile.json", "patchfileTicket"};

// Published by name in each results table. Being listed here does not mean the function below
// chooses the code: SAVEDATARESULT_NEWSAVE, for one, is only published.
const struct {
    const char* name;
    int code;
} kResultNames[] = {
    {"SAVEDATARESULT_NOSAVE", SAVEDATARESULT_NOSAVE},
    {"SAVEDATARESULT_NEWSAVE", SAVEDATARESULT_NEWSAVE},
    {"SAVEDATARESULT_NOTOC", SAVEDATARESULT_NOTOC},
    {"SAVEDATARESULT_OK", SAVEDATARESULT_OK},
    {"SAVEDATARESULT_OK_TOCXML", SAVEDATARESULT_OK_TOCXML},
    {"SAVEDATARESULT_NOPATCHFILE", SAVEDATARESULT_NOPATCHFILE},
};

int finalizeSplashScreenAndGetResults(gmThread* t) {
    gmMachine* m = t->getMachine();
    const FileAreas& areas = dataContextOf(t).areas;
    std::optional<std::string> save = readSaveFile(areas, kSaveFile.name);
    std::optional<std::string> toc = readSaveFile(areas, kTocFile.name);
    // Whether this global is a function decides which second file counts. With it, a missing patch
    // file gives NOPATCHFILE and a missing toc leaves the code at OK; without it, the toc decides
    // and the patch file is not read.
    const bool loadsPatch = m->getGlobals()->getByString(m, "PATCHFILEHELPER_LoadPatchfile").isFunction();
    std::optional<std::string> patch;
    if (loadsPatch) patch = readSaveFile(areas, kPatchFile.name);

    // This also stands when the save exists but cannot be read, as readSaveFile gives nothing in
    // both cases.
    int code = SAVEDATARESULT_NOSAVE;
    if (save) {
        if (loadsPatch)
            code = patch ? SAVEDATARESULT_OK : SAVEDATARESULT_NOPATCHFILE;
        else
            code = toc ? SAVEDATARESULT_OK : SAVEDATARESULT_NOTOC;
    }

    // Taken before the first allocation, because until pushTable the new table is held only by a
    // local here.
    gmCollectionGuard hold(m);
    gmTableObject* results = m->allocTableObject();
    results->setByString(m, "savedataResult", gmVariable::makeInt(code));
    const std::pair<const SaveFileRead*, const std::optional<std::string>*> reads[] = {
        {&kSaveFile, &save}, {&kTocFile, &toc}, {&kPatchFile, &patch}};
    for (const auto& [file, bytes] : reads) {
        // A file that gave nothing gets no key in the table.
        if (*bytes)
            results->setByString(m, file->key, gmVariable(newSaveFileResult(m, **bytes, false, file->name)));
    }
    for (const auto& name : kResultNames) results->setByString(m, name.name, gmVariable::makeInt(name.code));
    t->pushTable(results);
    return GM_OK;
}

const gmFunctionEntry kBootFunctions[] = {
    {"SPLASHSCREEN_FinalizeSplashScreenAndGetResults", gmGuardedNative<finalizeSplashScreenAndGetResults>,
     nullptr},
};

}  // namespace

void bindBootSaveLoad(gmMachine* machine, DataContext* context) {
    registerWithContext(machine, kBootFunctions, int(sizeof kBootFunctions / sizeof kBootFunctions[0]),
                        context);
}
