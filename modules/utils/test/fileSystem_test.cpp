/*
 * Tests the folder and file helpers against real trees built in temporary folders: listing,
 * existence tests, sizes, line reading, folder creation and cleaning, moving and copying, and
 * recursive comparison. Listings must be sorted and must replace whatever the output vectors held.
 * Failures surface as the project's failed-check exception with exact text, as a cv::Exception, or
 * as a non-zero return from the move and copy calls. Comparisons are also checked through captured
 * error log lines, which appear for structural, name, size or open failures and stay empty for
 * equal inputs or a plain content difference between two files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/utils/check.hpp"
#include "ondrel/utils/fileSystem.hpp"
#include "utils/test/testSupport.hpp"

namespace {

namespace fs = std::filesystem;
using velmora_test::LogCapture;
using velmora_test::TempFolder;
using Names = std::vector<std::string>;

// b.txt, A.txt, .hidden, sub/ and link -> sub
class UtilsListing : public ::testing::Test {
protected:
    // Builds two files differing in letter case, a hidden file, a folder and a relative link to
    // that folder, the mix the listing tests sort and split.
    void SetUp() override {
        folder.write("b.txt", "b");
        folder.write("A.txt", "A");
        folder.write(".hidden", "h");
        fs::create_directory(folder / "sub");
        fs::create_directory_symlink("sub", folder / "link");
    }
    TempFolder folder;
};

TEST_F(UtilsListing, SortsNamesAndKeepsLinksAmongFiles) {
    Names folders{"stale"}, files{"stale"};
    // Both vectors start with a stale entry that must be gone; the link to a folder is listed
    // among files, and with true the hidden name and the dot entries are left out.
    listContentInDirectory(folder.path(), &folders, &files, true);
    EXPECT_EQ(folders, Names({"sub"}));
    EXPECT_EQ(files, Names({"A.txt", "b.txt", "link"}));

    // With false the dot entries appear among folders and .hidden among files; byte order puts '.'
    // before uppercase 'A' before lowercase 'b'.
    listContentInDirectory(folder.path(), &folders, &files, false);
    EXPECT_EQ(folders, Names({".", "..", "sub"}));
    EXPECT_EQ(files, Names({".hidden", "A.txt", "b.txt", "link"}));

    // A null folder list is accepted, and only the files are filled.
    listContentInDirectory(folder.path(), nullptr, &files, true);
    EXPECT_EQ(files, Names({"A.txt", "b.txt", "link"}));
}

TEST_F(UtilsListing, FileAndFolderListsSkipHiddenEntries) {
    Names files{"stale"}, folders{"stale"};
    listFilesInDirectory(folder.path(), files);
    listFoldersInDirectory(folder.path(), folders);
    EXPECT_EQ(files, Names({"A.txt", "b.txt", "link"}));
    EXPECT_EQ(folders, Names({"sub"}));
}

TEST_F(UtilsListing, MissingFolderThrowsTheCheckAndLeavesListsEmpty) {
    const std::string missing = folder / "missing";
    Names folders{"stale"}, files{"stale"};
    // A missing folder raises the check whose text ends with the path, and both lists must already
    // have been cleared.
    try {
        listContentInDirectory(missing, &folders, &files, true);
        FAIL() << "no exception";
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_EQ(std::string(e.what()), "Check failed: dir != 0 " + missing);
    }
    EXPECT_TRUE(folders.empty());
    EXPECT_TRUE(files.empty());
    // Listing the files of a regular file throws std::runtime_error.
    EXPECT_THROW(listFilesInDirectory(folder / "b.txt", files), std::runtime_error);
}

TEST_F(UtilsListing, ExistenceTests) {
    struct Case {
        std::string path;
        bool file, directory;
    };
    // doesFileExist is true for folders and links to folders as well; the empty path and a path
    // going through a regular file exist as neither.
    const Case cases[] = {
        {folder / "b.txt", true, false},   {folder / "sub", true, true},  {folder / "link", true, true},
        {folder / "missing", false, false}, {"", false, false},            {folder / "b.txt/x", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doesFileExist(c.path), c.file) << c.path;
        EXPECT_EQ(doesDirectoryExist(c.path), c.directory) << c.path;
    }
}

TEST(UtilsFiles, FilesizeCountsBytesAndGivesMinusOneForMissingFiles) {
    TempFolder folder;
    // Embedded zero bytes count toward the size; a missing path, a null pointer and a folder all
    // give -1.
    EXPECT_EQ(filesize(folder.write("empty", "").c_str()), std::streampos(0));
    EXPECT_EQ(filesize(folder.write("five", std::string("ab\0cd", 5)).c_str()), std::streampos(5));
    EXPECT_EQ(filesize((folder / "missing").c_str()), std::streampos(-1));
    EXPECT_EQ(filesize(nullptr), std::streampos(-1));
    EXPECT_EQ(filesize(folder.path().c_str()), std::streampos(-1)) << "a folder has no size";
}

TEST(UtilsFiles, ReadLinesInFileKeepsEmptyLinesAndCarriageReturns) {
    TempFolder folder;
    // Lines split on newline only, so a carriage return stays at the end of its line; a final
    // newline adds no empty line, while a lone newline yields one empty line.
    const std::pair<std::string, Names> cases[] = {
        {"x\n\ny", {"x", "", "y"}},
        {"x\r\ny\r\n", {"x\r", "y\r"}},
        {"x\n", {"x"}},
        {"", {}},
        {"\n", {""}},
    };
    for (const auto& [content, expected] : cases) {
        Names lines{"stale"};
        readLinesInFile(folder.write("lines.txt", content), lines);
        EXPECT_EQ(lines, expected);
    }
}

TEST(UtilsFiles, ReadLinesInFileOfAMissingFileThrowsBadArgument) {
    TempFolder folder;
    const std::string missing = folder / "missing.txt";
    Names lines{"stale"};
    // A file that cannot be opened raises StsBadArg from readLinesInFile, and the output is
    // cleared first.
    try {
        readLinesInFile(missing, lines);
        FAIL() << "no exception";
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsBadArg);
        EXPECT_EQ(e.err, "Cannot open file " + missing);
        EXPECT_EQ(e.func, "readLinesInFile");
    }
    EXPECT_TRUE(lines.empty());
}

TEST(UtilsFolders, MakeDirectoryWithParentsCreatesEveryMissingLevel) {
    TempFolder folder;
    fs::create_directory(folder / "a");
    // The trailing slash is accepted, and only the missing levels b and c are created.
    makeDirectoryWithParents(folder / "a/b/c/");
    EXPECT_TRUE(doesDirectoryExist(folder / "a/b/c"));

    // From here no log line may appear: existing folders, makeDirectory on an existing folder and
    // a doubled slash all pass silently.
    LogCapture log;
    makeDirectoryWithParents(folder / "a/b");  // existing: nothing happens, nothing is said
    makeDirectory(folder / "a");
    makeDirectoryWithParents(folder / "a//b2");
    EXPECT_TRUE(doesDirectoryExist(folder / "a/b2"));
    EXPECT_TRUE(log.lines().empty());

    const std::string relative = "velmora_relative_" + std::to_string(getpid());
    const fs::path before = fs::current_path();
    // A relative path is resolved from the working directory, which is switched to the scratch
    // folder and restored before the check.
    fs::current_path(folder.path());
    makeDirectoryWithParents(relative + "/x");
    fs::current_path(before);
    EXPECT_TRUE(doesDirectoryExist(folder / (relative + "/x")));
}

TEST(UtilsFolders, MakeDirectoryWithParentsHandlesLongPaths) {
    TempFolder folder;
    std::string path = folder.path();
    while (path.size() < 1500) path += "/" + std::string(40, 'd');
    makeDirectoryWithParents(path);
    EXPECT_TRUE(doesDirectoryExist(path));
}

TEST(UtilsFolders, MakeDirectoryFailuresThrowTheStatusCheck) {
    TempFolder folder;
    const std::string file = folder.write("file", "x");
    // The second element is the path expected at the end of the check text: the file prefix when a
    // level is a file, and empty for the empty path and for the root.
    const std::pair<std::string, std::string> cases[] = {
        {file + "/child", file},  // a prefix is a file: the prefix fails
        {"", ""},
        {"/", ""},
    };
    for (const auto& [path, failing] : cases) {
        try {
            makeDirectoryWithParents(path);
            ADD_FAILURE() << "no exception for '" << path << "'";
        } catch (const vorlune::CheckFailedException& e) {
            EXPECT_EQ(std::string(e.what()), "Check failed: status == 0 (-1 vs. 0) " + failing);
        }
    }
    // makeDirectory creates no parents and refuses a path that is an existing file.
    EXPECT_THROW(makeDirectory(file), vorlune::CheckFailedException);
    EXPECT_THROW(makeDirectory(folder / "no/parent"), vorlune::CheckFailedException);
}

TEST(UtilsFolders, CleanDirectoryKeepsHiddenEntriesAndNeverFollowsLinks) {
    TempFolder outside;
    outside.write("keep/precious.txt", "precious");
    TempFolder folder;
    folder.write("a.txt", "a");
    folder.write("tree/deep/b.txt", "b");
    folder.write(".hidden", "h");
    fs::create_directory_symlink(outside / "keep", folder / "tree/link");

    // false keeps the folder itself: plain entries, subtrees and the link inside tree go, .hidden
    // stays, and the link's target outside is untouched.
    cleanDirectory(folder.path(), false);
    Names folders, files;
    listContentInDirectory(folder.path(), &folders, &files, false);
    EXPECT_EQ(folders, Names({".", ".."}));
    EXPECT_EQ(files, Names({".hidden"}));
    EXPECT_EQ(velmora_test::readFile(outside / "keep/precious.txt"), "precious");

    fs::remove(folder / ".hidden");
    folder.write("x/y/z.txt", "z");
    // With true and no hidden entry left, the folder itself is removed.
    cleanDirectory(folder.path(), true);
    EXPECT_FALSE(doesFileExist(folder.path()));
}

TEST(UtilsFolders, CleanDirectoryLeavesAFolderThatStillHoldsAHiddenEntry) {
    TempFolder folder;
    folder.write("sub/.keep", "");
    folder.write("sub/gone.txt", "");
    // sub still holds .keep, so it is kept while gone.txt is deleted; a missing folder throws the
    // check.
    cleanDirectory(folder.path(), true);
    EXPECT_TRUE(doesFileExist(folder / "sub/.keep"));
    EXPECT_FALSE(doesFileExist(folder / "sub/gone.txt"));
    EXPECT_THROW(cleanDirectory(folder / "missing", true), vorlune::CheckFailedException);
}

// Names that a shell would split, quote or take as options are plain paths here.
TEST(UtilsFolders, MoveAndCopyTakePathsLiterally) {
    // Names with a blank, quotes, a semicolon with a command substitution and a leading dash; each
    // is copied, moved and copied as a folder, and every call must return 0.
    const std::string awkward[] = {"with blank", "quote'\"s", "semi;colon $(touch pwned)", "-leading-dash"};
    TempFolder folder;
    for (const std::string& name : awkward) {
        SCOPED_TRACE(name);
        const std::string source = folder.write(name, "payload " + name);
        ASSERT_EQ(copyFile(source, folder / (name + " copy")), 0);
        EXPECT_EQ(velmora_test::readFile(folder / (name + " copy")), "payload " + name);
        ASSERT_EQ(moveFile(source, folder / (name + " moved")), 0);
        EXPECT_FALSE(doesFileExist(source));
        EXPECT_EQ(velmora_test::readFile(folder / (name + " moved")), "payload " + name);
        folder.write(name + " dir/inner.txt", "inner");
        ASSERT_EQ(copyDirectory(folder / (name + " dir"), folder / (name + " dir copy")), 0);
        EXPECT_EQ(velmora_test::readFile(folder / (name + " dir copy/inner.txt")), "inner");
    }
    // Had any name gone through a shell, the substitution would have created this file in the
    // scratch folder or the working directory.
    EXPECT_FALSE(doesFileExist(folder / "pwned"));
    EXPECT_FALSE(doesFileExist("pwned"));
}

TEST(UtilsFolders, MoveAndCopyIntoAnExistingFolderAndOverwriteFiles) {
    TempFolder folder;
    const std::string file = folder.write("f.txt", "new");
    fs::create_directory(folder / "into");
    // A folder as target receives the file under its own name, and an existing file as target is
    // overwritten.
    EXPECT_EQ(copyFile(file, folder / "into"), 0);
    EXPECT_EQ(velmora_test::readFile(folder / "into/f.txt"), "new");
    folder.write("old.txt", "old");
    EXPECT_EQ(copyFile(file, folder / "old.txt"), 0);
    EXPECT_EQ(velmora_test::readFile(folder / "old.txt"), "new");

    // copyDirectory nests the source inside an existing target, treats a trailing slash on the
    // source as the same folder, and turns a missing target into the copy itself.
    folder.write("tree/a/b.txt", "b");
    fs::create_directory(folder / "dest");
    EXPECT_EQ(copyDirectory(folder / "tree", folder / "dest"), 0);  // as "cp -r": inside it
    EXPECT_EQ(velmora_test::readFile(folder / "dest/tree/a/b.txt"), "b");
    fs::create_directory(folder / "dest2");
    EXPECT_EQ(copyDirectory(folder / "tree/", folder / "dest2"), 0);  // a trailing slash names the same folder
    EXPECT_EQ(velmora_test::readFile(folder / "dest2/tree/a/b.txt"), "b");
    EXPECT_EQ(copyDirectory(folder / "tree", folder / "fresh"), 0);  // as "cp -r": becomes it
    EXPECT_EQ(velmora_test::readFile(folder / "fresh/a/b.txt"), "b");

    fs::create_directory(folder / "moved");
    // moveFile into an existing folder nests the moved folder there as well.
    EXPECT_EQ(moveFile(folder / "tree", folder / "moved"), 0);
    EXPECT_TRUE(doesDirectoryExist(folder / "moved/tree/a"));
    EXPECT_FALSE(doesFileExist(folder / "tree"));
}

// rename() cannot cross devices; the move then copies and removes.
TEST(UtilsFolders, MoveFileAcrossDevicesCopiesThenRemoves) {
    struct stat shm, tmp;
    TempFolder folder;
    // The test needs /dev/shm on another device than the scratch folder and is skipped otherwise.
    if (stat("/dev/shm", &shm) != 0 || stat(folder.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const std::string target = "/dev/shm/velmora_move_" + std::to_string(getpid());
    folder.write("tree/a/b.txt", "b");
    fs::create_directory_symlink("a", folder / "tree/link");
    ASSERT_EQ(moveFile(folder / "tree", target), 0);
    EXPECT_FALSE(doesFileExist(folder / "tree"));
    EXPECT_EQ(velmora_test::readFile(target + "/a/b.txt"), "b");
    // Across devices the link must arrive as a link, not as a copy of its target.
    EXPECT_TRUE(fs::is_symlink(target + "/link"));
    // The target lies outside the scratch folder, so it is removed here.
    fs::remove_all(target);
}

TEST(UtilsFolders, MoveAndCopyFailuresGiveNonZero) {
    TempFolder folder;
    fs::create_directory(folder / "dir");
    const std::string file = folder.write("f.txt", "x");
    // Every failure gives non-zero, and none of these calls may leave x behind.
    EXPECT_NE(moveFile(folder / "missing", folder / "x"), 0);
    EXPECT_NE(copyFile(folder / "missing", folder / "x"), 0);
    EXPECT_NE(copyFile(folder / "dir", folder / "x"), 0);  // "cp" without -r refuses folders
    EXPECT_NE(copyDirectory(folder / "missing", folder / "x"), 0);
    EXPECT_NE(copyFile(file, folder / "no/such/folder/f.txt"), 0);
    // An empty target is refused as well.
    EXPECT_NE(moveFile(file, ""), 0);
    EXPECT_FALSE(doesFileExist(folder / "x"));

    folder.write("dir/inner/f.txt", "f");
    EXPECT_NE(copyDirectory(folder / "dir", folder / "dir/inner"), 0);  // into itself: refused, no endless copy
    EXPECT_FALSE(doesFileExist(folder / "dir/inner/dir"));
    // Moving a folder into its own subfolder is refused too, and the content stays where it was.
    EXPECT_NE(moveFile(folder / "dir", folder / "dir/inner"), 0);
    EXPECT_TRUE(doesFileExist(folder / "dir/inner/f.txt"));
}

TEST(UtilsCompare, AreFilesIdenticalNeedsSameNameSizeAndBytes) {
    TempFolder folder;
    // Two 200000-byte files differing only in their last byte, so a match requires the whole
    // content to be compared.
    const std::string big(200000, 'q');
    std::string bigChanged = big;
    bigChanged.back() = 'r';
    const std::string a = folder.write("one/data.bin", big);
    const std::string b = folder.write("two/data.bin", big);
    const std::string renamed = folder.write("two/other.bin", big);
    const std::string shorter = folder.write("three/data.bin", "q");
    const std::string changed = folder.write("four/data.bin", bigChanged);

    LogCapture log;
    // Equal files and files differing only in content are compared without any log line.
    EXPECT_TRUE(areFilesIdentical(a, b));
    EXPECT_FALSE(areFilesIdentical(a, changed));
    EXPECT_TRUE(log.lines().empty());  // a content difference is not logged

    // A different base name, a different size and a missing file each fail with one error line, in
    // that order; the missing-file line is checked only as a prefix.
    EXPECT_FALSE(areFilesIdentical(a, renamed));
    EXPECT_FALSE(areFilesIdentical(a, shorter));
    EXPECT_FALSE(areFilesIdentical(a, folder / "missing/data.bin"));
    const Names errors = log.texts(google::GLOG_ERROR);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "Files " + a + " and " + renamed + " have different names");
    EXPECT_EQ(errors[1], "Files " + a + " and " + shorter + " have different size");
    EXPECT_EQ(errors[2].rfind("Error: can't open file from " + folder / "missing/data.bin", 0), 0u);
}

class UtilsCompareTrees : public ::testing::Test {
protected:
    void SetUp() override {
        // Both trees get the same four files on three levels.
        for (const TempFolder* tree : {&left, &right}) {
            tree->write("top.txt", "top");
            tree->write("a/mid.txt", "mid");
            tree->write("a/b/deep.txt", "deep");
            tree->write("c/other.txt", "other");
        }
    }
    TempFolder left, right;
};

TEST_F(UtilsCompareTrees, CopiesAndHiddenDifferencesAreIdentical) {
    LogCapture log;
    EXPECT_TRUE(areFoldersIdentical(left.path(), right.path()));
    // Hidden files and hidden folders, on either side, are ignored by the comparison.
    left.write(".only-here", "x");
    right.write("a/.hidden/x", "x");
    EXPECT_TRUE(areFoldersIdentical(left.path(), right.path()));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(UtilsCompareTrees, DeepDifferenceIsLoggedOnceWhereTheFilesLie) {
    // Changing one deep file's content logs exactly one error, naming the two files by their base
    // names.
    right.write("a/b/deep.txt", "DEEP");
    LogCapture log;
    EXPECT_FALSE(areFoldersIdentical(left.path(), right.path()));
    const Names errors = log.texts(google::GLOG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    // rfind at position 0 checks that the line starts with the text.
    EXPECT_EQ(errors[0].rfind("deep.txt and deep.txt not identical", 0), 0u);
}

TEST_F(UtilsCompareTrees, StructureDifferencesStopTheComparison) {
    // An extra folder on one side shows up as a different folder count.
    fs::create_directory(right / "zz");
    LogCapture log;
    EXPECT_FALSE(areFoldersIdentical(left.path(), right.path()));
    fs::remove(right / "zz");
    fs::create_directory(left / "zz");
    // Equal counts with different names are reported by name, without the parent paths.
    fs::create_directory(right / "zy");
    EXPECT_FALSE(areFoldersIdentical(left.path(), right.path()));
    fs::remove(right / "zy");
    fs::remove(left / "zz");
    // An extra file shows up as a different file count; each case stops at its first difference,
    // which gives exactly three lines.
    right.write("extra.txt", "");
    EXPECT_FALSE(areFoldersIdentical(left.path(), right.path()));
    const Names errors = log.texts(google::GLOG_ERROR);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "Folders " + left.path() + " and " + right.path() + " have different number of folders");
    EXPECT_EQ(errors[1], "Folders zz and zy have different names");
    EXPECT_EQ(errors[2], "Folders " + left.path() + " and " + right.path() + " have different number of files");
    // A missing folder throws the check instead of returning false.
    EXPECT_THROW(areFoldersIdentical(left / "missing", right.path()), vorlune::CheckFailedException);
}

}  // namespace
