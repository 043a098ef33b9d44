// The game's archive reader: open and index the archive, then read every entry both ways, and serve
// every listed name through the file system.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/archive.h"
#include "data/vfs.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFile file;
    file.write(data, size);

    std::vector<VfsArchive> list;
    if (!VfsArchive::open(list, file.path())) return 0;
    const VfsArchive& archive = list.back();
    std::vector<std::uint8_t> reused;
    for (std::uint64_t i = 0; i < archive.tableOfContents().size(); ++i) {
        VfsReadResult fresh = archive.readEntry(i);
        bool ok = archive.readEntryInto(i, reused);
        // The two reads of one entry share all their logic; a difference means state leaked between reads.
        if (ok != fresh.ok || reused != fresh.bytes) std::abort();
    }

    Vfs vfs;
    std::string error;
    if (!vfs.mountArchive(file.path(), error)) std::abort();  // it opened a moment ago
    for (const std::string& name : vfs.listAll()) {
        if (!vfs.exists(name)) std::abort();
        (void)vfs.read(name);
        (void)vfs.readText(name);
        std::size_t slash = name.rfind('/');
        (void)vfs.listFolder(slash == std::string::npos ? std::string() : name.substr(0, slash));
    }
    return 0;
}
