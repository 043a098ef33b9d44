/*
 * Turns the bytes of a sprite container, or of one bare image, into FsaFrame records and back, and
 * a frame's packed bytes into a picture of palette indices and back. Reading hands each blob that
 * opens with the image magic to readBci and copies other blobs as they are, while one decode
 * budget shrinks from frame to frame. Writing lays out header, directory, blobs and trailer,
 * patching each directory entry once its blob is in place. Reading and packing report failure as
 * false with a message in `error`; expandRoleImage returns false alone, so its caller words the
 * message.
 */
#include "tools/assets/fsa_codec.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint8_t containerMagic[4] = {0xA7, 0xF5, 0xBF, 0x00};
constexpr std::uint8_t bciMagic[4] = {'B', 'C', 'I', ' '};
// The header is the magic, two 32-bit words at 4 and 8, then 52 bytes from 12 up to 64. A
// directory entry is three 32-bit words, then a name field of 116 bytes, which makes 128.
constexpr std::size_t headerSize = 64;
constexpr std::size_t headerTailStart = 12;
constexpr std::size_t headerTailSize = 52;
constexpr std::size_t entrySize = 128;
constexpr std::size_t nameFieldOffset = 12;
constexpr std::size_t nameFieldSize = 116;
constexpr std::size_t bciHeaderSize = 16;
// With this cap the directory takes at most 8 MiB (65536 entries of 128 bytes).
constexpr std::uint64_t mostFrames = 65536;
// Caps the expanded pixels of a single run-length frame, whatever budget the caller gives. Raw
// payloads are held only to the budget, since they cannot be larger than the input.
constexpr std::size_t mostRlePixels = std::size_t(64) << 20;

// Put together byte by byte, so `at` needs no alignment and the host's byte order does not matter.
// The caller has to know that four bytes are there.
std::uint32_t readU32(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

std::uint16_t readU16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

bool isBciBlob(const std::uint8_t* data, std::size_t size) {
    return size >= bciHeaderSize && std::memcmp(data, bciMagic, 4) == 0;
}

// overLimit is kept apart from failed because readBci knows neither the frame's index nor the
// whole limit: it leaves `error` alone and the caller writes the message.
enum class BciRead { ok, failed, overLimit };

// `budget` is what the frame may hold in pixels and tail; more is refused before it is allocated.
BciRead readBci(const std::uint8_t* data, std::size_t size, FsaFrame& frame, std::string& error,
                std::size_t budget) {
    if (!isBciBlob(data, size)) {
        error = "not a BCI image";
        return BciRead::failed;
    }
    // The header fields are stored as read. Neither W x H nor count is compared with the payload,
    // so a frame may decode to more or fewer bytes than its size suggests.
    frame.isBci = true;
    frame.width = readU16(data + 4);
    frame.height = readU16(data + 6);
    frame.count = readU32(data + 8);
    frame.flags = readU32(data + 12);
    const std::uint8_t* payload = data + bciHeaderSize;
    std::size_t length = size - bciHeaderSize;
    if (!(frame.flags & bciRleFlag)) {
        if (length > budget) return BciRead::overLimit;
        frame.pixels.assign(payload, payload + length);
        return BciRead::ok;
    }
    // A first walk sizes the pixels, so they are allocated once and only within the limits.
    std::size_t total = 0;
    std::size_t p = 0;
    // A pair is a value and a run length; length 255 announces a third byte that multiplies 255.
    // So 07 03 stands for three sevens, and 07 FF 02 for 510 of them.
    while (length - p >= 2) {
        std::size_t run = payload[p + 1];
        std::size_t step = 2;
        if (run == 255) {
            // A triple cut off by the end of the payload stays unread: p still points at its first
            // byte, so both bytes go to the tail. A single leftover byte ends the loop with the
            // same result.
            if (length - p < 3) break;
            run = std::size_t(payload[p + 2]) * 255;
            step = 3;
        }
        // Tested before adding. One run is at most 255 * 255 = 65025, so the sum cannot overflow
        // before it is refused.
        if (total + run > mostRlePixels) {
            error = "RLE run exceeds 64 MiB";
            return BciRead::failed;
        }
        total += run;
        p += step;
    }
    if (total + (length - p) > budget) return BciRead::overLimit;
    frame.pixels.resize(total);
    std::uint8_t* out = frame.pixels.data();
    // The second walk needs no bounds checks: it stops at p, and the first walk found every pair
    // and triple before p complete.
    for (std::size_t q = 0; q < p;) {
        std::size_t run = payload[q + 1];
        std::size_t step = 2;
        if (run == 255) {
            run = std::size_t(payload[q + 2]) * 255;
            step = 3;
        }
        // A length or multiplier of zero is a legal run that writes nothing. Skipping memset
        // matters when the whole payload is such runs, because `out` may then be null.
        if (run > 0) std::memset(out, payload[q], run);
        out += run;
        q += step;
    }
    frame.rleTail.assign(payload + p, payload + length);
    return BciRead::ok;
}

std::string overLimitMessage(std::size_t index, const FsaFrame& frame, std::size_t limit) {
    return "frame " + std::to_string(index) + " (" + frame.name + ") takes the container past " +
           std::to_string(limit >> 20) + " MiB";
}

// `data` must not point into `out`, since the resize may move its buffer. The early return keeps a
// null pointer from an empty vector away from memcpy.
void appendBytes(Bytes& out, const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    std::size_t at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, data, size);
}

