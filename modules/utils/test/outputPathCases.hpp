#pragma once

// What a writer may find at its output path, and what the library's atomic file replacement must
// do with each: follow a symbolic link and replace its target (the link stays), keep a file's
// permission bits, refuse a FIFO, a folder or a device node without touching it, and leave no
// temporary behind either way. Device nodes are made with mknod in the scratch folder (the tests
// run as root).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "utils/test/testSupport.hpp"

namespace velmora_test {

enum class OutputPathKind { SymbolicLink, PrivateFile, Fifo, Folder, Device };

struct OutputPathCase {
    const char* name;
    OutputPathKind kind;
    bool refused;
};

inline const OutputPathCase kOutputPathCases[] = {
    {"symbolic link to a file", OutputPathKind::SymbolicLink, false},
    {"file with mode 0600", OutputPathKind::PrivateFile, false},
    {"FIFO", OutputPathKind::Fifo, true},
    {"folder", OutputPathKind::Folder, true},
    {"character device", OutputPathKind::Device, true},
};

inline std::set<std::string> folderEntries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// For every case: makes a fresh folder in `scratch` holding the case at `fileName` (a regular file,
// or a link's target, starts with `initialBytes`), calls `write(path)`, which returns whether the
// writer reported success, and checks the outcome. `fileName` may carry an extension the writer
// needs; companion files a writer adds beside it (named in `companions`) are allowed to appear.
inline void expectSafeReplacement(const TempFolder& scratch, const std::string& fileName, const std::string& initialBytes,
                                  const std::function<bool(const std::string& path)>& write,
                                  const std::set<std::string>& companions = {}) {
    int index = 0;
    for (const OutputPathCase& c : kOutputPathCases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scratch / ("case" + std::to_string(index++));
        std::filesystem::create_directory(folder);
        const std::string path = folder + "/" + fileName;
        const std::string real = folder + "/real-" + fileName;
        switch (c.kind) {
            case OutputPathKind::SymbolicLink:
                writeFile(real, initialBytes);
                ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
                ASSERT_EQ(::symlink(("real-" + fileName).c_str(), path.c_str()), 0);
                break;
            case OutputPathKind::PrivateFile:
                writeFile(path, initialBytes);
                ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
                break;
            case OutputPathKind::Fifo:
                ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
                break;
            case OutputPathKind::Folder:
                ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
                break;
            case OutputPathKind::Device:
                ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "the tests run as root";
                break;
        }
        std::set<std::string> before = folderEntries(folder);

        const bool succeeded = write(path);

        EXPECT_EQ(succeeded, !c.refused);
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        switch (c.kind) {
            case OutputPathKind::SymbolicLink: {
                EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays";
                struct stat target {};
                ASSERT_EQ(::stat(real.c_str(), &target), 0);
                EXPECT_EQ(target.st_mode & 07777, 0640u);
                EXPECT_NE(readFile(real), initialBytes) << "the link's target gets the new content";
                break;
            }
            case OutputPathKind::PrivateFile:
                EXPECT_TRUE(S_ISREG(info.st_mode));
                EXPECT_EQ(info.st_mode & 07777, 0600u);
                EXPECT_NE(readFile(path), initialBytes);
                break;
            case OutputPathKind::Fifo:
                EXPECT_TRUE(S_ISFIFO(info.st_mode));
                break;
            case OutputPathKind::Folder:
                EXPECT_TRUE(S_ISDIR(info.st_mode));
                EXPECT_TRUE(folderEntries(path).empty());
                break;
            case OutputPathKind::Device:
                EXPECT_TRUE(S_ISCHR(info.st_mode));
                EXPECT_EQ(info.st_rdev, makedev(1, 3));
                break;
        }
        for (const std::string& name : folderEntries(folder))
            if (!before.count(name) && !companions.count(name)) ADD_FAILURE() << "left behind: " << name;
    }
}

}  // namespace velmora_test
