// The entity-type script of a new instrument, and the header line on its first lines from which the
// menu and the listing learn its type, label, section and musician.
#pragma once

#include <string>
#include <vector>

#include "tools/assets/instrument_command.h"
#include "tools/assets/mixer_settings.h"

struct ModInstrumentHeader {
    std::string type;
    std::string label;
    std::string section;
    std::string musician;  // may be empty
};

// `fromName` is the type whose mixer settings were copied, empty when none were; the cost lines
// appear only with it.
std::string writeInstrumentScript(const std::string& typeName, const InstrumentKind& kind,
                                  const std::string& soundPath, const ModInstrumentHeader& header,
                                  const std::string& fromName, const std::vector<MixerChannelSettings>& mixer,
                                  bool fixedPitch);
