// Whole-file reads and all-or-nothing writes shared by the model-file readers and writers.

#include "modelFileBytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "ondrel/encryption/encryption.hpp"

namespace ondrel {
namespace detail {
namespace {

std::string systemError(int error) { return std::strerror(error); }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool writeAll(int fd, const char* data, std::size_t size, int& error) {
    while (size > 0) {
        const std::size_t chunk = size < (std::size_t(1) << 30) ? size : (std::size_t(1) << 30);
        const ssize_t written = ::write(fd, data, chunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

ByteBuffer::ByteBuffer(std::size_t capacity) : capacity_(capacity) {
    constexpr std::size_t kMapFrom = std::size_t(4) << 20;
    if (capacity >= kMapFrom) {
        void* region = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region != MAP_FAILED) {
#ifdef MADV_HUGEPAGE
            ::madvise(region, capacity, MADV_HUGEPAGE);
#endif
            data_ = static_cast<char*>(region);
            mapped_ = true;
            return;
        }
    }
    data_ = new char[capacity ? capacity : 1];
}

ByteBuffer::~ByteBuffer() { release(); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(other.data_), capacity_(other.capacity_), mapped_(other.mapped_) {
    other.data_ = nullptr;
    other.capacity_ = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = other.data_;
        capacity_ = other.capacity_;
        mapped_ = other.mapped_;
        other.data_ = nullptr;
        other.capacity_ = 0;
    }
    return *this;
}

void ByteBuffer::release() {
    if (!data_) return;
    if (mapped_)
        ::munmap(data_, capacity_);
    else
        delete[] data_;
    data_ = nullptr;
}

bool readFileBytes(const std::string& path, FileBytes& bytes) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer, before fstat could refuse it.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return false;
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // One byte more than the file holds, so a file that grew meanwhile is noticed and re-read.
    ByteBuffer buffer(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t done = 0;
    while (true) {
        if (done == buffer.capacity()) {
            ByteBuffer larger(2 * buffer.capacity());
            std::memcpy(larger.data(), buffer.data(), done);
            buffer = std::move(larger);
        }
        const ssize_t got = ::read(fd.get(), buffer.data() + done, buffer.capacity() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.buffer = std::move(buffer);
    bytes.size = done;
    return true;
}

void readStreamBytes(std::istream& stream, std::string& bytes) {
    char buffer[65536];
    while (stream) {
        stream.read(buffer, sizeof(buffer));
        bytes.append(buffer, static_cast<std::size_t>(stream.gcount()));
    }
}

std::string decryptModelBytes(const char* cipherText, std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX))
        throw std::length_error("encrypted model of " + std::to_string(size) +
                                " bytes is larger than the 2 GiB the cipher helpers take");
    std::string plain;
    vorlune::decryptSymmetric(cipherText, static_cast<int>(size), plain);
    return plain;
}

void writeModelBytes(const std::string& path, const char* data, std::size_t size, bool encrypt) {
    std::vector<unsigned char> cipherText;
    if (encrypt) {
        if (size > static_cast<std::size_t>(INT_MAX) - 16)
            throw std::length_error("cannot encrypt " + path + ": " + std::to_string(size) +
                                    " bytes is larger than the 2 GiB the cipher helpers take");
        vorlune::encryptSymmetric(data, static_cast<int>(size), cipherText);
        data = reinterpret_cast<const char*>(cipherText.data());
        size = cipherText.size();
    }

    StagedFile staged(path, data, size);
    staged.commit();
}

StagedFile::StagedFile(const std::string& path, const char* data, std::size_t size) : path_(path) {
    // A fresh name beside the target, so the final rename stays within one file system. Created
    // with mode 0666 so the umask applies as it would to a file opened directly.
    static std::atomic<unsigned> counter{0};
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary_ = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        temporary_.clear();
        throw std::runtime_error("cannot open " + path + " for writing: " + systemError(error));
    }

    FileDescriptor file(fd);
    int error = 0;
    if (!writeAll(file.get(), data, size, error)) fail(error);
    if (::close(file.release()) != 0) fail(errno);
}

StagedFile::~StagedFile() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void StagedFile::commit() {
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail(errno);
    temporary_.clear();
}

void StagedFile::fail(int error) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
    throw std::runtime_error("cannot write " + path_ + ": " + systemError(error));
}

}  // namespace detail
}  // namespace ondrel
