/*
 * Exercises repeated reads of one path through a PathFile that holds on to its descriptor between
 * uses. The tests share one pattern: write AAAA, read it so that there is a descriptor to keep,
 * change something on disk or copy the object, then read again. Failures to open and to read both
 * come back as a dash, so an expectation is either four bytes or "-".
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

// What a use of the path reads: the first four bytes, or "-" when the file cannot be opened or read.
std::string firstBytes(platform::PathFile& source, const std::string& path) {
    // Sized up front because readAt fills the buffer in place. With the file cut to two bytes,
    // reading four fails and the partial bytes are dropped for "-".
    std::string bytes(4, '\0');
    bool ok =
        source.withFile(path, [&](const platform::File& file) { return file.readAt(0, bytes.data(), 4); });
    return ok ? bytes : "-";
}

// Every change between two uses is seen as a fresh open would see it, though the descriptor is kept.
TEST(PlatformPathFile, SeesWhatAFreshOpenWouldSee) {
    struct Case {
        const char* what;
        std::function<void(const testfiles::TempDir&)> change;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing changed", [](const testfiles::TempDir&) {}, "AAAA"},
        {"rewritten in place", [](const testfiles::TempDir& d) { testfiles::writeBytes(d / "f", "BBBB"); },
         "BBBB"},
        {"replaced by a rename",
         [](const testfiles::TempDir& d) {
             // The rename puts another inode under the name, while a descriptor opened earlier
             // would still read AAAA.
             testfiles::writeBytes(d / "other", "CCCC");
             fs::rename(d / "other", d / "f");
         },
         "CCCC"},
        {"removed", [](const testfiles::TempDir& d) { fs::remove(d / "f"); }, "-"},
        {"moved away", [](const testfiles::TempDir& d) { fs::rename(d / "f", d / "g"); }, "-"},
        {"its folder moved away", [](const testfiles::TempDir& d) { fs::rename(d / "sub", d / "elsewhere"); },
         "-"},
        {"cut short", [](const testfiles::TempDir& d) { fs::resize_file(d / "f", 2); }, "-"},
    };
    for (const Case& c : cases) {
        testfiles::TempDir dir;
        const bool inSub = std::string(c.what) == "its folder moved away";
        // This case needs the file one level down, so that sub can be renamed while f stays
        // untouched inside it.
        const std::string path = inSub ? dir / "sub/f" : dir / "f";
        testfiles::writeBytes(path, "AAAA");
        platform::PathFile source;
        // Read twice before the change: the first use has to open the file, the second can already
        // go through the kept descriptor.
        ASSERT_EQ(firstBytes(source, path), "AAAA") << c.what;
        ASSERT_EQ(firstBytes(source, path), "AAAA") << c.what;
        c.change(dir);
        EXPECT_EQ(firstBytes(source, path), c.expected) << c.what;
    }
}

TEST(PlatformPathFile, AFileMadeUnreadableIsNotReadThroughTheKeptDescriptor) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    testfiles::TempDir dir;
    const std::string path = dir / "f";
    testfiles::writeBytes(path, "AAAA");
    platform::PathFile source;
    ASSERT_EQ(firstBytes(source, path), "AAAA");
    // The system checks permissions at open, not at each read, so the descriptor from before would
    // go on giving AAAA.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(firstBytes(source, path), "-");
}

TEST(PlatformPathFile, ACopyOpensItsOwnDescriptor) {
    testfiles::TempDir dir;
    const std::string path = dir / "f";
    testfiles::writeBytes(path, "AAAA");
    platform::PathFile source;
    ASSERT_EQ(firstBytes(source, path), "AAAA");
    // Copied while source has already read the file. A removed file stays readable through an open
    // descriptor, so either object would return AAAA if it trusted one without looking at the
    // path.
    platform::PathFile copy = source;
    fs::remove(path);
    EXPECT_EQ(firstBytes(copy, path), "-");
    EXPECT_EQ(firstBytes(source, path), "-");
}

}  // namespace
