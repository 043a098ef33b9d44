// The tool's codec of FSA sprite containers and BCI frame images. The reader keeps every byte that
// writing the file back needs, so a container read and written again comes out unchanged whenever
// its blobs lie in order and its run-length payloads are the ones encodeBciRle makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/core/two_colour_palette.h"
#include "tools/assets/png_image.h"
#include "tools/assets/tool_args.h"

struct FsaFrame {
    std::string name;
    Bytes rawNameField;  // the whole 116-byte field when bytes follow its NUL, else empty
    std::uint32_t reserved = 0;
    bool isBci = false;
    Bytes blob;                // a frame that is not BCI, byte for byte
    std::uint16_t width = 0;   // W: bytes per row
    std::uint16_t height = 0;  // H: rows
    std::uint32_t count = 0;
    std::uint32_t flags = 0;  // bit 0: run-length encoded
    Bytes pixels;             // the decoded payload, bytes beyond W x H included
    Bytes rleTail;            // payload bytes after the last complete pair
};

struct FsaContainer {
    std::uint32_t word4 = 0x00800001;
    Bytes headerTail;  // bytes 12-63, or empty when they were all zero
    Bytes trailer;
    bool contiguous = true;
    bool bareBci = false;
    std::vector<FsaFrame> frames;
};

constexpr std::uint32_t bciRleFlag = 1;
// Most bytes one container may hold in its frames (pixels, tails, blobs) or expand to as role images:
// directory entries may all name one small run-length blob.
constexpr std::size_t fsaDecodeLimit = std::size_t(1) << 30;

bool readFsaContainer(const Bytes& bytes, FsaContainer& container, std::string& error,
                      std::size_t decodeLimit = fsaDecodeLimit);
bool readBciImage(const std::uint8_t* data, std::size_t size, FsaFrame& frame, std::string& error);
Bytes writeFsaContainer(const FsaContainer& container);
Bytes writeBciImage(const FsaFrame& frame);
Bytes encodeBciRle(const Bytes& pixels);

// The 2W x H image of roles, one per pixel, with the palette; false when it would take more than
// `limit` bytes.
bool expandRoleImage(const FsaFrame& frame, const RolePalette& palette, PngImage& image,
                     std::size_t limit = fsaDecodeLimit);
bool packRoleImage(FsaFrame& frame, const PngImage& image, std::string& error);
