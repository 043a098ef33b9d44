// The save thumbnail: a frame captured through the graphics service (GraphicsService::captureFrame),
// reduced by point sampling and encoded as an RGBA PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "services/captured_frame.h"

// The frame reduced to width / divisor by height / divisor (each at least 1) and encoded as PNG.
std::optional<std::string> saveScreenshotPng(const CapturedFrame& frame, int divisor);
// An 8-bit RGBA PNG of top-down rows.
std::optional<std::string> encodeRgbaPng(const std::uint8_t* rgba, int width, int height);
