// Instruments: a folder of samples, one file per root note and layer (named like "Fs3V2.wav"), from
// which a note is played by taking the nearest root at or below it. The folder lists are read once
// per run and kept by the host's audio, empty ones too, so a missing folder is reported once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Vfs;

struct InstrumentSample {
    std::int32_t note = 0;
    std::int32_t layer = 1;
    std::string path;
};

// The sample file and script note that play one note of an instrument.
struct InstrumentChoice {
    std::string sound;
    std::int32_t note = 48;
};

inline constexpr const char* kInstrumentErrorSound = "Trundel/sounds/error.mp3";

// The root note and layer a sample file's name gives, or false for a name outside the rule.
bool parseInstrumentFileName(std::string_view fileName, std::int32_t& note, std::int32_t& layer);

// The choice for `note` and the script's layer argument (any number; 1 when absent).
InstrumentChoice chooseInstrumentSample(const std::vector<InstrumentSample>& samples, std::int32_t note,
                                        double layer);

class InstrumentCache {
public:
    // The folder's samples in listing order; the first look lists it (and reports an empty one).
    const std::vector<InstrumentSample>& samples(const std::string& dir, const Vfs* vfs);

private:
    std::unordered_map<std::string, std::vector<InstrumentSample>> m_folders;
};
