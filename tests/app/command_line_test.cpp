// The command line: option values, the display message rules, the installation root, the merge with
// display.json and the community-level preconditions.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/display_settings.h"
#include "support/test_files.h"

namespace {

// Keeps the outcome together with the options and the error text, so a test can look at the
// options or the message after checking ok.
struct Parsed {
    bool ok;
    CommandLineOptions options;
    std::string error;
};

// Calls the parser the way main would, with a program name in front that is not read as an option.
// The argument pointers refer to the strings in args, which live until this function returns.
Parsed parse(std::vector<std::string> args) {
    std::vector<const char*> argv{"gamehost"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    Parsed parsed;
    parsed.ok = parseCommandLine(static_cast<int>(argv.size()), argv.data(), parsed.options, parsed.error);
    return parsed;
}

// The three messages are compared in full, so the newline at the end is part of what the parser
// has to deliver.
constexpr const char* kDisplayMessage =
    "--display expects a display number from --list-displays (1, 2, ...)\n";
constexpr const char* kResolutionMessage =
    "--resolution expects 720p, 1080p, 1440p, 2160p/4k or a 16:9 WIDTHxHEIGHT such as 2560x1440\n";
constexpr const char* kFramesMessage =
    "--frames expects a number of frames such as 300 (0 or less for no limit)\n";

TEST(CommandLine, NoArgumentsGivesTheDefaults) {
    Parsed p = parse({});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.scriptPath, "Main.gm");
    EXPECT_EQ(p.options.levelPath, "Trundel/levels");
    EXPECT_EQ(p.options.mode, "play");
    // Zero means no frame limit, as the message for --frames says.
    EXPECT_EQ(p.options.frameLimit, 0);
    EXPECT_EQ(p.options.width, 1280);
    EXPECT_EQ(p.options.height, 720);
    EXPECT_FALSE(p.options.fullscreen);
    EXPECT_TRUE(p.options.autoPatch);
    // Valid display numbers start at 1, so 0 stands for no display chosen.
    EXPECT_EQ(p.options.displayNumber, 0);
}

TEST(CommandLine, OptionsSetTheirFields) {
    // One command line covers many options at once. The repeated --patch and --assets must collect
    // their values in the order given, and the unknown option and the stray word at the end must
    // not make parsing fail.
    Parsed p = parse({"--profile",
                      "--znarc",
                      "a.znarc",
                      "--patch",
                      "p1",
                      "--assets",
                      "d1",
                      "--patch",
                      "p2",
                      "--assets",
                      "d2",
                      "--no-auto-patch",
                      "--script",
                      "S.gm",
                      "--level",
                      "L",
                      "--level-path",
                      "lp",
                      "--mode",
                      "edit",
                      "--save-dir",
                      "sv",
                      "--online-config",
                      "on.json",
                      "--no-vsync",
                      "--list-displays",
                      "--dump-api",
                      "api.json",
                      "--unknown",
                      "stray"});
    ASSERT_TRUE(p.ok);
    const CommandLineOptions& o = p.options;
    EXPECT_TRUE(o.profile);
    EXPECT_EQ(o.archivePath, "a.znarc");
    EXPECT_EQ(o.patchArchives, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(o.assetFolders, (std::vector<std::string>{"d1", "d2"}));
    EXPECT_FALSE(o.autoPatch);
    EXPECT_EQ(o.scriptPath, "S.gm");
    EXPECT_EQ(o.level, "L");
    EXPECT_EQ(o.levelPath, "lp");
    // That the option was given is recorded apart from its value. The community-level check needs
    // this, because it refuses --level-path even when the path equals the default.
    EXPECT_TRUE(o.levelPathGiven);
    EXPECT_EQ(o.mode, "edit");
    EXPECT_EQ(o.saveFolder, "sv");
    EXPECT_EQ(o.onlineConfig, "on.json");
    EXPECT_TRUE(o.noVsync);
    EXPECT_TRUE(o.listDisplays);
    EXPECT_EQ(o.apiDumpPath, "api.json");
}

TEST(CommandLine, AValueOptionTakesTheNextArgumentWhateverItIs) {
    // The word --windowed is used up as the level's name, so it must not count as a choice of
    // display mode as well.
    Parsed p = parse({"--level", "--windowed"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.level, "--windowed");
    EXPECT_FALSE(p.options.displayModeGiven);
}

TEST(CommandLine, LaterValuesReplaceEarlierOnes) {
    Parsed p = parse({"--script", "a.gm", "--script", "b.gm"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.scriptPath, "b.gm");
}

TEST(CommandLine, AValueOptionAtTheEndIsIgnored) {
    // An option whose value is missing leaves its field at the default, and parsing still
    // succeeds. --resolution is an exception, covered in its own test further down.
    for (const char* option : {"--level", "--znarc", "--frames", "--script", "--dump-api"}) {
        Parsed p = parse({option});
        EXPECT_TRUE(p.ok) << option;
        EXPECT_EQ(p.options.level, "") << option;
        EXPECT_EQ(p.options.scriptPath, "Main.gm") << option;
    }
}

TEST(CommandLine, FullscreenWinsOverWindowedInEitherOrder) {
    // The order must not matter here, unlike for --script, where the later value wins. The first
    // list spells out its type so that the loop can deduce it for the second.
    for (auto args :
         {std::vector<std::string>{"--fullscreen", "--windowed"}, {"--windowed", "--fullscreen"}}) {
        Parsed p = parse(args);
        ASSERT_TRUE(p.ok);
        EXPECT_TRUE(p.options.displayModeGiven);
        EXPECT_TRUE(p.options.fullscreen);
    }
}

// One option with one value. The expected number is looked at when ok is true and the message when
// it is false, so the other one is just a placeholder.
struct ValueCase {
    const char* option;
    const char* value;
    bool ok;
    int expected;  // the field's value on success
    const char* message;
};

class OptionValue : public testing::TestWithParam<ValueCase> {};

TEST_P(OptionValue, IsReadOrRefused) {
    const ValueCase& c = GetParam();
    Parsed p = parse({c.option, c.value});
    // Stops on a wrong outcome, because the checks below would otherwise compare a field or a
    // message that was not set.
    ASSERT_EQ(p.ok, c.ok) << c.option << " " << c.value;
    if (!c.ok) {
        EXPECT_EQ(p.error, c.message);
        return;
    }
    // Whatever is not --frames is read from displayNumber, so rows for a third option need another
    // branch here.
    int actual = std::string(c.option) == "--frames" ? p.options.frameLimit : p.options.displayNumber;
    EXPECT_EQ(actual, c.expected);
}

// The two options read numbers differently. --frames accepts leading blanks, a sign and trailing
// text, so "300junk" gives 300, but it needs at least one digit and a value that fits an int.
// --display accepts digits alone and starts at 1, so "+2", " 2" and "2x" are refused while "01" is
// 1. The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, OptionValue,
    testing::Values(ValueCase{"--frames", "300", true, 300, nullptr},
                    ValueCase{"--frames", "300junk", true, 300, nullptr},
                    ValueCase{"--frames", "  +42", true, 42, nullptr},
                    ValueCase{"--frames", "0", true, 0, nullptr},
                    ValueCase{"--frames", "-5", true, -5, nullptr},
                    ValueCase{"--frames", "2147483647", true, 2147483647, nullptr},
                    ValueCase{"--frames", "-2147483648", true, -2147483647 - 1, nullptr},
                    ValueCase{"--frames", "2147483648", false, 0, kFramesMessage},
                    ValueCase{"--frames", "-2147483649", false, 0, kFramesMessage},
                    ValueCase{"--frames", "99999999999999999999999", false, 0, kFramesMessage},
                    ValueCase{"--frames", "junk", false, 0, kFramesMessage},
                    ValueCase{"--frames", "", false, 0, kFramesMessage},
                    ValueCase{"--frames", "-", false, 0, kFramesMessage},
                    ValueCase{"--display", "1", true, 1, nullptr},
                    ValueCase{"--display", "01", true, 1, nullptr},
                    ValueCase{"--display", "2147483647", true, 2147483647, nullptr},
                    ValueCase{"--display", "0", false, 0, kDisplayMessage},
                    ValueCase{"--display", "-1", false, 0, kDisplayMessage},
                    ValueCase{"--display", "2x", false, 0, kDisplayMessage},
                    ValueCase{"--display", "+2", false, 0, kDisplayMessage},
                    ValueCase{"--display", " 2", false, 0, kDisplayMessage},
                    ValueCase{"--display", "", false, 0, kDisplayMessage},
                    ValueCase{"--display", "2147483648", false, 0, kDisplayMessage},
                    ValueCase{"--display", "99999999999999999999", false, 0, kDisplayMessage}));

TEST(CommandLine, ResolutionSetsTheSizeOrFails) {
    Parsed p = parse({"--resolution", "1080p"});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.options.resolutionGiven);
    EXPECT_EQ(p.options.width, 1920);
    EXPECT_EQ(p.options.height, 1080);

    // A width of 1280 calls for a height of 720, and 723 is too far from it. The second list ends
    // right after the option: a missing value is an error for --resolution, with the same message
    // as a bad one.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--resolution", "1280x723"}, {"--resolution"}}) {
        Parsed bad = parse(args);
        EXPECT_FALSE(bad.ok);
        EXPECT_EQ(bad.error, kResolutionMessage);
    }
}

TEST(CommandLine, ParsingStopsAtTheFirstBadValue) {
    // Both values are bad, but just the message for the first one may appear.
    Parsed p = parse({"--display", "x", "--resolution", "bad"});
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, kDisplayMessage);
}

