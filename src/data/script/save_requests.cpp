/*
 * Lets scripts queue save-file operations, run them together and collect the outcome, with the
 * shared state in the context's SaveRequests. A request function builds a result table, files it
 * under a ticket in a script global and appends a queue entry carrying that ticket. doRequest then
 * runs the whole queue within its own call and writes the outcome into the result tables. That
 * leaves the status finished, which blocks new requests until processRequest hands back a code and
 * reopens the queue. The SaveAll batch is a separate road that writes its files directly, without
 * tickets or results.
 */
#include "data/script/save_requests.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "data/data_context.h"
#include "data/script/json_writer.h"
#include "data/save_folder.h"
#include "data/save_screenshot.h"
#include "data/vfs.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/thread.h"
#include "services/host_services.h"

namespace {

// Bits of SaveRequests::status. The finished bit stays set after a run until processRequest clears
// it; while it is set no ticket is given out and no new run starts.
constexpr int kStatusFinished = 0x4;
constexpr int kStatusCreateSave = 0x80;
constexpr int kStatusRefused = 0x800;
constexpr int kErrorRefusedRun = 130;
constexpr int kErrorWriteFailed = 4;
constexpr const char* kTicketsGlobal = "__qb_saveTickets";
constexpr const char* kSaveIconPath = "Zol_Trundel/SaveIcon/ICON0.PNG";
constexpr const char* kSaveIconName = "ICON0.PNG";

bool queueBlocked(const SaveRequests& requests) {
    return (requests.status & kStatusFinished) != 0;
}

// ---- Result tables.

void setIntField(gmMachine* m, gmTableObject* table, const char* name, int value) {
    table->setByString(m, name, gmVariable::makeInt(value));
}

// An int, or a float cut toward zero; anything else is 0.
int numberField(gmMachine* m, gmTableObject* table, const char* name) {
    gmVariable v = table->getByString(m, name);
    if (v.isInt()) return v.getInt();
    if (v.isFloat()) return gmFloatToInt(v.getFloat());
    return 0;
}

// Null when create is false and the global is missing or holds no table. Creating allocates, so
// addSaveTicket does it under its collection guard.
gmTableObject* ticketsTable(gmMachine* m, bool create) {
    gmTableObject* globals = m->getGlobals();
    gmTableObject* tickets = globals->getByString(m, kTicketsGlobal).getTableObject();
    if (!tickets && create) {
        tickets = m->allocTableObject();
        globals->setByString(m, kTicketsGlobal, gmVariable(tickets));
    }
    return tickets;
}

// Null is a normal answer, since the tickets live in a script global that scripts can change;
// callers check for it.
gmTableObject* resultOfTicket(gmMachine* m, int ticket) {
    gmTableObject* tickets = ticketsTable(m, false);
    return tickets ? tickets->get(ticket).getTableObject() : nullptr;
}

void finishResult(gmMachine* m, gmTableObject* result, bool error) {
    if (!result) return;
    setIntField(m, result, "_hostError", error ? 1 : 0);
    setIntField(m, result, "_hostDone", 1);
}

std::string textUpToZero(const gmStringObject* string) {
    return std::string(string->getString(), std::strlen(string->getString()));
}

// Lowercase only, matching the digits setSaveResultContents writes; 'A' gives -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int resultGetSize(gmThread* t) {
    gmTableObject* self = t->getThis()->getTableObject();
    if (!self) return GM_EXCEPTION;
    t->push(self->getByString(t->getMachine(), "size"));
    return GM_OK;
}

int resultGetFilename(gmThread* t) {
    gmTableObject* self = t->getThis()->getTableObject();
    if (!self) return GM_EXCEPTION;
    t->push(self->getByString(t->getMachine(), "_hostFilename"));
    return GM_OK;
}

int resultGetIfDone(gmThread* t) {
    gmTableObject* self = t->getThis()->getTableObject();
    if (!self) return GM_EXCEPTION;
    t->pushInt(numberField(t->getMachine(), self, "_hostDone"));
    return GM_OK;
}

int resultGetIfError(gmThread* t) {
    gmTableObject* self = t->getThis()->getTableObject();
    if (!self) return GM_EXCEPTION;
    t->pushInt(numberField(t->getMachine(), self, "_hostError"));
    return GM_OK;
}

// ---- Request functions.

