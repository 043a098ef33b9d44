/*
 * Installs patched game files into the overlay folder in two phases, so that a patch problem is
 * found before the first file is written. The manifest is parsed whole, then each listed file is
 * checked against its expected hash and the generated record, and those needing work are rebuilt
 * in memory from the original read through Vfs and an ed script. Only then are the collected
 * results written and the record rewritten to match.
 */
#include "data/overlay.h"

#include <optional>
#include <string_view>
#include <vector>

#include "data/ed_script.h"
#include "data/sha256.h"
#include "data/vfs.h"
#include "platform/atomic_write.h"
#include "platform/fs.h"

namespace {

constexpr const char* kManifestName = "overlay.manifest";
constexpr const char* kRecordName = ".qb-generated";

// `entry` points into the entries vector of installOverlayPatches, which must not grow or go away
// while writes are pending.
struct PendingWrite {
    const OverlayManifestEntry* entry;
    std::string content;
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Splits at runs of whitespace, line breaks included, and never yields an empty field, which lets
// isAcceptablePath read front() unchecked. The views point into the caller's text, so that text
// must outlive them.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && isSpace(line[pos])) ++pos;
        std::size_t start = pos;
        while (pos < line.size() && !isSpace(line[pos])) ++pos;
        if (pos > start) fields.push_back(line.substr(start, pos - start));
    }
    return fields;
}

// Uppercase digits are refused: hashes are compared as plain text, so one spelling must hold
// throughout.
bool isHash(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Paths stay inside the overlay folder; control bytes (a NUL above all) would change the file named.
bool isAcceptablePath(std::string_view path) {
    // Any two adjacent dots are refused, not only a parent folder, so "a..b.gm" fails too.
    if (path.find("..") != std::string_view::npos || path.find(':') != std::string_view::npos ||
        path.find('\\') != std::string_view::npos || path.front() == '/')
        return false;
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

// False at the first malformed line, which has been reported.
bool parseManifest(const std::string& text, const std::string& manifestPath,
                   std::vector<OverlayManifestEntry>& out, std::FILE* log) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        std::vector<std::string_view> fields = splitFields(line);
        // Fields past the third are ignored. A line of blanks alone is malformed rather than
        // skipped, as it is not empty yet has no fields.
        if (fields.size() < 3 || !isHash(fields[1]) || !isHash(fields[2]) || !isAcceptablePath(fields[0])) {
            std::fprintf(log, "[overlay] ignoring malformed line in %s: %.*s\n", manifestPath.c_str(),
                         int(line.size()), line.data());
            return false;
        }
        out.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2])});
    }
    return true;
}

// The patched content of one entry, or nothing after its message has been printed.
std::optional<std::string> regenerate(const Vfs& vfs, const OverlayManifestEntry& entry,
                                      const std::string& patchFolder, std::FILE* log) {
    VfsReadResult original = vfs.read(entry.path);
    if (!original.ok) {
        std::fprintf(log, "[overlay] PC settings patch not applied: %s is missing from the game data\n",
                     entry.path.c_str());
        return std::nullopt;
    }
    std::string_view originalText(reinterpret_cast<const char*>(original.bytes.data()),
                                  original.bytes.size());
    // An ed script edits by line position, so it gives a meaningful result only on the exact text
    // it was made from.
    if (sha256Hex(originalText) != entry.baseHash) {
        std::fprintf(log,
                     "[overlay] PC settings patch not applied: %s does not match the supported game version "
                     "(it needs the updated game data, including patch_data001.znarc)\n",
                     entry.path.c_str());
        return std::nullopt;
    }
    std::string scriptPath = platform::joinPath(patchFolder, entry.path + ".ed");
    std::optional<std::string> script = platform::readWholeFile(scriptPath);
    std::string reason;
    std::string patched;
    if (!script) {
        reason = "missing " + scriptPath;
    } else if (applyEdScript(originalText, *script, patched, reason)) {
        if (sha256Hex(patched) != entry.resultHash) reason = "patched result has an unexpected checksum";
    }
    if (!reason.empty()) {
        std::fprintf(log, "[overlay] PC settings patch not applied to %s: %s\n", entry.path.c_str(),
                     reason.c_str());
        return std::nullopt;
    }
    return patched;
}

}  // namespace

OverlayRecord readGeneratedRecord(const std::string& overlayFolder) {
    OverlayRecord record;
    std::optional<std::string> text = platform::readWholeFile(platform::joinPath(overlayFolder, kRecordName));
    if (!text) return record;
    std::vector<std::string_view> fields = splitFields(*text);
    // Fields are taken in pairs, path then hash. A trailing path without a hash is dropped, and a
    // later pair for the same path replaces the earlier one.
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2)
        if (isHash(fields[i + 1])) record[std::string(fields[i])] = std::string(fields[i + 1]);
    return record;
}

void installOverlayPatches(const Vfs& vfs, const std::string& patchFolder, const std::string& overlayFolder,
                           std::FILE* log) {
    const std::string manifestPath = platform::joinPath(patchFolder, kManifestName);
    std::optional<std::string> manifest = platform::readWholeFile(manifestPath);
    if (!manifest) return;
    std::vector<OverlayManifestEntry> entries;
    // One malformed line cancels the whole install, including the entries parsed before it.
    if (!parseManifest(*manifest, manifestPath, entries, log)) return;

    OverlayRecord record = readGeneratedRecord(overlayFolder);
    std::vector<PendingWrite> pending;
    for (const OverlayManifestEntry& entry : entries) {
        const std::string outputPath = platform::joinPath(overlayFolder, entry.path);
        std::optional<std::string> current = platform::readWholeFile(outputPath);
        if (current) {
            std::string hash = sha256Hex(*current);
            if (hash == entry.resultHash) continue;
            auto known = record.find(entry.path);
            // A file that differs from the result may be replaced only when its hash equals the
            // one recorded at an earlier install, as after a patch update. With recorded hash A, a
            // file hashing to A is regenerated, while one hashing to B, or one without a record,
            // is kept.
            if (known == record.end() || known->second != hash) {
                std::fprintf(log, "[overlay] keeping modified %s (not regenerated from patch)\n",
                             outputPath.c_str());
                continue;
            }
        }
        std::optional<std::string> patched = regenerate(vfs, entry, patchFolder, log);
        // Nothing has been written yet, so leaving here keeps the folder and the record as they
        // were, even if earlier entries were patched successfully.
        if (!patched) return;
        pending.push_back({&entry, std::move(*patched)});
    }
    if (pending.empty()) return;

    for (const PendingWrite& write : pending) {
        const std::string outputPath = platform::joinPath(overlayFolder, write.entry->path);
        // The record changes only for files that were written. After a failure the old hash stays,
        // so the next run can still recognise the older file and try again.
        if (platform::writeFileAtomic(outputPath, write.content)) {
            record[write.entry->path] = write.entry->resultHash;
            std::fprintf(log, "[overlay] installed patched %s\n", outputPath.c_str());
        } else {
            std::fprintf(log, "[overlay] failed to write %s\n", outputPath.c_str());
        }
    }

    std::string recordText;
    // The whole map is written back, including paths this manifest no longer lists. Paths come
    // from splitFields and hold no whitespace, so readGeneratedRecord can split the pairs again.
    for (const auto& [path, hash] : record) recordText += path + " " + hash + "\n";
    const std::string recordPath = platform::joinPath(overlayFolder, kRecordName);
    if (!platform::writeFileAtomic(recordPath, recordText))
        std::fprintf(log, "[overlay] failed to update %s\n", recordPath.c_str());
}
