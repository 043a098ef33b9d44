// What the asset-tool tests share: a scratch folder removed at the end, small file helpers, and a
// run of the built qb_assets program with its exit status and both output streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_files.h"

namespace assets_test {

using Bytes = std::vector<std::uint8_t>;

using ScratchFolder = testfiles::TempDir;

void writeFile(const std::string& path, const Bytes& bytes);
void writeFile(const std::string& path, const std::string& text);
Bytes readFile(const std::string& path);
std::string readText(const std::string& path);
Bytes randomBytes(std::size_t count, std::uint32_t seed);

struct ArchiveFile {
    std::string name;
    Bytes bytes;
};
std::string joinNames(const std::vector<ArchiveFile>& files);
// An archive of the files in the given order, through the tool's writer; `manifest` replaces the
// one made of the names when it is not empty.
Bytes buildArchive(const std::vector<ArchiveFile>& files, bool compress = true, std::string manifest = {});

using RunResult = testsupport::ProgramRun;
using testsupport::runProgram;

// Runs qb_assets.
RunResult runTool(const std::vector<std::string>& args);

}  // namespace assets_test