// Steps 3 to 5 shared by every request: result, ticket, queue. No value when the queue is blocked.
int submitRequest(gmThread* t, std::string name, std::string bytes, bool binary, int op, int argument,
                  const char* scriptName) {
    gmMachine* m = t->getMachine();
    SaveRequests& requests = dataContextOf(t).saveRequests;
    // The guard covers the stretch from allocating the result until it is filed under its ticket
    // and pushed; at first only this local refers to it.
    gmCollectionGuard hold(m);
    // The result is filled before the bytes are moved into the queue. It keeps the script's
    // spelling of the name, while the queue entry gets the cleaned one.
    gmTableObject* result = newSaveFileResult(m, bytes, binary, scriptName);
    // A load has no bytes yet, so its size starts as the limit asked for rather than 0.
    if (op == SAVE_OP_LOAD) setIntField(m, result, "size", argument);
    int ticket = addSaveTicket(requests, m, result);
    if (ticket < 0) return GM_OK;
    queueSaveOperation(requests, std::move(name), std::move(bytes), ticket, op, argument);
    t->pushTable(result);
    return GM_OK;
}

int reqSaveString(gmThread* t) {
    int n = t->getNumParams();
    if (n < 2 || n > 3) return GM_EXCEPTION;
    if (!gmExpectString(t, 0) || !gmExpectString(t, 1) || !gmExpectOptionalInt(t, 2)) return GM_EXCEPTION;
    std::string name = sanitizeSaveFileName(t->paramString(0));
    if (name.empty()) return GM_EXCEPTION;
    std::string bytes = textUpToZero(t->param(1).getStringObject());
    bool compressed = n == 3 && t->paramInt(2) != 0;
    if (compressed) {
        std::optional<std::string> packed = compressForSave(bytes);
        // Refused here: an empty write queued in its place would refuse the whole next run.
        if (!packed) return GM_OK;
        bytes = std::move(*packed);
    }
    return submitRequest(t, std::move(name), std::move(bytes), compressed, SAVE_OP_WRITE, 0,
                         t->paramString(0));
}

// Queues the bytes held by an earlier result, cut to its size field. A load requested with limit
// 4096 but not yet run holds no bytes beside a size of 4096, so using it here raises an exception.
int reqSaveFromLoadRequest(gmThread* t) {
    if (!gmExpectParams(t, 2) || !gmExpectString(t, 0)) return GM_EXCEPTION;
    std::string name = sanitizeSaveFileName(t->paramString(0));
    gmTableObject* source = t->paramTable(1);
    if (name.empty() || !source) return GM_EXCEPTION;
    std::optional<std::string> bytes = saveRequestContents(t->getMachine(), source);
    gmVariable size = source->getByString(t->getMachine(), "size");
    if (!bytes || !size.isInt() || size.getInt() < 0 || std::size_t(size.getInt()) > bytes->size())
        return GM_EXCEPTION;
    bytes->resize(std::size_t(size.getInt()));
    return submitRequest(t, std::move(name), std::move(*bytes), true, SAVE_OP_WRITE, 0, t->paramString(0));
}

int reqSaveScreenShot(gmThread* t) {
    if (!gmExpectParams(t, 2) || !gmExpectString(t, 0) || !gmExpectInt(t, 1)) return GM_EXCEPTION;
    // An empty name is queued on purpose: its write fails when the run reaches it.
    std::string name = sanitizeSaveFileName(t->paramString(0));
    int divisor = t->paramInt(1);
    const HostServices* services = dataContextOf(t).services;
    GraphicsService* graphics = services ? services->graphics : nullptr;
    if (divisor <= 0 || !graphics) return GM_EXCEPTION;
    // The picture is taken at the request, so the file shows this frame however late the queue is
    // run.
    CapturedFrame frame;
    if (!graphics->captureFrame(frame)) return GM_EXCEPTION;
    std::optional<std::string> png = saveScreenshotPng(frame, divisor);
    if (!png) return GM_EXCEPTION;
    return submitRequest(t, std::move(name), std::move(*png), true, SAVE_OP_WRITE, 0, t->paramString(0));
}

