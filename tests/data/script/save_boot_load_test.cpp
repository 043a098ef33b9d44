/*
 * Runs the script function SPLASHSCREEN_FinalizeSplashScreenAndGetResults against a prepared save
 * folder and checks the result code and the tickets it returns. The tests write files to disk and
 * choose whether a patch loader exists. A fixture helper then runs the script and flattens its
 * answer into one line to compare.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/save_script_fixture.h"

namespace {

using testing_save::ScriptedSaveTest;

class BootSaveLoadTest : public ScriptedSaveTest {
protected:
    // Packs the six named codes into one decimal number, one digit each: 0 + 1*10 + 2*100 + 3*1000
    // + 4*10000 + 5*100000 gives 543210. Each ticket's text starts with a space, hence the two
    // spaces in expected lines that have tickets.
    std::string finalize() {
        recorded.clear();
        bool ok = run(R"(
            r = SPLASHSCREEN_FinalizeSplashScreenAndGetResults();
            names = r.SAVEDATARESULT_NOSAVE + r.SAVEDATARESULT_NEWSAVE * 10 + r.SAVEDATARESULT_NOTOC * 100
                  + r.SAVEDATARESULT_OK * 1000 + r.SAVEDATARESULT_OK_TOCXML * 10000
                  + r.SAVEDATARESULT_NOPATCHFILE * 100000;
            s = "";
            if (r.saveFileTicket) { s = s + " save:" + r.saveFileTicket.contents + ":" + r.saveFileTicket.getFilename(); }
            if (r.tocFileTicket) { s = s + " toc:" + r.tocFileTicket.contents + ":" + r.tocFileTicket.getFilename(); }
            if (r.patchfileTicket) { s = s + " patch:" + r.patchfileTicket.contents; }
            record(r.savedataResult, names, s);
        )");
        EXPECT_TRUE(ok) << lastLog;
        return recorded.empty() ? std::string() : recorded[0];
    }
};

// The patch file counts only when a loader function exists: save plus patch gives 2 without it and
// 3 with it. A missing save gives 0 even when the other tickets are filled.
TEST_F(BootSaveLoadTest, ResultCodeFollowsTheFilesFound) {
    const struct {
        bool save, toc, patch, loader;
        const char* expected;
    } cases[] = {
        {false, false, false, false, "0 543210 "},
        {true, false, false, false, "2 543210  save:S:save.json"},
        {true, true, false, false, "3 543210  save:S:save.json toc:T:myLevels/toc.json"},
        {true, true, false, true, "5 543210  save:S:save.json toc:T:myLevels/toc.json"},
        {true, false, true, true, "3 543210  save:S:save.json patch:P"},
        {false, true, true, true, "0 543210  toc:T:myLevels/toc.json patch:P"},
        {true, false, true, false, "2 543210  save:S:save.json"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(saves);
        std::filesystem::create_directories(saves);
        if (c.save) testfiles::writeBytes(saves + "/save.json", "S");
        if (c.toc) testfiles::writeBytes(saves + "/myLevels_toc.json", "T");
        if (c.patch) testfiles::writeBytes(saves + "/patchfile.json", "P");
        // Globals outlive a single run, so the loader is set to null explicitly.
        ASSERT_TRUE(run(c.loader ? "global PATCHFILEHELPER_LoadPatchfile = function() {};"
                                 : "global PATCHFILEHELPER_LoadPatchfile = null;"));
        EXPECT_EQ(finalize(), c.expected) << c.save << c.toc << c.patch << c.loader;
    }
}

TEST_F(BootSaveLoadTest, EmptyFilesCountAndSubfoldersAreNeverRead) {
    testfiles::writeBytes(saves + "/save.json", "");
    testfiles::writeBytes(saves + "/myLevels/toc.json", "T");
    EXPECT_EQ(finalize(), "2 543210  save::save.json");
}

}  // namespace
