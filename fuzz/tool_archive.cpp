// The asset tool's archive reader: read the table of contents and manifest, then every entry.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "tools/assets/archive_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFile file;
    file.write(data, size);

    ArchiveReader reader;
    std::string error;
    if (!readArchive(reader, file.path(), error)) return 0;
    Bytes bytes;
    for (std::size_t i = 0; i < reader.entries.size(); ++i) readArchiveEntry(reader, i, bytes, error);
    return 0;
}
