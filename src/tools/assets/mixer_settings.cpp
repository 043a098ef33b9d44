/*
 * Chooses an instrument's mixer channel records from the text of mixer.dat and from command-line
 * overrides. selectMixerSettings reads the file, and readMixerDat walks its tags in one forward
 * pass, using readAttribute for keys and values. The records then go through steps whose order
 * matters: a fallback record when none was found, a channel 0 record when that is missing, then
 * volume and gate. The overrides come last so that they also reach the records added before them.
 * On failure the result is false with the error set, and the output may already be partly filled.
 */
#include "tools/assets/mixer_settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::string_view mixerDatPath = "Trundel/mixer.dat";

// A channel key is a whole signed decimal number that fits the record.
std::optional<std::int32_t> readChannelKey(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        // The sign is taken off by hand because std::from_chars does not accept a leading plus.
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Requiring a digit here also turns away a second sign: "--5" would otherwise reach
    // std::from_chars as "-5" and parse.
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    std::int64_t magnitude = 0;
    auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (code != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // The sign is applied in 64 bits so that "-2147483648" is accepted, although its magnitude
    // alone does not fit the 32-bit channel.
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return std::int32_t(value);
}

// The pointer leads into the given record. An unlisted name gives null, which makes the reader
// skip that element.
double* fieldNamed(MixerChannelSettings& record, std::string_view name) {
    if (name == "gateSteps") return &record.gateSteps;
    if (name == "gateStepsRand") return &record.gateStepsRand;
    if (name == "minPan") return &record.minPan;
    if (name == "maxPan") return &record.maxPan;
    if (name == "minVol") return &record.minVol;
    if (name == "maxVol") return &record.maxVol;
    return nullptr;
}

}  // namespace

// The value is copied as it stands between the quotes, with no entity decoding. A missing
// attribute and an empty one look the same to the caller.
std::string readAttribute(std::string_view tag, std::string_view name) {
    std::string opening(name);
    opening += "=\"";
    std::size_t at = tag.find(opening);
    if (at == std::string_view::npos) return {};
    at += opening.size();
    std::size_t close = tag.find('"', at);
    if (close == std::string_view::npos) return {};
    return std::string(tag.substr(at, close - at));
}

std::vector<MixerChannelSettings> readMixerDat(std::string_view text, std::string_view type) {
    std::vector<MixerChannelSettings> channels;
    std::string opening = "<tableElement key=\"";
    opening += type;
    opening += "\">";
    std::size_t at = text.find(opening);
    if (at == std::string_view::npos) return channels;
    at += opening.size();
    // The type's own opening tag is already consumed, so the scan starts one level deep and ends
    // when that level closes. If the text runs out first, the channels found so far are kept.
    int depth = 1;
    MixerChannelSettings* current = nullptr;
    while (depth > 0) {
        const std::size_t open = text.find('<', at);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('>', open);
        if (close == std::string_view::npos) break;
        const std::string_view tag = text.substr(open, close - open + 1);
        at = close + 1;
        if (tag.starts_with("</tableElement")) {
            --depth;
            current = nullptr;
        } else if (tag.starts_with("<tableElement")) {
            // The old depth is tested: a table directly inside the type is a channel, while a
            // deeper one is only counted so that its closing tag balances.
            if (depth++ == 1) {
                if (std::optional<std::int32_t> channel = readChannelKey(readAttribute(tag, "key"))) {
                    channels.push_back(MixerChannelSettings{});
                    channels.back().channel = *channel;
                    // Taken after push_back, which may move the records. The pointer stays null
                    // for a key that is not a number, so the elements of that table are dropped.
                    current = &channels.back();
                }
            }
        } else if (tag.starts_with("<element") && current) {
            if (double* field = fieldNamed(*current, readAttribute(tag, "key")))
                *field = readDecimalNumber(readAttribute(tag, "value"));
        }
    }
    return channels;
}

bool selectMixerSettings(GameFiles& files, const InstrumentKind& kind,
                         const std::optional<std::string>& mixerFrom,
                         const std::optional<std::string>& volume, const std::optional<std::string>& gate,
                         MixerSelection& out, std::string& error) {
    const std::string source =
        mixerFrom ? *mixerFrom : "Trundel_EntityPacks_Hills" + std::string(kind.kindName);
    out = MixerSelection{};
    Bytes bytes;
    if (readGameFile(files, std::string(mixerDatPath), bytes)) {
        out.channels =
            readMixerDat(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), source);
        if (!out.channels.empty()) out.fromName = source;
    } else if (mixerFrom) {
        error = "cannot read " + std::string(mixerDatPath) + ": " + gameDataError(files);
        return false;
    }
    if (out.channels.empty()) {
        if (mixerFrom) {
            error = "no mixer.dat entry for " + source;
            return false;
        }
        std::printf("note: no mixer.dat entry for %s; using volume 0.6\n", source.c_str());
        MixerChannelSettings record;
        record.minVol = record.maxVol = 0.6;
        out.channels.push_back(record);
    }
    // The result must hold a channel 0 record. If the file gave only channel 99, its settings are
    // copied to a new channel 0 placed in front, giving 0, 99.
    bool hasGameplay = false;
    for (const MixerChannelSettings& record : out.channels) hasGameplay = hasGameplay || record.channel == 0;
    if (!hasGameplay) {
        MixerChannelSettings copy = out.channels.front();
        copy.channel = 0;
        out.channels.insert(out.channels.begin(), copy);
    }
    if (volume) {
        const double value = readDecimalNumber(*volume);
        // Written as a negated range test so that a NaN, which fails every comparison, is rejected
        // too.
        if (!(value >= 0.0 && value <= 1.0)) {
            error = "--volume must be 0..1";
            return false;
        }
        for (MixerChannelSettings& record : out.channels) record.minVol = record.maxVol = value;
    }
    if (gate) {
        const double value = readDecimalNumber(*gate);
        if (value < 0.0) {
            error = "--gate must be >= 0";
            return false;
        }
        // The script carries the value as a number literal, which has no infinity.
        if (!std::isfinite(value)) {
            error = "--gate must be a finite number of steps";
            return false;
        }
        for (MixerChannelSettings& record : out.channels) {
            record.gateSteps = value;
            record.gateStepsRand = 0.0;
        }
    }
    return true;
}