int reqCreateSave(gmThread* t) {
    DataContext& context = dataContextOf(t);
    SaveRequests& requests = context.saveRequests;
    if (queueBlocked(requests)) return GM_OK;
    const Vfs* vfs = context.areas.vfs;
    VfsReadResult icon;
    if (vfs) icon = vfs->read(kSaveIconPath);
    // Without its icon the save cannot be made; queueing it empty would refuse the whole run.
    if (!icon.ok || icon.bytes.empty()) return GM_OK;
    std::string bytes(icon.bytes.begin(), icon.bytes.end());
    gmMachine* m = t->getMachine();
    gmCollectionGuard hold(m);
    gmTableObject* result = newSaveFileResult(m, bytes, true, kSaveIconName);
    int ticket = addSaveTicket(requests, m, result);
    if (ticket < 0) return GM_OK;
    // Set only once a ticket exists. With this bit isRequestDone answers 0 until doRequest has
    // run; the other requests leave the status at 0, which counts as done.
    requests.status |= kStatusCreateSave;
    queueSaveOperation(requests, kSaveIconName, std::move(bytes), ticket, SAVE_OP_WRITE, 0);
    t->pushTable(result);
    return GM_OK;
}

int reqNamedOnly(gmThread* t, int op) {
    if (!gmExpectParams(t, 1) || !gmExpectString(t, 0)) return GM_EXCEPTION;
    std::string name = sanitizeSaveFileName(t->paramString(0));
    if (name.empty()) return GM_EXCEPTION;
    return submitRequest(t, std::move(name), std::string(), false, op, 0, t->paramString(0));
}

int reqGetFileSize(gmThread* t) {
    return reqNamedOnly(t, SAVE_OP_MEASURE);
}

int reqDelete(gmThread* t) {
    return reqNamedOnly(t, SAVE_OP_DELETE);
}

int reqLoadFile(gmThread* t) {
    if (!gmExpectParams(t, 2) || !gmExpectString(t, 0)) return GM_EXCEPTION;
    std::string name = sanitizeSaveFileName(t->paramString(0));
    if (name.empty()) return GM_EXCEPTION;
    const gmVariable& limit = t->param(1);
    gmVariable maximum = limit;
    // The limit may be given as a result table, whose size is read now and not at the run. A size
    // request that has not run yet still holds 0, so only an empty file would fit.
    if (gmTableObject* table = limit.getTableObject()) maximum = table->getByString(t->getMachine(), "size");
    if (!maximum.isInt() || maximum.getInt() < 0) return GM_EXCEPTION;
    return submitRequest(t, std::move(name), std::string(), true, SAVE_OP_LOAD, maximum.getInt(),
                         t->paramString(0));
}

// ---- The run.

