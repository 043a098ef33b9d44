// The words a refusal puts after a path that cannot be read as a whole file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/test_files.h"
#include "platform/fs.h"

namespace {

namespace fs = std::filesystem;

// A reason is worked out from what the path finally leads to: the symlink gives the same words as
// the folder it points at.
TEST(NotReadableReason, NamesWhatStandsWhereAFileWasExpected) {
    testfiles::TempDir dir;
    testfiles::writeBytes(dir / "file", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "folder", dir / "to_folder");
    // Opening a pipe for reading waits for a writer, and none comes here, so a check that simply
    // opened the path could hang.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // An empty reason stands for a readable file. The last two are the system's own words for
    // ENOENT and ENOTDIR, the latter because "file" cannot have anything below it.
    const std::pair<std::string, std::string> cases[] = {
        {dir / "file", ""},
        {dir / "folder", "is a folder"},
        {dir / "to_folder", "is a folder"},
        {dir / "pipe", "is not a regular file"},
        {"/dev/null", "is not a regular file"},
        {dir / "absent", "No such file or directory"},
        {dir / "file/below", "Not a directory"},
    };
    for (const auto& [path, reason] : cases) EXPECT_EQ(platform::notReadableReason(path), reason) << path;
}

}  // namespace
