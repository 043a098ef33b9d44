// The generated instrument script, hook file and menu script: their exact lines, and what they do
// when the project's script machine runs them against stubs of the retail names they call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/lib/system_lib.h"
#include "script/machine.h"
#include "script/thread.h"
#include "tools/assets/instrument_script.h"
#include "tools/assets/mod_menu.h"

namespace {

// A machine with the system library whose printed lines, compile errors and exceptions are kept.
class StubbedGame : public gmHost {
public:
    gmMachine machine;
    std::string printed;
    // Compile failures and thread exceptions both land here, so a test that expects it empty shows
    // the script's own message when something breaks, not only a gap in the printed text.
    std::string errors;

    StubbedGame() {
        // Neither callback below captures anything; both reach this object through the machine's
        // host pointer. The host therefore has to be set before a script can print or throw.
        machine.setHost(this);
        machine.setDebugMode(true);
        // print ends every argument with a space.
        machine.setPrintCallback([](gmMachine* m, const char* text) {
            std::string line = text;
            // Only one space goes, so a blank last argument stays visible: printing "Retail", 0
            // and a blank text arrives as "Retail 0" plus two spaces and is kept with one.
            if (line.ends_with(' ')) line.pop_back();
            of(m).printed += line + "\n";
        });
        machine.setCallback([](gmMachine* m, int command, gmThread*) {
            // The exception text waits in the machine's log and is taken out at once, while it is
            // still clear which failure it belongs to.
            if (command == MC_THREAD_EXCEPTION) of(m).errors += "exception: " + drain(m);
            return false;
        });
        gmBindSystemLibrary(&machine);
    }

    void run(const std::string& text, const char* name) {
        // A nonzero result is recorded under the script's name and does not stop the run. Later
        // scripts still execute, so one failure can bring further entries with it.
        if (machine.executeString(text.c_str(), nullptr, true, name) != 0)
            errors += "compile " + std::string(name) + ": " + drain(&machine);
        machine.execute(16);
    }

private:
    // The cast holds because the constructor registers this object as the host of its own machine,
    // and the callbacks are set on that machine alone.
    static StubbedGame& of(gmMachine* m) { return *static_cast<StubbedGame*>(m->getHost()); }
    // Empties the machine's log into one string, a line per entry. The flag starts true to ask for
    // the first entry, and the reset keeps the next failure from repeating these lines.
    static std::string drain(gmMachine* m) {
        std::string all;
        bool first = true;
        while (const char* entry = m->getLog().getEntry(&first)) all += std::string(entry) + "\n";
        m->getLog().reset();
        return all;
    }
};

// What the retail scripts and the host give the generated ones.
constexpr const char* retailStubs = R"(
global MIXER_AUTO_ID_START = 1000000;
global ENTITY_GetType = function(name) { return 7; };
global mixerLines = "";
global ENTITYBASE_SetMixerData = function(id, channel, gate, gateRand, minPan, maxPan, minVol, maxVol) {
    global mixerLines = mixerLines + id + " " + channel + " " + gate + " " + gateRand + " " + minPan + " " + maxPan + " "
        + minVol + " " + maxVol + ";";
};
global loaded = "";
global GameMonkeyScript = { loadScript = function(path) { global loaded = loaded + path + ";"; return 1; } };
global GetSoundPath = function() { return "Trundel/sounds/"; };
global Trundel_EntityPacks_BaseBassPlant = function(e) { return { entity = e }; };
global Trundel_EntityPacks_BaseKickPlant = Trundel_EntityPacks_BaseBassPlant;
global Trundel_EntityPacks_BaseNotePlant_GetSoundPreview = function(t) { return t; };
global ENTITY_COSTS = { Trundel_EntityPacks_HillsBass = 3 };
global _ = function(key) { return "<" + key + ">"; };
)";

