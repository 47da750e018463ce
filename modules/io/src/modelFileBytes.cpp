// Whole-file reads and all-or-nothing writes shared by the model-file readers and writers.

#include "modelFileBytes.hpp"

#include <sys/mman.h>

#include <climits>
#include <limits>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "ondrel/encryption/encryption.hpp"
#include "ondrel/utils/fileBytes.hpp"

namespace ondrel {
namespace detail {

namespace {

// Model files carry no size limit of their own: the buffer a file needs is the only bound.
constexpr std::size_t kNoSizeBound = std::numeric_limits<std::size_t>::max() / 2;

}  // namespace

// Buffers of 4 MiB and more first try an anonymous private mapping. When mmap fails they fall back
// to the heap, as smaller buffers do.
ByteBuffer::ByteBuffer(std::size_t capacity) : capacity_(capacity) {
    // 4 << 20 is 4 194 304 bytes.
    constexpr std::size_t kMapFrom = std::size_t(4) << 20;
    if (capacity >= kMapFrom) {
        void* region = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region != MAP_FAILED) {
#ifdef MADV_HUGEPAGE
            ::madvise(region, capacity, MADV_HUGEPAGE);
#endif
            // mapped_ decides which path release() takes: munmap with the mapped length, or
            // delete[].
            data_ = static_cast<char*>(region);
            mapped_ = true;
            return;
        }
    }
    // Reached for small sizes and for a failed mapping. A zero capacity still allocates one byte,
    // so data() is not null.
    data_ = new char[capacity ? capacity : 1];
}

ByteBuffer::~ByteBuffer() { release(); }

// The source is left with null data, so its destructor frees nothing. Its stale mapped_ does no
// harm because release() returns early on null.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(other.data_), capacity_(other.capacity_), mapped_(other.mapped_) {
    other.data_ = nullptr;
    other.capacity_ = 0;
}

// Without the self-check, release() would free the very buffer that is about to be kept.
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

// munmap must get the same length that mmap got, so capacity_ must not change while the buffer is
// mapped.
void ByteBuffer::release() {
    if (!data_) return;
    if (mapped_)
        ::munmap(data_, capacity_);
    else
        delete[] data_;
    data_ = nullptr;
}

// Starts at the file size plus one and doubles whenever a read fills the buffer exactly; a read
// that leaves room marks the end. For a 10-byte file: capacity 11, the read gets 10, and 10 < 11
// ends the loop. If the file has grown to 11 bytes, done == 11, so the buffer grows to 22 and is
// read again.
bool readFileBytes(const std::string& path, FileBytes& bytes) {
    try {
        std::size_t size = 0;
        const vorlune::FileDescriptor fd = vorlune::openRegularFileForReading(path, kNoSizeBound, size);
        // One byte more than the file holds, so a file that grew meanwhile is noticed and re-read.
        ByteBuffer buffer(size + 1);
        std::size_t done = 0;
        while (true) {
            if (done == buffer.capacity()) {
                ByteBuffer larger(2 * buffer.capacity());
                std::memcpy(larger.data(), buffer.data(), done);
                buffer = std::move(larger);
            }
            const std::size_t got = vorlune::readUpTo(fd.get(), buffer.data() + done, buffer.capacity() - done, path);
            done += got;
            if (done < buffer.capacity()) break;
        }
        // `bytes` is assigned only here, so a failed read leaves it as it was.
        bytes.buffer = std::move(buffer);
        bytes.size = done;
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Appends without clearing. The last, partial read is kept through gcount() before the stream's
// failed state ends the loop.
void readStreamBytes(std::istream& stream, std::string& bytes) {
    char buffer[65536];
    while (stream) {
        stream.read(buffer, sizeof(buffer));
        bytes.append(buffer, static_cast<std::size_t>(stream.gcount()));
    }
}

std::string decryptModelBytes(const char* cipherText, std::size_t size) {
    // The cipher helper takes its length as int, so the size must fit in one.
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
        // The bound sits 16 below INT_MAX, so that the int length plus 16 still fits in an int.
        if (size > static_cast<std::size_t>(INT_MAX) - 16)
            throw std::length_error("cannot encrypt " + path + ": " + std::to_string(size) +
                                    " bytes is larger than the 2 GiB the cipher helpers take");
        vorlune::encryptSymmetric(data, static_cast<int>(size), cipherText);
        // data and size now point into cipherText, which lives until the end of the function, past
        // the write.
        data = reinterpret_cast<const char*>(cipherText.data());
        size = cipherText.size();
    }

    // Without encryption, the caller's bytes go straight to the file.
    vorlune::replaceWholeFile(path, data, size);
}

}  // namespace detail
}  // namespace ondrel