TEST(InstallationRoot, IsTheLexicalGrandparentOfTheProgram) {
    struct Case {
        const char* program;
        const char* folder;
        const char* root;
    };
    // The folder is the text before the last slash or backslash, and the root is the same cut made
    // once more. So "bin/gamehost" gives "bin" and then an empty root, a bare name gives two empty
    // strings, and ".." is kept as it stands because the path is handled as text.
    const Case cases[] = {
        {"C:\\game\\bin\\gamehost.exe", "C:\\game\\bin", "C:\\game"},
        {"/opt/game/bin/gamehost", "/opt/game/bin", "/opt/game"},
        {"bin/gamehost", "bin", ""},
        {"bin\\gamehost.exe", "bin", ""},
        {"gamehost", "", ""},
        {"../build/bin/gamehost", "../build/bin", "../build"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(programFolder(c.program), c.folder) << c.program;
        EXPECT_EQ(installationRoot(c.program), c.root) << c.program;
    }
}

TEST(InstallationRoot, DefaultsHangOffTheRoot) {
    CommandLineOptions options;
    std::string displayJson;
    // Besides the folders in the options, this fills in the path of display.json, which is handed
    // back through its own parameter.
    applyRootDefaults("/opt/game", options, displayJson);
    EXPECT_EQ(options.saveFolder, "/opt/game/saves");
    EXPECT_EQ(options.screenshotFolder, "/opt/game/screenshots");
    EXPECT_EQ(options.onlineConfig, "/opt/game/online.json");
    EXPECT_EQ(displayJson, "/opt/game/display.json");

    // With an empty root the names stay relative and must not start with a slash. The call reuses
    // options that already hold the /opt/game paths and replaces them, so the defaults have to be
    // applied before parsing, or they would overwrite a --save-dir or --online-config from the
    // command line.
    applyRootDefaults("", options, displayJson);
    EXPECT_EQ(options.saveFolder, "saves");
    EXPECT_EQ(options.onlineConfig, "online.json");
    EXPECT_EQ(displayJson, "display.json");
}

TEST(DisplayChoices, OptionThenStoredSettingsThenDefault) {
    // The stored settings list width, height, sizeStored and fullscreen in that order. The
    // expected values apply to the options and to the settings alike, because both must agree
    // after the merge.
    struct Case {
        std::vector<std::string> args;
        DisplaySettings stored;
        int width, height;
        bool fullscreen;
        bool sizeStoredAfter;
    };
    // Size and display mode are decided separately. With --windowed over a stored fullscreen
    // 1920x1080, the size still comes from the file and just the mode from the option. With
    // --resolution 1080p over a stored 1280x720, the option's size wins and the stored windowed
    // mode stays.
    const Case cases[] = {
        {{}, {}, 1280, 720, false, false},
        {{}, {1920, 1080, true, true}, 1920, 1080, true, true},
        {{"--resolution", "1080p"}, {1280, 720, true, false}, 1920, 1080, false, true},
        {{"--windowed"}, {1920, 1080, true, true}, 1920, 1080, false, true},
        {{"--fullscreen"}, {}, 1280, 720, true, false},
        // A size in the file without its stored flag does not count.
        {{}, {2000, 1000, false, false}, 1280, 720, false, false},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok);
        // The merge writes into the settings as well, so it gets a copy and the case keeps its
        // input.
        DisplaySettings settings = c.stored;
        combineDisplayChoices(p.options, settings);
        EXPECT_EQ(p.options.width, c.width);
        EXPECT_EQ(p.options.height, c.height);
        EXPECT_EQ(settings.width, c.width);
        EXPECT_EQ(settings.height, c.height);
        EXPECT_EQ(p.options.fullscreen, c.fullscreen);
        EXPECT_EQ(settings.fullscreen, c.fullscreen);
        // Choosing --fullscreen alone must not mark the default size as a stored one, which is why
        // that row expects false.
        EXPECT_EQ(settings.sizeStored, c.sizeStoredAfter);
    }
}