// Returns a reference into the shared table of kinds, not a copy. An unknown key throws, which
// fails the calling test at once instead of letting it go on with the wrong kind.
const InstrumentKind& kindOf(std::string_view key) {
    for (const InstrumentKind& kind : instrumentKinds) {
        if (kind.key == key) return kind;
    }
    throw std::runtime_error("no kind " + std::string(key));
}

// Splits at line feeds and drops them. Text after the last feed is not returned but fails the
// check: "a\nb" gives the one line "a" and leaves start at 2 while the size is 3.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the text ends without a line feed";
    return lines;
}

// The columns follow the order of the stubbed ENTITYBASE_SetMixerData after its id: channel, gate,
// gateRand, minPan, maxPan, minVol, maxVol. The first row has a different number in each column,
// so two swapped columns would show in the expected lines.
const std::vector<MixerChannelSettings> bassMixer = {
    {99, 4, 0, -0.25, 0.25, 0.6, 0.8},
    {0, 2, 1, 0, 0, 0.5, 0.7},
};

// Checks the text first and then runs it, since a script can have the right lines and still fail
// to compile or act wrongly. The line indexes count from 0.
TEST(InstrumentScript, LinesOfAPitchedInstrumentWithCopiedSettings) {
    const std::string script =
        writeInstrumentScript("Trundel_EntityPacks_Mods_Zap", kindOf("bass"), "multisampled/mods_zap",
                              {"Trundel_EntityPacks_Mods_Zap", "Zap", "Mod Sounds", ""},
                              "Trundel_EntityPacks_HillsBass", bassMixer, false);
    const std::vector<std::string> lines = linesOf(script);
    ASSERT_EQ(lines.size(), 36u);
    // The header comment carries the type, label and section as quoted values on one line.
    EXPECT_EQ(
        lines[1],
        "// qb_assets-menu: type=\"Trundel_EntityPacks_Mods_Zap\" label=\"Zap\" section=\"Mod Sounds\"");
    EXPECT_EQ(lines[3], "GameMonkeyScript.loadScript(\"Trundel/EntityPacks/BaseBassPlant.gm\");");
    EXPECT_EQ(lines[9], "            this.setSoundFile(GetSoundPath() + \"multisampled/mods_zap\");");
    EXPECT_EQ(lines[15], "    local retval = Trundel_EntityPacks_BaseBassPlant(_e);");
    EXPECT_EQ(lines[17], "        this.soundFileDirName = \"bass\";");
    EXPECT_EQ(lines[20], "    return retval;");
    EXPECT_EQ(lines[23], "// Mixer settings (from Trundel_EntityPacks_HillsBass in Trundel/mixer.dat):");
    // The channel is written as a whole number and the other six values with six decimals. The id
    // is left as an expression, so it is worked out when the script runs.
    EXPECT_EQ(
        lines[26],
        "ENTITYBASE_SetMixerData(MIXER_AUTO_ID_START + ENTITY_GetType(\"Trundel_EntityPacks_Mods_Zap\"), 99, "
        "4.000000, 0.000000, -0.250000, 0.250000, 0.600000, 0.800000);");
    EXPECT_EQ(lines[29],
              "// Count the block in the level performance meter like Trundel_EntityPacks_HillsBass.");
    EXPECT_EQ(lines[34],
              "    GLOBAL_ENTITY_COSTS[\"Trundel_EntityPacks_Mods_Zap\"] = "
              "GLOBAL_ENTITY_COSTS[\"Trundel_EntityPacks_HillsBass\"];");

    StubbedGame game;
    // The stubs must run first, because the generated script calls loadScript, ENTITY_GetType and
    // ENTITYBASE_SetMixerData while it is being loaded.
    game.run(retailStubs, "stubs.gm");
    game.run(script, "Zap.gm");
    // The stubbed base only returns a table holding the entity, so the check has to call
    // specificConstructor itself before it reads the sound path. In this script language a leading
    // ? prints 1 for a value that is set and 0 for one that is not.
    game.run(R"(
        local block = Trundel_EntityPacks_Mods_Zap("e");
        block.specificConstructor();
        print(loaded, block.entity, block.soundFileDirName, block.instrumentPath, ?block.isIgnoringPitch);
        print(mixerLines);
        print(ENTITY_COSTS["Trundel_EntityPacks_Mods_Zap"], ?GLOBAL_ENTITY_COSTS);
        local preview = Trundel_EntityPacks_Mods_Zap_GetSoundPreview();
        print(?preview.constructor);
    )",
             "check.gm");
    EXPECT_EQ(game.errors, "");
    // The mixer id 1000007 is the stubbed start 1000000 plus the stubbed type 7, the same for both
    // rows. The stubs define ENTITY_COSTS but no GLOBAL_ENTITY_COSTS, so "3 0" shows that the cost
    // was copied within the table that exists and that the other was not created.
    EXPECT_EQ(game.printed,
              "Trundel/EntityPacks/BaseBassPlant.gm; e bass Trundel/sounds/multisampled/mods_zap 0\n"
              "1000007 99 4.000000 0.000000 -0.250000 0.250000 0.600000 0.800000;"
              "1000007 0 2.000000 1.000000 0.000000 0.000000 0.500000 0.700000;\n"
              "3 0\n"
              "1\n");
}

