/*
 * Wraps zlib for buffers held wholly in memory. Compression is one call into a buffer of
 * worst-case size, while inflation grows its output window by window, because the final size is
 * not known beforehand. The Bytes overloads forward to the pointer versions.
 */
#include "tools/assets/zlib_codec.h"

#include <zlib.h>

#include <algorithm>

Bytes zlibCompress(const Bytes& input, int level) {
    return zlibCompress(input.data(), input.size(), level);
}

Bytes zlibCompress(const std::uint8_t* data, std::size_t size, int level) {
    // uLong has 32 bits on some platforms, where the casts below would cut a larger size short.
    if (size > std::numeric_limits<uLong>::max()) return {};
    uLongf length = compressBound(static_cast<uLong>(size));
    Bytes out(length);
    static const Bytef empty = 0;
    if (compress2(out.data(), &length, size ? data : &empty, static_cast<uLong>(size), level) != Z_OK)
        return {};
    out.resize(length);
    return out;
}

bool zlibInflate(const Bytes& input, Bytes& output, std::size_t maxOutput) {
    return zlibInflate(input.data(), input.size(), output, maxOutput);
}

bool zlibInflate(const std::uint8_t* data, std::size_t size, Bytes& output, std::size_t maxOutput) {
    // Clearing and growing the output would invalidate input stored in it, so the two must be
    // separate buffers. After a failure the output may hold partial data.
    output.clear();
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    constexpr std::size_t window = 65536;
    static const Bytef empty = 0;
    stream.next_in = const_cast<Bytef*>(size ? data : &empty);
    std::size_t remaining = size;
    int status = Z_OK;
    do {
        // zlib counts input in 32 bits; feed larger buffers in slices.
        if (stream.avail_in == 0 && remaining > 0) {
            stream.avail_in = static_cast<uInt>(std::min<std::size_t>(remaining, 1u << 30));
            remaining -= stream.avail_in;
        }
        // One byte of room beyond the limit tells a stream that fits from one that does not.
        std::size_t before = output.size();
        // Output never exceeds maxOutput at this point, so the subtraction cannot wrap. With a
        // limit of 100 the first room is 101: a stream of 100 bytes passes and one of 101 fails.
        // Adding the byte only below a full window also avoids overflow at the default limit.
        std::size_t room = std::min(window, maxOutput - before);
        if (room < window) ++room;
        output.resize(before + room);
        stream.next_out = output.data() + before;
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_NO_FLUSH);
        output.resize(before + (room - stream.avail_out));
        if (output.size() > maxOutput) {
            status = Z_BUF_ERROR;
            break;
        }
    } while (status == Z_OK);
    inflateEnd(&stream);
    // A truncated stream ends the loop with a status other than Z_STREAM_END, once inflate can
    // make no more progress, and so counts as a failure.
    return status == Z_STREAM_END;
}
