/*
 * Unpacks one archive below an output folder and counts what was written, skipped and failed.
 * extractorMain mounts the archive and runs its whole-archive checks first, so a refused archive
 * creates no output folder. Each listed name is then normalised, tested by isSafeOutputName, given
 * its parent folders by makeOutputDirectories, read through the Vfs and written through one
 * ConfinedFolder. A failure before the loop ends the run, while a failure inside it costs only
 * that file.
 */
#include "tools/extract/extractor.h"

#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "data/archive_overlap.h"
#include "data/vfs.h"
#include "data/vfs_path.h"
#include "platform/confined_folder.h"
#include "platform/fs.h"

namespace {

// Other spellings of one lookup key in the archive; the game reads the last of them.
using SpellingGroups = std::map<std::string, std::vector<std::uint64_t>>;

// Groups entry numbers, which start at 1, by lookup key and drops the keys that have one entry. If
// names 0 and 2 share a key and name 1 has its own, the result is one group holding 1 and 3.
SpellingGroups caseCollisions(const VfsArchive& archive) {
    SpellingGroups groups;
    const std::vector<std::string>& names = archive.names();
    for (std::uint64_t i = 0; i < names.size(); ++i) groups[vfsLookupKey(names[i])].push_back(i + 1);
    // erase returns the element after the removed one, so the iterator is stepped by hand only
    // past a group that is kept.
    for (auto it = groups.begin(); it != groups.end();)
        it = it->second.size() > 1 ? std::next(it) : groups.erase(it);
    return groups;
}

// The game only ever reads the last of several spellings; say which entries that hides.
void reportShadowed(const VfsArchive& archive, const SpellingGroups& groups, const std::string& name,
                    const std::string& outputPath) {
    auto group = groups.find(vfsLookupKey(name));
    if (group == groups.end()) return;
    const std::vector<std::string>& names = archive.names();
    // caseCollisions pushes the numbers in rising order, so the back of the group is the last
    // spelling in the archive.
    const std::uint64_t winner = group->second.back();
    for (std::uint64_t index : group->second) {
        if (index == winner) continue;
        std::fprintf(stderr, "shadowed entry: %s (entry %llu) is hidden by %s (entry %llu), written as %s\n",
                     names[index - 1].c_str(), (unsigned long long)index, names[winner - 1].c_str(),
                     (unsigned long long)winner, outputPath.c_str());
    }
}

}  // namespace

// Walks the name one '/' part at a time and refuses it at the first bad part. "a/../b" fails at
// its second part, and "a//b" or a trailing slash fails on an empty part.
bool isSafeOutputName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    std::size_t pos = 0;
    for (;;) {
        std::size_t next = name.find('/', pos);
        // For "ab/c" the first round takes 2 characters from 0 and the second takes the rest from
        // 3. After a trailing slash pos equals the length, which substr accepts and answers with
        // an empty part.
        std::string_view part = name.substr(pos, next == std::string_view::npos ? next : next - pos);
        if (part.empty() || part == "." || part == ".." || part.find(':') != std::string_view::npos)
            return false;
        if (next == std::string_view::npos) break;
        pos = next + 1;
    }
    // A NUL would cut the name short on its way to the system; other control bytes are never names.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    // Bytes from 0x80 up get this far, since the unsigned cast keeps them from comparing as
    // negative; UTF-8 names depend on it.
    return true;
}

bool makeOutputDirectories(platform::ConfinedFolder& output, std::string_view name, std::string& error) {
    // The caller reuses one string for every file, so an old message must go before the empty test
    // below can mean anything.
    error.clear();
    if (output.makeParentFolders(name, &error)) return true;
    if (error.empty()) error = "failed to create directory";
    return false;
}

int extractorMain(int argc, char** argv) {
    // No arguments at all prints the usage and exits with 0; a wrong number of them exits with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <archive.znarc> <output_dir>\n",
                     argc > 0 ? argv[0] : "znarc_extract");
        std::fprintf(stderr, "  Extracts all files from a ZNARC archive, preserving paths.\n");
        return argc <= 1 ? 0 : 1;
    }
    const std::string archivePath = argv[1];
    const std::string outputFolder = platform::absolutePath(argv[2]);

    Vfs vfs;
    std::string error;
    if (!vfs.mountArchive(archivePath, error)) {
        std::fprintf(stderr, "failed to mount ZNARC: %s\n", archivePath.c_str());
        return 1;
    }
    // Entries that share stored bytes would write them once each: refuse before writing anything.
    const VfsArchive& archive = vfs.archives().front();
    if (std::optional<EntryOverlap> overlap =
            findOverlappingEntries(archive.tableOfContents(), archive.blockLengths(), archive.blockSize())) {
        std::fprintf(stderr, "%s: entries %llu and %llu overlap in the file; nothing extracted\n",
                     archivePath.c_str(), (unsigned long long)overlap->first,
                     (unsigned long long)overlap->second);
        return 1;
    }
    const std::vector<std::string> names = vfs.listAll();
    if (names.empty()) {
        std::fprintf(stderr, "archive has no file entries\n");
        return 1;
    }
    platform::ConfinedFolder output;
    // The folder has to exist before it can be opened, and error holds the message of whichever
    // step failed.
    if (!platform::createDirectories(outputFolder, &error) || !output.open(outputFolder, &error)) {
        std::fprintf(stderr, "failed to create output directory %s: %s\n", outputFolder.c_str(),
                     error.c_str());
        return 1;
    }

    const SpellingGroups collisions = caseCollisions(vfs.archives().front());
    std::size_t extracted = 0, skipped = 0, failed = 0;
    std::vector<std::uint8_t> bytes;
    for (const std::string& listed : names) {
        // The test, the folders and the write all use this normalised name, so what was checked is
        // what gets written. The listed spelling serves the messages and the second read attempt.
        const std::string name = normalizeVfsPath(listed);
        if (!isSafeOutputName(name)) {
            std::fprintf(stderr, "skip unsafe path: %s\n", listed.c_str());
            ++skipped;
            continue;
        }
        // Used in messages only; the calls on output take the name relative to the folder.
        const std::string outputPath = platform::joinPath(outputFolder, name);
        if (!makeOutputDirectories(output, name, error)) {
            std::fprintf(stderr, "mkdir failed for %s: %s\n", outputPath.c_str(), error.c_str());
            ++failed;
            continue;
        }
        // The normalised name is tried first and the spelling from the listing second, so a file
        // fails only when neither can be read.
        if (!vfs.readInto(name, bytes) && !vfs.readInto(listed, bytes)) {
            std::fprintf(stderr, "read failed: %s\n", listed.c_str());
            ++failed;
            continue;
        }
        reportShadowed(vfs.archives().front(), collisions, name, outputPath);
        if (!output.writeFile(name, bytes.data(), bytes.size(), &error)) {
            std::fprintf(stderr, "write failed: %s\n", outputPath.c_str());
            ++failed;
            continue;
        }
        ++extracted;
    }

    std::fprintf(stderr, "extracted %zu file(s) to %s", extracted, outputFolder.c_str());
    if (skipped > 0) std::fprintf(stderr, " (%zu skipped)", skipped);
    if (failed > 0) std::fprintf(stderr, " (%zu failed)", failed);
    std::fprintf(stderr, "\n");
    // Skipped names do not change the exit status: 10 extracted, 2 skipped and 0 failed still
    // returns 0.
    return failed > 0 ? 1 : 0;
}
