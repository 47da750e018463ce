#include <string>

#include "gltfExtraction.hpp"

namespace vorlune {

OutputBudget::OutputBudget(size_t inputBytes) {
    limit_ = inputBytes > kFloor / kPerInputByte ? inputBytes * kPerInputByte : kFloor;
    if (inputBytes > SIZE_MAX / kPerInputByte) limit_ = SIZE_MAX;
    left_ = limit_;
}

void OutputBudget::spend(size_t count, size_t each) {
    if (count != 0 && each > left_ / count)
        throw GltfReaderError("the outputs would take more than " + std::to_string(limit_ >> 20) +
                              " MiB, more than the document's size can justify");
    left_ -= count * each;
}

size_t GltfReader::inputBytes() const {
    // A source that several entries name counts once: repeating it must not lift the bound.
    size_t bytes = 0;
    for (const std::vector<char>& buffer : buffers) bytes += buffer.size();
    return documentBytes_ + (bytes > repeatedBufferBytes_ ? bytes - repeatedBufferBytes_ : 0);
}

}  // namespace vorlune
