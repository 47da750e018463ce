/*
 * Wraps POSIX and std::filesystem calls for listing, creating, removing, moving, copying and
 * comparing files and folders. Listing goes through listEntries, which returns sorted names split
 * into folders and files; cleaning, folder comparison and the public list functions all build on
 * it. Creating and listing stop through the library's check macros when they fail. Move and copy
 * instead return 0 on success, or 1 after logging a warning. Folder comparison walks both trees in
 * sorted name order and compares files byte by byte.
 */
#include "ondrel/utils/fileSystem.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <glog/logging.h>
#include <opencv2/core.hpp>

#include "ondrel/utils/check.hpp"
#include "ondrel/utils/fileBytes.hpp"
#include "ondrel/utils/pathJoin.hpp"

namespace fs = std::filesystem;

namespace {

// Closes the directory stream on every way out, exceptions included.
struct DirCloser {
    void operator()(DIR* dir) const {
        if (dir) closedir(dir);
    }
};

// With followLink the path goes to opendir, which follows a link to a folder. Without it,
// O_NOFOLLOW makes open fail when the last path part is a link, so nullptr comes back. O_CLOEXEC
// keeps the descriptor out of child processes.
DIR* openDirectory(const std::string& folder, bool followLink) {
    if (followLink) return opendir(folder.c_str());
    // While deleting, a sub-folder swapped for a link between listing and descending must not lead
    // us out of the tree.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* dir = fdopendir(fd);
    // fdopendir takes over the descriptor only on success, so on failure it is closed here.
    if (!dir) close(fd);
    return dir;
}

// Decides from the entry type and calls lstat only when the file system reports DT_UNKNOWN. A link
// to a folder therefore counts as a file, and so does an entry that lstat cannot read.
bool isDirectoryEntry(const std::string& folder, const dirent* entry) {
    if (entry->d_type == DT_DIR) return true;
    if (entry->d_type != DT_UNKNOWN) return false;
    // Some file systems leave the entry type open; a link is still a link, never its target.
    struct stat info;
    if (lstat(pathJoin(folder, std::string(entry->d_name)).c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode);
}

// Fills whichever of folders and files is non-null with bare entry names, sorted by byte order.
// Both vectors are cleared before the folder is opened, so they are already empty if the check
// below stops the call. With skipHidden false, '.' and '..' are reported among the folders.
void listEntries(const std::string& folder, std::vector<std::string>* folders, std::vector<std::string>* files,
                 bool skipHidden, bool followLink) {
    if (folders) folders->clear();
    if (files) files->clear();
    std::unique_ptr<DIR, DirCloser> dir(openDirectory(folder, followLink));
    // A folder that cannot be opened, including a link refused by O_NOFOLLOW, stops here with the
    // path in the check's message.
    VORLUNE_CHECK(dir != 0) << folder;
    while (const dirent* entry = readdir(dir.get())) {
        // Dropping names that start with a dot also drops '.' and '..'.
        if (skipHidden && entry->d_name[0] == '.') continue;
        if (isDirectoryEntry(folder, entry)) {
            if (folders) folders->emplace_back(entry->d_name);
        } else if (files) {
            files->emplace_back(entry->d_name);
        }
    }
    if (folders) std::sort(folders->begin(), folders->end());
    if (files) std::sort(files->begin(), files->end());
}

// Deletes the files first, then recurses into sub-folders, then removes the folder itself when
// asked. Only the top call uses the caller's followLink; nested calls pass false. A link listed as
// a file is removed as a link by std::remove. A sub-folder swapped for a link before it is opened
// stops at the check instead of being followed.
void cleanDirectoryTree(const std::string& folder, bool removeItself, bool followLink) {
    std::vector<std::string> folders, files;
    listEntries(folder, &folders, &files, true, followLink);
    for (const std::string& file : files) std::remove(pathJoin(folder, file).c_str());
    for (const std::string& sub : folders) cleanDirectoryTree(pathJoin(folder, sub), true, false);
    if (removeItself) rmdir(folder.c_str());
}

// Value the move and copy functions return on failure; success is 0.
constexpr int kFailed = 1;

// Logs the operation, both paths and the error text as a warning and returns kFailed, so each
// failure path can return its result directly.
int reportFailure(const char* operation, const std::string& source, const std::string& destination,
                  const std::error_code& error) {
    LOG(WARNING) << operation << ": " << source << " -> " << destination << ": " << error.message();
    return kFailed;
}

// "cp"/"mv" put the source inside a destination that is an existing folder.
fs::path resolveTarget(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    if (!fs::is_directory(destination, error)) return destination;
    const fs::path name = source.has_filename() ? source.filename() : source.parent_path().filename();
    return destination / name;
}

// "cp -r a a/b" would copy without end; cp refuses it, and so do we.
bool isInside(const fs::path& source, const fs::path& target) {
    std::error_code error;
    const fs::path from = fs::canonical(source, error);
    if (error) return false;
    const fs::path to = fs::weakly_canonical(target, error);
    if (error) return false;
    auto mismatch = std::mismatch(from.begin(), from.end(), to.begin(), to.end());
    return mismatch.first == from.end();
}

}  // namespace

// stat follows links, so a link to a folder counts as a folder; any stat failure gives false.
bool doesDirectoryExist(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// True for anything the path reaches, folders included; a link whose target is gone counts as
// missing, since access follows links.
bool doesFileExist(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// Opens at the end and returns the position as the size in bytes. Gives -1 for a null path,
// anything that is not a regular file, or a file that cannot be opened.
std::streampos filesize(const char* path) {
    if (!path) return std::streampos(-1);
    // Opening a FIFO blocks until a writer comes, and a directory or device has no size to report.
    if (!vorlune::isRegularFile(path)) return std::streampos(-1);
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file.is_open()) return std::streampos(-1);
    return file.tellg();
}

// Replaces lines with the file's lines, each without its newline. A file that cannot be opened
// raises cv::Exception through cv::error, and lines is already empty by then.
void readLinesInFile(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    std::ifstream file(path);
    if (!file.is_open()) cv::error(cv::Error::StsBadArg, "Cannot open file " + path, "readLinesInFile", __FILE__, __LINE__);
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
}

// listEntries with the top folder followed if it is a link; either result vector may be null to
// skip that kind.
void listContentInDirectory(const std::string& folder, std::vector<std::string>* folders,
                            std::vector<std::string>* files, bool skipHidden) {
    listEntries(folder, folders, files, skipHidden, true);
}

void listFilesInDirectory(const std::string& folder, std::vector<std::string>& files) {
    listContentInDirectory(folder, nullptr, &files, true);
}

void listFoldersInDirectory(const std::string& folder, std::vector<std::string>& folders) {
    listContentInDirectory(folder, &folders, nullptr, true);
}

// Creates one folder with mode 0775 less the umask; the parent must already exist. An existing
// folder is accepted, but an existing non-folder at the path fails the check.
void makeDirectory(const std::string& path) {
    if (doesDirectoryExist(path)) return;
    int status = mkdir(path.c_str(), 0775);
    // Another process may have created it between the test and mkdir.
    if (status != 0 && errno == EEXIST && doesDirectoryExist(path)) status = 0;
    VORLUNE_CHECK_EQ(status, 0) << path;
}

// Creates each prefix that ends before a '/', then the whole path. Example: '/a/b/' loses its
// trailing slash to become '/a/b'; the scan starts at index 1, so the leading slash is skipped;
// then '/a' and '/a/b' are created. With 'a//b' the extra prefix 'a/' already exists.
void makeDirectoryWithParents(const std::string& path) {
    std::string whole = path;
    if (!whole.empty() && whole.back() == '/') whole.pop_back();
    for (size_t i = 1; i < whole.size(); ++i) {
        if (whole[i] == '/') makeDirectory(whole.substr(0, i));
    }
    makeDirectory(whole);
}

// Removes the folder's non-hidden entries, following the top folder if it is a link, and the
// folder itself when removeItself is set.
void cleanDirectory(const std::string& folder, bool removeItself) {
    cleanDirectoryTree(folder, removeItself, true);
}

// Renames the source to the resolved target. Only when the two lie on different file systems does
// it fall back to a recursive copy, keeping links as links, and then removes the source. Empty
// paths and each error are logged and give 1.
int moveFile(const std::string& source, const std::string& destination) {
    std::error_code error;
    if (source.empty() || destination.empty()) return reportFailure("moveFile", source, destination,
                                                                    std::make_error_code(std::errc::no_such_file_or_directory));
    const fs::path target = resolveTarget(source, destination);
    fs::rename(source, target, error);
    if (!error) return 0;
    if (error != std::errc::cross_device_link) return reportFailure("moveFile", source, destination, error);
    fs::copy(source, target,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing, error);
    if (error) return reportFailure("moveFile", source, destination, error);
    // Reached only after the copy succeeded, so a failed copy leaves the source in place.
    fs::remove_all(source, error);
    return error ? reportFailure("moveFile", source, destination, error) : 0;
}

// Copies one regular file and overwrites an existing target. A folder source reports
// is_a_directory; anything else that is not a regular file reports no_such_file_or_directory,
// unless reading its status failed.
int copyFile(const std::string& source, const std::string& destination) {
    std::error_code error;
    if (!fs::is_regular_file(source, error)) {
        if (!error) error = std::make_error_code(fs::is_directory(source, error) ? std::errc::is_a_directory
                                                                                 : std::errc::no_such_file_or_directory);
        return reportFailure("copyFile", source, destination, error);
    }
    if (destination.empty()) return reportFailure("copyFile", source, destination,
                                                  std::make_error_code(std::errc::no_such_file_or_directory));
    fs::copy_file(source, resolveTarget(source, destination), fs::copy_options::overwrite_existing, error);
    return error ? reportFailure("copyFile", source, destination, error) : 0;
}

// Copies a file, link or folder tree. symlink_status judges a link by itself, and copy_symlinks
// copies it as a link. A folder whose target lies inside it is refused with invalid_argument: 'a'
// into existing folder 'a/b' resolves to 'a/b/a'.
int copyDirectory(const std::string& source, const std::string& destination) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(source, error))) {
        return reportFailure("copyDirectory", source, destination,
                             error ? error : std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (destination.empty()) return reportFailure("copyDirectory", source, destination,
                                                  std::make_error_code(std::errc::no_such_file_or_directory));
    const fs::path target = resolveTarget(source, destination);
    if (fs::is_directory(fs::symlink_status(source, error)) && isInside(source, target))
        return reportFailure("copyDirectory", source, destination, std::make_error_code(std::errc::invalid_argument));
    fs::copy(source, target,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing, error);
    return error ? reportFailure("copyDirectory", source, destination, error) : 0;
}

// Two files match only when their last path parts, sizes and all bytes match; both files are read
// in step in 64 KiB chunks.
bool areFilesIdentical(const std::string& first, const std::string& second) {
    if (pathToFilename(first) != pathToFilename(second)) {
        LOG(ERROR) << "Files " << first << " and " << second << " have different names";
        return false;
    }
    std::ifstream a(first, std::ios::binary | std::ios::ate);
    if (!a.is_open()) {
        LOG(ERROR) << "Error: can't open file from " << first << "\n";
        return false;
    }
    std::ifstream b(second, std::ios::binary | std::ios::ate);
    if (!b.is_open()) {
        LOG(ERROR) << "Error: can't open file from " << second << "\n";
        return false;
    }
    const std::streamoff size = a.tellg();
    // Something without a size (a pipe, a folder behind a link) is not a file we can compare.
    if (size < 0) return false;
    if (size != std::streamoff(b.tellg())) {
        LOG(ERROR) << "Files " << first << " and " << second << " have different size";
        return false;
    }
    a.seekg(0);
    b.seekg(0);
    std::vector<char> bufferA(1 << 16), bufferB(1 << 16);
    for (std::streamoff left = size; left > 0;) {
        const std::streamsize chunk = static_cast<std::streamsize>(std::min<std::streamoff>(left, bufferA.size()));
        a.read(bufferA.data(), chunk);
        b.read(bufferB.data(), chunk);
        // A file that shrank while we read it is not the same file any more.
        if (a.gcount() != chunk || b.gcount() != chunk) return false;
        if (std::memcmp(bufferA.data(), bufferB.data(), static_cast<size_t>(chunk)) != 0) return false;
        left -= chunk;
    }
    return true;
}

// Compares sub-folder names in sorted order and recurses into each pair, then compares the file
// count and each file pair. A count or name mismatch returns false at once. Once a sub-folder
// differs, later sub-folders are compared only by name, while every file pair is still compared
// and logged.
bool areFoldersIdentical(const std::string& first, const std::string& second) {
    std::vector<std::string> foldersA, filesA, foldersB, filesB;
    listContentInDirectory(first, &foldersA, &filesA, true);
    listContentInDirectory(second, &foldersB, &filesB, true);
    if (foldersA.size() != foldersB.size()) {
        LOG(ERROR) << "Folders " << first << " and " << second << " have different number of folders";
        return false;
    }
    bool identical = true;
    for (size_t i = 0; i < foldersA.size(); ++i) {
        if (foldersA[i] != foldersB[i]) {
            LOG(ERROR) << "Folders " << foldersA[i] << " and " << foldersB[i] << " have different names";
            return false;
        }
        if (identical) identical = areFoldersIdentical(pathJoin(first, foldersA[i]), pathJoin(second, foldersB[i]));
    }
    if (filesA.size() != filesB.size()) {
        LOG(ERROR) << "Folders " << first << " and " << second << " have different number of files";
        return false;
    }
    for (size_t i = 0; i < filesA.size(); ++i) {
        if (!areFilesIdentical(pathJoin(first, filesA[i]), pathJoin(second, filesB[i]))) {
            LOG(ERROR) << filesA[i] << " and " << filesB[i] << " not identical\n";
            identical = false;
        }
    }
    return identical;
}
