// The mixer settings a new instrument takes over from a retail one: the record of one channel, the
// reader of the game's Trundel/mixer.dat (the subset the tool needs) and the choice of the settings
// from that file and the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/assets/game_files.h"
#include "tools/assets/instrument_command.h"

struct MixerChannelSettings {
    std::int32_t channel = 0;  // 0 gameplay, 99 the editor preview
    double gateSteps = 0.0;
    double gateStepsRand = 0.0;
    double minPan = 0.0;
    double maxPan = 0.0;
    double minVol = 1.0;
    double maxVol = 1.0;
};

struct MixerSelection {
    std::vector<MixerChannelSettings> channels;
    std::string fromName;  // the type copied from mixer.dat; empty when none was
};

// The channels of one entity type in mixer.dat order; empty when the type has none.
std::vector<MixerChannelSettings> readMixerDat(std::string_view text, std::string_view type);
// The value of one attribute inside a tag; empty when it is not there or not closed.
std::string readAttribute(std::string_view tag, std::string_view name);

// False with `error` set when the settings cannot be chosen; notes go to the standard output.
bool selectMixerSettings(GameFiles& files, const InstrumentKind& kind,
                         const std::optional<std::string>& mixerFrom,
                         const std::optional<std::string>& volume, const std::optional<std::string>& gate,
                         MixerSelection& out, std::string& error);
