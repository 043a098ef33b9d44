// Builds a ZNARC archive in memory: 64 KiB blocks, each zlib level 9 when that is smaller, else raw.
// The bytes depend only on the names and contents given, so packing is reproducible.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/md5.h"
#include "tools/assets/tool_args.h"

struct ArchiveBuilder {
    Bytes entryBytes;                         // table-of-contents entries, 30 bytes each
    std::vector<std::uint16_t> blockLengths;  // every block written so far, in order
    Bytes data;                               // the blocks themselves
};

void writeTocEntry(ArchiveBuilder& builder, const Bytes& bytes, const Md5& nameDigest, bool compress);

// The whole archive from a builder holding the manifest and the files; nothing when its table of
// contents would not fit the 32-bit length field.
std::optional<Bytes> assembleArchive(ArchiveBuilder& builder);