void appendBytes(Bytes& out, const Bytes& bytes) {
    appendBytes(out, bytes.data(), bytes.size());
}

bool allZero(const std::uint8_t* data, std::size_t size) {
    return std::all_of(data, data + size, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

// The frame is filled in place without being reset first, so pass a fresh one; the limit message
// uses index 0 and whatever name the frame already has.
bool readBciImage(const std::uint8_t* data, std::size_t size, FsaFrame& frame, std::string& error) {
    BciRead result = readBci(data, size, frame, error, fsaDecodeLimit);
    if (result == BciRead::overLimit) error = overLimitMessage(0, frame, fsaDecodeLimit);
    return result == BciRead::ok;
}

bool readFsaContainer(const Bytes& bytes, FsaContainer& container, std::string& error,
                      std::size_t decodeLimit) {
    container = FsaContainer{};
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    // Tried before the container magic. Such a file has no directory, so its single frame keeps an
    // empty name.
    if (isBciBlob(data, size)) {
        container.bareBci = true;
        container.frames.emplace_back();
        BciRead result = readBci(data, size, container.frames[0], error, decodeLimit);
        if (result == BciRead::overLimit) error = overLimitMessage(0, container.frames[0], decodeLimit);
        return result == BciRead::ok;
    }
    if (size < headerSize || std::memcmp(data, containerMagic, 4) != 0) {
        error = "not an FSA container";
        return false;
    }
    container.word4 = readU32(data + 4);
    std::uint64_t count = readU32(data + 8);
    // An all-zero tail is left empty, which writeFsaContainer turns back into zeros.
    if (!allZero(data + headerTailStart, headerTailSize)) {
        container.headerTail.assign(data + headerTailStart, data + headerTailStart + headerTailSize);
    }
    // Worked out in 64 bits, so even the largest 32-bit count cannot wrap it; two frames give 64 +
    // 256 = 320. The test has to come before the resize below, or a false count would decide how
    // much is allocated.
    std::uint64_t dataStart = headerSize + entrySize * count;
    if (count > mostFrames || size < dataStart) {
        error = "frame directory exceeds file size";
        return false;
    }
    std::size_t budget = decodeLimit;
    std::uint64_t previousEnd = 0;
    std::uint64_t furthestEnd = 0;
    container.frames.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < container.frames.size(); ++i) {
        FsaFrame& frame = container.frames[i];
        const std::uint8_t* entry = data + headerSize + entrySize * i;
        std::uint64_t offset = readU32(entry);
        std::uint64_t blobSize = readU32(entry + 4);
        frame.reserved = readU32(entry + 8);
        const std::uint8_t* field = entry + nameFieldOffset;
        const std::uint8_t* nul = static_cast<const std::uint8_t*>(std::memchr(field, 0, nameFieldSize));
        std::size_t nameLength = nul ? std::size_t(nul - field) : nameFieldSize;
        frame.name.assign(reinterpret_cast<const char*>(field), nameLength);
        // Only stray bytes behind the NUL make the whole field worth keeping. For the name "abc"
        // the 112 bytes after its NUL are looked at.
        if (nul && !allZero(nul + 1, nameFieldSize - nameLength - 1)) {
            frame.rawNameField.assign(field, field + nameFieldSize);
        }
        // Offsets count from the end of the directory. All three terms are 64-bit and two of them
        // started as 32-bit values, so the sum cannot wrap. A blob may end exactly at the end of
        // the file.
        if (dataStart + offset + blobSize > size) {
            error = "frame " + std::to_string(i) + " exceeds file size";
            return false;
        }
        // The first blob must start at 0 and each later one where its predecessor ended; a gap, an
        // overlap or a change of order clears the flag, but reading goes on.
        if (offset != previousEnd) container.contiguous = false;
        previousEnd = offset + blobSize;
        // Blobs may lie in any order, so the trailer starts after the furthest end, not after the
        // last entry's.
        furthestEnd = std::max(furthestEnd, previousEnd);
        const std::uint8_t* blob = data + dataStart + offset;
        if (isBciBlob(blob, blobSize)) {
            BciRead result = readBci(blob, blobSize, frame, error, budget);
            if (result == BciRead::overLimit) error = overLimitMessage(i, frame, decodeLimit);
            if (result != BciRead::ok) return false;
            // Cannot drop below zero, because readBci has already refused anything larger than the
            // remaining budget.
            budget -= frame.pixels.size() + frame.rleTail.size();
        } else {
            if (blobSize > budget) {
                error = overLimitMessage(i, frame, decodeLimit);
                return false;
            }
            frame.blob.assign(blob, blob + blobSize);
            budget -= blobSize;
        }
    }
    if (dataStart + furthestEnd < size) container.trailer.assign(data + dataStart + furthestEnd, data + size);
    return true;
}

namespace {

// The end of the run of data[start], eight bytes at a time while they all match.
std::size_t runEnd(const std::uint8_t* data, std::size_t size, std::size_t start) {
    const std::uint8_t value = data[start];
    // Multiplying repeats the value in all eight bytes: 0x41 becomes 0x4141414141414141.
    const std::uint64_t pattern = 0x0101010101010101ull * value;
    std::size_t end = start + 1;
    while (end + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, data + end, 8);
        std::uint64_t differ = word ^ pattern;
        // Matching bytes leave zeros in `differ`, and on a little-endian host the lowest bits
        // belong to the earliest byte. With 0x200000 there are 21 trailing zeros, 21 / 8 = 2, so
        // two more bytes belong to the run. The builtin is undefined for 0, hence the test.
        if (differ != 0) return end + static_cast<std::size_t>(__builtin_ctzll(differ) / 8);
        end += 8;
    }
    while (end < size && data[end] == value) ++end;
    return end;
}

void appendBciRle(Bytes& out, const Bytes& pixels) {
    const std::uint8_t* data = pixels.data();
    std::size_t size = pixels.size();
    std::size_t i = 0;
    while (i < size) {
        std::uint8_t value = data[i];
        std::size_t end = runEnd(data, size, i);
        std::size_t run = end - i;
        // Runs of 255 and more go out as triples, each covering up to 65025 bytes, and the rest as
        // one pair of at most 254. So 600 sevens become 07 FF 02 for 510 and 07 5A for the other
        // 90, while exactly 255 needs no pair.
        while (run >= 255) {
            std::size_t multiple = std::min<std::size_t>(run / 255, 255);
            out.push_back(value);
            out.push_back(255);
            out.push_back(static_cast<std::uint8_t>(multiple));
            run -= multiple * 255;
        }
        if (run > 0) {
            out.push_back(value);
            out.push_back(static_cast<std::uint8_t>(run));
        }
        i = end;
    }
}

// count and flags are written as the frame holds them, not worked out from the pixels; a caller
// that changes the pixels has to update count itself.
void appendBciImage(Bytes& out, const FsaFrame& frame) {
    appendBytes(out, bciMagic, 4);
    appendU16LE(out, frame.width);
    appendU16LE(out, frame.height);
    appendU32LE(out, frame.count);
    appendU32LE(out, frame.flags);
    if (frame.flags & bciRleFlag) {
        appendBciRle(out, frame.pixels);
        appendBytes(out, frame.rleTail);
    } else {
        appendBytes(out, frame.pixels);
    }
}

// What a frame's blob is likely to take, so the output is allocated about once.
std::size_t expectedBlobSize(const FsaFrame& frame) {
    if (!frame.isBci) return frame.blob.size();
    bool encoded = (frame.flags & bciRleFlag) != 0;
    // Half the pixel size is a guess for encoded frames. It only feeds reserve, so a wrong guess
    // costs a reallocation or some memory, not correctness.
    return bciHeaderSize + (encoded ? frame.pixels.size() / 2 + frame.rleTail.size() : frame.pixels.size());
}

void putU32At(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

Bytes writeBciImage(const FsaFrame& frame) {
    Bytes out;
    out.reserve(expectedBlobSize(frame));
    appendBciImage(out, frame);
    return out;
}

Bytes writeFsaContainer(const FsaContainer& container) {
    // The bare form can hold one BCI frame and nothing else; with other contents the flag is
    // passed over and a full container is written.
    if (container.bareBci && container.frames.size() == 1 && container.frames[0].isBci) {
        return writeBciImage(container.frames[0]);
    }
    std::size_t expected = headerSize + entrySize * container.frames.size() + container.trailer.size();
    for (const FsaFrame& frame : container.frames) expected += expectedBlobSize(frame);
    Bytes out;
    out.reserve(expected);
    appendBytes(out, containerMagic, 4);
    appendU32LE(out, container.word4);
    appendU32LE(out, static_cast<std::uint32_t>(container.frames.size()));
    // A tail of any other length is not used: `out` holds 12 bytes at this point and is filled
    // with zeros up to 64.
    if (container.headerTail.size() == headerTailSize) {
        appendBytes(out, container.headerTail);
    } else {
        out.resize(headerSize, 0);
    }
    // The directory is filled in as the blobs are laid out after it, in frame order.
    out.resize(headerSize + entrySize * container.frames.size(), 0);
    std::size_t dataStart = out.size();
    for (std::size_t i = 0; i < container.frames.size(); ++i) {
        const FsaFrame& frame = container.frames[i];
        std::size_t start = out.size();
        if (frame.isBci) {
            appendBciImage(out, frame);
        } else {
            appendBytes(out, frame.blob);
        }
        std::size_t entry = headerSize + entrySize * i;
        putU32At(out, entry, static_cast<std::uint32_t>(start - dataStart));
        putU32At(out, entry + 4, static_cast<std::uint32_t>(out.size() - start));
        putU32At(out, entry + 8, frame.reserved);
        // Taken only after the blob has been appended, as that may have moved the buffer. A raw
        // name field of full size wins over `name`; otherwise at most 115 bytes are copied, so the
        // zero fill leaves a closing NUL.
        std::uint8_t* field = out.data() + entry + nameFieldOffset;
        if (frame.rawNameField.size() == nameFieldSize) {
            std::memcpy(field, frame.rawNameField.data(), nameFieldSize);
        } else {
            std::memcpy(field, frame.name.data(), std::min(frame.name.size(), nameFieldSize - 1));
        }
    }
    appendBytes(out, container.trailer);
    return out;
}

Bytes encodeBciRle(const Bytes& pixels) {
    Bytes out;
    out.reserve(pixels.size() / 2);
    appendBciRle(out, pixels);
    return out;
}

bool expandRoleImage(const FsaFrame& frame, const RolePalette& palette, PngImage& image, std::size_t limit) {
    std::size_t rowBytes = frame.width;
    std::size_t rows = frame.height;
    std::size_t total = 2 * rowBytes * rows;
    // Refused before `image` is touched, so a caller's picture survives a false result.
    if (total > limit) return false;
    image.width = static_cast<std::int32_t>(2 * rowBytes);
    image.height = static_cast<std::int32_t>(rows);
    image.indexed = true;
    image.palette.assign(palette.begin(), palette.end());
    // An image passed in again keeps its buffer: an export expands thousands of frames through one.
    image.pixels.resize(total);
    std::uint8_t* out = image.pixels.data();
    // Bytes beyond W x H are not pictured; missing ones are role 0.
    std::size_t shown = std::min(frame.pixels.size(), rowBytes * rows);
    const std::uint8_t* in = frame.pixels.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: their low and high nibbles interleaved, low first.
    const __m128i nibble = _mm_set1_epi8(15);
    for (; i + 16 <= shown; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i left = _mm_and_si128(bytes, nibble);
        // The shift works on 16-bit lanes and drags bits of each upper byte into the lower one;
        // the mask removes them. A byte 0xA3 gives 3 on the left and 10 on the right.
        __m128i right = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(left, right));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(left, right));
    }
#endif
    // Finishes the last 15 bytes or fewer, or does all of them where SSE2 is not built in.
    for (; i < shown; ++i) {
        out[2 * i] = in[i] & 15;
        out[2 * i + 1] = in[i] >> 4;
    }
    // A reused buffer still holds the previous frame's pixels, so the missing part has to be
    // cleared explicitly.
    std::fill(out + 2 * shown, out + total, 0);
    return true;
}

