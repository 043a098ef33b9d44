#include "tools/assets/vag_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace {

std::uint32_t u32be(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

constexpr std::size_t headerBytes = 48;
constexpr std::uint32_t writtenVersion = 0x00020001;
constexpr int flagEnd = 7;

std::int32_t saturateToInt32(float value) {
    // 2^31 is the first float past the int32 range; every float below it truncates in range.
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(value);
}

// The prediction in single precision, summed in this order, truncated toward zero.
std::int32_t predict(const VagHistory& history, const std::array<float, 4>& c) {
    float sum = ((float(history.h[1]) * c[1] + float(history.h[0]) * c[0]) + float(history.h[2]) * c[2]) +
                float(history.h[3]) * c[3];
    return saturateToInt32(sum);
}

// Rows 0-4 have no third or fourth tap, and adding a zero product changes no finite sum.
std::int32_t predictTwoTap(std::int64_t h0, std::int64_t h1, float c0, float c1) {
    return saturateToInt32(float(h1) * c1 + float(h0) * c0);
}

void advance(VagHistory& history, std::int64_t value) {
    history.h[3] = history.h[2];
    history.h[2] = history.h[1];
    history.h[1] = history.h[0];
    history.h[0] = value;
}

float clampedSample(std::int64_t value) {
    return float(std::clamp<std::int64_t>(value, -32768, 32767)) * 0x1p-15f;
}

// (sample - prediction) / (4096 / 2^shift) rounded half away from zero, clamped to a nibble. The
// divisor is a power of two, so the quotient of the double-precision rule is exact and integers
// give the same value.
std::int32_t quantise(std::int32_t sample, std::int32_t prediction, int shift) {
    const std::int64_t difference = std::int64_t(sample) - prediction;
    const int bits = 12 - shift;
    const std::int64_t magnitude = difference < 0 ? -difference : difference;
    std::int64_t q = bits == 0 ? magnitude : (magnitude + (std::int64_t(1) << (bits - 1))) >> bits;
    if (difference < 0) q = -q;
    return std::int32_t(std::clamp<std::int64_t>(q, -8, 7));
}

std::int64_t reconstruct(std::int32_t prediction, std::int32_t q, int shift) {
    return std::int64_t(prediction) + ((q * 4096) >> shift);
}

}  // namespace

bool readVag(const std::uint8_t* bytes, std::size_t size, VagInfo& info, AudioData* out, std::string& error) {
    if (size < 16) {
        error = "not a VAG file";
        return false;
    }
    std::size_t start = 0;
    if (size >= headerBytes && std::memcmp(bytes, "VAGp", 4) == 0) {
        info.hasHeader = true;
        info.version = u32be(bytes + 4);
        info.dataSize = u32be(bytes + 12);
        info.sampleRate = std::int32_t(u32be(bytes + 16));
        info.channels = bytes[30] == 2 ? 2 : 1;
        const char* name = reinterpret_cast<const char*>(bytes + 32);
        info.name.assign(name, std::find(name, name + 16, '\0'));
        if (info.sampleRate < 1) {
            error = "invalid sample rate";
            return false;
        }
        start = headerBytes;
    } else if (bytes[0] != 0) {
        error = "not a VAG file";
        return false;
    }
    const std::size_t channels = std::size_t(info.channels);
    info.framesPerChannel = (size - start) / (vagFrameBytes * channels);
    if (!out) return true;

    out->sampleRate = info.sampleRate;
    out->channels.assign(channels, {});
    std::vector<VagHistory> histories(channels);
    std::vector<bool> ended(channels, false);
    for (std::vector<float>& channel : out->channels)
        channel.reserve(info.framesPerChannel * vagFrameSamples);
    for (std::size_t i = 0; i < info.framesPerChannel; ++i) {
        for (std::size_t j = 0; j < channels; ++j) {
            if (ended[j]) continue;
            const std::uint8_t* frame = bytes + start + (i * channels + j) * vagFrameBytes;
            if ((frame[1] & 0x0F) == flagEnd) {
                ended[j] = true;
                continue;
            }
            decodeVagFrame(frame, histories[j], out->channels[j]);
        }
    }
    std::size_t longest = 0;
    for (const std::vector<float>& channel : out->channels) longest = std::max(longest, channel.size());
    for (std::vector<float>& channel : out->channels) channel.resize(longest, 0.0f);
    return true;
}

