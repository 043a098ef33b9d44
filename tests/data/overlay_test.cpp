/*
 * Runs the overlay installer against a small packed game archive and compares what it prints, the
 * files it writes and the record it keeps of their hashes. The fixture mounts the archive first; a
 * test then writes a manifest with its ed scripts, calls the installer and looks at the overlay
 * folder. Several tests run the installer twice, because what it may overwrite depends on the
 * record left by the run before. The log is emptied on every run, so each comparison sees only the
 * messages of that run.
 */
#include "data/overlay.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "data/sha256.h"
#include "data/vfs.h"
#include "support/test_files.h"
#include "support/znarc_writer.h"

namespace {

namespace fs = std::filesystem;

// Collects what the installer prints.
class Log {
public:
    Log() : file_(open_memstream(&buffer_, &size_)) {}
    // Closing comes first because it may still update buffer_; the memory of open_memstream
    // belongs to the caller and is released with free.
    ~Log() {
        std::fclose(file_);
        std::free(buffer_);
    }
    std::FILE* file() { return file_; }
    // The buffer pointer and size are only current after a flush. Rewinding makes the next run
    // write from the start, and the size reported then follows the new position, so a silent run
    // gives an empty string.
    std::string take() {
        std::fflush(file_);
        std::string out(buffer_, size_);
        std::rewind(file_);
        return out;
    }

private:
    // file_ has to stay declared last: members are initialised in this order, so the null and the
    // zero are in place before open_memstream receives the two addresses.
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// The result must be exactly what the script makes of the original, since the manifest carries the
// hashes of both and the installer refuses a result with another hash.
struct Patch {
    std::string path;
    std::string original;
    std::string script;
    std::string result;
};

const Patch kA = {"scripts/a.gm", "line1\nline2\nline3\n", "2c\nLINE2\n.\n", "line1\nLINE2\nline3\n"};
// The original has no newline at its end and the result keeps it that way.
const Patch kB = {"scripts/b.gm", "b1\nb2", "0a\nheader\n.\n", "header\nb1\nb2"};
// Deleting the only line leaves an empty result. The failure tests build their broken third patch
// from this one.
const Patch kC = {"c.gm", "c\n", "1d\n", ""};

// One separator is a space and the other a tab, so both are exercised by every manifest written
// here.
std::string manifestLine(const Patch& p) {
    return p.path + " " + sha256Hex(p.original) + "\t" + sha256Hex(p.result);
}

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<znarc_test::File> files;
        for (const Patch& p : {kA, kB, kC}) files.push_back({p.path, p.original});
        testfiles::writeBytes(dir / "game.znarc", znarc_test::pack(files));
        std::string error;
        ASSERT_TRUE(vfs.mount(dir / "game.znarc", {}, {}, false, error)) << error;
        patch = dir / "patches";
        overlay = dir / "overlay";
        // Only the patch folder is created; the overlay folder is left for the installer to make.
        fs::create_directories(patch);
    }

