/*
 * Implements the znarc actions of the command-line tool: list, extract and pack. The action table
 * sends each word to its function, which takes its options out of the arguments, checks what
 * remains and returns the exit status. Entry 0 of an archive is the manifest, the list of names,
 * so file entries start at 1 throughout. Packing collects, sorts and writes the files, then reads
 * the finished archive back and compares it with the folder. Extraction checks the whole archive
 * for overlaps before it writes its first file.
 */
#include "tools/assets/znarc_command.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "data/archive_overlap.h"
#include "data/vfs.h"
#include "platform/fs.h"
#include "tools/assets/archive_reader.h"
#include "tools/assets/archive_writer.h"
#include "tools/assets/commands.h"
#include "tools/assets/file_output.h"
#include "tools/assets/game_files.h"
#include "tools/assets/tool_command.h"

namespace {

constexpr std::string_view znarcUsage =
    "usage:\n"
    "  qb_assets znarc list ARCHIVE [--long]\n"
    "  qb_assets znarc extract ARCHIVE OUTDIR [--prefix PATH]\n"
    "      Exact archive bytes: .z files stay compressed (unlike Vfs::read).\n"
    "  qb_assets znarc pack INDIR OUT.znarc [--store]\n"
    "      ZNARC 1.4, zlib, 64 KiB blocks; a block is compressed only when smaller.\n"
    "      The result is re-read and checked through the host's Vfs.\n";

constexpr ToolAction znarcActions[] = {
    {"list", runArchiveList},
    {"extract", runArchiveExtract},
    {"pack", runArchivePack},
};

constexpr ToolCommand znarcCommand{"znarc", znarcUsage, znarcActions};

// The count is tested first: an unknown option is reported only among the right number of arguments.
bool argumentsFit(const ToolArgs& args, std::size_t count) {
    // Options an action knows must be taken out of args before this call, because the count covers
    // everything left.
    return args.size() == count && rejectUnknownOptions(args);
}

int needs(std::string_view line) {
    // The line must end in a newline, since the usage text is appended directly. Callers return
    // the result as their exit status.
    std::string message(line);
    message += znarcUsage;
    return printToolError(message);
}

// Every regular file under the folder (links to files count, linked folders are not entered), as
// '/'-separated paths relative to it.
bool collectFiles(const std::string& folder, std::vector<std::string>& names, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code code;
    fs::path root(folder);
    fs::recursive_directory_iterator walk(root, fs::directory_options::none, code);
    // A failing increment sets `code` and ends the loop, so the test after the loop tells an
    // aborted walk from a complete one. Names gathered before the failure stay in the vector.
    for (; !code && walk != fs::recursive_directory_iterator(); walk.increment(code)) {
        std::error_code statusCode;
        // An entry whose status cannot be read, such as a dangling link, does not count as a
        // regular file and is passed over without ending the walk.
        if (!fs::is_regular_file(walk->status(statusCode))) continue;
        names.push_back(walk->path().lexically_relative(root).generic_string());
    }
    if (code) {
        error = folder + ": " + code.message();
        return false;
    }
    return true;
}

// `names` must be in the order they were packed, because names[i] is compared with entry i + 1.
// The source files are read again from disk, so one that changed during packing also fails here.
// The Vfs is asked only whether each name exists; the contents are compared through ArchiveReader.
int verifyArchive(const std::string& path, const std::string& folder, const std::vector<std::string>& names) {
    ArchiveReader reader;
    std::string error;
    if (!readArchive(reader, path, error)) return printToolError("verification: " + error);
    Vfs vfs;
    std::string mountError;
    if (!vfs.mountArchive(path, mountError)) return printToolError("verification: Vfs cannot mount " + path);
    Bytes expected;
    Bytes stored;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // The order of the tests matters: the bound on i + 1 comes before the entry is accessed,
        // and `stored` is compared only after it was read successfully.
        bool same = readFileBytes(platform::joinPath(folder, name), expected) &&
                    i + 1 < reader.entries.size() && reader.entries[i + 1].name == name &&
                    readArchiveEntry(reader, i + 1, stored, error) && stored == expected;
        if (!same) return printToolError("verification: " + name + " does not read back");
        if (!vfs.exists(name)) return printToolError("verification: Vfs cannot find " + name);
    }
    return 0;
}

// Entries that share stored bytes would write them once each: refuse the archive before writing.
std::optional<std::string> describeOverlap(const ArchiveReader& reader, const std::string& path) {
    // The table keeps the manifest at index 0, so the numbers in the message are archive entry
    // indexes, not positions in the listing.
    std::vector<ArchiveTocEntry> toc(reader.entries.size());
    for (std::size_t i = 0; i < toc.size(); ++i)
        toc[i] = {reader.entries[i].firstBlock, reader.entries[i].size, reader.entries[i].offset};
    std::optional<EntryOverlap> overlap = findOverlappingEntries(toc, reader.blockLengths, reader.blockSize);
    if (!overlap) return std::nullopt;
    return path + ": entries " + std::to_string(overlap->first) + " and " + std::to_string(overlap->second) +
           " overlap in the file; nothing extracted";
}

}  // namespace

