#include "tool_harness.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tools/assets/archive_writer.h"

namespace assets_test {

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qb_assets_test.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code code;
    std::filesystem::remove_all(path_, code);
}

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
    writeTocEntry(builder, Bytes(manifest.begin(), manifest.end()), Md5{}, true);
    for (const ArchiveFile& file : files) writeTocEntry(builder, file.bytes, md5Digest(file.name), compress);
    return assembleArchive(builder).value();
}

namespace {

std::string quote(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace

RunResult runTool(const std::vector<std::string>& args) {
    return runProgram(QB_ASSETS_PROGRAM, args);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args) {
    ScratchFolder streams;
    std::string command = quote(program);
    for (const std::string& arg : args) command += " " + quote(arg);
    command += " >" + quote(streams / "out") + " 2>" + quote(streams / "err");
    RunResult result;
    int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readText(streams / "out");
    result.err = readText(streams / "err");
    return result;
}

}  // namespace assets_test