std::optional<std::uint64_t> saveFileSize(const FileAreas& areas, const std::string& name) {
    // lstat does not follow links, so a symbolic link gives no size, just like a folder or a
    // missing file.
    std::optional<AreaPath> where = resolveHostPath(areas, FILEHELPER_AREA_SAVEDATA, name);
    struct stat st;
    if (!where || ::lstat(where->path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return std::uint64_t(st.st_size);
}

bool removeSaveFile(const FileAreas& areas, const std::string& name) {
    std::optional<AreaPath> where = resolveHostPath(areas, FILEHELPER_AREA_SAVEDATA, name);
    return where && ::unlink(where->path.c_str()) == 0;
}

int doRequest(gmThread* t) {
    DataContext& context = dataContextOf(t);
    const FileAreas& areas = context.areas;
    SaveRequests& s = context.saveRequests;
    // This is the one case that pushes 0. A refused or failed run also pushes 1, and the script
    // learns of it from processRequest or the result tables.
    if (queueBlocked(s)) {
        t->pushInt(0);
        return GM_OK;
    }
    if (s.queue.empty()) {
        t->pushInt(1);
        return GM_OK;
    }
    gmMachine* m = t->getMachine();
    s.errorCode = 0;

    // The scan comes before any disk access, so one empty write stops the run with no file
    // touched, and the queued results are marked done with an error.
    for (const SaveQueueEntry& entry : s.queue) {
        if (entry.op == SAVE_OP_WRITE && entry.bytes.empty()) {
            for (const SaveQueueEntry& each : s.queue) finishResult(m, resultOfTicket(m, each.ticket), true);
            s.status |= kStatusRefused | kStatusFinished;
            s.errorCode = kErrorRefusedRun;
            t->pushInt(1);
            return GM_OK;
        }
    }

    // Sizes are taken before the first operation. If a file of 10 bytes is overwritten with 20 and
    // then loaded in the same run, the load returns the first 10 bytes; a measure queued after a
    // delete still reports the old size.
    std::vector<std::optional<std::uint64_t>> sizes(s.queue.size());
    for (std::size_t i = 0; i < s.queue.size(); ++i)
        if (s.queue[i].op != SAVE_OP_WRITE) sizes[i] = saveFileSize(areas, s.queue[i].name);

    gmCollectionGuard hold(m);
    bool stop = false;
    for (std::size_t i = 0; i < s.queue.size(); ++i) {
        const SaveQueueEntry& entry = s.queue[i];
        gmTableObject* result = resultOfTicket(m, entry.ticket);
        // After a failed write the remaining entries are marked failed without being tried. A
        // failed delete or load does not stop the run.
        if (stop) {
            finishResult(m, result, true);
            continue;
        }
        const std::optional<std::uint64_t>& size = sizes[i];
        bool error = false;
        switch (entry.op) {
            case SAVE_OP_DELETE:
                error = !size || !removeSaveFile(areas, entry.name);
                if (size && result) setIntField(m, result, "size", int(std::uint32_t(*size)));
                break;
            case SAVE_OP_MEASURE:
                // A missing file measures as 0 and is no error, whereas deleting one is.
                if (result) setIntField(m, result, "size", size ? int(std::uint32_t(*size)) : 0);
                break;
            case SAVE_OP_LOAD: {
                const std::uint64_t maximum = std::uint64_t(std::int64_t(entry.argument));
                const bool fits = size && *size <= maximum;
                std::optional<std::string> bytes;
                if (fits) bytes = readSaveFile(areas, entry.name);
                // The file may have changed since its size was taken: a shorter read is an error,
                // a longer one is cut to the measured size below.
                error = !(fits && bytes && bytes->size() >= *size);
                if (result) {
                    // With a limit of 100, a missing file leaves the size at 100, a file of 80
                    // bytes gives 80 and one of 300 bytes gives 0. The first and the last are
                    // errors.
                    int stored = !size ? entry.argument : fits ? int(std::uint32_t(*size)) : 0;
                    setIntField(m, result, "size", stored);
                    if (!error)
                        setSaveResultContents(m, result, std::string_view(*bytes).substr(0, *size), true);
                }
                break;
            }
            case SAVE_OP_WRITE:
            default:
                error = !writeSaveFileAtomic(areas, entry.name, entry.bytes);
                if (error) {
                    stop = true;
                    s.errorCode = kErrorWriteFailed;
                }
                break;
        }
        finishResult(m, result, error);
    }
    // A plain assignment, so the create-save bit goes away too. The queue keeps its entries;
    // processRequest or clearRequest removes them.
    s.status = kStatusFinished;
    t->pushInt(1);
    return GM_OK;
}

int isRequestDone(gmThread* t) {
    const int status = dataContextOf(t).saveRequests.status;
    t->pushInt(status == 0 || (status & kStatusFinished) ? 1 : 0);
    return GM_OK;
}

bool dropAllFlag(gmThread* t) {
    const gmVariable& flag = t->paramVar(0);
    return flag.isNumber() && flag.getFloatOrInt() != 0.0f;
}

int processRequest(gmThread* t) {
    SaveRequests& s = dataContextOf(t).saveRequests;
    if (!(s.status & kStatusFinished)) {
        t->pushInt(1);
        return GM_OK;
    }
    int code = s.errorCode;
    // A run that ended with its own code is not swept: entries and results stay, and since the
    // status is cleared below, doRequest can run the same queue again. With code 0 the sweep drops
    // the finished entries and returns 2 if a result holds an error.
    if (code == 0) code = sweepSaveRequests(s, t->getMachine(), dropAllFlag(t));
    s.status = 0;
    s.errorCode = 0;
    t->pushInt(code);
    return GM_OK;
}

// Sweeps without touching the status or the error code, so it does not reopen a queue that is
// blocked by a finished run.
int clearRequest(gmThread* t) {
    sweepSaveRequests(dataContextOf(t).saveRequests, t->getMachine(), dropAllFlag(t));
    return GM_OK;
}

// Marks the queued results as not done, which also keeps their entries through a sweep without the
// drop-all flag.
int resetLastRequests(gmThread* t) {
    gmMachine* m = t->getMachine();
    for (const SaveQueueEntry& entry : dataContextOf(t).saveRequests.queue) {
        if (gmTableObject* result = resultOfTicket(m, entry.ticket)) {
            setIntField(m, result, "_hostDone", 0);
            setIntField(m, result, "_hostError", 0);
        }
    }
    return GM_OK;
}

int calcNeededSpace(gmThread* t) {
    // Counts the bytes as they will be written, so a compressed entry adds its packed size; loads,
    // measures and deletes add nothing.
    std::uint32_t total = 0;
    for (const SaveQueueEntry& entry : dataContextOf(t).saveRequests.queue)
        if (entry.op == SAVE_OP_WRITE) total += std::uint32_t(entry.bytes.size());
    t->pushInt(int(total));
    return GM_OK;
}

int getSystemFreeSpaceQuota(gmThread* t) {
    t->pushInt(1048576);
    return GM_OK;
}

int getSystemFreeSpaceMedia(gmThread* t) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string& saveFolder = dataContextOf(t).areas.saveFolder;
    fs::path folder = fs::absolute(saveFolder.empty() ? fs::path(".") : fs::path(saveFolder), ec);
    // The save folder may not exist yet, and free space cannot be asked of a missing path, so the
    // loop climbs to the nearest existing parent: with only /data present, /data/game/save ends at
    // /data.
    while (!ec && !folder.empty() && !fs::exists(folder, ec)) {
        // The root is its own parent, so without this check the climb would not end.
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    if (ec || folder.empty() || !fs::exists(folder, ec)) folder = ".";
    fs::space_info space = fs::space(folder, ec);
    if (ec) {
        t->pushInt(0);
        return GM_OK;
    }
    // Clamped to the largest int: 3 GiB free is reported as 2147483647.
    t->pushInt(int(std::min<std::uintmax_t>(space.available, 2147483647u)));
    return GM_OK;
}

// ---- The save-all batch.

int addSaveAllEntry(gmThread* t, bool compressed) {
    // Wrong arguments raise an exception; anything else that keeps the entry out pushes 0, and 1
    // means the batch holds it. No file is written before saveAll.
    int n = t->getNumParams();
    if (n < 2 || n > 3) return GM_EXCEPTION;
    if (!gmExpectString(t, 0) || !gmExpectString(t, 1) || !gmExpectOptionalInt(t, 2)) return GM_EXCEPTION;
    SaveRequests& s = dataContextOf(t).saveRequests;
    if (s.savingAll) {
        t->pushInt(0);
        return GM_OK;
    }
    std::string scriptName = t->paramString(0);
    std::string shortName = shortSaveFileName(scriptName);
    if (shortName.empty() || shortName == "." || shortName == "..") {
        t->pushInt(0);
        return GM_OK;
    }
    std::string bytes = textUpToZero(t->param(1).getStringObject());
    if (compressed) {
        std::optional<std::string> packed = compressForSave(bytes);
        if (!packed) {
            t->pushInt(0);
            return GM_OK;
        }
        bytes = std::move(*packed);
    }
    for (SaveAllEntry& entry : s.batch) {
        if (entry.shortName != shortName) continue;
        // The same name again replaces its data; two names sharing one short name would lose one.
        if (entry.scriptName == scriptName) {
            entry.bytes = std::move(bytes);
            entry.compressed = compressed;
            t->pushInt(1);
            return GM_OK;
        }
        std::fprintf(stderr, "SAVEDATA_SaveAll: %s and %s share the short name %s\n",
                     entry.scriptName.c_str(), scriptName.c_str(), shortName.c_str());
        t->pushInt(0);
        return GM_OK;
    }
    s.batch.push_back({std::move(scriptName), std::move(shortName), std::move(bytes), compressed});
    t->pushInt(1);
    return GM_OK;
}

int addString(gmThread* t) {
    return addSaveAllEntry(t, false);
}

int addCompressedString(gmThread* t) {
    return addSaveAllEntry(t, true);
}

int saveAll(gmThread* t) {
    DataContext& context = dataContextOf(t);
    SaveRequests& s = context.saveRequests;
    if (s.savingAll) {
        t->pushInt(0);
        return GM_OK;
    }
    // While set, this turns away a second saveAll and additions to the batch, which would disturb
    // the loop below.
    s.savingAll = true;
    bool allWritten = true;
    // An allocation failure is caught here so that the batch and the flag are still reset below; a
    // flag left set would make each later call push 0.
    try {
        // Two passes write the uncompressed entries first and then the compressed ones, each in
        // the order added. A failed file only turns the answer to 0; the rest are still tried.
        for (bool compressedGroup : {false, true}) {
            for (const SaveAllEntry& entry : s.batch) {
                if (entry.compressed != compressedGroup) continue;
                if (!writeSaveFileAtomic(context.areas, entry.shortName, entry.bytes)) {
                    std::fprintf(stderr, "SAVEDATA_SaveAll: failed to write %s\n", entry.shortName.c_str());
                    allWritten = false;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "SAVEDATA_SaveAll: allocation failed\n");
        allWritten = false;
    }
    // Cleared after a failure too, so a script must add its strings again to retry.
    s.batch.clear();
    s.savingAll = false;
    t->pushInt(allWritten ? 1 : 0);
    return GM_OK;
}

const gmFunctionEntry kSaveDataFunctions[] = {
    {"SAVEDATA_AddString", gmGuardedNative<addString>, nullptr},
    {"SAVEDATA_AddCompressedString", gmGuardedNative<addCompressedString>, nullptr},
    {"SAVEDATA_SaveAll", gmGuardedNative<saveAll>, nullptr},
    {"SAVEDATA_reqSaveString", gmGuardedNative<reqSaveString>, nullptr},
    {"SAVEDATA_reqCreateSave", gmGuardedNative<reqCreateSave>, nullptr},
    {"SAVEDATA_calcNeededSpace", calcNeededSpace, nullptr},
    {"SAVEDATA_reqSaveScreenShot", gmGuardedNative<reqSaveScreenShot>, nullptr},
    {"SAVEDATA_getSystemFreeSpaceQuota", getSystemFreeSpaceQuota, nullptr},
    {"SAVEDATA_getSystemFreeSpaceMedia", gmGuardedNative<getSystemFreeSpaceMedia>, nullptr},
    {"SAVEDATA_reqGetFileSize", gmGuardedNative<reqGetFileSize>, nullptr},
    {"SAVEDATA_reqLoadFile", gmGuardedNative<reqLoadFile>, nullptr},
    {"SAVEDATA_reqSaveFromLoadRequest", gmGuardedNative<reqSaveFromLoadRequest>, nullptr},
    {"SAVEDATA_reqDelete", gmGuardedNative<reqDelete>, nullptr},
    {"SAVEDATA_doRequest", gmGuardedNative<doRequest>, nullptr},
    {"SAVEDATA_isRequestDone", isRequestDone, nullptr},
    {"SAVEDATA_processRequest", gmGuardedNative<processRequest>, nullptr},
    {"SAVEDATA_clearRequest", gmGuardedNative<clearRequest>, nullptr},
    {"SAVEDATA_resetLastRequests", resetLastRequests, nullptr},
    {"SAVEDATA_showOsMsgDialog", gmNativeNoResult, nullptr},
    {"SAVEDATA_setSaveSystemSafe", gmNativeNoResult, nullptr},
    {"SAVEDATA_abortLoad", gmNativeNoResult, nullptr},
};

}  // namespace

// Text goes to contents, cut at the first zero byte. Binary goes to _hostBinary as two lowercase
// hex digits a byte, which keeps zero bytes out of the script string: the bytes 4F 00 become 4f00.
void setSaveResultContents(gmMachine* machine, gmTableObject* result, std::string_view bytes, bool binary) {
    if (!binary) {
        std::string text(bytes.substr(0, bytes.find('\0')));
        result->setByString(machine, "contents",
                            gmVariable(machine->allocStringObject(text.c_str(), int(text.size()))));
        return;
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        hex.push_back(kDigits[c >> 4]);
        hex.push_back(kDigits[c & 15]);
    }
    result->setByString(machine, "_hostBinary",
                        gmVariable(machine->allocStringObject(hex.c_str(), int(hex.size()))));
}

// Reverses setSaveResultContents, looking at contents first. An odd length or a character that is
// not a lowercase hex digit gives no value; an empty hex string gives empty bytes, which callers
// can tell from no value.
std::optional<std::string> saveRequestContents(gmMachine* machine, gmTableObject* result) {
    if (!result) return std::nullopt;
    if (const gmStringObject* text = result->getByString(machine, "contents").getStringObject())
        return textUpToZero(text);
    const gmStringObject* hex = result->getByString(machine, "_hostBinary").getStringObject();
    if (!hex || hex->getLength() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(std::size_t(hex->getLength()) / 2);
    const char* digits = hex->getString();
    for (int i = 0; i < hex->getLength(); i += 2) {
        int high = hexValue(digits[i]), low = hexValue(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(char(high << 4 | low));
    }
    return bytes;
}

gmTableObject* newSaveFileResult(gmMachine* machine, std::string_view bytes, bool binary,
                                 const char* fileName) {
    gmCollectionGuard hold(machine);
    gmTableObject* result = machine->allocTableObject();
    setSaveResultContents(machine, result, bytes, binary);
    result->setByString(machine, "_hostFilename",
                        gmVariable(machine->allocStringObject(fileName ? fileName : "")));
    setIntField(machine, result, "size", int(bytes.size()));
    // A fresh result counts as done without error; addSaveTicket turns this back to 0 when the
    // result enters the queue.
    setIntField(machine, result, "_hostDone", 1);
    setIntField(machine, result, "_hostError", 0);
    static const struct {
        const char* name;
        gmNativeFunction native;
    } kMethods[] = {
        {"getSize", resultGetSize},
        {"getFilename", resultGetFilename},
        {"getIfDone", resultGetIfDone},
        {"getIfError", resultGetIfError},
    };
    for (const auto& method : kMethods) registerNativeMethod(machine, result, method.name, method.native);
    return result;
}

// Returns -1 and stores nothing while a finished run waits for processRequest; the caller must
// then queue nothing. Otherwise the number ties a queue entry to its result.
int addSaveTicket(SaveRequests& requests, gmMachine* machine, gmTableObject* result) {
    if (queueBlocked(requests)) return -1;
    gmCollectionGuard hold(machine);
    int ticket = requests.ticketCounter++;
    ticketsTable(machine, true)->set(machine, ticket, gmVariable(result));
    setIntField(machine, result, "_hostDone", 0);
    return ticket;
}

// Does not look at the status itself, so it belongs after a successful addSaveTicket.
void queueSaveOperation(SaveRequests& requests, std::string name, std::string bytes, int ticket, int op,
                        int argument) {
    requests.queue.push_back({std::move(name), std::move(bytes), ticket, op, argument});
}

// Failures here are quiet: a bad name, a missing value, a table that writeTableJson refuses or a
// failed compression return GM_OK with nothing pushed. The partial JSON of a refused table is
// dropped with the local string.
int queueTableSave(gmThread* thread, bool compressed) {
    const char* scriptName = thread->paramString(0, "");
    std::string name = sanitizeSaveFileName(scriptName);
    if (name.empty() || thread->getNumParams() < 2) return GM_OK;
    std::string json;
    JsonTableSet tables;
    if (!writeTableJson(json, thread->param(1), tables)) return GM_OK;
    if (compressed) {
        std::optional<std::string> packed = compressForSave(json);
        if (!packed) return GM_OK;
        json = std::move(*packed);
    }
    return submitRequest(thread, std::move(name), std::move(json), compressed, SAVE_OP_WRITE, 0, scriptName);
}

// Drops the entries whose result is done, or the whole queue with dropAll, along with their
// tickets. Returns 2 if any queued result holds an error, even one whose entry stays, and
// otherwise 0.
int sweepSaveRequests(SaveRequests& s, gmMachine* machine, bool dropAll) {
    int code = 0;
    gmTableObject* tickets = ticketsTable(machine, false);
    std::vector<SaveQueueEntry> kept;
    for (SaveQueueEntry& entry : s.queue) {
        gmTableObject* result = tickets ? tickets->get(entry.ticket).getTableObject() : nullptr;
        if (result) {
            gmVariable error = result->getByString(machine, "_hostError");
            if (error.isNumber() && error.getFloatOrInt() != 0.0f) code = 2;
        }
        // An entry whose result is gone counts as not done, so only dropAll removes it.
        bool done = result && numberField(machine, result, "_hostDone") != 0;
        if (!dropAll && !done) {
            kept.push_back(std::move(entry));
            continue;
        }
        if (tickets) tickets->remove(machine, gmVariable::makeInt(entry.ticket));
    }
    s.queue = std::move(kept);
    // Numbering restarts only when no entry is left, so a new ticket cannot match one still
    // queued. If tickets 0 and 1 are dropped and 2 stays, the next one is 3.
    if (s.queue.empty()) {
        machine->getGlobals()->removeByString(machine, kTicketsGlobal);
        s.ticketCounter = 0;
    }
    return code;
}

void bindSaveDataFunctions(gmMachine* machine, DataContext* context) {
    registerWithContext(machine, kSaveDataFunctions,
                        int(sizeof kSaveDataFunctions / sizeof kSaveDataFunctions[0]), context);
}
