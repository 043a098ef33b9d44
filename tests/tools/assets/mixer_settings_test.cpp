// mixer.dat as the instrument command reads it, and the settings a new instrument takes from it.
#include <gtest/gtest.h>

#include <cstdio>

#include "tools/assets/mixer_settings.h"

namespace {

using Channels = std::vector<MixerChannelSettings>;

// Puts a whole record list into one string, so a single comparison covers the values, the number
// of records and their order. %g drops trailing zeros, so 0.50 is expected as 0.5, and an empty
// list becomes the empty string.
std::string describe(const Channels& channels) {
    std::string text;
    char line[200];
    for (const MixerChannelSettings& c : channels) {
        // Field order matters to the expected strings: channel, gate steps, their random part, pan
        // range, then volume range.
        std::snprintf(line, sizeof line, "[%d %g %g %g %g %g %g]", c.channel, c.gateSteps, c.gateStepsRand,
                      c.minPan, c.maxPan, c.minVol, c.maxVol);
        text += line;
    }
    return text;
}

// Returns a reference into the kinds table rather than a copy. A misspelt key in a test throws, so
// it cannot silently select some other kind.
const InstrumentKind& kindOf(std::string_view key) {
    for (const InstrumentKind& kind : instrumentKinds) {
        if (kind.key == key) return kind;
    }
    throw std::runtime_error("no kind");
}

// A record starts with pans and gates at 0 and volumes at 1, and the elements found in it
// overwrite those defaults. Records keep the order of the text, which is why 99 comes before 0 in
// the first case.
TEST(MixerDat, ChannelsOfOneType) {
    // Leaves the type's table open. Most cases never close it, so they also show that channels are
    // returned from text that stops early.
    const std::string open = "<tableElement key=\"T\">";
    const struct {
        std::string text;
        std::string channels;
    } cases[] = {
        {open +
             "<tableElement key=\"99\"><element key=\"gateSteps\" value=\"4\"/></tableElement>"
             "<tableElement key=\"0\"><element key=\"minVol\" value=\"0.5\"/></tableElement></tableElement>",
         "[99 4 0 0 0 1 1][0 0 0 0 0 0.5 1]"},
        {open + "<tableElement key=\"-3\"></tableElement>", "[-3 0 0 0 0 1 1]"},
        // Keys that are no whole 32-bit number start no record; their elements go nowhere.
        {open + "<tableElement key=\"0x10\"><element key=\"minVol\" value=\"0.2\"/></tableElement>"
                "<tableElement key=\"1.5\"></tableElement><tableElement key=\"\"></tableElement>"
                "<tableElement key=\"4294967296\"></tableElement>",
         ""},
        // A deeper table before any closing tag still belongs to the channel; after a closing tag
        // nothing does until the next channel.
        {open + "<tableElement key=\"0\"><tableElement key=\"x\"><element key=\"maxPan\" value=\"0.3\"/>"
                "</tableElement><element key=\"minPan\" value=\"-1\"/></tableElement></tableElement>"
                "<tableElement key=\"U\"><tableElement key=\"5\"></tableElement></tableElement>",
         "[0 0 0 0 0.3 1 1]"},
        {"<tableElement  key=\"T\"><tableElement key=\"0\"></tableElement></tableElement>", ""},
        {"<tableElement key=\"t\"><tableElement key=\"0\"></tableElement></tableElement>", ""},
        {open + "<element key=\"gateSteps\" value=\"4\"/><tableElement key=\"7\"><element key=\"maxVol\" "
                "value=\"nan\"/><element key=\"minVol\" value=\"2e1x\"/><element key=\"gate",
         "[7 0 0 0 0 20 0]"},
        {open + "<tableElement key=\"7\"", ""},
    };
    // The cases have no names, so the input text itself is printed on failure. In the case for
    // channel 7, "2e1x" is read up to the x as 20, "nan" becomes 0, the gateSteps placed before
    // the channel is dropped, and so is the element cut off at the end.
    for (const auto& c : cases) EXPECT_EQ(describe(readMixerDat(c.text, "T")), c.channels) << c.text;
}

// The name is looked up as plain text, so "key" also matches the end of "mykey" and the first
// match wins, giving a. A missing attribute, a missing opening quote and a missing closing quote
// give an empty value.
TEST(MixerDat, AttributesEndAtTheirQuote) {
    const struct {
        const char* tag;
        const char* name;
        const char* value;
    } cases[] = {
        {"<element key=\"minVol\" value=\"0.5\"/>", "value", "0.5"},
        {"<element key=\"minVol\" value=\"0.5\"/>", "key", "minVol"},
        {"<element mykey=\"a\" key=\"b\">", "key", "a"},
        {"<element key=\"open>", "key", ""},
        {"<element key=>", "key", ""},
        {"<element>", "key", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(readAttribute(c.tag, c.name), c.value) << c.tag;
}

// Without mixerFrom the kind's own entry is used if there is one. Snare has none and gets a single
// channel 0 at volume 0.6, yet naming that absent entry explicitly is an error. Volume replaces
// both ends of the volume range and gate also clears the random part: the bass record [0 2 1 0 0
// 0.5 0.7] with both options at 0 becomes all zeros, while channel 99 keeps its pan range.
TEST(MixerSettings, ChosenFromTheGameDataAndTheOptions) {
    using Opt = std::optional<std::string>;
    const struct {
        const char* kind;
        Opt mixerFrom, volume, gate;
        std::string channels, fromName, error;
    } cases[] = {
        {"bass",
         {},
         {},
         {},
         "[99 4 0 -0.25 0.25 0.6 0.8][0 2 1 0 0 0.5 0.7]",
         "Trundel_EntityPacks_HillsBass",
         ""},
        {"kick", {}, {}, {}, "[0 1 0 0 0 0.9 0.9][99 1 0 0 0 0.9 0.9]", "Trundel_EntityPacks_HillsKick", ""},
        {"snare", {}, {}, {}, "[0 0 0 0 0 0.6 0.6]", "", ""},
        {"snare", Opt("Trundel_EntityPacks_HillsBass"), Opt("0"), Opt("0"),
         "[99 0 0 -0.25 0.25 0 0][0 0 0 0 0 0 0]", "Trundel_EntityPacks_HillsBass", ""},
        {"snare", {}, Opt("1"), Opt("2.5"), "[0 2.5 0 0 0 1 1]", "", ""},
        {"snare",
         Opt("Trundel_EntityPacks_HillsSnare"),
         {},
         {},
         "",
         "",
         "no mixer.dat entry for Trundel_EntityPacks_HillsSnare"},
        {"bass", {}, Opt("1.5"), {}, "", "", "--volume must be 0..1"},
        {"bass", {}, Opt("-0.1"), {}, "", "", "--volume must be 0..1"},
        {"bass", {}, {}, Opt("-1"), "", "", "--gate must be >= 0"},
        {"bass", {}, {}, Opt("1e999"), "", "", "--gate must be a finite number of steps"},
    };
    for (const auto& c : cases) {
        // A new archive object and selection for each case, so no case can pass on what an earlier
        // one loaded.
        GameFiles files(GameFileOptions{QB_ASSETS_INSTRUMENT_ARCHIVE, {}, {}});
        MixerSelection selection;
        std::string error;
        const bool ok =
            selectMixerSettings(files, kindOf(c.kind), c.mixerFrom, c.volume, c.gate, selection, error);
        EXPECT_EQ(ok, c.error.empty()) << c.kind;
        EXPECT_EQ(error, c.error) << c.kind;
        // Refused cases list no channels or name, so there is nothing further to compare.
        if (!ok) continue;
        EXPECT_EQ(describe(selection.channels), c.channels) << c.kind;
        EXPECT_EQ(selection.fromName, c.fromName) << c.kind;
    }
    // Construction with a bad path is accepted; the mount failure shows up as the reason for the
    // failed read below.
    GameFiles missing(GameFileOptions{"/nonexistent/game.znarc", {}, {}});
    MixerSelection selection;
    std::string error;
    EXPECT_FALSE(selectMixerSettings(missing, kindOf("bass"), Opt("X"), {}, {}, selection, error));
    EXPECT_EQ(error, "cannot read Trundel/mixer.dat: failed to mount ZNARC: /nonexistent/game.znarc");
    // The same unreadable archive is no error when no entry was asked for by name. The kind's
    // fallback record is used, and the selection passed to the failed call must hold just that one
    // record.
    EXPECT_TRUE(selectMixerSettings(missing, kindOf("bass"), {}, {}, {}, selection, error));
    EXPECT_EQ(describe(selection.channels), "[0 0 0 0 0 0.6 0.6]");
}

}  // namespace
