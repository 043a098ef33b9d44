// The check value of a zlib stream is summed by the file system's own routine; it must agree with
// zlib on every input, and a block must inflate exactly when zlib's own checked inflate would.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "data/adler32.h"
#include "data/inflate.h"
#include "support/znarc_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (std::uint8_t& b : out) b = std::uint8_t(rng());
    return out;
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::uint32_t zlibAdler(std::uint32_t adler, const Bytes& bytes, std::size_t from, std::size_t to) {
    return std::uint32_t(adler32_z(adler, bytes.data() + from, to - from));
}

TEST(Adler32, AgreesWithZlibForEveryLengthAndContent) {
    const std::size_t lengths[] = {0,    1,    31,   32,   33,   63,    64,     65,
                                   4095, 4096, 4097, 5552, 5553, 65536, 1000003};
    for (std::size_t length : lengths) {
        const Bytes contents[] = {Bytes(length, 0xFF), Bytes(length, 0), noise(length, unsigned(length))};
        for (const Bytes& bytes : contents) {
            EXPECT_EQ(adler32Update(1, bytes.data(), length), zlibAdler(1, bytes, 0, length)) << length;
            // Continued from a running value, as a stream fed in pieces would be.
            const std::size_t split = length / 3;
            const std::uint32_t head = zlibAdler(1, bytes, 0, split);
            EXPECT_EQ(adler32Update(head, bytes.data() + split, length - split),
                      zlibAdler(head, bytes, split, length))
                << length << " from " << split;
        }
    }
}

// zlib's own inflate with its check: the block's output, or nothing when zlib refuses it.
bool zlibInflate(const Bytes& in, Bytes& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    out.assign(std::size_t(1) << 20, 0);  // room for every stream below
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = uInt(in.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    out.resize(out.size() - zs.avail_out);
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) out.clear();
    return rc == Z_STREAM_END;
}

TEST(InflateCheck, ABlockInflatesExactlyWhenZlibsCheckedInflateDoes) {
    struct Stream {
        std::string what;
        Bytes bytes;
    };
    std::vector<Stream> streams;
    const Bytes random = noise(3000, 5);
    const std::string texts[] = {"", "a", std::string(70000, 'x'), std::string(random.begin(), random.end())};
    for (int level : {0, 1, 9}) {
        for (const std::string& text : texts) {
            const Bytes good = bytesOf(znarc_test::zlibCompress(text, level));
            const std::string name =
                "level " + std::to_string(level) + ", " + std::to_string(text.size()) + " bytes";
            streams.push_back({name, good});
            for (std::size_t k = 1; k <= 4; ++k) {
                Bytes flipped = good;
                flipped[good.size() - k] ^= 0x01;
                streams.push_back(
                    {name + ", check byte " + std::to_string(k) + " from the end changed", flipped});
                streams.push_back({name + ", cut by " + std::to_string(k),
                                   Bytes(good.begin(), good.end() - std::ptrdiff_t(k))});
            }
            Bytes trailing = good;
            trailing.insert(trailing.end(), {'t', 'a', 'i', 'l'});
            streams.push_back({name + ", bytes after the check", trailing});
            if (good.size() > 8) {
                Bytes damaged = good;
                damaged[good.size() / 2] ^= 0x40;
                streams.push_back({name + ", a data byte changed", damaged});
            }
        }
    }
    // A header asking for a preset dictionary: 0x78 0xBB passes the header test.
    Bytes dictionary = bytesOf(znarc_test::zlibCompress("dictionary", 9));
    dictionary[1] = 0xBB;
    streams.push_back({"preset dictionary", dictionary});

    for (const Stream& s : streams) {
        Bytes expected, got = {'k'};
        const bool zlibOk = zlibInflate(s.bytes, expected);
        EXPECT_EQ(inflateBlock(s.bytes, got), zlibOk) << s.what;
        expected.insert(expected.begin(), 'k');
        EXPECT_EQ(got, zlibOk ? expected : Bytes{'k'}) << s.what;
    }
}

}  // namespace
