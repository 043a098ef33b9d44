// Reads through Vfs::read against the plain loop a reader without a file system would write: pread
// every stored block and uncompress it into the output. Prints each figure and the ratio.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/vfs.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

// Every allocation of the program is counted, to show that steady reads into a kept buffer make none.
static std::atomic<std::size_t> gAllocations{0};

void* operator new(std::size_t size) {
    ++gAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kLargeSize = 64u << 20;
constexpr int kLargeRounds = 7;
constexpr std::size_t kSmallEntries = 20000;
constexpr std::size_t kSmallReads = 10000;
constexpr int kSmallRounds = 5;
// Both read paths must keep at least this share of the plain loop's speed.
constexpr double kTargetRatio = 0.9;

// Text-like data: words drawn from a small vocabulary, so blocks compress about as game scripts do.
std::string wordyData(std::size_t size, unsigned seed) {
    static const char* kWords[] = {"entity", "update",  "local", "function", "return", "table",
                                   "self",   "physics", "draw",  "sample",   "=",      "(",
                                   ")",      "{",       "}",     "0.5",      "if",     "\n"};
    std::mt19937 rng(seed);
    std::string out;
    out.reserve(size + 16);
    while (out.size() < size) {
        out += kWords[rng() % (sizeof kWords / sizeof *kWords)];
        out += (rng() % 7 == 0) ? std::to_string(rng() % 1000) : " ";
    }
    out.resize(size);
    return out;
}

// What a reader without a file system keeps after opening an archive: the tables and a hash map from
// each manifest name to its entry.
struct PlainArchive {
    const VfsArchive& tables;
    std::unordered_map<std::string, std::uint64_t> entries;

    explicit PlainArchive(const VfsArchive& archive) : tables(archive) {
        entries.reserve(archive.names().size());
        for (std::size_t k = 0; k < archive.names().size(); ++k) entries.emplace(archive.names()[k], k + 1);
    }
};

// One entry by the plain loop, found by its name: the output sized up front, every block of the entry
// pread and uncompressed into it.
bool plainRead(int fd, const PlainArchive& plain, const std::string& name, std::vector<std::uint8_t>& scratch,
               std::vector<std::uint8_t>& out) {
    auto found = plain.entries.find(name);
    if (found == plain.entries.end()) return false;
    const auto& toc = plain.tables.tableOfContents();
    const auto& lengths = plain.tables.blockLengths();
    const std::uint32_t blockSize = plain.tables.blockSize();
    const std::uint64_t index = found->second;
    const ArchiveTocEntry& e = toc[index];
    const std::uint64_t end = index + 1 < toc.size() ? toc[index + 1].firstBlock : lengths.size();
    out.resize(e.size);
    std::uint64_t offset = e.offset, at = 0;
    for (std::uint64_t b = e.firstBlock; b < end && at < e.size; ++b) {
        const std::uint32_t stored = lengths[b] ? lengths[b] : blockSize;
        const std::uint32_t produced = std::uint32_t(std::min<std::uint64_t>(e.size - at, blockSize));
        scratch.resize(stored);
        if (::pread(fd, scratch.data(), stored, off_t(offset)) != ssize_t(stored)) return false;
        if (stored == produced) {
            std::copy(scratch.begin(), scratch.end(), out.begin() + std::ptrdiff_t(at));
        } else {
            uLongf length = produced;
            if (uncompress(out.data() + at, &length, scratch.data(), stored) != Z_OK) return false;
        }
        offset += stored;
        at += produced;
    }
    return at == e.size;
}

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

int largeEntry(const testfiles::TempDir& dir) {
    const std::string data = wordyData(kLargeSize, 1);
    const std::string path = dir / "large.znarc";
    testfiles::writeBytes(path, znarc_test::pack({{"big.bin", data}}));
    Vfs vfs;
    std::string error;
    if (!vfs.mount(path, {}, {}, false, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const VfsArchive& archive = vfs.archives().front();
    const PlainArchive plainArchive(archive);

    // Vfs::read hands back a fresh buffer, so the plain loop gets a fresh one too; readInto and the
    // plain loop over a kept buffer compare the steady state without the allocator and page faults.
    double best = 1e30, bestPlain = 1e30, bestInto = 1e30, bestPlainKept = 1e30;
    std::vector<std::uint8_t> scratch, kept, keptPlain;
    auto same = [&](const std::vector<std::uint8_t>& bytes) {
        return bytes.size() == data.size() && std::equal(bytes.begin(), bytes.end(), data.begin());
    };
    for (int round = 0; round < kLargeRounds; ++round) {
        auto t0 = Clock::now();
        VfsReadResult r = vfs.read("big.bin");
        auto t1 = Clock::now();
        std::vector<std::uint8_t> plain;
        int fd = ::open(path.c_str(), O_RDONLY);
        bool plainOk = plainRead(fd, plainArchive, "big.bin", scratch, plain);
        ::close(fd);
        auto t2 = Clock::now();
        bool intoOk = vfs.readInto("big.bin", kept);
        auto t3 = Clock::now();
        fd = ::open(path.c_str(), O_RDONLY);
        bool keptOk = plainRead(fd, plainArchive, "big.bin", scratch, keptPlain);
        ::close(fd);
        auto t4 = Clock::now();
        if (!r.ok || !plainOk || !intoOk || !keptOk || !same(r.bytes) || !same(plain) || !same(kept) ||
            !same(keptPlain)) {
            std::fprintf(stderr, "large entry read back wrong\n");
            return 1;
        }
        best = std::min(best, seconds(t0, t1));
        bestPlain = std::min(bestPlain, seconds(t1, t2));
        bestInto = std::min(bestInto, seconds(t2, t3));
        bestPlainKept = std::min(bestPlainKept, seconds(t3, t4));
    }
    const double mib = double(kLargeSize) / (1 << 20);
    const double ratio = bestPlain / best;
    std::printf(
        "large entry, 64 MiB in %zu blocks of 64 KiB: Vfs::read %.1f MiB/s, plain loop %.1f MiB/s, "
        "ratio %.3f (target %.1f: %s)\n",
        (kLargeSize + archive.blockSize() - 1) / archive.blockSize(), mib / best, mib / bestPlain, ratio,
        kTargetRatio, ratio >= kTargetRatio ? "met" : "missed");
    std::printf(
        "large entry into a kept buffer: Vfs::readInto %.1f MiB/s, plain loop %.1f MiB/s, ratio %.3f\n",
        mib / bestInto, mib / bestPlainKept, bestPlainKept / bestInto);
    return 0;
}

int smallEntries(const testfiles::TempDir& dir) {
    std::vector<znarc_test::File> files;
    files.reserve(kSmallEntries);
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < kSmallEntries; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "scripts/group%02zu/Entity_%05zu.gm", i % 50, i);
        files.push_back({name, wordyData(200 + rng() % 3000, unsigned(i))});
    }
    const std::string path = dir / "small.znarc";
    testfiles::writeBytes(path, znarc_test::pack(files));
    Vfs vfs;
    std::string error;
    if (!vfs.mount(path, {}, {}, false, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const PlainArchive plainArchive(vfs.archives().front());

    std::vector<std::size_t> picks(kSmallReads);
    for (std::size_t& p : picks) p = rng() % kSmallEntries;

    double best = 1e30, bestPlain = 1e30, bestCheck = 1e30;
    std::vector<std::uint8_t> scratch, plain;
    std::size_t checked = 0;
    for (int round = 0; round < kSmallRounds; ++round) {
        auto t0 = Clock::now();
        for (std::size_t p : picks) {
            VfsReadResult r = vfs.read(files[p].name);
            checked += r.bytes.size();
        }
        auto t1 = Clock::now();
        int fd = ::open(path.c_str(), O_RDONLY);
        for (std::size_t p : picks) {
            if (plainRead(fd, plainArchive, files[p].name, scratch, plain)) checked -= plain.size();
        }
        ::close(fd);
        auto t2 = Clock::now();
        // The status query alone, as Vfs::read makes it before each read.
        struct stat status;
        for (std::size_t k = 0; k < picks.size(); ++k) checked += std::size_t(::stat(path.c_str(), &status));
        auto t3 = Clock::now();
        best = std::min(best, seconds(t0, t1));
        bestPlain = std::min(bestPlain, seconds(t1, t2));
        bestCheck = std::min(bestCheck, seconds(t2, t3));
    }
    // Warm once, then count what a steady stream of reads into one kept buffer allocates.
    std::vector<std::uint8_t> kept;
    for (std::size_t p : picks) vfs.readInto(files[p].name, kept);
    const std::size_t before = gAllocations.load();
    for (std::size_t p : picks) vfs.readInto(files[p].name, kept);
    const std::size_t steadyAllocations = gAllocations.load() - before;
    if (checked != 0) {
        std::fprintf(stderr, "small entries read back with the wrong sizes\n");
        return 1;
    }
    // Both find the entry by its name; Vfs::read also checks on every read that the path still names
    // the archive it opened, while the plain loop keeps one descriptor for all its reads.
    const double smallRatio = bestPlain / best;
    std::printf(
        "small entries, %zu reads in a %zu-entry archive: Vfs::read %.0f reads/s, plain loop %.0f reads/s, "
        "ratio %.3f (target %.1f: %s)\n",
        kSmallReads, kSmallEntries, kSmallReads / best, kSmallReads / bestPlain, smallRatio, kTargetRatio,
        smallRatio >= kTargetRatio ? "met" : "missed");
    std::printf("  of each Vfs::read's %.2f us, the path check alone (one status query) takes %.2f us\n",
                best / kSmallReads * 1e6, bestCheck / kSmallReads * 1e6);
    std::printf("allocations in %zu steady Vfs::readInto calls: %zu\n", kSmallReads, steadyAllocations);
    return 0;
}

}  // namespace

int main() {
    testfiles::TempDir dir;
    int status = largeEntry(dir);
    if (status == 0) status = smallEntries(dir);
    return status;
}