int runArchiveCommand(ToolArgs& args) {
    return runToolCommand(znarcCommand, args);
}

bool isSafeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    // A NUL would cut the name short where the system sees it, after the checks below saw all of it.
    if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
    // Walks the parts between slashes and compares each one whole: "a/../b" is refused, while
    // "a..b" passes. Without a further slash, find gives npos and min turns it into the end of the
    // name, which makes that part the last.
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

int runArchiveList(ToolArgs& args) {
    bool longForm = takeFlag(args, "--long");
    if (!argumentsFit(args, 1)) return needs("znarc list needs ARCHIVE\n");
    ArchiveReader reader;
    std::string error;
    if (!readArchive(reader, args[0], error)) return printToolError(error);
    // Starts at 1 to leave out the manifest. The long form puts the size, the offset and the name
    // digest in hex before each name.
    for (std::size_t i = 1; i < reader.entries.size(); ++i) {
        const ArchiveEntry& entry = reader.entries[i];
        if (longForm) {
            std::printf("%10" PRIu64 " %12" PRIu64 " %s ", entry.size, entry.offset,
                        bytesToHex(entry.nameDigest.data(), entry.nameDigest.size()).c_str());
        }
        writeOut(stdout, entry.name);
        writeOut(stdout, "\n");
    }
    return 0;
}

int runArchiveExtract(ToolArgs& args) {
    // Prefix and names are both lowered, so matching ignores ASCII case. It compares plain text,
    // not path parts: "data" also selects "database/x".
    std::string prefix = toLowerAscii(takeOption(args, "--prefix").value_or(""));
    if (!argumentsFit(args, 2)) return needs("znarc extract needs ARCHIVE OUTDIR\n");
    const std::string& outdir = args[1];
    ArchiveReader reader;
    std::string error;
    if (!readArchive(reader, args[0], error)) return printToolError(error);
    if (std::optional<std::string> overlap = describeOverlap(reader, args[0]))
        return printToolError(*overlap);
    std::size_t written = 0;
    Bytes bytes;
    for (std::size_t i = 1; i < reader.entries.size(); ++i) {
        const std::string& name = reader.entries[i].name;
        if (!startsWith(toLowerAscii(name), prefix)) continue;
        // An unsafe name is reported and skipped without failing the run, whereas a read or write
        // error below stops it at once and leaves the files already written in place.
        if (!isSafeEntryName(name)) {
            writeOut(stderr, "skipping unsafe path ");
            writeOut(stderr, name);
            writeOut(stderr, "\n");
            continue;
        }
        if (!readArchiveEntry(reader, i, bytes, error) || !writeFileInside(outdir, name, bytes, error)) {
            return printToolError(name + ": " + error);
        }
        ++written;
    }
    std::printf("extracted %zu file(s) to ", written);
    writeOut(stdout, outdir);
    writeOut(stdout, "\n");
    return 0;
}

int runArchivePack(ToolArgs& args) {
    bool store = takeFlag(args, "--store");
    if (!argumentsFit(args, 2)) return needs("znarc pack needs INDIR OUT\n");
    const std::string& folder = args[0];
    const std::string& output = args[1];
    if (!platform::isDirectory(folder)) return printToolError(folder + " is not a directory");

    std::vector<std::string> names;
    std::string error;
    if (!collectFiles(folder, names, error)) return printToolError(error);
    // The walk has no specified order; sorting makes the entry order depend on the names alone.
    std::sort(names.begin(), names.end());
    if (names.empty()) return printToolError(folder + " contains no files");

    // Names are joined by newlines with none at the end, as in "a.txt", newline, "b/c.txt". Their
    // order has to equal the order of the entries written below, which is why both loops run over
    // the same sorted vector.
    std::string manifest;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) manifest += '\n';
        manifest += names[i];
    }
    ArchiveBuilder builder;
    // The manifest has to be the first entry written, as readers of file entries start at 1. It
    // carries a default digest instead of one made from a name, and --store does not apply to it.
    writeTocEntry(builder, Bytes(manifest.begin(), manifest.end()), Md5{}, true);
    Bytes bytes;
    for (const std::string& name : names) {
        std::string path = platform::joinPath(folder, name);
        if (!readFileBytes(path, bytes)) return printToolError("cannot read " + path);
        // The digest is taken from the entry's name, not from its contents.
        writeTocEntry(builder, bytes, md5Digest(name), !store);
    }
    std::optional<Bytes> archive = assembleArchive(builder);
    if (!archive) return printToolError("too many blocks");
    if (!writeFileBytes(output, *archive, error)) return printToolError(error);

    // Verification needs the archive on disk, so it runs after the write. When it fails, the
    // output file stays there and the status is returned.
    if (int status = verifyArchive(output, folder, names)) return status;
    std::printf("packed %zu file(s) into ", names.size());
    writeOut(stdout, output);
    std::printf(" (%zu bytes)\n", archive->size());
    return 0;
}