TEST(CommunityLevels, NeedABareLevelNameAndNoLevelPath) {
    const char* message =
        "--community-levels requires --level NAME without a path and cannot be combined with --level-path\n";
    // These rows have no level at all, a level with either kind of slash, the two dot names that
    // stand for folders, and a --level-path. The path in the last row is the default one and is
    // refused all the same, because giving the option is what counts.
    const std::vector<std::vector<std::string>> refused = {
        {"--community-levels", "c"},
        {"--community-levels", "c", "--level", "x/y"},
        {"--community-levels", "c", "--level", "x\\y"},
        {"--community-levels", "c", "--level", "."},
        {"--community-levels", "c", "--level", ".."},
        {"--community-levels", "c", "--level", "foo", "--level-path", "Trundel/levels"},
    };
    for (const auto& args : refused) {
        Parsed p = parse(args);
        // Parsing accepts these combinations; the refusal comes from applyCommunityLevels, which
        // has to be called after it.
        ASSERT_TRUE(p.ok);
        std::string error;
        EXPECT_FALSE(applyCommunityLevels(p.options, error)) << args.back();
        EXPECT_EQ(error, message);
    }

    Parsed p = parse({"--community-levels", "c", "--level", "foo"});
    std::string error;
    ASSERT_TRUE(applyCommunityLevels(p.options, error));
    // On success the level path no longer is the default but the fixed name __community_levels,
    // which later level lookups then use as their folder.
    EXPECT_EQ(p.options.levelPath, "__community_levels");

    // Without --community-levels the check succeeds and leaves a given level path as it was.
    Parsed none = parse({"--level-path", "x"});
    EXPECT_TRUE(applyCommunityLevels(none.options, error));
    EXPECT_EQ(none.options.levelPath, "x");
}

