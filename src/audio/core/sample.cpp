/*
 * Turns the bytes of a WAV or VAG file into mono float frames, with integer samples scaled so that
 * full scale is 1. decodeSampleFile looks at the leading bytes and hands the whole buffer to one
 * decoder, which starts from a default Sample and replaces only what it could read. Both decoders
 * first settle how many whole frames the bytes hold, size the output once and then fill it. No
 * state is kept between calls.
 */
#include "audio/core/sample.h"

#include <cstring>

namespace {

// The array type admits only four-character literals plus their terminator. The length is tested
// first, so a short buffer is never read past its end.
bool startsWith(const std::uint8_t* bytes, std::size_t length, const char (&magic)[5]) {
    return length >= 4 && std::memcmp(bytes, magic, 4) == 0;
}

// Each byte is widened before its shift, because a byte of 128 or more shifted left by 24 would
// not fit a signed int.
std::uint32_t readU32BE(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint32_t readU32LE(const std::uint8_t* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

std::uint16_t readU16LE(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

// The five two-tap filters: c1 weighs the newest sample, c2 the one before.
constexpr double vagFilters[5][2] = {
    {0.0, 0.0}, {0.9375, 0.0}, {1.796875, -0.8125}, {1.53125, -0.859375}, {1.90625, -0.9375},
};

constexpr std::uint16_t formatPcm = 1;
constexpr std::uint16_t formatFloat = 3;

}  // namespace

Sample decodeSampleFile(const std::uint8_t* bytes, std::size_t length) {
    if (length > 3) {
        if (startsWith(bytes, length, "RIFF")) return decodeWav(bytes, length);
        // Without a known tag, only 64 bytes or more are taken for headerless frames. A RIFF file
        // never gets here, even when decodeWav finds nothing in it.
        if (startsWith(bytes, length, "VAGp") || length > 63) return decodeVag(bytes, length);
    }
    return Sample{};
}

Sample decodeVag(const std::uint8_t* bytes, std::size_t length) {
    Sample sample;
    std::size_t offset = 0;
    if (length >= 48 && startsWith(bytes, length, "VAGp")) {
        std::uint32_t rate = readU32BE(bytes + 16);
        // A rate outside 1001 to 199999 is ignored and the default of 44100 stays.
        if (rate >= 1001 && rate <= 199999) sample.rate = std::int32_t(rate);
        offset = 48;
    } else if (length >= 16 && bytes[0] == 0) {
        offset = 16;  // a headerless stream opens with a silent frame
    }
    // The frames up to the first end flag, so the output is allocated once and never beyond them.
    std::size_t count = 0;
    // The branches above keep offset within length, so the subtraction cannot wrap. Only whole
    // frames count: 100 bytes with a header leave 52, which is 3 frames and 4 unused bytes. The
    // frame carrying the end flag is still decoded.
    while (length - offset >= (count + 1) * 16) {
        ++count;
        if (bytes[offset + (count - 1) * 16 + 1] & 1) break;
    }
    sample.frames.resize(count * 28);

    float* out = sample.frames.data();
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t f = 0; f < count; ++f) {
        const std::uint8_t* frame = bytes + offset + f * 16;
        int predictor = frame[0] >> 4;
        // Only five filters exist, so a higher number falls back to the one without prediction;
        // this also keeps the table index in range.
        if (predictor > 4) predictor = 0;
        int shift = frame[0] & 0x0F;
        if (shift > 12) shift = 9;
        const double c1 = vagFilters[predictor][0], c2 = vagFilters[predictor][1];
        for (int i = 2; i < 16; ++i) {
            // The low half of a byte is the earlier sample. Fourteen data bytes give the 28
            // samples per frame that the output was sized for.
            for (int nibble : {frame[i] & 0x0F, frame[i] >> 4}) {
                std::int32_t value = nibble >= 8 ? nibble - 16 : nibble;
                // The signed nibble moves to the top of a 16-bit range and is then scaled down:
                // nibble 7 with shift 2 gives 28672 >> 2 = 7168, nibble 15 with shift 12 gives -1.
                std::int32_t delta = (value * 4096) >> shift;
                double s = delta + c1 * s1 + c2 * s2;
                *out++ = float(s * (1.0 / 32768.0));
                // The history keeps the unscaled values and carries over from frame to frame, so
                // frames must be decoded in order. s2 has to take s1 before s1 is replaced.
                s2 = s1;
                s1 = s;
            }
        }
    }
    return sample;
}

Sample decodeWav(const std::uint8_t* bytes, std::size_t length) {
    Sample sample;
    if (length < 12 || !startsWith(bytes, length, "RIFF")) return sample;

    std::uint16_t format = formatPcm, channels = 1, bits = 16;
    std::int32_t rate = 44100;
    bool haveData = false;
    std::size_t dataOffset = 0, dataSize = 0;
    // 64-bit steps: a chunk size near 4 GiB cannot wrap the position back into the file.
    std::uint64_t pos = 12;
    while (pos + 8 <= length) {
        const std::uint8_t* header = bytes + pos;
        std::uint64_t size = readU32LE(header + 4);
        // A chunk that claims more bytes than remain ends the walk; what earlier chunks supplied
        // is still used.
        if (pos + 8 + size > length) break;
        const std::uint8_t* body = header + 8;
        if (std::memcmp(header, "fmt ", 4) == 0 && size >= 16) {
            format = readU16LE(body);
            channels = readU16LE(body + 2);
            rate = std::int32_t(readU32LE(body + 4));
            bits = readU16LE(body + 14);
        } else if (std::memcmp(header, "data", 4) == 0) {
            haveData = true;
            dataOffset = std::size_t(pos + 8);
            dataSize = std::size_t(size);
        }
        // Chunks start on even positions, so an odd size is followed by one padding byte: a chunk
        // of 5 bytes advances by 14.
        pos += 8 + size + (size & 1);
    }
    // Samples are converted only after the walk, so the format chunk may also follow the data.
    // Zero channels must stop here, since the frame size divides below.
    if (!haveData || channels == 0) return sample;
    if (rate > 0) sample.rate = rate;

    const std::uint8_t* data = bytes + dataOffset;
    if (format == formatPcm && bits == 16) {
        std::size_t frameSize = std::size_t(channels) * 2, count = dataSize / frameSize;
        sample.frames.resize(count);
        for (std::size_t f = 0; f < count; ++f) {
            const std::uint8_t* p = data + f * frameSize;
            std::int32_t sum = 0;
            for (std::size_t c = 0; c < channels; ++c) sum += std::int16_t(readU16LE(p + c * 2));
            // The sum cannot overflow: 65535 channels of -32768 give -2147450880. The integer
            // average drops its fraction toward zero, so 100 and -101 mix to 0.
            sample.frames[f] = float(sum / std::int32_t(channels)) * (1.0f / 32768.0f);
        }
    } else if (format == formatPcm && bits == 8) {
        std::size_t frameSize = channels, count = dataSize / frameSize;
        sample.frames.resize(count);
        for (std::size_t f = 0; f < count; ++f) {
            const std::uint8_t* p = data + f * frameSize;
            std::int32_t sum = 0;
            for (std::size_t c = 0; c < channels; ++c) sum += p[c];
            // Eight-bit samples are unsigned with silence at 128, so a mean of 0 becomes -1 and
            // 255 becomes 0.9921875.
            sample.frames[f] = float(sum / std::int32_t(channels) - 128) * (1.0f / 128.0f);
        }
    } else if (format == formatFloat && bits == 32) {
        std::size_t frameSize = std::size_t(channels) * 4, count = dataSize / frameSize;
        sample.frames.resize(count);
        for (std::size_t f = 0; f < count; ++f) {
            const std::uint8_t* p = data + f * frameSize;
            float sum = 0.0f;
            for (std::size_t c = 0; c < channels; ++c) {
                float value;
                // Copying the bytes avoids reading a float through a pointer that may not be
                // aligned.
                std::memcpy(&value, p + c * 4, 4);
                sum += value;
            }
            sample.frames[f] = sum / float(channels);
        }
    }
    return sample;
}
