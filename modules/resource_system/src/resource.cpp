/*
 * Implements two kinds of resource: one reads a file on disk through a binary stream, and one
 * holds bytes in memory with a good flag fixed at construction. Both fail a check in extractData
 * and getStream when they are not good. The in-memory extractData moves the bytes out and leaves
 * the resource empty, so a second call returns nothing. Its getStream builds the stream once from
 * whatever bytes it holds at that moment, so a stream first asked for after extractData is empty.
 */
#include "ondrel/resource_system/resource.hpp"

#include "ondrel/utils/check.hpp"
#include "ondrel/utils/fileBytes.hpp"

namespace vorlune {

Resource::~Resource() = default;

ResourceFilesystem::ResourceFilesystem(const std::string& fullPath_) : fullPath(fullPath_) {
    // Opening a pipe or device could block or never end; only regular files are served.
    if (isRegularFile(fullPath))
        stream.open(fullPath, std::ios::in | std::ios::binary);
    else
        stream.setstate(std::ios::failbit);
}

bool ResourceFilesystem::good() { return stream.good(); }

// Finds the size by seeking to the end and back, reads that many bytes, then trims to gcount. An
// empty file returns an empty string without reading.
std::string ResourceFilesystem::extractData() {
    VORLUNE_CHECK(stream.good()) << "Could not open file for reading, file: " << fullPath;
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    stream.seekg(0, std::ios::beg);
    std::string bytes;
    if (size <= 0) return bytes;
    bytes.resize(static_cast<size_t>(size));
    stream.read(&bytes[0], size);
    bytes.resize(static_cast<size_t>(stream.gcount()));
    // A file that shrank under us leaves the stream at its end; start clean for the next call.
    stream.clear();
    return bytes;
}

std::istream& ResourceFilesystem::getStream() {
    VORLUNE_CHECK(stream.good()) << "Could not open file for reading, file: " << fullPath;
    return stream;
}

std::string ResourceFilesystem::getFullPath() const { return fullPath; }

ResourceInMemory::ResourceInMemory(const std::string&& data_, bool good_) : data(data_), isGood(good_) {}

ResourceInMemory::ResourceInMemory(const std::vector<char>& data_, bool good_)
    : data(data_.begin(), data_.end()), isGood(good_) {}

bool ResourceInMemory::good() { return isGood; }

std::string ResourceInMemory::extractData() {
    VORLUNE_CHECK(good()) << "Could not read resource";
    std::string bytes = std::move(data);
    data.clear();
    return bytes;
}

std::istream& ResourceInMemory::getStream() {
    VORLUNE_CHECK(good()) << "Could not read resource";
    if (!stream) stream = std::make_unique<std::istringstream>(data, std::ios::in);
    return *stream;
}

}  // namespace vorlune
