// Whole-file reads, the regular-file test and the atomic replacement every writer shares.

#include "ondrel/utils/fileBytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace vorlune {

namespace {

// Gives messages such as "cannot open 'a.txt': No such file or directory".
std::runtime_error fileError(const std::string& what, const std::string& path, int error) {
    return std::runtime_error(what + " '" + path + "': " + std::strerror(error));
}

// A symbolic link counts no more than this many hops, as the kernel's own limit (ELOOP).
constexpr int kMaxLinkHops = 40;

// Maps "a/b" to "a", "/b" to "/" and "b" to ".".
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a write to `path` lands on: symbolic links followed one by one, so that a dangling link
// leads to the file it names (which the write then creates), as an open() for writing would.
std::string finalTarget(const std::string& path) {
    std::string target = path;
    // Makes at most 41 lstat calls, so 40 links can be followed; a 41st link ends the loop with
    // ELOOP.
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0) {
            if (errno == ENOENT) return target;
            throw fileError("cannot inspect", path, errno);
        }
        if (!S_ISLNK(info.st_mode)) return target;
        // A link's size is the length of the text it holds; a size of zero falls back to PATH_MAX.
        // The extra byte lets a text that was cut short be noticed.
        std::vector<char> text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlink(target.c_str(), text.data(), text.size());
        if (length < 0) throw fileError("cannot read the symbolic link", path, errno);
        if (static_cast<std::size_t>(length) >= text.size())
            throw std::runtime_error("cannot read the symbolic link '" + path + "': it changed while read");
        const std::string next(text.data(), static_cast<std::size_t>(length));
        // A relative link text is resolved against the folder of the link, not the working
        // directory.
        target = next.front() == '/' ? next : folderOf(target) + "/" + next;
    }
    throw fileError("cannot follow", path, ELOOP);
}

