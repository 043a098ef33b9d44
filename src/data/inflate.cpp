#include "data/inflate.h"

#include <zlib.h>

#include "data/adler32.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

// A whole compressed file can be large; its first buffer need not be four times that up front.
constexpr std::size_t kMaxFirstBuffer = std::size_t(16) << 20;

// One stream per thread, reset between blocks, so reading a block allocates nothing of zlib's own.
// The stream still requires the four check bytes after the data but leaves comparing them to
// `trailerMatches`, whose sum runs many bytes at a time.
class Inflater {
public:
    ~Inflater() {
        if (m_ready) inflateEnd(&m_stream);
    }

    z_stream* start(const std::uint8_t* in, std::size_t count) {
        if (count > std::numeric_limits<uInt>::max()) return nullptr;
        if (!m_ready) {
            m_stream = z_stream{};
            if (inflateInit(&m_stream) != Z_OK) return nullptr;
            m_ready = true;
        } else if (inflateReset(&m_stream) != Z_OK) {
            return nullptr;
        }
        if (inflateValidate(&m_stream, 0) != Z_OK) return nullptr;
        m_stream.next_in = const_cast<Bytef*>(in);
        m_stream.avail_in = uInt(count);
        return &m_stream;
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

// At the end of a zlib stream the input has just given up the stream's last four bytes, the check
// value of the whole output, most significant byte first.
bool trailerMatches(const z_stream& zs, const std::uint8_t* in, const std::uint8_t* output,
                    std::size_t length) {
    if (zs.next_in < in + 4) return false;
    const std::uint8_t* check = zs.next_in - 4;
    const std::uint32_t stated = std::uint32_t(check[0]) << 24 | std::uint32_t(check[1]) << 16 |
                                 std::uint32_t(check[2]) << 8 | std::uint32_t(check[3]);
    return adler32Update(1, output, length) == stated;
}

}  // namespace

bool hasZlibHeader(const std::uint8_t* in, std::size_t count) {
    if (count < 2) return false;
    unsigned cmf = in[0], flg = in[1];
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

std::size_t inflatedSizeBound(std::size_t count) {
    constexpr std::size_t kMaxRatio = 1032;
    constexpr std::size_t kSlack = 1024;
    if (count > (std::numeric_limits<std::size_t>::max() - kSlack) / kMaxRatio)
        return std::numeric_limits<std::size_t>::max() - 1;
    return count * kMaxRatio + kSlack;
}

bool inflateBlock(const std::uint8_t* in, std::size_t count, std::vector<std::uint8_t>& out,
                  std::size_t limit) {
    return inflateBlockExpecting(in, count, out, limit, 0);
}

bool inflateBlockExpecting(const std::uint8_t* in, std::size_t count, std::vector<std::uint8_t>& out,
                           std::size_t limit, std::size_t expected) {
    if (!hasZlibHeader(in, count)) return false;
    limit = std::min(limit, inflatedSizeBound(count));
    thread_local Inflater inflater;
    z_stream* zs = inflater.start(in, count);
    if (!zs) return false;

    const std::size_t start = out.size();
    std::size_t produced = 0;
    // One byte past the limit tells a stream that fits from one that does not.
    const std::size_t most = limit + 1;
    std::size_t length = count > (kMaxFirstBuffer - kInflateHeadRoom) / kInflateGrowth
                             ? kMaxFirstBuffer
                             : std::size_t(inflateFirstBuffer(count));
    // Room for the expected output lets the stream finish in one call; the slack past it keeps
    // zlib in its fast loop, which wants 258 bytes of room, up to the last match.
    constexpr std::size_t kExpectedSlack = 320;
    if (expected > 0 && expected < kMaxFirstBuffer) length = expected + kExpectedSlack;
    length = std::min(length, most);
    int rc = Z_OK;
    try {
        out.resize(start + length);
        for (;;) {
            if (produced == length) {
                if (length == most) {
                    rc = Z_BUF_ERROR;
                    break;
                }
                length = length > most / 2 ? most : 2 * length;
                out.resize(start + length);
            }
            std::size_t room = length - produced;
            if (room > std::numeric_limits<uInt>::max()) room = std::numeric_limits<uInt>::max();
            zs->next_out = out.data() + start + produced;
            zs->avail_out = uInt(room);
            // Finishing in one call spares zlib the copy of the output into its window; a full
            // buffer answers Z_BUF_ERROR and the stream goes on in a larger one.
            rc = inflate(zs, Z_FINISH);
            produced += room - zs->avail_out;
            if (produced > limit) {
                rc = Z_BUF_ERROR;
                break;
            }
            if (rc == Z_STREAM_END) break;
            if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs->avail_out == 0)) break;
            rc = Z_OK;
        }
    } catch (const std::bad_alloc&) {
        rc = Z_MEM_ERROR;
    }
    if (rc == Z_STREAM_END && !trailerMatches(*zs, in, out.data() + start, produced)) rc = Z_DATA_ERROR;
    if (rc != Z_STREAM_END) {
        out.resize(start);
        return false;
    }
    out.resize(start + produced);
    return true;
}
