/*
 * Checks the file system helpers against real entries on disk: status with and without following
 * links, listing, path text, folder creation, whole and positioned reads, and atomic replacement.
 * Apart from the path text, the tests set up a fresh temporary directory by other means and then
 * compare what the platform functions report with what was put there. The atomic write tests also
 * look for temporary files left behind, after success and after failure.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/atomic_write.h"
#include "platform/file.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using platform::PathKind;

TEST(PlatformFs, StatusFollowsLinks) {
    testfiles::TempDir dir;
    testfiles::writeBytes(dir / "file", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "folder", dir / "to_folder");
    fs::create_symlink(dir / "file", dir / "to_file");
    fs::create_symlink(dir / "nothing", dir / "dangling");
    // Each link names the other, so resolving them fails with ELOOP rather than ENOENT. That is
    // why loop_a is expected as unknown and not as missing.
    fs::create_symlink("loop_b", dir / "loop_a");
    fs::create_symlink("loop_a", dir / "loop_b");
    // file/below runs through a regular file, which the system reports as ENOTDIR; it counts as
    // missing just like the dangling link and the absent name.
    const std::pair<std::string, PathKind> cases[] = {
        {"file", PathKind::regular},        {"folder", PathKind::directory},
        {"to_folder", PathKind::directory}, {"to_file", PathKind::regular},
        {"dangling", PathKind::missing},    {"absent", PathKind::missing},
        {"file/below", PathKind::missing},  {"loop_a", PathKind::unknown},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(platform::pathStatus(dir / name).kind, kind) << name;
    EXPECT_EQ(platform::pathStatus("/dev/null").kind, PathKind::other);

    bool isLink = false;
    // Not followed, a link is neither file nor folder, so its kind is other and only the flag
    // tells it from a device. The flag is true when the next call starts, which shows that it is
    // also set back to false.
    EXPECT_EQ(platform::linkStatus(dir / "to_folder", &isLink).kind, PathKind::other);
    EXPECT_TRUE(isLink);
    EXPECT_EQ(platform::linkStatus(dir / "folder", &isLink).kind, PathKind::directory);
    EXPECT_FALSE(isLink);
}

TEST(PlatformFs, ListDirectory) {
    testfiles::TempDir dir;
    testfiles::writeBytes(dir / "b", "");
    testfiles::writeBytes(dir / "A", "");
    fs::create_directory(dir / "sub");
    std::vector<std::string> names;
    ASSERT_TRUE(platform::listDirectory(dir.path(), names));
    // Directory order is unspecified, hence the sort; by byte value "A" comes before "b". The
    // exact match also shows that "." and ".." are left out.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "sub"}));
    std::vector<std::string> none;
    EXPECT_FALSE(platform::listDirectory(dir / "absent", none));
    EXPECT_FALSE(platform::listDirectory(dir / "b", none));
    EXPECT_TRUE(none.empty());
}

TEST(PlatformFs, PathText) {
    // An empty folder adds no slash, since "/b" would turn a relative name into an absolute one.
    // An empty rel still gets its slash: "a" gives "a/".
    const std::tuple<const char*, const char*, const char*> joins[] = {
        {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"", "b", "b"}, {"/", "b", "/b"}, {"a", "", "a/"},
    };
    for (const auto& [folder, rel, joined] : joins) EXPECT_EQ(platform::joinPath(folder, rel), joined);
    // The cut is at the last slash, and a run of slashes there goes with it, except that the root
    // stays "/". A trailing slash counts as that last one, so "a/b/" gives "a/b" and not "a".
    const std::pair<const char*, const char*> parents[] = {
        {"file", ""}, {"a/file", "a"}, {"a//file", "a"}, {"/file", "/"}, {"/a/b/c", "/a/b"}, {"a/b/", "a/b"},
    };
    for (const auto& [path, parent] : parents) EXPECT_EQ(platform::parentPath(path), parent) << path;
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(platform::absolutePath("/x/y"), "/x/y");
    EXPECT_EQ(platform::absolutePath("rel/out"), cwd + "/rel/out");
    EXPECT_EQ(platform::absolutePath("."), cwd);
}

TEST(PlatformFs, CreateDirectories) {
    testfiles::TempDir dir;
    bool created = false;
    std::string error;
    ASSERT_TRUE(platform::createDirectories(dir / "a/b/c", &error, &created));
    EXPECT_TRUE(created);
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    // A folder that already exists is a success, and created goes back to false because this call
    // made nothing.
    ASSERT_TRUE(platform::createDirectories(dir / "a/b/c", &error, &created));
    EXPECT_FALSE(created);
    testfiles::writeBytes(dir / "file", "");
    EXPECT_FALSE(platform::createDirectories(dir / "file/sub", &error));
    EXPECT_EQ(error, platform::errorText(ENOTDIR));
}

TEST(PlatformFs, ReadWholeFiles) {
    testfiles::TempDir dir;
    // 200005 bytes in all: the explicit 5 keeps the NUL, the "\r\n" would show any newline
    // translation, and the long tail asks for more than a small buffer holds.
    const std::string bytes = std::string("a\0b\r\n", 5) + std::string(200000, 'z');
    testfiles::writeBytes(dir / "f", bytes);
    EXPECT_EQ(platform::readWholeFile(dir / "f"), bytes);
    EXPECT_EQ(platform::readWholeFile(dir / "absent"), std::nullopt);
    EXPECT_EQ(platform::readWholeFile(dir.path()), std::nullopt) << "a folder is no file";
    // A plain blocking open of a pipe for reading waits until a writer comes, so a reader that did
    // that would hang the test here.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(platform::readWholeFile(dir / "pipe"), std::nullopt) << "a pipe without a writer gives nothing";
    EXPECT_EQ(platform::readWholeFile("/dev/zero"), std::nullopt) << "a device never ends";

    platform::File file;
    ASSERT_TRUE(file.openRead(dir / "f"));
    EXPECT_EQ(file.length(), std::int64_t(bytes.size()));
    char got[3];
    // Counted from zero, offsets 2 to 4 hold 'b', '\r' and '\n', just past the NUL.
    ASSERT_TRUE(file.readAt(2, got, 3));
    EXPECT_EQ(std::string(got, 3), "b\r\n");
    // Starts at the last byte, offset 200004, so only one of the two bytes asked for is there.
    EXPECT_FALSE(file.readAt(bytes.size() - 1, got, 2)) << "reading past the end is a short read";
}

// The result of listDirectory is ignored: a folder that cannot be listed gives no names, which
// then fails the caller's comparison.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    platform::listDirectory(folder, names);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicWrite, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    testfiles::TempDir dir;
    // Neither deep nor er exists yet, so this first write also has to make the parent folders.
    ASSERT_TRUE(platform::writeFileAtomic(dir / "deep/er/out.txt", "first"));
    ASSERT_TRUE(platform::writeFileAtomic(dir / "deep/er/out.txt", "second"));
    EXPECT_EQ(testfiles::readBytes(dir / "deep/er/out.txt"), "second");
    EXPECT_EQ(entriesOf(dir / "deep/er"), (std::vector<std::string>{"out.txt"}));
}

TEST(AtomicWrite, FailedRenameRemovesTheTemporaryFile) {
    testfiles::TempDir dir;
    // A file cannot be renamed over a folder, so the write must fail, and target has to be the
    // only entry left.
    fs::create_directories(dir / "target/occupied");
    std::string error;
    EXPECT_FALSE(platform::writeFileAtomic(dir / "target", "bytes", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"target"}));
}

TEST(AtomicWrite, TempFilesAreUniqueAndRemovedUnlessCommitted) {
    testfiles::TempDir dir;
    std::string first, second;
    {
        // The inner scope destroys both objects before the checks after it. The file of a was
        // never committed and goes with its object; that of b was moved to t by commit, so its
        // temporary name is gone too.
        platform::TempFile a, b;
        ASSERT_TRUE(a.create(dir / "t"));
        ASSERT_TRUE(b.create(dir / "t"));
        first = a.path();
        second = b.path();
        EXPECT_NE(first, second);
        // With position 0, rfind can match only at the very start, so 0 means that the path begins
        // with "t.tmp." in the target's own folder.
        EXPECT_EQ(first.rfind(dir / "t.tmp.", 0), 0u);
        EXPECT_TRUE(testfiles::exists(first));
        ASSERT_TRUE(b.write("kept", 4));
        ASSERT_TRUE(b.commit());
    }
    EXPECT_FALSE(testfiles::exists(first));
    EXPECT_FALSE(testfiles::exists(second));
    EXPECT_EQ(testfiles::readBytes(dir / "t"), "kept");
}

}  // namespace
