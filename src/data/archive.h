// One opened ZNARC archive, read the way the game reads it: header, table of contents and block
// table checked against the file at open, the manifest indexed by lookup key, and every entry read
// on demand through the file's path, as if reopened for each read. Nothing of the content is kept;
// the record never changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

struct ArchiveTocEntry {
    std::uint32_t firstBlock = 0;  // index into the block-length table
    std::uint64_t size = 0;        // uncompressed length (40 bits in the file)
    std::uint64_t offset = 0;      // file offset of the first stored block (40 bits in the file)
};

// Bytes with an ok flag; the bytes are empty when the flag is false.
struct VfsReadResult {
    std::vector<std::uint8_t> bytes;
    bool ok = false;
};

class VfsArchive {
public:
    // Opens, validates and indexes the archive at `path` and appends it to `list`. On any fault the
    // list is unchanged and nothing is printed: the caller words the message.
    static bool open(std::vector<VfsArchive>& list, const std::string& path);

    // The entry's bytes. A block recorded as non-zero that carries a zlib header and inflates to its
    // end is inflated, any other block is copied; a lone inflated block is the entry whatever its
    // length, otherwise the data is cut to the entry's size and a shortfall fails.
    VfsReadResult readEntry(std::uint64_t index) const;
    // The same into a caller's buffer, whose capacity is reused; `out` is empty on failure.
    bool readEntryInto(std::uint64_t index, std::vector<std::uint8_t>& out) const;

    // Entry index (1 and up) for a lookup key (see vfsLookupKey), or 0 when the archive lacks it.
    // Of two names with one key the later entry is found.
    std::uint64_t findKey(const std::string& key) const;

    const std::string& path() const { return m_archivePath; }
    std::uint32_t blockSize() const { return m_blockSize; }
    const std::vector<ArchiveTocEntry>& tableOfContents() const { return m_toc; }
    const std::vector<std::uint16_t>& blockLengths() const { return m_blockLengths; }
    // Normalised manifest names in manifest order, case kept: names()[k - 1] names entry k.
    const std::vector<std::string>& names() const { return m_names; }

private:
    bool readBlocks(const platform::File& file, std::uint64_t index, std::vector<std::uint8_t>& data) const;
    // Maps a key to an entry number, a later number replacing an earlier one for the same key.
    bool indexKey(std::string_view key, std::uint32_t number);

    std::string m_archivePath;
    std::uint64_t m_fileLength = 0;  // at open
    std::uint32_t m_blockSize = 0;
    std::vector<ArchiveTocEntry> m_toc;
    std::vector<std::uint16_t> m_blockLengths;
    // The name index, open addressing: a slot holds a key's hash, its entry number (0 when free) and
    // where the key lies in one text of keys back to back, so a lookup touches a slot and its key
    // instead of a chain of nodes.
    struct KeySlot {
        std::uint32_t hash = 0;
        std::uint32_t number = 0;
        std::uint32_t keyBegin = 0;
        std::uint32_t keyLength = 0;
    };
    std::vector<KeySlot> m_slots;
    std::size_t m_keyCount = 0;
    std::string m_keyText;
    std::vector<std::string> m_names;
    // Reads reach the file through its path each time; the descriptor stays only while unchanged.
    mutable platform::PathFile m_source;
};
