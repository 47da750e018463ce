/*
 * Tests the whole-file write and read helpers against real files in a scratch folder: replacement
 * through links, modes taken from the umask, failure part-way through a write, and reads refused
 * for files that are too big, not regular or missing. Errors are compared by their
 * std::runtime_error text, which names the path and the system's reason. Failed calls must leave
 * existing content and the caller's output unchanged.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondrel/utils/fileBytes.hpp"
#include "utils/test/outputPathCases.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using velmora_test::folderEntries;
using velmora_test::readFile;
using velmora_test::TempFolder;
using velmora_test::writeFile;

// Returns the message of the std::runtime_error the call throws, or an empty string when it
// returns; other exceptions reach the test.
std::string thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(FileReplacement, FollowsLinksKeepsModesAndRefusesSpecialFiles) {
    TempFolder scratch;
    const std::string bytes = "new content";
    // The lambda reports whether the write went through; when it is refused, the error text must
    // contain the path.
    velmora_test::expectSafeReplacement(scratch, "out.bin", "old", [&](const std::string& path) {
        try {
            vorlune::replaceWholeFile(path, bytes.data(), bytes.size());
            return true;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << "the error names the path";
            return false;
        }
    });
}

TEST(FileReplacement, NewFilesFollowTheUmaskAndDanglingLinksCreateTheirTarget) {
    TempFolder scratch;
    // With umask 027 a new file must get mode 0640, which is 0666 with group-write and all
    // other-user bits cleared; the old mask is restored before asserting.
    const mode_t saved = ::umask(027);
    vorlune::replaceWholeFile(scratch / "fresh", "abc", 3);
    ::umask(saved);
    struct stat info {};
    ASSERT_EQ(::stat((scratch / "fresh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // A chain of two links, the last dangling: the write lands where open() would put it.
    ASSERT_EQ(::symlink("middle", (scratch / "first").c_str()), 0);
    ASSERT_EQ(::symlink("end", (scratch / "middle").c_str()), 0);
    vorlune::replaceWholeFile(scratch / "first", "xyz", 3);
    EXPECT_EQ(readFile(scratch / "end"), "xyz");
    // first is still a link after the write, so the content went to the link's final target
    // instead of replacing the link.
    EXPECT_EQ(::lstat((scratch / "first").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    // A link to itself cannot be resolved, and the call must throw rather than loop.
    ASSERT_EQ(::symlink("loop", (scratch / "loop").c_str()), 0);
    EXPECT_NE(thrownBy([&] { vorlune::replaceWholeFile(scratch / "loop", "x", 1); }), "");
}

TEST(FileReplacement, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    TempFolder scratch;
    writeFile(scratch / "kept", "old bytes");
    // A file-size limit below the new content makes the write fail (EFBIG) even for root.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ would otherwise end the process when the limit is crossed; ignored, the write fails
    // with EFBIG, and the limit and handler are restored before asserting.
    void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string big(1000, 'x');
    const std::string error = thrownBy([&] { vorlune::replaceWholeFile(scratch / "kept", big.data(), big.size()); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_EQ(error, "cannot write '" + (scratch / "kept") + "': File too large");
    EXPECT_EQ(readFile(scratch / "kept"), "old bytes");
    // Only the original file remains, so the temporary used for the write was removed after the
    // failure.
    EXPECT_EQ(folderEntries(scratch.path()), std::set<std::string>({"kept"}));

    // The temporary is created beside the target, so a missing parent folder fails at that step,
    // with its own message.
    EXPECT_EQ(thrownBy([&] { vorlune::replaceWholeFile(scratch / "missing-folder/x", "x", 1); }),
              "cannot create a temporary file to write '" + (scratch / "missing-folder/x") +
                  "': No such file or directory");
}

TEST(WholeFileReading, RefusesWhatIsNotABoundedRegularFile) {
    TempFolder scratch;
    writeFile(scratch / "ten", "0123456789");
    std::vector<unsigned char> bytes{1, 2};
    // A bound equal to the size is accepted, and the vector's previous bytes are replaced, not
    // appended to.
    vorlune::readWholeFile(scratch / "ten", bytes, 10);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");

    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0644), 0);
    const struct {
        std::string path;
        std::size_t bound;
        std::string error;
    } cases[] = {
        {scratch / "ten", 9, "cannot read '" + (scratch / "ten") + "': 10 bytes is more than the 9 allowed"},
        {scratch / "fifo", 100, "cannot read '" + (scratch / "fifo") + "': not a regular file"},
        {scratch.path(), 100, "cannot read '" + scratch.path() + "': not a regular file"},
        {scratch / "absent", 100, "cannot open '" + (scratch / "absent") + "': No such file or directory"},
    };
    // Each refusal must leave the output string as it was.
    for (const auto& c : cases) {
        std::string text = "unchanged";
        EXPECT_EQ(thrownBy([&] { vorlune::readWholeFile(c.path, text, c.bound); }), c.error);
        EXPECT_EQ(text, "unchanged");
    }
    EXPECT_TRUE(vorlune::isRegularFile(scratch / "ten"));
    EXPECT_FALSE(vorlune::isRegularFile(scratch / "fifo"));
    EXPECT_FALSE(vorlune::isRegularFile(scratch / "absent"));
}

}  // namespace
