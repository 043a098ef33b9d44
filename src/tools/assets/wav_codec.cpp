/*
 * Parses RIFF/WAVE bytes into one float vector per channel and serialises such audio back as
 * 16-bit PCM. Reading walks the chunk list first, noting the format and where the sample data
 * lies, and then validates what it found. Only after that are samples converted, so the conversion
 * helpers check neither encoding nor bounds themselves. Writing is a single pass with a cursor
 * through a buffer allocated at its final size.
 */
#include "tools/assets/wav_codec.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint16_t u16le(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

std::uint32_t u32le(const std::uint8_t* p) {
    // Each byte is widened before its shift: a plain p[3] would promote to signed int, and a byte
    // of 0x80 or more shifted by 24 would not fit it.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

constexpr std::uint16_t tagPcm = 1;
constexpr std::uint16_t tagFloat = 3;
constexpr std::uint16_t tagExtensible = 0xFFFE;

// The extensible tag itself is refused here, so readWav has to replace it with the sub-format's
// tag before asking.
bool encodingAccepted(std::uint16_t tag, std::uint16_t bits) {
    if (tag == tagPcm) return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (tag == tagFloat) return bits == 32 || bits == 64;
    return false;
}

// One converter per encoding, so the de-interleaving loop carries no switch. The input is walked
// once, front to back; mono and stereo, the common layouts, get loops of their own.
template <typename Convert>
void deinterleave(const std::uint8_t* data, std::size_t frames, std::size_t width, AudioData& out,
                  Convert convert) {
    // Every channel vector must already hold `frames` elements, because the loops write through
    // raw pointers. `width` is the size of one sample, so a frame spans width times the channel
    // count.
    const std::size_t channels = out.channels.size();
    if (channels == 1) {
        float* dst = out.channels[0].data();
        for (std::size_t f = 0; f < frames; ++f, data += width) dst[f] = convert(data);
    } else if (channels == 2) {
        float* left = out.channels[0].data();
        float* right = out.channels[1].data();
        for (std::size_t f = 0; f < frames; ++f, data += 2 * width) {
            left[f] = convert(data);
            right[f] = convert(data + width);
        }
    } else {
        std::vector<float*> dst(channels);
        for (std::size_t c = 0; c < channels; ++c) dst[c] = out.channels[c].data();
        for (std::size_t f = 0; f < frames; ++f) {
            for (std::size_t c = 0; c < channels; ++c, data += width) dst[c][f] = convert(data);
        }
    }
}

void convertSamples(const std::uint8_t* data, std::size_t frames, std::uint16_t tag, std::uint16_t bits,
                    AudioData& out) {
    // Relies on encodingAccepted having passed: the second float branch takes 64 bits for granted,
    // and the final else takes 32-bit PCM.
    const std::size_t width = bits / 8;
    if (tag == tagFloat && bits == 32) {
        deinterleave(data, frames, width, out, [](const std::uint8_t* p) {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        });
    } else if (tag == tagFloat) {
        deinterleave(data, frames, width, out, [](const std::uint8_t* p) {
            double v;
            std::memcpy(&v, p, 8);
            return float(v);
        });
    } else if (bits == 8) {
        // 8-bit samples are unsigned with silence at 128: 0 gives -1.0, 128 gives 0.0 and 255
        // gives 0.9921875.
        deinterleave(data, frames, width, out,
                     [](const std::uint8_t* p) { return float(int(p[0]) - 128) * 0x1p-7f; });
    } else if (bits == 16) {
        deinterleave(data, frames, width, out,
                     [](const std::uint8_t* p) { return float(std::int16_t(u16le(p))) * 0x1p-15f; });
    } else if (bits == 24) {
        deinterleave(data, frames, width, out, [](const std::uint8_t* p) {
            // The three bytes go to the top of the word so that the shift back down by 8 carries
            // the sign along: FF FF FF becomes 0xFFFFFF00 and then -1.
            std::int32_t v = std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 |
                                          std::uint32_t(p[2]) << 24) >>
                             8;
            return float(v) * 0x1p-23f;
        });
    } else {
        // The scaled value is exact in double, so rounding happens once, in the conversion to
        // float. The largest input, 2147483647, rounds up to 1.0.
        deinterleave(data, frames, width, out,
                     [](const std::uint8_t* p) { return float(double(std::int32_t(u32le(p))) * 0x1p-31); });
    }
}

}  // namespace

