// The display settings record with its file display.json, and the names of resolutions.
// Out-of-range sizes are ignored; a missing or unreadable file leaves the defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct DisplaySettings {
    int width = 1280;
    int height = 720;
    bool sizeStored = false;
    bool fullscreen = false;
};

// The position just after the first "key"'s colon and the blanks after it.
std::optional<size_t> findJsonNumberField(std::string_view text, std::string_view key);
// True when the file could be opened.
bool readDisplaySettings(const std::string& path, DisplaySettings& settings);
// The file's text for these settings.
std::string displaySettingsText(const DisplaySettings& settings);
// Replaces the file whole (a temporary beside it, renamed over it); an empty path writes nothing.
// A failure prints "cannot write PATH" and leaves the old file as it was.
void writeDisplaySettings(const std::string& path, const DisplaySettings& settings);
// "720p", "1080p", "1440p", "2160p", "4k" in any case, or a near-16:9 WIDTHxHEIGHT; failure leaves
// the outputs alone.
bool parseResolution(std::string_view text, int* width, int* height);
