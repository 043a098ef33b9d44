/*
 * Implements the shared test helpers: whole-file reading and writing, repeatable random data,
 * archives built in memory and runs of the tool. The text versions of the file helpers go through
 * the byte versions, so no newline is translated. buildArchive feeds the tool's own writer, which
 * lets a test pair contents with names or a manifest of its choice.
 */
#include "tool_harness.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tools/assets/archive_writer.h"

namespace assets_test {

void writeFile(const std::string& path, const Bytes& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::string& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path) {
    Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

Bytes randomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 engine(seed);
    Bytes bytes(count);
    // Keeps the low 8 bits of each 32-bit result; the standard fixes this engine's sequence, so a
    // seed gives the same bytes everywhere.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(engine());
    return bytes;
}

std::string joinNames(const std::vector<ArchiveFile>& files) {
    std::string manifest;
    for (std::size_t i = 0; i < files.size(); ++i) manifest += (i ? "\n" : "") + files[i].name;
    return manifest;
}

Bytes buildArchive(const std::vector<ArchiveFile>& files, bool compress, std::string manifest) {
    if (manifest.empty()) manifest = joinNames(files);
    ArchiveBuilder builder;
    // The manifest comes first, compressed even when the files are not, so files[0] becomes entry
    // 1.
    writeTocEntry(builder, Bytes(manifest.begin(), manifest.end()), Md5{}, true);
    for (const ArchiveFile& file : files) writeTocEntry(builder, file.bytes, md5Digest(file.name), compress);
    return assembleArchive(builder).value();
}

RunResult runTool(const std::vector<std::string>& args) {
    return runProgram(QB_ASSETS_PROGRAM, args);
}

}  // namespace assets_test