bool readWav(const std::uint8_t* bytes, std::size_t size, WavInfo& info, AudioData* out, std::string& error) {
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    bool haveFmt = false, haveData = false;
    // 20 bytes are the 12-byte RIFF header plus one chunk header, the least the loop's first pass
    // reads. Shorter input falls through to the missing fmt error.
    if (size >= 20) {
        // 64-bit steps: no declared size can wrap the position back into the file.
        std::uint64_t pos = 12;
        while (true) {
            const std::uint8_t* header = bytes + pos;
            const std::uint32_t declared = u32le(header + 4);
            // A chunk may claim more bytes than the file has. With 1000 bytes in all and a header
            // at 36, a declared 5000 is cut to 956. The subtraction cannot wrap, since a full
            // 8-byte header is known to fit at pos.
            const std::size_t available = std::size_t(std::min<std::uint64_t>(declared, size - pos - 8));
            const std::uint8_t* body = header + 8;
            info.chunks.push_back({std::string(reinterpret_cast<const char*>(header), 4), declared});
            // A fmt chunk under 16 bytes is listed but otherwise ignored. If fmt or data occurs
            // more than once, the last usable one wins.
            if (std::memcmp(header, "fmt ", 4) == 0 && available >= 16) {
                haveFmt = true;
                info.formatTag = u16le(body);
                info.channels = u16le(body + 2);
                info.sampleRate = std::int32_t(u32le(body + 4));
                info.bitsPerSample = u16le(body + 14);
                // The sub-format identifier starts at byte 24 of the body, and its first two bytes
                // are the real format tag. A chunk too short for it keeps the extensible tag and
                // is rejected later as unsupported.
                if (info.formatTag == tagExtensible && available >= 40) info.formatTag = u16le(body + 24);
            } else if (std::memcmp(header, "data", 4) == 0) {
                haveData = true;
                info.dataSize = available;
                info.dataOffset = std::size_t(pos + 8);
            }
            // Chunks are padded to an even length that the declared size leaves out: a 5-byte body
            // moves the position by 8 + 5 + 1 = 14.
            const std::uint64_t next = pos + 8 + declared + (declared & 1);
            if (next + 8 > size) break;
            pos = next;
        }
    }
    if (!haveFmt) {
        error = "no fmt chunk";
        return false;
    }
    if (!haveData) {
        error = "no data chunk";
        return false;
    }
    // Rates of 2^31 and above turned negative in the signed conversion and fail here too. The
    // channel test also keeps the frame division below from dividing by zero.
    if (info.channels == 0 || info.sampleRate < 1) {
        error = "invalid channel count or rate";
        return false;
    }
    if (!encodingAccepted(info.formatTag, info.bitsPerSample)) {
        error = "unsupported encoding (format " + std::to_string(info.formatTag) + ", " +
                std::to_string(info.bitsPerSample) + "-bit); use PCM 8/16/24/32-bit or float";
        return false;
    }
    if (!out) return true;

    // An incomplete last frame is dropped: 10 data bytes of 16-bit stereo make 2 frames of 4
    // bytes.
    const std::size_t frames = info.dataSize / (std::size_t(info.bitsPerSample / 8) * info.channels);
    out->sampleRate = info.sampleRate;
    out->channels.resize(info.channels);
    for (std::vector<float>& channel : out->channels) channel.assign(frames, 0.0f);
    convertSamples(bytes + info.dataOffset, frames, info.formatTag, info.bitsPerSample, *out);
    return true;
}

Bytes writeWav(const AudioData& audio) {
    const std::size_t channels = audio.channelCount(), frames = audio.frameCount();
    const std::uint32_t dataSize = std::uint32_t(channels * frames * 2);
    Bytes out(44 + channels * frames * 2);
    std::uint8_t* p = out.data();
    // Writes the low `size` bytes of the value, lowest first, and moves the shared cursor. Nothing
    // checks the end of the buffer, so the fields and samples put below must add up to exactly the
    // allocated size.
    auto put = [&p](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) *p++ = std::uint8_t(value >> (8 * i));
    };
    auto text = [&p](const char* fourCc) {
        std::memcpy(p, fourCc, 4);
        p += 4;
    };
    text("RIFF");
    // The RIFF size leaves out its own 8 bytes, hence 44 - 8 = 36 plus the data: 100 stereo frames
    // hold 400 data bytes and give 436.
    put(36 + dataSize, 4);
    text("WAVE");
    text("fmt ");
    put(16, 4);
    put(1, 2);
    put(std::uint32_t(channels), 2);
    put(std::uint32_t(audio.sampleRate), 4);
    put(std::uint32_t(audio.sampleRate) * std::uint32_t(channels) * 2, 4);
    put(std::uint32_t(channels * 2), 2);
    put(16, 2);
    text("data");
    put(dataSize, 4);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < channels; ++c) {
            const std::vector<float>& channel = audio.channels[c];
            // A channel that ends before frame f contributes zeros, which keeps the interleaving
            // aligned.
            put(std::uint16_t(sampleToPcm16(f < channel.size() ? channel[f] : 0.0f)), 2);
        }
    }
    return out;
}
