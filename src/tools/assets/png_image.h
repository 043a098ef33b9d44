// PNG through libpng for the tool: any PNG reads as one byte per pixel (palette images) or RGBA;
// writing gives an 8-bit palette image with its transparency, or 8-bit RGBA.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/assets/tool_args.h"

struct PngImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool indexed = false;
    Bytes pixels;  // rows without gaps: one index per pixel when indexed, else RGBA
    std::vector<std::array<std::uint8_t, 4>> palette;  // RGBA; only for indexed images
};

bool readPng(const Bytes& bytes, PngImage& image, std::string& error);
// Replaces the output with the encoded file.
bool writePng(const PngImage& image, Bytes& out, std::string& error);
bool writePngFile(const std::string& path, const PngImage& image, std::string& error);