    // The comment and the blank line at the top must be skipped by the installer in every test. A
    // second call replaces the manifest and the scripts it names, while scripts of patches no
    // longer listed stay on disk. The extra text is appended as it is, without a newline.
    void writePatch(const std::vector<Patch>& patches, const std::string& extra = "") {
        std::string manifest = "# PC settings\n\n";
        for (const Patch& p : patches) {
            manifest += manifestLine(p) + "\n";
            testfiles::writeBytes(patch + "/" + p.path + ".ed", p.script);
        }
        testfiles::writeBytes(patch + "/overlay.manifest", manifest + extra);
    }
    std::string run() {
        installOverlayPatches(vfs, patch, overlay, log.file());
        return log.take();
    }
    std::string out(const std::string& path) const { return overlay + "/" + path; }
    std::string record() const { return testfiles::readBytes(out(".qb-generated")); }
    // An unchanged number means the path still names the same file and not a new one moved into
    // its place. A missing file gives 0.
    ino_t inode(const std::string& path) const {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // The existence test must come first, because fs::is_empty throws for a missing path.
    bool overlayEmpty() const { return !fs::exists(overlay) || fs::is_empty(overlay); }

    testfiles::TempDir dir;
    Vfs vfs;
    std::string patch, overlay;
    Log log;
};

TEST_F(OverlayTest, InstallsEveryOutputAndItsRecord) {
    writePatch({kA, kB});
    EXPECT_EQ(run(), "[overlay] installed patched " + out(kA.path) + "\n[overlay] installed patched " +
                         out(kB.path) + "\n");
    EXPECT_EQ(testfiles::readBytes(out(kA.path)), kA.result);
    EXPECT_EQ(testfiles::readBytes(out(kB.path)), kB.result);
    EXPECT_EQ(record(),
              kA.path + " " + sha256Hex(kA.result) + "\n" + kB.path + " " + sha256Hex(kB.result) + "\n");
    for (const auto& entry : fs::recursive_directory_iterator(overlay))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(OverlayTest, SecondRunPrintsAndWritesNothing) {
    writePatch({kA, kB});
    run();
    const ino_t a = inode(out(kA.path)), rec = inode(out(".qb-generated"));
    EXPECT_EQ(run(), "");
    EXPECT_EQ(inode(out(kA.path)), a);
    EXPECT_EQ(inode(out(".qb-generated")), rec);
}

// The file no longer has the hash in the record, so it counts as the user's own. The record keeps
// its old line, and the untouched second output causes no message.
TEST_F(OverlayTest, HandEditedOutputIsKept) {
    writePatch({kA, kB});
    run();
    const std::string before = record();
    testfiles::writeBytes(out(kA.path), "my own edit\n");
    EXPECT_EQ(run(), "[overlay] keeping modified " + out(kA.path) + " (not regenerated from patch)\n");
    EXPECT_EQ(testfiles::readBytes(out(kA.path)), "my own edit\n");
    EXPECT_EQ(record(), before);
}

TEST_F(OverlayTest, DeletedOutputIsWrittenAgain) {
    writePatch({kA, kB});
    run();
    fs::remove(out(kB.path));
    EXPECT_EQ(run(), "[overlay] installed patched " + out(kB.path) + "\n");
    EXPECT_EQ(testfiles::readBytes(out(kB.path)), kB.result);
}

// The output still matches the record, so it may be replaced. The new script is applied to the
// original from the archive and not to the installed file, which is why line2 is lower case again.
TEST_F(OverlayTest, EarlierOutputIsRegeneratedForANewResult) {
    writePatch({kA, kB});
    run();
    Patch newer = kA;
    newer.script = "3c\nLINE3\n.\n";
    newer.result = "line1\nline2\nLINE3\n";
    writePatch({newer, kB});
    EXPECT_EQ(run(), "[overlay] installed patched " + out(kA.path) + "\n");
    EXPECT_EQ(testfiles::readBytes(out(kA.path)), newer.result);
    EXPECT_EQ(record(),
              kA.path + " " + sha256Hex(newer.result) + "\n" + kB.path + " " + sha256Hex(kB.result) + "\n");
}

// Two good patches stand before the broken one, so an empty overlay shows that all results are
// worked out before the first write. The rows can share one overlay folder because none of them
// leaves anything in it.
TEST_F(OverlayTest, AnyFailureWritesNothing) {
    Patch missing = {"missing.gm", "x", "1d\n", ""};
    Patch wrongBase = kC;
    wrongBase.original = "another version\n";
    Patch noScript = kC;
    Patch badScript = kC;
    // The original has a single line, so address 9 lies beyond it.
    badScript.script = "9d\n";
    Patch badResult = kC;
    badResult.result = "something else";
    struct Case {
        Patch third;
        bool removeScript;
        std::string message;
    };
    const Case cases[] = {
        {missing, false,
         "[overlay] PC settings patch not applied: missing.gm is missing from the game data\n"},
        {wrongBase, false,
         "[overlay] PC settings patch not applied: c.gm does not match the supported game version (it needs "
         "the "
         "updated game data, including patch_data001.znarc)\n"},
        {noScript, true, "[overlay] PC settings patch not applied to c.gm: missing " + patch + "/c.gm.ed\n"},
        {badScript, false,
         "[overlay] PC settings patch not applied to c.gm: ed command out of order or range on script line "
         "1\n"},
        {badResult, false,
         "[overlay] PC settings patch not applied to c.gm: patched result has an unexpected checksum\n"},
    };
    for (const Case& c : cases) {
        writePatch({kA, kB, c.third});
        // The script was written a moment ago by writePatch, which also restores it for the next
        // row.
        if (c.removeScript) fs::remove(patch + "/c.gm.ed");
        EXPECT_EQ(run(), c.message);
        EXPECT_TRUE(overlayEmpty()) << c.message;
    }
}

TEST_F(OverlayTest, MalformedLineStopsEverything) {
    const std::string good = manifestLine(kA);
    const std::string hash = sha256Hex(kA.original);
    std::string upper = hash;
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // In order: a missing second hash, upper-case digits, a hash of 63 digits, a parent folder
    // step, a drive letter, a backslash and an absolute path.
    const std::string lines[] = {
        "scripts/a.gm " + hash,
        "scripts/a.gm " + upper + " " + hash,
        "scripts/a.gm " + hash + " " + hash.substr(1),
        "scripts/../a.gm " + hash + " " + hash,
        "c:/a.gm " + hash + " " + hash,
        "scripts\\a.gm " + hash + " " + hash,
        "/scripts/a.gm " + hash + " " + hash,
    };
    for (const std::string& line : lines) {
        // The bad line stands between two good ones, and not even the one before it may be
        // installed. It ends in CR LF, while the message must show it without the CR.
        writePatch({kA}, line + "\r\n" + manifestLine(kB) + "\n");
        EXPECT_EQ(run(),
                  "[overlay] ignoring malformed line in " + patch + "/overlay.manifest: " + line + "\n");
        EXPECT_TRUE(overlayEmpty()) << line;
    }
    writePatch({kA});
    testfiles::writeBytes(patch + "/overlay.manifest", good + " further fields are ignored\n");
    EXPECT_EQ(run(), "[overlay] installed patched " + out(kA.path) + "\n");
}

TEST_F(OverlayTest, NothingToDoWritesNoRecord) {
    EXPECT_EQ(run(), "") << "no manifest at all";
    testfiles::writeBytes(patch + "/overlay.manifest", "# only a comment\n\n\r\n#another\n");
    EXPECT_EQ(run(), "");
    EXPECT_FALSE(fs::exists(out(".qb-generated")));
}

TEST_F(OverlayTest, FailedOutputWriteKeepsItsRecordLine) {
    writePatch({kA, kB});
    // A folder that is not empty cannot be replaced by a file, which forces the write to fail. The
    // second output must still be installed, and the failed one gets no record line as it had none
    // before.
    fs::create_directories(out(kA.path) + "/in_the_way");
    EXPECT_EQ(run(), "[overlay] failed to write " + out(kA.path) + "\n[overlay] installed patched " +
                         out(kB.path) + "\n");
    EXPECT_EQ(record(), kB.path + " " + sha256Hex(kB.result) + "\n");
    for (const auto& entry : fs::directory_iterator(overlay + "/scripts"))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(OverlayTest, FailedRecordWriteKeepsTheOutputs) {
    writePatch({kA});
    // The same obstacle for the record itself: the outputs are written before it and stay in place
    // when it fails.
    fs::create_directories(out(".qb-generated") + "/in_the_way");
    EXPECT_EQ(run(), "[overlay] installed patched " + out(kA.path) + "\n[overlay] failed to update " +
                         out(".qb-generated") + "\n");
    EXPECT_EQ(testfiles::readBytes(out(kA.path)), kA.result);
}

TEST_F(OverlayTest, RecordReadingAndOldLines) {
    const std::string h1 = sha256Hex("1"), h2 = sha256Hex("2");
    // A line with a bad hash or a single field is skipped, and for a path listed twice the later
    // hash wins, so x.gm ends with h2.
    testfiles::writeBytes(out(".qb-generated"), "old/gone.gm " + h1 + "\nbad.gm NOTAHASH\nx.gm " + h1 +
                                                    "\nx.gm " + h2 + "\n  odd_field_at_the_end");
    EXPECT_EQ(readGeneratedRecord(overlay), (OverlayRecord{{"old/gone.gm", h1}, {"x.gm", h2}}));
    EXPECT_TRUE(readGeneratedRecord(dir / "nowhere").empty());

    writePatch({kA});
    run();
    // Entries the manifest does not mention survive an install, and the lines come out sorted by
    // path.
    EXPECT_EQ(record(),
              "old/gone.gm " + h1 + "\n" + kA.path + " " + sha256Hex(kA.result) + "\nx.gm " + h2 + "\n");
}

}  // namespace
