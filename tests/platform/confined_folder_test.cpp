/*
 * Checks that files written by relative name through an opened folder land below its root and
 * nowhere else. Each test starts from a fresh temporary directory with two siblings in it: the
 * root that is opened, and an outside folder that links may point to. Writes mostly go through one
 * helper that makes the parent folders and then the file, and the outcome is read back from disk
 * by other means than the class under test.
 */
#include "platform/confined_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

class ConfinedFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir / "root";
        outside = dir / "outside";
        fs::create_directories(root);
        fs::create_directories(outside);
        ASSERT_TRUE(folder.open(root));
    }
    // Clears the error first, so what a test reads afterwards comes from this call alone; a failed
    // makeParentFolders skips the write.
    bool put(const std::string& name, const std::string& bytes) {
        error.clear();
        return folder.makeParentFolders(name, &error) &&
               folder.writeFile(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                &error);
    }

    // Declared before folder, so it is destroyed after it.
    testfiles::TempDir dir;
    std::string root, outside, error;
    platform::ConfinedFolder folder;
};

TEST_F(ConfinedFolderTest, WritesBelowTheRootAndReplaces) {
    ASSERT_TRUE(put("a/b/c.txt", "one")) << error;
    ASSERT_TRUE(put("a/b/c.txt", "two")) << error;
    ASSERT_TRUE(put("top.txt", "")) << error;
    EXPECT_EQ(testfiles::readBytes(root + "/a/b/c.txt"), "two");
    EXPECT_TRUE(fs::is_regular_file(root + "/top.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root + "/a/b"), fs::directory_iterator()), 1);
}

TEST_F(ConfinedFolderTest, RefusesNamesThatLeaveTheRoot) {
    // The length 5 keeps the NUL inside the last name; without it the string would end at "nul", a
    // plain valid name.
    const std::string names[] = {"../escape.txt", "a/../../escape.txt",    "./x", "a//b", "", "a/",
                                 "/abs",          std::string("nul\0x", 5)};
    for (const std::string& name : names) EXPECT_FALSE(put(name, "x")) << name;
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(testfiles::exists(dir / "escape.txt"));
}

TEST_F(ConfinedFolderTest, LinkedFolderInsideIsNotFollowed) {
    fs::create_directory_symlink(outside, root + "/sub");
    EXPECT_FALSE(put("sub/x.txt", "x"));
    EXPECT_EQ(error, "refusing to follow the link sub");
    // Called directly because put already stops at makeParentFolders: the write has to refuse the
    // link by itself too.
    EXPECT_FALSE(folder.writeFile("sub/x.txt", reinterpret_cast<const std::uint8_t*>("x"), 1, &error));
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ConfinedFolderTest, LinksAtTheTargetAreReplacedNotWrittenThrough) {
    testfiles::writeBytes(outside + "/victim.txt", "precious");
    fs::create_symlink(outside + "/victim.txt", root + "/sym.txt");
    // A hard link shares its inode with victim.txt, so writing in place would change the outside
    // file as well.
    fs::create_hard_link(outside + "/victim.txt", root + "/hard.txt");
    ASSERT_TRUE(put("sym.txt", "new")) << error;
    ASSERT_TRUE(put("hard.txt", "new")) << error;
    EXPECT_EQ(testfiles::readBytes(outside + "/victim.txt"), "precious");
    EXPECT_FALSE(fs::is_symlink(root + "/sym.txt"));
    EXPECT_EQ(testfiles::readBytes(root + "/sym.txt"), "new");
    EXPECT_EQ(testfiles::readBytes(root + "/hard.txt"), "new");
}

TEST_F(ConfinedFolderTest, FolderInTheWayFailsTheWrite) {
    // A file cannot replace a folder, so the one entry counted below is taken itself.
    fs::create_directories(root + "/taken/inner");
    EXPECT_FALSE(put("taken", "x"));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1)
        << "no temporary file left";
}

}  // namespace
