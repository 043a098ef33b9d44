// The save thumbnail: the renderer's frame capture reached through a hook the host installs once a
// renderer exists (no hook, no renderer), reduced by point sampling and encoded as an RGBA PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// RGBA pixels, rows bottom-up as the renderer reads them back.
struct CapturedFrame {
    std::vector<std::uint8_t> rgba;
    int width = 0;
    int height = 0;
};

// Compiles the draw lists for the current frame and captures it; false when that fails.
using FrameCaptureHook = bool (*)(CapturedFrame& frame);
void setFrameCaptureHook(FrameCaptureHook hook);
FrameCaptureHook frameCaptureHook();

// The frame reduced to width / divisor by height / divisor (each at least 1) and encoded as PNG.
std::optional<std::string> saveScreenshotPng(const CapturedFrame& frame, int divisor);
// An 8-bit RGBA PNG of top-down rows.
std::optional<std::string> encodeRgbaPng(const std::uint8_t* rgba, int width, int height);