TEST(GameDataArchive, GivenPathFirstThenTheFirstCandidateThatOpens) {
    // The test creates no such file: a path given by the user is returned as it is, without a
    // search.
    EXPECT_EQ(findGameDataArchive("mine.znarc"), "mine.znarc");

    testfiles::TempDir dir;
    // The candidates are relative paths, so the test moves into an empty folder and has to move
    // back at the end, because the working directory is shared by the whole process. The checks
    // use EXPECT, so a failed one does not skip the way back.
    std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    // When no candidate exists the longer path is returned anyway, so the result is not proof that
    // the archive is there.
    EXPECT_EQ(findGameDataArchive(""), "gamedata/KXQB31907/USRDIR/game_data.znarc");
    testfiles::writeBytes(dir / "game_data.znarc", "x");
    EXPECT_EQ(findGameDataArchive(""), "game_data.znarc");
    // Now both files exist and the longer path wins, so it comes before the plain name in the
    // search. The single byte in each file is enough, since a candidate just has to open.
    testfiles::writeBytes(dir / "gamedata/KXQB31907/USRDIR/game_data.znarc", "x");
    EXPECT_EQ(findGameDataArchive(""), "gamedata/KXQB31907/USRDIR/game_data.znarc");
    std::filesystem::current_path(previous);
}

}  // namespace
