#pragma once

#include <ios>
#include <string>
#include <vector>

#include "ondrel/utils/export.hpp"

// Paths, directory listing and file/folder operations. Paths go to the operating system unchanged
// (no normalisation, no tilde expansion). The path splitters treat both '/' and '\' as separators
// and never touch the file system.

// ---- Path parts ---------------------------------------------------------------------------------

// The bytes after the last '/' or '\'; the whole path when it holds none; empty when the path ends
// with a separator.
VELMORA_EXPORT std::string pathToFilename(const std::string& path);

// The bytes before the last '/' or '\' (separator excluded): "/name" gives "", "a/b/" gives "a/b".
// A path without a separator gives ".", so a name joined to the result stays in the working folder.
VELMORA_EXPORT std::string getDirectory(const std::string& path);

// The file-name part without its last "." and what follows: "a/b.c.d" gives "b.c", ".x" gives "";
// a file name without "." is returned whole.
VELMORA_EXPORT std::string getFilenameWithoutExtension(const std::string& path);

// The bytes after the last "." of the whole path (the dot may lie in a folder name); a path without
// "." is returned unchanged.
VELMORA_EXPORT std::string getFilenameExtension(const std::string& path);

// The last path component, ignoring trailing separators, with `separators` as the separator set:
// "a/b//" gives "b", "/" gives "". An empty set, or a path without separators, gives the path.
VELMORA_EXPORT std::string extractBasename(const std::string& path, const std::string& separators);

// ---- Queries and listing ------------------------------------------------------------------------

// True when stat() succeeds on the path (links followed) and it is a directory; false otherwise.
VELMORA_EXPORT bool doesDirectoryExist(const std::string& path);

// True when the path exists (folders included); false for an empty path. Never logs.
VELMORA_EXPORT bool doesFileExist(const std::string& path);

// Size in bytes of the file; -1 when it cannot be opened for reading or is not a regular file
// (a FIFO, directory or device, which are never opened).
VELMORA_EXPORT std::streampos filesize(const char* path);

// Replaces `lines` with the file's lines, without their '\n' ('\r' stays). A final '\n' adds no
// empty line. Throws cv::Exception (code -5, "Cannot open file <path>") when the file cannot be
// opened; `lines` is then empty.
VELMORA_EXPORT void readLinesInFile(const std::string& path, std::vector<std::string>& lines);

// Lists the entry names (not paths) of `folder` into the given lists (null: not wanted), each
// replaced and sorted byte-wise. Folders go to `folders`, everything else (symbolic links included)
// to `files`; with `skipHidden` names starting with "." (also "." and "..") are left out.
// Throws vorlune::CheckFailedException "Check failed: dir != 0 <folder>" when the folder cannot be
// opened (the given lists are then empty).
VELMORA_EXPORT void listContentInDirectory(const std::string& folder, std::vector<std::string>* folders,
                                           std::vector<std::string>* files, bool skipHidden);

// Non-hidden non-folder entries of `folder`, sorted; throws as listContentInDirectory.
VELMORA_EXPORT void listFilesInDirectory(const std::string& folder, std::vector<std::string>& files);

// Non-hidden sub-folders of `folder`, sorted ("." and ".." never appear); throws as
// listContentInDirectory.
VELMORA_EXPORT void listFoldersInDirectory(const std::string& folder, std::vector<std::string>& folders);

// ---- Changing things on disk --------------------------------------------------------------------

// Creates the folder (mode 0775 under the umask) unless it already is one. Throws
// vorlune::CheckFailedException "Check failed: status == 0 (-1 vs. 0) <path>" when it cannot.
VELMORA_EXPORT void makeDirectory(const std::string& path);

// Creates the folder and every missing parent ('/' separates; one trailing '/' ignored), like
// "mkdir -p", for a path of any length. Throws as makeDirectory when a prefix cannot be created
// (an existing file on the way, permission denied, an empty path).
VELMORA_EXPORT void makeDirectoryWithParents(const std::string& path);

// Removes the non-hidden files and sub-trees of `folder` (links removed as links, never followed),
// then the folder itself when `removeItself` is set. Hidden entries stay, and so does a folder that
// still holds one. Throws as listContentInDirectory when `folder` cannot be opened.
VELMORA_EXPORT void cleanDirectory(const std::string& folder, bool removeItself);

// Moves (renames; across devices copies then removes) `source` to `destination`. Returns 0 on
// success, non-zero on failure. No shell is involved: any bytes in the paths are taken literally.
VELMORA_EXPORT int moveFile(const std::string& source, const std::string& destination);

// Copies the file `source` to `destination` (into it when it is an existing folder), overwriting
// an existing file. Returns 0 on success, non-zero on failure.
VELMORA_EXPORT int copyFile(const std::string& source, const std::string& destination);

// Copies the folder tree `source` to `destination`, or into it as a sub-folder named after the
// source when `destination` already is a folder (as "cp -r" does). Returns 0 on success, non-zero
// on failure.
VELMORA_EXPORT int copyDirectory(const std::string& source, const std::string& destination);

// True when both paths have the same file name and the files hold the same bytes. Different names,
// unopenable files and different sizes give false with an ERROR line; never throws for them.
VELMORA_EXPORT bool areFilesIdentical(const std::string& first, const std::string& second);

// True when both folder trees hold the same non-hidden entry names and identical files. Logs an
// ERROR line for each difference found. Throws as listContentInDirectory when a folder cannot be
// opened.
VELMORA_EXPORT bool areFoldersIdentical(const std::string& first, const std::string& second);
