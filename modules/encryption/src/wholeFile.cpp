/*
 * Reads files whole and replaces them atomically with POSIX calls. A small owner class closes a
 * descriptor on every exit path unless release hands it over, which lets replaceWholeFile check
 * the result of close. Replacement writes a temporary next to the target, syncs and closes it,
 * then renames it over the target. Any failure after mkstemp removes the temporary.
 */
#include "ondrel/encryption/wholeFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vorlune {

namespace {

std::runtime_error fileError(const std::string& what, const std::string& path, int error) {
    return std::runtime_error(what + ": " + path + " (" + std::strerror(error) + ")");
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Gives up ownership so the caller can close the descriptor and check the result itself.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

}  // namespace

void readWholeFile(const std::string& path, std::vector<unsigned char>& bytes, std::size_t maxBytes) {
    // O_NONBLOCK keeps the open of a FIFO from blocking before the regular-file check refuses it.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) throw fileError("Could not open file for reading", path, errno);
    struct stat info {};
    // fstat on the open descriptor checks the very file that will be read.
    if (::fstat(fd.get(), &info) != 0) throw fileError("Could not inspect file", path, errno);
    if (!S_ISREG(info.st_mode)) throw std::runtime_error("Not a regular file: " + path);
    if (static_cast<unsigned long long>(info.st_size) > maxBytes)
        throw std::runtime_error("File too large (" + std::to_string(info.st_size) + " bytes, at most " +
                                 std::to_string(maxBytes) + "): " + path);
    std::vector<unsigned char> data(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd.get(), data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fileError("Could not read file", path, errno);
        if (n == 0) break;  // the file shrank while we read it
        done += static_cast<std::size_t>(n);
    }
    // Handles a file that shrank; bytes beyond the size fstat saw are not read.
    data.resize(done);
    bytes.swap(data);
}

void replaceWholeFile(const std::string& path, const void* data, std::size_t size) {
    // The temporary sits in the same folder so that rename replaces the target within one file
    // system; mkstemp fills in the X's.
    std::string temporary = path + ".tmpXXXXXX";
    FileDescriptor fd(::mkstemp(&temporary[0]));
    if (fd.get() < 0) throw fileError("Could not create a temporary file next to", path, errno);

    auto fail = [&](const char* what, int error) {
        ::unlink(temporary.c_str());
        return fileError(what, path, error);
    };

    struct stat original {};
    // mkstemp creates the file with mode 0600. An existing target's permission bits are copied,
    // and a new file keeps 0600.
    if (::stat(path.c_str(), &original) == 0) ::fchmod(fd.get(), original.st_mode & 07777);

    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd.get(), bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw fail("Could not write file", n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    // Flushes the contents to disk before the rename makes them visible under the path.
    if (::fsync(fd.get()) != 0) throw fail("Could not write file", errno);
    if (::close(fd.release()) != 0) throw fail("Could not write file", errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw fail("Could not replace file", errno);
}

}  // namespace vorlune
