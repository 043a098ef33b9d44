// The tool's reader of ZNARC archives. Unlike the game's file system it hands every entry back
// exactly as stored (a ".z" file stays compressed), keeps manifest lines unchanged and keeps the name
// digests, so that listings and extractions show what the archive really holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tools/assets/tool_args.h"

struct ArchiveEntry {
    std::array<std::uint8_t, 16> nameDigest{};
    std::uint32_t firstBlock = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::string name;  // empty for the manifest
};

struct ArchiveReader {
    platform::File file;
    std::uint64_t fileLength = 0;
    std::uint32_t blockSize = 0;
    std::vector<ArchiveEntry> entries;  // entry 0 is the manifest
    std::vector<std::uint16_t> blockLengths;
};

bool readArchive(ArchiveReader& reader, const std::string& path, std::string& error);
bool readArchiveEntry(const ArchiveReader& reader, std::size_t index, Bytes& out, std::string& error);