bool packRoleImage(FsaFrame& frame, const PngImage& image, std::string& error) {
    if (!image.indexed) {
        error = "frame image is not indexed";
        return false;
    }
    if (image.width % 2 != 0) {
        error = "frame width must be even (two pixels per byte); got " + std::to_string(image.width);
        return false;
    }
    // Half of an even width below 131072 is at most 65535, which fits the 16-bit field. Zero
    // passes the test for evenness and is caught here.
    if (image.width <= 0 || image.height <= 0 || image.width >= 131072 || image.height > 65535) {
        error = "frame size out of range";
        return false;
    }
    std::size_t n = std::size_t(image.width) * std::size_t(image.height);
    if (image.pixels.size() != n) {
        error = "frame size out of range";
        return false;
    }
    const std::uint8_t* roles = image.pixels.data();
    // One pass over all the indices answers whether any is past 15; only then is the first one sought.
    std::uint8_t seen = 0;
    for (std::size_t i = 0; i < n; ++i) seen |= roles[i];
    if (seen > 15) {
        std::uint8_t first = *std::find_if(roles, roles + n, [](std::uint8_t role) { return role > 15; });
        error = "palette index " + std::to_string(first) + " is not a role (0-15)";
        return false;
    }
    // Fills in the picture's part of the frame only; name, flags, reserved and rleTail stay as the
    // caller set them.
    frame.isBci = true;
    frame.width = static_cast<std::uint16_t>(image.width / 2);
    frame.height = static_cast<std::uint16_t>(image.height);
    frame.pixels.resize(n / 2);
    std::uint8_t* packed = frame.pixels.data();
    for (std::size_t i = 0; i < n / 2; ++i) {
        // The left pixel goes into the low nibble, the reverse of expandRoleImage: 3 and 10 pack
        // to 0xA3.
        packed[i] = static_cast<std::uint8_t>(roles[2 * i + 1] << 4 | roles[2 * i]);
    }
    frame.count = static_cast<std::uint32_t>(frame.pixels.size());
    return true;
}