void writeAll(int fd, const unsigned char* data, std::size_t size, const std::string& path) {
    // Writes at most 1 GiB per call and repeats on short writes. EINTR is retried, and a write of
    // zero bytes counts as EIO.
    constexpr std::size_t kMaxChunk = std::size_t(1) << 30;
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size < kMaxChunk ? size : kMaxChunk);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw fileError("cannot write", path, written < 0 ? errno : EIO);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// A temporary beside the final target, removed unless it was renamed into place.
class Temporary {
public:
    Temporary(const std::string& target, const std::string& path) {
        static std::atomic<unsigned> counter{0};
        // Tries up to 100 names. O_EXCL refuses an existing name, so only EEXIST moves on to the
        // next one; any other error stops at once.
        for (int attempt = 0; attempt < 100 && !fd_.isOpen(); ++attempt) {
            // The process id and a counter shared by all threads keep the names apart. The
            // temporary sits in the target's folder, so the rename stays within one file system.
            name_ = target + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
            // 0666 lets the umask apply as it would to a file opened directly.
            fd_ = FileDescriptor(::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (!fd_.isOpen() && errno != EEXIST) break;
        }
        if (!fd_.isOpen()) throw fileError("cannot create a temporary file to write", path, errno);
    }
    // A temporary that was never renamed is removed, whether the write threw or not.
    ~Temporary() {
        if (!name_.empty()) ::unlink(name_.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    int fd() const { return fd_.get(); }

    void syncAndRename(const std::string& target, const std::string& path) {
        // Syncing before the rename ensures the new name never points at data not yet on disk. The
        // result of close is checked as well.
        if (::fsync(fd_.get()) != 0) throw fileError("cannot write", path, errno);
        if (::close(fd_.release()) != 0) throw fileError("cannot write", path, errno);
        // Clearing the name afterwards stops the destructor from unlinking the file that now
        // stands at the target.
        if (::rename(name_.c_str(), target.c_str()) != 0) throw fileError("cannot replace", path, errno);
        name_.clear();
    }

private:
    FileDescriptor fd_;
    std::string name_;
};

// Refuses an existing non-regular target; returns whether it exists, with its status in `info`.
bool inspectTarget(const std::string& target, const std::string& path, struct stat& info) {
    // stat follows links, so a link that has already been resolved is judged by what it points at.
    if (::stat(target.c_str(), &info) != 0) {
        if (errno == ENOENT) return false;
        throw fileError("cannot inspect", path, errno);
    }
    if (!S_ISREG(info.st_mode)) throw std::runtime_error("cannot replace '" + path + "': not a regular file");
    return true;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without the self check, assigning an object to itself would close its own descriptor.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

FileDescriptor openRegularFileForReading(const std::string& path, std::size_t maxBytes, std::size_t& size) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer, before fstat could refuse it.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen()) throw fileError("cannot open", path, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw fileError("cannot inspect", path, errno);
    // Devices, FIFOs and folders are refused here, after a non-blocking open.
    if (!S_ISREG(info.st_mode)) throw std::runtime_error("cannot read '" + path + "': not a regular file");
    if (static_cast<unsigned long long>(info.st_size) > maxBytes)
        throw std::runtime_error("cannot read '" + path + "': " + std::to_string(info.st_size) +
                                 " bytes is more than the " + std::to_string(maxBytes) + " allowed");
    size = static_cast<std::size_t>(info.st_size);
    return fd;
}

std::size_t readUpTo(int fd, void* data, std::size_t capacity, const std::string& path) {
    auto* bytes = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    // read may return fewer bytes than asked for, so it loops until capacity is reached or read
    // returns zero.
    while (done < capacity) {
        const ssize_t got = ::read(fd, bytes + done, capacity - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw fileError("cannot read", path, errno);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

namespace {

template <typename Bytes>
void readWholeFileInto(const std::string& path, Bytes& bytes, std::size_t maxBytes) {
    std::size_t size = 0;
    const FileDescriptor fd = openRegularFileForReading(path, maxBytes, size);
    // One byte more than the file held, so a file that grew meanwhile past the bound is noticed.
    Bytes data(size + 1, 0);
    const std::size_t done = readUpTo(fd.get(), &data[0], data.size(), path);
    // With size 10 the buffer holds 11 bytes; reading all 11 means the file grew, and it is
    // refused.
    if (done > maxBytes || done > size)
        throw std::runtime_error("cannot read '" + path + "': it grew while it was read");
    data.resize(done);
    // The swap happens only after every check, so `bytes` is left untouched on any failure.
    bytes.swap(data);
}

}  // namespace

void readWholeFile(const std::string& path, std::vector<unsigned char>& bytes, std::size_t maxBytes) {
    readWholeFileInto(path, bytes, maxBytes);
}

void readWholeFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    readWholeFileInto(path, bytes, maxBytes);
}

void replaceWholeFile(const std::string& path, const void* data, std::size_t size) {
    if (path.empty()) throw std::runtime_error("cannot write a file without a name");
    // Links are resolved first, so the temporary and the rename act on the real file and the link
    // itself stays.
    const std::string target = finalTarget(path);
    struct stat info {};
    const bool existed = inspectTarget(target, path, info);
    Temporary temporary(target, path);
    // The temporary starts at 0666 less the umask; an existing target's bits, setuid and sticky
    // included, are copied onto it.
    if (existed && ::fchmod(temporary.fd(), info.st_mode & 07777) != 0)
        throw fileError("cannot keep the permissions of", path, errno);
    writeAll(temporary.fd(), static_cast<const unsigned char*>(data), size, path);
    // Renaming the temporary gives the target a fresh inode, so other hard links keep the old
    // content.
    temporary.syncAndRename(target, path);
}

void checkReplaceable(const std::string& path) {
    struct stat info {};
    // Runs the same link resolution and non-regular refusal as replaceWholeFile, without creating
    // anything.
    inspectTarget(finalTarget(path), path, info);
}

}  // namespace vorlune
