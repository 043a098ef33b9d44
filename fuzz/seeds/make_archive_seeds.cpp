// Writes the archive seeds of the two archive targets with the test suite's own writer: the
// asset tool's small fixture folder, and archives that reach every kind of block.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/znarc_writer.h"

namespace {

using znarc_test::File;
using znarc_test::Image;

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of a folder under its relative path, as the tool packs it.
std::vector<File> folderFiles(const std::filesystem::path& root) {
    std::vector<File> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
        files.push_back(
            {std::filesystem::relative(item.path(), root).generic_string(), fileText(item.path())});
    }
    return files;
}

std::string repeatedText(std::size_t n) {
    std::string out;
    while (out.size() < n) out += "step " + std::to_string(out.size() % 53) + " of the sequence\n";
    out.resize(n);
    return out;
}

std::string noise(std::size_t n) {
    std::string out(n, '\0');
    unsigned state = 12345;
    for (char& c : out) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 16);
    }
    return out;
}

// Small blocks, so that a seed of a few kilobytes holds several blocks of each kind.
std::string smallBlocks(bool store) {
    Image image;
    image.blockSize = 512;
    std::vector<File> files = {
        {"levels/one.json.z", znarc_test::zlibCompress(R"({"name":"one","bpm":120,"entities":[{"x":1}]})")},
        {"scripts/main.gm", "global Main = function() { return table(constructor = function() {}); };\n"},
        {"text/long.txt", repeatedText(1800)},
        {"data/noise.bin", noise(700)},
        {"empty.txt", ""},
    };
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.name < b.name; });
    std::string manifest;
    for (std::size_t i = 0; i < files.size(); ++i) manifest += (i ? "\r\n" : "") + files[i].name;
    znarc_test::addEntry(image, "", manifest);
    for (const File& f : files) znarc_test::addEntry(image, f.name, f.bytes, store);
    return znarc_test::serialize(image);
}

// A compressed text far past every text limit, in a few kilobytes: a reader that inflates it without
// its bound asks for more memory than the fuzz runs allow.
std::string highRatioText() {
    return znarc_test::zlibCompress("{\"entities\":[" + std::string(std::size_t(96) << 20, ' ') + "]}");
}

// The text stored as raw blocks, so that the archive hands it over as is and the ".z" rule inflates it.
std::string highRatioTextArchive() {
    return znarc_test::pack({{"levels/big.json.z", highRatioText()}, {"a.txt", "a"}});
}

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make_archive_seeds FIXTURE_FOLDER OUT_FOLDER [SAVE_OUT_FOLDER]\n");
        return 2;
    }
    const std::filesystem::path out = argv[2];
    std::filesystem::create_directories(out);
    write(out / "fixture_small.znarc", znarc_test::pack(folderFiles(argv[1])));
    write(out / "small_blocks.znarc", smallBlocks(false));
    write(out / "small_blocks_stored.znarc", smallBlocks(true));
    write(out / "one_entry.znarc", znarc_test::pack({{"a.txt", "a"}}));
    write(out / "high_ratio_text.znarc", highRatioTextArchive());
    if (argc == 4) {
        std::filesystem::create_directories(argv[3]);
        write(std::filesystem::path(argv[3]) / "high_ratio.json.z", highRatioText());
    }
    return 0;
}
