/*
 * Gives scripts their loaders and savers for tables, plus the call that runs a further script
 * file. A loader fetches bytes from the vfs, the save folder or a finished save request, inflates
 * them where needed, and passes the text to the JSON or XML reader, whose table goes straight onto
 * the thread's stack. Missing or unreadable data mostly comes back as null, with a log entry for
 * files, while exceptions are kept for bad arguments and for scripts that fail. Saving is left to
 * queueTableSave.
 */
#include "data/script/gm_script_library.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "data/data_context.h"
#include "data/inflate.h"
#include "data/save_folder.h"
#include "data/script/json_reader.h"
#include "data/script/json_writer.h"
#include "data/script/save_requests.h"
#include "data/script/xml_reader.h"
#include "data/text_limits.h"
#include "data/vfs.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/thread.h"

namespace {

// The values a script passes as the second argument of the JSON file loader.
constexpr int kSourceSaveData = 0;
constexpr int kSourceGameData = 1;

// Reads the first value and drops the cursor, so text that follows the value is ignored.
gmVariable parseJson(gmMachine* m, std::string_view text) {
    size_t cursor = 0;
    return parseJsonToTable(m, text, cursor);
}

// Save data inflates into the same area as a downloaded text; what would not fit there is unreadable.
std::optional<std::string> inflateText(std::string_view bytes) {
    std::vector<std::uint8_t> out;
    if (!inflateBlock(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out, kSaveTextLimit))
        return std::nullopt;
    return std::string(out.begin(), out.end());
}

// The size test must come first: with a longer tail the subtraction would wrap and substr would
// throw.
bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A missing file is logged and gives 0, so the caller may carry on. A script that was found but
// reports errors raises an exception in the calling thread instead.
int loadScript(gmThread* t) {
    if (!gmExpectParams(t, 1)) return GM_EXCEPTION;
    gmMachine* m = t->getMachine();
    std::string path = t->paramString(0, "");
    const Vfs* vfs = dataContextOf(t).areas.vfs;
    std::optional<std::string> text;
    if (vfs) text = vfs->readText(path);
    if (!text) {
        m->getLog().logEntry("ERROR: Could not load script %s", path.c_str());
        t->pushInt(0);
        return GM_OK;
    }
    int errors = m->executeString(text->c_str(), nullptr, true, path.c_str(), nullptr);
    t->pushInt(errors == 0 ? 1 : 0);
    return errors == 0 ? GM_OK : GM_EXCEPTION;
}

// Serves both the plain and the compressed loader name. The source may be an integer or a float
// and defaults to game data; any other number finds nothing and ends as a missing file. An empty
// path gives null without a log entry.
int loadTableFromJsonFile(gmThread* t) {
    gmMachine* m = t->getMachine();
    std::string path = t->paramString(0, "");
    if (path.empty()) {
        t->pushNull();
        return GM_OK;
    }
    const gmVariable& sourceParam = t->paramVar(1);
    int source = kSourceGameData;
    if (sourceParam.isInt()) source = sourceParam.getInt();
    if (sourceParam.isFloat()) source = gmFloatToInt(sourceParam.getFloat());

    const FileAreas& areas = dataContextOf(t).areas;
    std::optional<std::string> contents;
    if (source == kSourceSaveData) {
        contents = readSaveFile(areas, path);
        // Three signs must agree before save data is inflated: more than one byte, a leading 'x',
        // which is the usual first byte of a zlib stream and cannot begin JSON, and a name ending
        // in ".z". Other content is parsed as it stands. Failed inflation leaves contents empty
        // and is logged as missing.
        if (contents && contents->size() > 1 && (*contents)[0] == 'x' && endsWith(path, ".z"))
            contents = inflateText(*contents);
    } else if (source == kSourceGameData) {
        if (areas.vfs) contents = areas.vfs->readText(path);
    }
    if (!contents || contents->empty()) {
        m->getLog().logEntry("missing json %s", path.c_str());
        t->pushNull();
        return GM_OK;
    }
    gmVariable value = parseJson(m, *contents);
    // A top-level number or string is turned into null, so the script gets a table or nothing.
    t->push(value.isTable() ? value : gmVariable());
    return GM_OK;
}

// Unlike the file loaders, this answers text that holds no table with a new empty table, so a
// script can index the result without a null check.
int loadTableFromJsonString(gmThread* t) {
    if (!t->paramVar(0).isString()) return GM_EXCEPTION;
    gmMachine* m = t->getMachine();
    gmVariable value = parseJson(m, gmParamText(t, 0));
    if (value.isTable())
        t->push(value);
    else
        t->pushNewTable();
    return GM_OK;
}

// Pushes whatever value the text holds, be it a number or a string; the compressed variant below
// lets only tables through.
int loadTableFromJsonSaveRequest(gmThread* t) {
    gmMachine* m = t->getMachine();
    std::optional<std::string> contents = saveRequestContents(m, t->paramTable(0));
    if (!contents) {
        t->pushNull();
        return GM_OK;
    }
    t->push(parseJson(m, *contents));
    return GM_OK;
}

// A request without contents, bytes that do not inflate and a value that is no table all end as
// null.
int loadTableFromCompressedJsonSaveRequest(gmThread* t) {
    if (t->getNumParams() != 1) return GM_EXCEPTION;
    gmMachine* m = t->getMachine();
    std::optional<std::string> contents = saveRequestContents(m, t->paramTable(0));
    std::optional<std::string> text;
    if (contents) text = inflateText(*contents);
    gmVariable value = text ? parseJson(m, *text) : gmVariable();
    t->push(value.isTable() ? value : gmVariable());
    return GM_OK;
}

// Reads game data only. An absent or empty file is logged, while text the XML reader rejects gives
// null without an entry here.
int loadTableFromXmlFile(gmThread* t) {
    gmMachine* m = t->getMachine();
    std::string path = t->paramString(0, "");
    const Vfs* vfs = dataContextOf(t).areas.vfs;
    if (!vfs) {
        t->pushNull();
        return GM_OK;
    }
    std::optional<std::string> text = vfs->readText(path);
    if (!text || text->empty()) {
        m->getLog().logEntry("missing xml %s", path.c_str());
        t->pushNull();
        return GM_OK;
    }
    gmTableObject* table = parseXmlToTable(m, *text);
    if (table)
        t->pushTable(table);
    else
        t->pushNull();
    return GM_OK;
}

int saveTableToJsonSaveRequest(gmThread* t) {
    return queueTableSave(t, false);
}

int saveTableToCompressedJsonSaveRequest(gmThread* t) {
    return queueTableSave(t, true);
}

// Every underscore becomes a folder separator: "Quest_Intro_1" gives "Quest/Intro/1.gm". A path
// whose own names contain underscores therefore cannot be expressed.
int makeGmScriptFilename(gmThread* t) {
    if (!gmExpectParams(t, 1) || !gmExpectString(t, 0)) return GM_EXCEPTION;
    std::string name = t->paramString(0);
    for (char& c : name)
        if (c == '_') c = '/';
    name += ".gm";
    t->pushNewString(name.c_str(), int(name.size()));
    return GM_OK;
}

// Converts the first argument and ignores further ones. When the writer fails, its partial output
// is dropped and an exception raised.
int gameMonkeyToJson(gmThread* t) {
    if (t->getNumParams() < 1) return GM_EXCEPTION;
    JsonWriterState state(t->getMachine());
    if (!gmValueToJson(state, t->param(0), false)) return GM_EXCEPTION;
    t->pushNewString(state.output.c_str(), int(state.output.size()));
    return GM_OK;
}

// The compressed file loaders share the natives of the plain ones. The last three rows are bound
// to stock natives, so scripts can call them although nothing here implements them.
const gmFunctionEntry kLibraryRows[] = {
    {"loadTableFromXMLFile", gmGuardedNative<loadTableFromXmlFile>, nullptr},
    {"loadTableFromCompressedXMLFile", gmGuardedNative<loadTableFromXmlFile>, nullptr},
    {"loadTableFromJsonFile", gmGuardedNative<loadTableFromJsonFile>, nullptr},
    {"loadTableFromCompressedJsonFile", gmGuardedNative<loadTableFromJsonFile>, nullptr},
    {"loadTableFromJsonString", gmGuardedNative<loadTableFromJsonString>, nullptr},
    {"saveTableToJsonSaveRequest", gmGuardedNative<saveTableToJsonSaveRequest>, nullptr},
    {"saveTableToCompressedJsonSaveRequest", gmGuardedNative<saveTableToCompressedJsonSaveRequest>, nullptr},
    {"loadTableFromJsonSaveRequest", gmGuardedNative<loadTableFromJsonSaveRequest>, nullptr},
    {"loadTableFromCompressedJsonSaveRequest", gmGuardedNative<loadTableFromCompressedJsonSaveRequest>,
     nullptr},
    {"clean", gmNativeNoResult, nullptr},
    {"setIsCheckingInfiniteLoop", gmNativeNoResult, nullptr},
    {"getNumObjectsInGC", gmNativeReturnZero, nullptr},
};

const gmFunctionEntry kGlobalRows[] = {
    {"MakeGMScriptFilename", gmGuardedNative<makeGmScriptFilename>, nullptr},
    {"GameMonkey2JSON", gmGuardedNative<gameMonkeyToJson>, nullptr},
};

}  // namespace

// The two global functions are registered without the context because they touch no files; the
// natives that call dataContextOf need the context registration.
void bindGameMonkeyScriptLibrary(gmMachine* machine, DataContext* context) {
    registerWithContext(machine, kLibraryRows, int(sizeof kLibraryRows / sizeof kLibraryRows[0]), context,
                        "GameMonkeyScript");
    machine->registerLibrary(kGlobalRows, int(sizeof kGlobalRows / sizeof kGlobalRows[0]));
    const gmFunctionEntry loadScriptRow[] = {{"loadScript", gmGuardedNative<loadScript>, nullptr}};
    registerWithContext(machine, loadScriptRow, 1, context, "GameMonkeyScript");
}
