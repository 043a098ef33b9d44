// A community level of 1.5 MB that inflates to 1.5 GB of blanks inside a valid entity list, read
// through Vfs::readText as start-up reads it: refused at its limit. The peer is one zlib uncompress
// into an area of that limit, the least a bounded reader has to do. Prints each time and the ratio.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "data/text_limits.h"
#include "data/vfs.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = std::size_t(16) << 20;
constexpr int kChunks = 96;  // 1.5 GiB of blanks
constexpr int kRounds = 5;

// After a full flush deflate starts afresh, so the compressed form of one chunk of blanks can be
// repeated as often as wanted: the stream is built in milliseconds, not by deflating 1.5 GB.
std::string hostileLevel() {
    const std::string head = "{\"entities\":[", tail = "]}";
    const std::string blanks(kChunk, ' ');
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    auto deflatePart = [&](const std::string& in, int flush) {
        std::string out(deflateBound(&zs, uLong(in.size())) + 64, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        zs.avail_in = uInt(in.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        deflate(&zs, flush);
        out.resize(out.size() - zs.avail_out);
        return out;
    };
    std::string body = deflatePart(head, Z_FULL_FLUSH);
    const std::string chunk = deflatePart(blanks, Z_FULL_FLUSH);
    for (int i = 0; i < kChunks; ++i) body += chunk;
    body += deflatePart(tail, Z_FINISH);
    deflateEnd(&zs);

    uLong check = adler32(1, reinterpret_cast<const Bytef*>(head.data()), uInt(head.size()));
    const uLong chunkCheck = adler32(1, reinterpret_cast<const Bytef*>(blanks.data()), uInt(blanks.size()));
    for (int i = 0; i < kChunks; ++i) check = adler32_combine(check, chunkCheck, z_off_t(kChunk));
    check = adler32_combine(check, adler32(1, reinterpret_cast<const Bytef*>(tail.data()), uInt(tail.size())),
                            z_off_t(tail.size()));
    std::string stream = "\x78\xda" + body;
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(char(check >> shift));
    return stream;
}

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main() {
    testfiles::TempDir dir;
    const std::string level = hostileLevel();
    testfiles::writeBytes(dir / "community/L.ZSN", level);
    Vfs vfs;
    if (!vfs.setCommunityLevelFolder(dir / "community")) {
        std::fprintf(stderr, "no community folder\n");
        return 1;
    }
    std::vector<Bytef> area(kCommunityLevelTextLimit);
    double best = 1e30, bestPlain = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        Clock::time_point t0 = Clock::now();
        std::optional<std::string> text = vfs.readText("__community_levels/L.json.z");
        Clock::time_point t1 = Clock::now();
        uLongf produced = uLongf(area.size());
        int rc = uncompress(area.data(), &produced, reinterpret_cast<const Bytef*>(level.data()),
                            uLong(level.size()));
        Clock::time_point t2 = Clock::now();
        if (text || rc != Z_BUF_ERROR) {
            std::fprintf(stderr, "the crafted level was not refused at the limit\n");
            return 1;
        }
        best = std::min(best, seconds(t0, t1));
        bestPlain = std::min(bestPlain, seconds(t1, t2));
    }
    std::printf(
        "crafted community level, %.2f MB inflating to %.2f GB: refused in %.3f s "
        "(uncompress into a %zu-byte area: %.3f s, ratio %.2f)\n",
        double(level.size()) / 1e6, double(kChunk) * kChunks / 1e9, best, kCommunityLevelTextLimit, bestPlain,
        bestPlain / best);
    return 0;
}
