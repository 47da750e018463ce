#pragma once

// Internal to the library (not installed, not exported): the one place where files are read whole,
// tested for being regular and replaced atomically. Every module that reads or rewrites a whole
// file goes through these, so that they all follow the same policy.

#include <cstddef>
#include <string>
#include <vector>

namespace vorlune {

// Owns a POSIX file descriptor and closes it when it goes out of scope. A negative value holds none.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Gives up ownership without closing.
    int release();

private:
    int fd_;
};

// True when `path` names a regular file, symbolic links followed; false for anything else,
// a missing path included. Never blocks (no open).
bool isRegularFile(const std::string& path);

// Opens the regular file at `path` (links followed) for reading and returns it with its size in
// `size`. Never waits on a FIFO. Throws std::runtime_error naming the path when it is missing, not a
// regular file, unreadable, or larger than `maxBytes`.
FileDescriptor openRegularFileForReading(const std::string& path, std::size_t maxBytes, std::size_t& size);

// Reads from `fd` into `data` until end of file or until `capacity` bytes are held; returns the
// count. Throws std::runtime_error naming `path` on a read error.
std::size_t readUpTo(int fd, void* data, std::size_t capacity, const std::string& path);

// Reads every byte of the regular file at `path` into `bytes` (replaced; unchanged on failure).
// Throws std::runtime_error naming the path as openRegularFileForReading does.
void readWholeFile(const std::string& path, std::vector<unsigned char>& bytes, std::size_t maxBytes);
void readWholeFile(const std::string& path, std::string& bytes, std::size_t maxBytes);

// Replaces the contents of the file at `path` atomically. The policy every writer shares:
//   - a symbolic link is followed (to any depth) and its final target is replaced; the link stays;
//   - an existing target keeps its permission bits; a new one gets 0666 less the umask;
//   - an existing target that is not a regular file (device, FIFO, socket, folder) is refused and
//     never opened or written;
//   - the bytes go to a temporary file beside the target, are synced to disk, and the temporary is
//     renamed over the target, so a failure leaves the old file as it was and no temporary behind;
//   - a hard link to the old file is detached: the other names keep the old content.
// Throws std::runtime_error naming `path` on any failure.
void replaceWholeFile(const std::string& path, const void* data, std::size_t size);

// Throws std::runtime_error naming `path` when it (links followed) exists and is not a regular
// file, the refusal replaceWholeFile makes, for writers that must refuse before any work.
void checkReplaceable(const std::string& path);

}  // namespace vorlune
