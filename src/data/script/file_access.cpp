/*
 * Turns script calls into C stdio on files inside a context's areas. A script's FILE call makes a
 * NativeFile record wrapped in a user object, and the type's methods find that record again
 * through receiver(). NativeFile::open resolves the area path and refuses writes to protected
 * extensions, so the FILE type and the helpers that open files share one gate. Bad arguments to
 * the open, write and helper functions raise a script exception, while a file that cannot be
 * opened shows up as 0 or as no result.
 */
#include "data/script/file_access.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "data/data_context.h"
#include "data/save_folder.h"
#include "data/vfs.h"
#include "platform/atomic_write.h"
#include "platform/fs.h"
#include "script/host_params.h"
#include "script/machine.h"
#include "script/thread.h"

namespace {

// Bytes per read in copyFile, which holds one buffer of this size instead of the whole source.
constexpr std::size_t kCopyBufferSize = 1048576;

// Script names and their host values; bindFileAreaConstants walks the rows, so a new area reaches
// scripts by adding one here.
const struct {
    const char* name;
    int value;
} kFileAreaConstants[] = {
    {"FILEHELPER_AREA_SAVEDATA", FILEHELPER_AREA_SAVEDATA},
    {"FILEHELPER_AREA_GAMEDATA", FILEHELPER_AREA_GAMEDATA},
    {"FILEHELPER_AREA_HOST", FILEHELPER_AREA_HOST},
    {"FILEHELPER_AREA_NULL", FILEHELPER_AREA_NULL},
};

// The FILE type's destructor, whose address also serves nativeFileTypeId as the mark of the
// genuine type. NativeFile has no destructor of its own, so the stream has to be closed before the
// delete.
void destroyNativeFile(gmMachine*, gmUserObject* object) {
    auto* record = static_cast<NativeFile*>(object->m_user);
    if (record) {
        record->close();
        delete record;
    }
    object->m_user = nullptr;
}

// The receiver's record, or null when `this` is not a live FILE.
NativeFile* receiver(gmThread* t) {
    gmUserObject* object = t->getThis()->getUserObject();
    if (!object || object->m_userType != nativeFileTypeId(t->getMachine())) return nullptr;
    return static_cast<NativeFile*>(object->m_user);
}

// Reads at most length bytes from the current position. A short read is accepted, since
// fileReadAll passes the whole file's length even when it stands in the middle; a stream error
// gives false.
bool readWhole(std::FILE* file, std::size_t length, std::string& out) {
    out.resize(length);
    std::size_t n = length ? std::fread(out.data(), 1, length, file) : 0;
    if (std::ferror(file)) return false;
    out.resize(n);
    // Cuts at the first zero byte. Without one, find gives npos and min keeps the full size.
    out.resize(std::min(out.size(), out.find('\0')));
    return true;
}

// A wrong argument raises an exception, whereas a refused or failed open is reported to the script
// as 0.
int openWith(gmThread* t, const char* mode) {
    NativeFile* file = receiver(t);
    if (!file) return GM_EXCEPTION;
    if (t->getNumParams() != 1 || !t->param(0).isString()) return GM_EXCEPTION;
    t->pushInt(file->open(t->paramString(0), mode) ? 1 : 0);
    return GM_OK;
}

int fileOpenForWrite(gmThread* t) {
    return openWith(t, "w");
}

int fileOpenForAppend(gmThread* t) {
    return openWith(t, "a");
}

// An optional second integer of 0 opens in binary mode, anything else in text mode. The two differ
// on Windows, where text mode turns CR LF into LF.
int fileOpenForRead(gmThread* t) {
    NativeFile* file = receiver(t);
    if (!file) return GM_EXCEPTION;
    int n = t->getNumParams();
    if (n < 1 || n > 2 || !t->param(0).isString() || (n == 2 && !t->param(1).isInt())) return GM_EXCEPTION;
    const char* mode = n == 2 && t->param(1).getInt() == 0 ? "rb" : "r";
    t->pushInt(file->open(t->paramString(0), mode) ? 1 : 0);
    return GM_OK;
}

int fileWrite(gmThread* t) {
    if (!gmExpectParams(t, 1) || !gmExpectString(t, 0)) return GM_EXCEPTION;
    NativeFile* file = receiver(t);
    if (!file) return GM_EXCEPTION;
    // Buffered output would hide a full disk until close: flush so the script hears of it now.
    bool written =
        file->file && std::fputs(t->paramString(0), file->file) >= 0 && std::fflush(file->file) == 0;
    t->pushInt(written ? 1 : 0);
    return GM_OK;
}

// Returns the text from the current position to the end, or an empty string when no file is open.
// With 100 bytes and the position at 40, readWhole is asked for 100 and settles for the 60 that
// remain; a second call then yields an empty string.
int fileReadAll(gmThread* t) {
    NativeFile* file = receiver(t);
    if (!file) return GM_EXCEPTION;
    if (!file->file) {
        t->pushNewString("", 0);
        return GM_OK;
    }
    long position = std::ftell(file->file);
    if (position < 0 || std::fseek(file->file, 0, SEEK_END) != 0) return GM_EXCEPTION;
    long length = std::ftell(file->file);
    if (length < 0 || std::fseek(file->file, position, SEEK_SET) != 0) return GM_EXCEPTION;
    std::string text;
    if (!readWhole(file->file, std::size_t(length), text)) return GM_EXCEPTION;
    gmPushText(t, text);
    return GM_OK;
}

int fileClose(gmThread* t) {
    NativeFile* file = receiver(t);
    if (!file) return GM_EXCEPTION;
    file->close();
    return GM_OK;
}

const gmFunctionEntry kFileMethods[] = {
    {"openForWrite", fileOpenForWrite, nullptr},        {"openForRead", fileOpenForRead, nullptr},
    {"openForAppend", fileOpenForAppend, nullptr},      {"write", fileWrite, nullptr},
    {"readAll", gmGuardedNative<fileReadAll>, nullptr}, {"close", fileClose, nullptr},
};

// Without an argument the area is the game data. The record keeps a pointer to the context's
// areas, not a copy, so the context must outlive the use of the object.
int newFile(gmThread* t) {
    if (t->getNumParams() >= 1 && !gmExpectInt(t, 0)) return GM_EXCEPTION;
    gmMachine* m = t->getMachine();
    int type = nativeFileTypeId(m);
    auto* record = new (std::nothrow) NativeFile;
    if (!record) return GM_EXCEPTION;
    record->area = t->paramInt(0, FILEHELPER_AREA_GAMEDATA);
    record->areas = &dataContextOf(t).areas;
    t->pushUser(m->allocUserObject(record, type));
    return GM_OK;
}

// Either of two names will do: "dir/a.txt" is looked up as "Zol_dir/a.txt", with the prefix before
// the folders too, and then as given.
int fileIsExists(gmThread* t) {
    if (!gmExpectParams(t, 1) || !gmExpectString(t, 0) || !gmExpectOptionalInt(t, 1)) return GM_EXCEPTION;
    std::string path = t->paramString(0);
    int area = t->paramInt(1, FILEHELPER_AREA_GAMEDATA);
    const FileAreas& areas = dataContextOf(t).areas;
    t->pushInt(fileExistsInArea(areas, area, "Zol_" + path) || fileExistsInArea(areas, area, path) ? 1 : 0);
    return GM_OK;
}

// Equal text settles it without touching the disk; otherwise the file system decides, which also
// catches two spellings of one file. A target that does not exist yet counts as a different file.
bool sameFile(const AreaPath& a, const AreaPath& b) {
    if (a.path == b.path) return true;
    std::error_code ec;
    return std::filesystem::equivalent(a.path, b.path, ec) && !ec;
}

// Copies into a temporary file beside the target and renames it over the target, so a failed copy
// leaves the target as it was; the script gets 1 when the target holds the source's bytes.
int copyFile(gmThread* t) {
    if (t->getNumParams() != 4) return GM_EXCEPTION;
    if (!gmExpectString(t, 0) || !gmExpectInt(t, 1) || !gmExpectString(t, 2) || !gmExpectInt(t, 3))
        return GM_EXCEPTION;
    const char* targetText = t->paramString(2);
    const int targetArea = t->paramInt(3);
    // Opened through NativeFile so that the source meets the same path confinement as a script's
    // FILE. Closer ends the stream on each return below, since NativeFile does not close itself.
    NativeFile source{t->paramInt(1), &dataContextOf(t).areas, nullptr};
    struct Closer {
        NativeFile& file;
        ~Closer() { file.close(); }
    } closeSource{source};
    if (!source.open(t->paramString(0), "rb")) {
        t->pushInt(0);
        return GM_OK;
    }
    const FileAreas& areas = dataContextOf(t).areas;
    std::optional<AreaPath> from = resolveHostPath(areas, source.area, t->paramString(0));
    std::optional<AreaPath> to = resolveHostPath(areas, targetArea, targetText);
    // Both the resolved path and the script's own spelling are tested, so neither form may name a
    // protected target.
    if (!from || !to || isProtectedExtension(to->path) || isProtectedExtension(targetText)) {
        t->pushInt(0);
        return GM_OK;
    }
    if (sameFile(*from, *to)) {
        t->pushInt(1);
        return GM_OK;
    }
    platform::TempFile temp;
    if (!temp.create(to->path)) {
        t->pushInt(0);
        return GM_OK;
    }
    std::vector<char> buffer(kCopyBufferSize);
    // A read shorter than the buffer means the end or an error. A source of exactly 1048576 bytes
    // fills the buffer once, then the next round reads 0 bytes and leaves the loop.
    for (;;) {
        std::size_t n = std::fread(buffer.data(), 1, buffer.size(), source.file);
        if (n > 0 && !temp.write(buffer.data(), n)) {
            t->pushInt(0);
            return GM_OK;
        }
        if (n < buffer.size()) break;
    }
    // The error test has to precede the commit, or a source that failed halfway would replace the
    // target with a truncated copy.
    bool copied = !std::ferror(source.file) && temp.commit();
    t->pushInt(copied ? 1 : 0);
    return GM_OK;
}

// Creates the folders that lead to the path, not its last part: "a/b/c.txt" makes "a/b". The
// result is 0 whether or not that worked.
int ensurePathExists(gmThread* t) {
    if (t->getNumParams() != 2) return GM_EXCEPTION;
    if (!gmExpectString(t, 0) || !gmExpectInt(t, 1)) return GM_EXCEPTION;
    if (std::optional<AreaPath> where =
            resolveHostPath(dataContextOf(t).areas, t->paramInt(1), t->paramString(0))) {
        std::string parent = platform::parentPath(where->path);
        if (!parent.empty()) platform::createDirectories(parent);
    }
    t->pushInt(0);
    return GM_OK;
}

// A file that cannot be opened returns without pushing a result, which sets it apart from an empty
// file, whose result is an empty string.
int loadString(gmThread* t) {
    int n = t->getNumParams();
    if (n < 1 || n > 2) return GM_EXCEPTION;
    if (!gmExpectString(t, 0) || !gmExpectOptionalInt(t, 1)) return GM_EXCEPTION;
    NativeFile file{t->paramInt(1, FILEHELPER_AREA_GAMEDATA), &dataContextOf(t).areas, nullptr};
    struct Closer {
        NativeFile& file;
        ~Closer() { file.close(); }
    } closeFile{file};
    if (!file.open(t->paramString(0), "rb")) return GM_OK;
    if (std::fseek(file.file, 0, SEEK_END) != 0) return GM_EXCEPTION;
    long length = std::ftell(file.file);
    if (length < 0 || std::fseek(file.file, 0, SEEK_SET) != 0) return GM_EXCEPTION;
    std::string text;
    if (!readWhole(file.file, std::size_t(length), text)) return GM_EXCEPTION;
    gmPushText(t, text);
    return GM_OK;
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Compares whole components, so "a/../b" is caught but "a..b" is not. Backslashes must have become
// slashes before the call.
bool hasParentComponent(std::string_view text) {
    size_t start = 0;
    for (;;) {
        size_t end = text.find('/', start);
        if (text.substr(start, end == std::string_view::npos ? end : end - start) == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// Returns the bare names of the files directly inside one folder. A refused path, another area or
// a missing folder gives an empty list, just as an empty folder does.
std::vector<std::string> listFolderInArea(const FileAreas& areas, int area, std::string_view folderText) {
    std::vector<std::string> names;
    std::string folder(folderText);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (folder == ".") folder.clear();
    // Tested on the text as given: stripping the trailing slashes turns "/" into an empty folder,
    // which would otherwise list the area's root.
    const bool rooted = !folderText.empty() && (folderText[0] == '/' || folderText[0] == '\\');
    const bool drive =
        folderText.size() >= 2 && folderText[1] == ':' &&
        ((folderText[0] >= 'A' && folderText[0] <= 'Z') || (folderText[0] >= 'a' && folderText[0] <= 'z'));
    if (rooted || drive || hasParentComponent(folder)) return names;

    if (area == FILEHELPER_AREA_GAMEDATA) {
        const Vfs* vfs = areas.vfs;
        if (!vfs) return names;
        // Names are matched without regard to ASCII case. Folder "Data\UI\" becomes prefix
        // "data/ui/", so "data/ui/a.xml" yields "a.xml", while "data/ui/x/b.xml" leaves "x/b.xml"
        // and is skipped.
        const std::string prefix = folder.empty() ? std::string() : lowerAscii(folder) + "/";
        for (const std::string& name : vfs->listAll()) {
            if (name.size() <= prefix.size() || lowerAscii(name.substr(0, prefix.size())) != prefix) continue;
            std::string rest = name.substr(prefix.size());
            if (rest.find('/') == std::string::npos) names.push_back(std::move(rest));
        }
    } else if (area == FILEHELPER_AREA_SAVEDATA) {
        std::string path;
        if (folder.empty()) {
            path = areas.saveFolder;
        } else if (std::optional<AreaPath> where = resolveHostPath(areas, area, folder)) {
            path = where->path;
        }
        std::vector<std::string> entries;
        if (path.empty() || !platform::listDirectory(path, entries)) return names;
        for (std::string& entry : entries) {
            bool isLink = false;
            if (platform::linkStatus(platform::joinPath(path, entry), &isLink).kind ==
                platform::PathKind::regular)
                names.push_back(std::move(entry));
        }
    }
    return names;
}

int getFileListing(gmThread* t) {
    int n = t->getNumParams();
    if (n < 1 || n > 2) return GM_EXCEPTION;
    if (!gmExpectString(t, 0) || !gmExpectOptionalInt(t, 1)) return GM_EXCEPTION;
    std::vector<std::string> names =
        listFolderInArea(dataContextOf(t).areas, t->paramInt(1, FILEHELPER_AREA_GAMEDATA), t->paramString(0));
    gmMachine* m = t->getMachine();
    // Until pushTable, the table and its new strings are held by this frame alone, so no
    // collection may run in between.
    gmCollectionGuard hold(m);
    gmTableObject* listing = m->allocTableObject();
    for (std::size_t i = 0; i < names.size(); ++i)
        listing->set(m, int(i), gmVariable(m->allocStringObject(names[i].c_str(), int(names[i].size()))));
    listing->setByString(m, "size", gmVariable::makeInt(int(names.size())));
    t->pushTable(listing);
    return GM_OK;
}

const gmFunctionEntry kFileFunctions[] = {
    {"FILE", newFile, nullptr},
    {"FILE_IsExists", gmGuardedNative<fileIsExists>, nullptr},
    {"FILEHELPER_CopyFile", gmGuardedNative<copyFile>, nullptr},
    {"FILEHELPER_LoadString", gmGuardedNative<loadString>, nullptr},
    {"FILEHELPER_EnsurePathExists", gmGuardedNative<ensurePathExists>, nullptr},
    {"FILEHELPER_GetFileListing", gmGuardedNative<getFileListing>, nullptr},
};

}  // namespace

// Closes the previous file first, so a failed reopen leaves the record closed. The mode's first
// letter decides whether the protected extensions apply; the callers here pass "r", "rb", "w" and
// "a".
bool NativeFile::open(std::string_view path, const char* mode) {
    close();
    if (!areas) return false;
    std::optional<AreaPath> where = resolveHostPath(*areas, area, path);
    if (!where) return false;
    if (mode[0] != 'r' && (isProtectedExtension(where->path) || isProtectedExtension(path))) return false;
    file = openInArea(*where, mode);
    return file != nullptr;
}

// The null check and the reset allow repeated calls, as when a script closes a file and the
// collector later destroys its object.
void NativeFile::close() {
    if (file) std::fclose(file);
    file = nullptr;
}

// The name alone is not enough: a type called FILE with another destructor is passed over and a
// new one is created.
int nativeFileTypeId(gmMachine* machine) {
    int type = machine->getTypeId("FILE");
    if (type >= GM_USER && machine->getType(type).m_destruct == destroyNativeFile) return type;
    type = machine->createUserType("FILE");
    machine->setUserTypeCallbacks(type, nullptr, destroyNativeFile, nullptr);
    machine->registerTypeLibrary(type, kFileMethods, int(sizeof kFileMethods / sizeof kFileMethods[0]));
    machine->getGlobals()->setByString(machine, "__qb_nativeFileType", gmVariable::makeInt(type));
    return type;
}

// Reads the content and asks for at least one byte, so an empty file counts as missing. Areas
// other than save and game data give false.
bool fileExistsInArea(const FileAreas& areas, int area, std::string_view path) {
    if (area == FILEHELPER_AREA_SAVEDATA) {
        std::optional<std::string> bytes = readSaveFile(areas, path);
        return bytes && !bytes->empty();
    }
    if (area == FILEHELPER_AREA_GAMEDATA) {
        if (!areas.vfs) return false;
        VfsReadResult read = areas.vfs->read(path);
        return read.ok && !read.bytes.empty();
    }
    return false;
}

void bindScriptFileFunctions(gmMachine* machine, DataContext* context) {
    registerWithContext(machine, kFileFunctions, int(sizeof kFileFunctions / sizeof kFileFunctions[0]),
                        context);
}

void bindFileAreaConstants(gmMachine* machine) {
    gmTableObject* globals = machine->getGlobals();
    for (const auto& constant : kFileAreaConstants)
        globals->setByString(machine, constant.name, gmVariable::makeInt(constant.value));
}
