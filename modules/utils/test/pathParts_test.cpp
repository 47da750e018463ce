#include <gtest/gtest.h>

#include <string>

#include "ondrel/utils/fileSystem.hpp"
#include "ondrel/utils/pathJoin.hpp"

namespace {

struct PathCase {
    std::string path, filename, directory, withoutExtension, extension;
};

TEST(UtilsPathParts, SplittersTreatSlashAndBackslashAsSeparators) {
    const PathCase cases[] = {
        // path             filename  directory   no extension  extension
        {"a\\b/c.ply", "c.ply", "a\\b", "c", "ply"},
        {"a/b\\c.ply", "c.ply", "a/b", "c", "ply"},
        {"a/b/", "", "a/b", "", "a/b/"},
        {"c.ply", "c.ply", ".", "c", "ply"},
        {"/c.ply", "c.ply", "", "c", "ply"},
        {"a/b.c.d", "b.c.d", "a", "b.c", "d"},
        {"a.b/c", "c", "a.b", "c", "b/c"},
        {"dir.old/name.tar.gz", "name.tar.gz", "dir.old", "name.tar", "gz"},
        {".hidden", ".hidden", ".", "", "hidden"},
        {"model.PLY", "model.PLY", ".", "model", "PLY"},
        {"Makefile", "Makefile", ".", "Makefile", "Makefile"},
        {"", "", ".", "", ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE("path '" + c.path + "'");
        EXPECT_EQ(pathToFilename(c.path), c.filename);
        EXPECT_EQ(getDirectory(c.path), c.directory);
        EXPECT_EQ(getFilenameWithoutExtension(c.path), c.withoutExtension);
        EXPECT_EQ(getFilenameExtension(c.path), c.extension);
    }
}

TEST(UtilsPathParts, DirectoryOfABareNameJoinsBackIntoTheWorkingFolder) {
    // The "." from a bare name joins into "./scene.bin", a relative path to the same folder.
    EXPECT_EQ(pathJoin(getDirectory("scene.gltf"), std::string("scene.bin")), "./scene.bin");
}

TEST(UtilsPathParts, ExtractBasenameIgnoresTrailingSeparators) {
    const std::string separators = "/\\";
    const std::pair<std::string, std::string> cases[] = {
        {"a/b", "b"}, {"a/b/", "b"}, {"a/b//", "b"}, {"b/", "b"},  {"/", ""},
        {"b", "b"},   {"a\\b\\", "b"}, {"//", ""},   {"/abc/", "abc"}, {"", ""},
    };
    // Any run of trailing separators is dropped before the last component is taken; a path of only
    // separators gives an empty result.
    for (const auto& [path, expected] : cases) EXPECT_EQ(extractBasename(path, separators), expected) << path;
    // With no separator characters given, the whole string comes back unchanged.
    EXPECT_EQ(extractBasename("a/b/", ""), "a/b/");
    EXPECT_EQ(extractBasename("a:b:", ":"), "b");
}

TEST(UtilsPathParts, PathJoinInsertsOneSlashAndNormalisesNothing) {
    EXPECT_EQ(pathJoin(std::string("dir"), std::string("a.txt")), "dir/a.txt");
    // An existing trailing slash is not collapsed, which gives a double slash.
    EXPECT_EQ(pathJoin(std::string("dir/"), std::string("a.txt")), "dir//a.txt");
    // An empty first part yields a leading slash.
    EXPECT_EQ(pathJoin(std::string(""), std::string("a.txt")), "/a.txt");
    EXPECT_EQ(pathJoin(std::string("dir"), "/abs"), "dir//abs");
    // Any number of parts may be joined, mixing std::string and string literals.
    EXPECT_EQ(pathJoin(std::string("a"), "b", std::string("c")), "a/b/c");
    EXPECT_EQ(pathJoin(std::string("only")), "only");
}

}  // namespace