void decodeVagFrame(const std::uint8_t* frame, VagHistory& history, std::vector<float>& channel) {
    const int shift = frame[0] & 0x0F;
    int row = (frame[1] & 0xF0) | (frame[0] >> 4);
    if (row > 127) row = 0;
    const int flags = frame[1] & 0x0F;
    const std::array<float, 4>& c = vagPredictorTable[std::size_t(row)];
    for (std::size_t k = 0; k < vagFrameSamples; ++k) {
        std::int64_t value = 0;
        if (flags < flagEnd) {
            const std::uint8_t byte = frame[2 + k / 2];
            const int raw = k % 2 == 0 ? byte & 0x0F : byte >> 4;
            const std::int32_t nibble = raw >= 8 ? raw - 16 : raw;
            value = std::int64_t(predict(history, c)) + ((nibble * 4096) >> shift);
        }
        channel.push_back(clampedSample(value));
        advance(history, value);
    }
}

namespace {

constexpr int shiftCount = 13;
constexpr int candidateCount = 5 * shiftCount;

// A candidate's squared error and its place in the search order (row-major over rows 0-4 and
// shifts 0-12). Squared misses are below 2^32 each, so their sum is exact in 64-bit integers.
struct Candidate {
    std::int64_t error = std::numeric_limits<std::int64_t>::max();
    int index = candidateCount;
};

// The candidate's error, or none when it cannot beat `best`: a larger error, or an equal one
// later in the order, loses.
std::optional<std::int64_t> simulate(const std::int16_t* samples, const VagHistory& history, int index,
                                     const Candidate& best) {
    const int row = index / shiftCount, shift = index % shiftCount;
    const float c0 = vagPredictorTable[std::size_t(row)][0], c1 = vagPredictorTable[std::size_t(row)][1];
    std::int64_t h0 = history.h[0], h1 = history.h[1];
    std::int64_t error = 0;
    for (std::size_t k = 0; k < vagFrameSamples; ++k) {
        if (error > best.error || (error == best.error && index > best.index)) return std::nullopt;
        const std::int32_t prediction = predictTwoTap(h0, h1, c0, c1);
        const std::int64_t r = reconstruct(prediction, quantise(samples[k], prediction, shift), shift);
        const std::int64_t miss = std::clamp<std::int64_t>(r, -32768, 32767) - samples[k];
        error += miss * miss;
        h1 = h0;
        h0 = r;
    }
    if (error > best.error || (error == best.error && index >= best.index)) return std::nullopt;
    return error;
}

// A likely shift for a row: the finest whose nibble range covers the row's open-loop residual.
int guessShift(const std::int16_t* samples, const VagHistory& history, int row) {
    const float c0 = vagPredictorTable[std::size_t(row)][0], c1 = vagPredictorTable[std::size_t(row)][1];
    double x1 = double(history.h[0]), x2 = double(history.h[1]), largest = 0;
    for (std::size_t k = 0; k < vagFrameSamples; ++k) {
        largest = std::max(largest, std::fabs(samples[k] - (c0 * x1 + c1 * x2)));
        x2 = x1;
        x1 = samples[k];
    }
    int shift = 12;
    while (shift > 0 && 7.5 * double(1 << (12 - shift)) < largest) --shift;
    return shift;
}

// `hint`: a candidate to measure first (the previous frame's choice), or -1; it becomes this frame's.
std::array<std::uint8_t, 16> encodeFrame(const std::int16_t* samples, VagHistory& history, bool last,
                                         int& hint) {
    // The choice is the first candidate in the order with the smallest error. Likely winners are
    // measured first, so the ordered pass can give up on most candidates after a few samples; the
    // ties rule in `simulate` keeps the choice the one the plain ordered search makes.
    Candidate best;
    auto consider = [&](int index) {
        if (std::optional<std::int64_t> error = simulate(samples, history, index, best))
            best = {*error, index};
    };
    if (hint >= 0) consider(hint);
    for (int row = 0; row < 5; ++row) consider(row * shiftCount + guessShift(samples, history, row));
    const int measured = best.index;
    for (int index = 0; index < candidateCount; ++index) {
        if (index != measured) consider(index);
    }
    hint = best.index;
    const int bestRow = best.index / shiftCount, bestShift = best.index % shiftCount;

    std::array<std::uint8_t, 16> frame{};
    frame[0] = std::uint8_t(bestRow << 4 | bestShift);
    frame[1] = last ? 1 : 0;
    const std::array<float, 4>& c = vagPredictorTable[std::size_t(bestRow)];
    for (std::size_t k = 0; k < vagFrameSamples; ++k) {
        const std::int32_t prediction = predict(history, c);
        const std::int32_t q = quantise(samples[k], prediction, bestShift);
        frame[2 + k / 2] |= std::uint8_t(k % 2 == 0 ? q & 0x0F : (q & 0x0F) << 4);
        advance(history, reconstruct(prediction, q, bestShift));
    }
    return frame;
}

}  // namespace

