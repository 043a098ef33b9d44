// PNG files as textures see them: the simplified reader into RGBA with a side limit checked before
// anything is allocated, the low-level reader for the indices of palette images, and what the header
// tells about size and memory. Every decode either succeeds whole or reports false; none throws or
// leaves libpng state behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PngPixels {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // width x height x 4, straight alpha, top row first
};

// Sides above `largestSide` are refused after the header is read and before the pixels exist.
bool decodePngRgba(const std::uint8_t* bytes, std::size_t size, std::int32_t largestSide, PngPixels& out);
// One palette index per pixel of a palette image; the file's own colours are ignored.
bool decodePngIndexed(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& indices,
                      std::int32_t& width, std::int32_t& height, std::int32_t largestSide = 8192);

// Width and height from the IHDR of a file that starts like a PNG and is at least 24 bytes long.
bool pngHeaderSize(const std::uint8_t* bytes, std::size_t size, std::uint32_t& width, std::uint32_t& height);
// The texture-memory estimate of a w x h image of this file (its colour type at byte 25).
std::int64_t textureMemoryEstimate(const std::uint8_t* bytes, std::size_t size, std::int64_t width,
                                   std::int64_t height);
// 8 for grey and palette files, 24 for RGB, 32 for the rest.
std::int32_t pngBitsPerPixel(const std::uint8_t* bytes, std::size_t size);