// Passing true as the last argument is what adds the isIgnoringPitch override.
TEST(InstrumentScript, FixedPitchWithoutSourceEndsWithTheMixerLines) {
    const std::vector<MixerChannelSettings> single = {{0, 0, 0, 0, 0, 0.6, 0.6}};
    const std::string script =
        writeInstrumentScript("Trundel_EntityPacks_Mods_Thud", kindOf("kick"), "multisampled/mods_thud",
                              {"Trundel_EntityPacks_Mods_Thud", "Thud", "Drums", "Ann"}, "", single, true);
    const std::vector<std::string> lines = linesOf(script);
    ASSERT_EQ(lines.size(), 28u);
    EXPECT_EQ(lines[1],
              "// qb_assets-menu: type=\"Trundel_EntityPacks_Mods_Thud\" label=\"Thud\" section=\"Drums\""
              " musician=\"Ann\"");
    EXPECT_EQ(lines[20], "    retval.isIgnoringPitch = function() { return true; };");
    EXPECT_EQ(lines[24], "// Mixer settings:");
    // The mixer line is the last of the 28; no cost lines follow it as they do in the pitched
    // script.
    EXPECT_EQ(
        lines[27],
        "ENTITYBASE_SetMixerData(MIXER_AUTO_ID_START + ENTITY_GetType(\"Trundel_EntityPacks_Mods_Thud\"), 0, "
        "0.000000, 0.000000, 0.000000, 0.000000, 0.600000, 0.600000);");

    StubbedGame game;
    game.run(retailStubs, "stubs.gm");
    game.run(script, "Thud.gm");
    game.run(R"(
        local block = Trundel_EntityPacks_Mods_Thud("e");
        block.specificConstructor();
        print(block.soundFileDirName, block.isIgnoringPitch(), mixerLines);
    )",
             "check.gm");
    EXPECT_EQ(game.errors, "");
    EXPECT_EQ(game.printed, "kick 1 1000007 0 0.000000 0.000000 0.000000 0.000000 0.600000 0.600000;\n");
}

TEST(ModMenu, HookFileKeepsTheRetailTextAndOneHook) {
    const std::string hook =
        "// --- qb_assets mod menu (generated; regenerate with `qb_assets instrument menu`)\n"
        "GameMonkeyScript.loadScript(\"Trundel/Mods/MenuAdditions.gm\");\n";
    // A missing final line feed is added before the hook, and a hook that is already there is
    // replaced, not doubled. An older hook is known by the start of its marker line, and the text
    // from there to the end is dropped, so the b(); in the last case goes too.
    const struct {
        std::string retail, expected;
    } cases[] = {
        {"", hook},
        {"a();", "a();\n" + hook},
        {"a();\n", "a();\n" + hook},
        {"a();\n" + hook, "a();\n" + hook},
        {"a();\n// --- qb_assets mod menu old\nb();\n", "a();\n" + hook},
    };
    for (const auto& c : cases) EXPECT_EQ(buildMenuHookFile(c.retail), c.expected) << c.retail;
}