std::array<std::uint8_t, 16> encodeVagFrame(const std::int16_t* samples, VagHistory& history, bool last) {
    int hint = -1;
    return encodeFrame(samples, history, last, hint);
}

std::uint64_t vagChannelBytes(std::size_t samples) {
    const std::uint64_t frames = std::max<std::uint64_t>(1, (std::uint64_t(samples) + 27) / 28);
    return vagFrameBytes * (frames + 2);
}

Bytes encodeVagChannel(const std::vector<float>& channel) {
    const std::size_t frames = std::max<std::size_t>(1, (channel.size() + 27) / 28);
    std::vector<std::int16_t> pcm(frames * vagFrameSamples, 0);
    std::transform(channel.begin(), channel.end(), pcm.begin(), sampleToPcm16);

    Bytes out(vagFrameBytes, 0);
    out.reserve(vagChannelBytes(channel.size()));
    VagHistory history;
    int hint = -1;
    for (std::size_t i = 0; i < frames; ++i) {
        std::array<std::uint8_t, 16> frame =
            encodeFrame(pcm.data() + i * vagFrameSamples, history, i + 1 == frames, hint);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    out.push_back(0x00);
    out.push_back(0x07);
    out.insert(out.end(), 14, 0x77);
    return out;
}

Bytes writeVag(const AudioData& audio, std::string_view name) {
    std::vector<Bytes> encoded;
    for (const std::vector<float>& channel : audio.channels) encoded.push_back(encodeVagChannel(channel));
    const std::size_t frames = encoded.empty() ? 0 : encoded.front().size() / vagFrameBytes;

    // The header is laid out in place; the frames follow it.
    Bytes out(headerBytes, 0);
    out.reserve(headerBytes + frames * vagFrameBytes * encoded.size());
    std::memcpy(out.data(), "VAGp", 4);
    auto putU32BE = [&out](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
    };
    putU32BE(4, writtenVersion);
    putU32BE(12, std::uint32_t(frames * vagFrameBytes * encoded.size()));
    putU32BE(16, std::uint32_t(audio.sampleRate));
    out[30] = audio.channelCount() == 2 ? 2 : 0;
    std::memcpy(out.data() + 32, name.data(), std::min<std::size_t>(name.size(), 16));
    for (std::size_t i = 0; i < frames; ++i) {
        for (const Bytes& channel : encoded) {
            const std::uint8_t* frame =
                channel.data() + std::min(i * vagFrameBytes, channel.size() - vagFrameBytes);
            out.insert(out.end(), frame, frame + vagFrameBytes);
        }
    }
    return out;
}
