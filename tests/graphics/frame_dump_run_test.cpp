// Frame dumps of the built gamehost: QB_SHOT and QB_SHOT_FRAME choose a presented frame, which is
// written as a P6 dump of the viewport, every pixel the clear colour under the display gamma.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gl_window.h"
#include "support/display_server.h"
#include "support/gamehost_output.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

// Sets the variables for the runs of one test and unsets them after.
class ShotEnvironment {
public:
    ShotEnvironment(const std::string& path, const char* frames) {
        ::setenv("QB_SHOT", path.c_str(), 1);
        if (frames) ::setenv("QB_SHOT_FRAME", frames, 1);
    }
    ~ShotEnvironment() {
        ::unsetenv("QB_SHOT");
        ::unsetenv("QB_SHOT_FRAME");
    }
};

TEST(FrameDumpRun, WritesExactlyTheChosenFrameAsTheGammaCorrectedClearColour) {
    struct Case {
        const char* pattern;
        const char* written;
    };
    // Outside text is never a format: only the first %d is the frame number.
    const Case cases[] = {{"f%d.ppm", "f3.ppm"}, {"%s%n_f%d_%d.ppm", "%s%n_f3_%d.ppm"}};
    for (const Case& c : cases) {
        testsupport::displayServer();
        testfiles::TempDir dir;
        testfiles::writeBytes(
            dir / "game.znarc",
            znarc_test::pack(
                {{"Trundel/BexoPopup.gm", "global BexoPopup = table();"},
                 {"Trundel/ScrollingString.gm", "global ScrollingString = table();"},
                 {"t.gm", "global Main = function(p) { return table(constructor = function() {}); };"}}));
        std::filesystem::create_directories(dir / "shots");
        testsupport::ProgramRun run;
        {
            ShotEnvironment environment(dir / "shots" + "/" + c.pattern, "3");
            run = testsupport::runProgram(
                GAMEHOST_PATH, {"--znarc", "game.znarc", "--script", "t.gm", "--frames", "10"}, dir.path());
        }
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "shots"))
            written.push_back(entry.path().filename().string());
        ASSERT_EQ(written, std::vector<std::string>{c.written}) << c.pattern;

        const std::string dump = testfiles::readBytes(dir / "shots/" + c.written);
        const std::string header = "P6\n1280 720\n255\n";
        ASSERT_EQ(dump.substr(0, header.size()), header);
        ASSERT_EQ(dump.size(), header.size() + 1280u * 720u * 3u);
        const int expected[3] = {gltest::gammaByte(gltest::unormByte(0.04f)),
                                 gltest::gammaByte(gltest::unormByte(0.045f)),
                                 gltest::gammaByte(gltest::unormByte(0.07f))};
        EXPECT_EQ(expected[0], 7);
        EXPECT_EQ(expected[1], 8);
        EXPECT_EQ(expected[2], 14);
        size_t wrong = 0;
        for (size_t at = header.size(); at < dump.size(); at += 3)
            for (int channel = 0; channel < 3; ++channel)
                if (std::abs(static_cast<unsigned char>(dump[at + static_cast<size_t>(channel)]) -
                             expected[channel]) > 1)
                    ++wrong;
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