TEST(ModMenu, MenuScriptGroupsSectionsAndWrapsTheRetailMenuOnce) {
    const std::vector<ModInstrumentHeader> instruments = {
        {"Trundel_EntityPacks_Mods_A", "A", "S1", ""},
        {"Trundel_EntityPacks_Mods_B", "B", "S2", "Ann"},
        {"Trundel_EntityPacks_Mods_C", "C", "S2", "Bob"},
        {"Trundel_EntityPacks_Mods_D", "D", "S2", ""},
    };
    // Filled in by buildMenuScript with the number of sections, here two for four instruments,
    // since B, C and D share S2.
    std::size_t sections = 0;
    const std::string script = buildMenuScript(instruments, sections);
    EXPECT_EQ(sections, 2u);
    const std::vector<std::string> lines = linesOf(script);
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[8], "        sectionName = \"S1\",");
    EXPECT_EQ(lines[10], "        items = {");
    EXPECT_EQ(
        lines[11],
        "            { label = \"A\", type = \"createEntity\", entityType = \"Trundel_EntityPacks_Mods_A\", "
        "useMultiColourIcon = 1 },");
    // A section has room for one credit. S2 holds entries by both Ann and Bob, and the later one,
    // Bob, is used.
    EXPECT_EQ(lines[17], "        musicianName = { _(\"Music by %1\"), \"Bob\" },");
    EXPECT_EQ(lines[24], "    return menu;");

    // The hook file runs the retail definitions and then the menu script; loading both again, as the
    // game does on every editor start, must not wrap the wrapper.
    const std::string retail =
        "global getEntityMenu = function() {\n"
        "    return { pages = { { sections = { { sectionName = \"Retail\" } } } } };\n};";
    StubbedGame game;
    game.run(retailStubs, "stubs.gm");
    for (int load = 0; load < 2; ++load) {
        // The hook's loadScript call reaches a stub that only records the path, so the menu script
        // has to be run by hand afterwards, in the order the game would.
        game.run(buildMenuHookFile(retail), "EntityMenuContents_AddedAll.gm");
        game.run(script, "MenuAdditions.gm");
    }
    game.run(R"(
        local notes = getEntityMenu().pages[0];
        print(loaded, tableCount(notes.sections));
        for (i = 0; i < tableCount(notes.sections); i += 1) {
            local s = notes.sections[i];
            local items = "";
            if (?s.items) {
                for (k = 0; k < tableCount(s.items); k += 1) { items = items + s.items[k].label + s.items[k].entityType; }
            }
            print(s.sectionName, ?s.musicianName, items);
        }
        local credit = notes.sections[2].musicianName;
        print(credit[0], credit[1]);
    )",
             "check.gm");
    EXPECT_EQ(game.errors, "");
    // Three sections are Retail, S1 and S2; a wrapper around the wrapper would add S1 and S2 twice
    // and give five. The angle brackets come from the stubbed _ function, so they show that the
    // credit's format text is translated and the name is not.
    EXPECT_EQ(game.printed,
              "Trundel/Mods/MenuAdditions.gm;Trundel/Mods/MenuAdditions.gm; 3\n"
              "Retail 0 \n"  // no items
              "S1 0 ATrundel_EntityPacks_Mods_A\n"
              "S2 1 BTrundel_EntityPacks_Mods_BCTrundel_EntityPacks_Mods_CDTrundel_EntityPacks_Mods_D\n"
              "<Music by %1> Bob\n");
}

}  // namespace
