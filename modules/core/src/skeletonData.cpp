/*
 * Saves and loads skinned-skeleton data in a fixed little-endian binary layout: a 12-byte header
 * with node, bone and vertex counts as int32, then each node as three float32, each bone as two
 * int32 node indices, all vertex weight quads, and finally all vertex index quads. Saving checks
 * counts and bone sizes, packs everything into one buffer and hands it to the file writer in a
 * single call. Loading reads the header, derives the exact body length from the counts, reads the
 * body, and swaps results into the caller's vectors only after every value has been parsed, so a
 * failed load throws and leaves them unchanged.
 */
#include "ondrel/core/skeletonData.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "ondrel/utils/check.hpp"
#include "ondrel/utils/fileBytes.hpp"

namespace {

// Sizes in bytes: three int32 counts in the header, three float32 per node, two int32 per bone.
const size_t headerBytes = 12;
const size_t nodeBytes = 12;
const size_t boneBytes = 8;
const size_t vertexBytes = 32;  // four float32 weights and four int32 indices

// Little-endian packing into a pre-sized buffer, independent of the host's byte order.
class ByteWriter {
public:
    explicit ByteWriter(std::string& buffer) : buffer_(buffer) {}
    void putUint32(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) buffer_.push_back(static_cast<char>((value >> shift) & 0xffu));
    }
    void putInt32(int32_t value) { putUint32(static_cast<uint32_t>(value)); }
    void putFloat(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        putUint32(bits);
    }

private:
    std::string& buffer_;
};

// Bounded little-endian cursor over the file's bytes; the caller has checked the total length,
// and every read is still checked against the end.
class ByteReader {
public:
    ByteReader(const std::string& bytes, const std::string& source) : bytes_(bytes), source_(source) {}
    // offset_ never exceeds the size, so the subtraction cannot wrap; fewer than four bytes left
    // throws with the source name. Bytes are assembled lowest first, matching ByteWriter.
    uint32_t getUint32() {
        if (bytes_.size() - offset_ < 4)
            throw std::runtime_error(source_ + ": skeleton data ends at byte " + std::to_string(bytes_.size()) +
                                     " inside a value");
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes_[offset_ + i])) << (8 * i);
        offset_ += 4;
        return value;
    }
    int32_t getInt32() { return static_cast<int32_t>(getUint32()); }
    float getFloat() {
        const uint32_t bits = getUint32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const std::string& bytes_;
    const std::string& source_;
    size_t offset_ = 0;
};

// Counts go into the header as int32, so a vector longer than the int32 maximum is refused instead
// of written truncated.
int32_t countAsInt32(size_t count, const char* what) {
    VORLUNE_CHECK_LE(count, static_cast<size_t>(std::numeric_limits<int32_t>::max())) << "(" << what << " count)";
    return static_cast<int32_t>(count);
}

// Reads at most `limit` bytes, growing the buffer only as data arrives, so a hostile count never
// drives an allocation by itself.
std::string readAtMost(std::istream& stream, uint64_t limit) {
    // Reading stops at the limit, at end of file or on a stream error; a partial chunk is still
    // kept through gcount, so the result may be shorter than the limit and callers compare its
    // size.
    std::string bytes;
    char chunk[1 << 16];
    while (bytes.size() < limit && stream) {
        const uint64_t wanted = std::min<uint64_t>(sizeof chunk, limit - bytes.size());
        stream.read(chunk, static_cast<std::streamsize>(wanted));
        bytes.append(chunk, static_cast<size_t>(stream.gcount()));
    }
    return bytes;
}

void loadFromStream(std::istream& stream, const std::string& source, std::vector<cv::Point3f>& nodes,
                    std::vector<std::vector<size_t>>& nodesFaces, std::vector<cv::Vec<float, 4>>& verticesBonesWeights,
                    std::vector<cv::Vec<int, 4>>& verticesBonesIndices) {
    const std::string header = readAtMost(stream, headerBytes);
    if (header.size() < headerBytes)
        throw std::runtime_error(source + ": skeleton data header needs 12 bytes, " + std::to_string(header.size()) +
                                 " present");
    ByteReader headerReader(header, source);
    const int32_t nodeCount = headerReader.getInt32();
    const int32_t boneCount = headerReader.getInt32();
    const int32_t vertexCount = headerReader.getInt32();
    // Negative counts would become huge sizes once widened, so they are refused before the body
    // length is computed.
    if (nodeCount < 0 || boneCount < 0 || vertexCount < 0) {
        throw std::runtime_error(source + ": skeleton data counts must not be negative (nodes " +
                                 std::to_string(nodeCount) + ", bones " + std::to_string(boneCount) + ", vertices " +
                                 std::to_string(vertexCount) + ")");
    }
    // Computed in 64 bits so three counts up to the int32 maximum cannot overflow. Example: 2
    // nodes, 1 bone and 3 vertices need 24 + 8 + 96 = 128 body bytes, 140 with the header.
    const uint64_t bodyBytes = nodeBytes * static_cast<uint64_t>(nodeCount) +
                               boneBytes * static_cast<uint64_t>(boneCount) +
                               vertexBytes * static_cast<uint64_t>(vertexCount);
    // One byte more than announced tells a longer file from an exact one.
    const std::string body = readAtMost(stream, bodyBytes + 1);
    // Both a short file and trailing bytes are refused; once the size matches, every reader call
    // below has its bytes.
    if (body.size() != bodyBytes) {
        throw std::runtime_error(source + ": skeleton data of " + std::to_string(nodeCount) + " nodes, " +
                                 std::to_string(boneCount) + " bones and " + std::to_string(vertexCount) +
                                 " vertices needs " + std::to_string(headerBytes + bodyBytes) + " bytes, " +
                                 (body.size() > bodyBytes ? std::string("the data is longer")
                                                          : std::to_string(headerBytes + body.size()) + " present"));
    }

    ByteReader reader(body, source);
    std::vector<cv::Point3f> newNodes(static_cast<size_t>(nodeCount));
    for (cv::Point3f& node : newNodes) {
        node.x = reader.getFloat();
        node.y = reader.getFloat();
        node.z = reader.getFloat();
    }
    std::vector<std::vector<size_t>> newBones(static_cast<size_t>(boneCount));
    for (std::vector<size_t>& bone : newBones) {
        // Widened with the sign, so -1 comes back as the largest size_t and is written back as -1.
        const int64_t first = reader.getInt32();
        const int64_t second = reader.getInt32();
        bone = {static_cast<size_t>(first), static_cast<size_t>(second)};
    }
    std::vector<cv::Vec<float, 4>> newWeights(static_cast<size_t>(vertexCount));
    for (cv::Vec<float, 4>& weights : newWeights) {
        for (int k = 0; k < 4; ++k) weights[k] = reader.getFloat();
    }
    // Indices are read after all weights because the writer emits the whole weight block first,
    // then the index block.
    std::vector<cv::Vec<int, 4>> newIndices(static_cast<size_t>(vertexCount));
    for (cv::Vec<int, 4>& indices : newIndices) {
        for (int k = 0; k < 4; ++k) indices[k] = reader.getInt32();
    }

    nodes.swap(newNodes);
    nodesFaces.swap(newBones);
    verticesBonesWeights.swap(newWeights);
    verticesBonesIndices.swap(newIndices);
}

}  // namespace

void saveSkeletonData(const std::string& path, const std::vector<cv::Point3f>& nodes,
                      const std::vector<std::vector<size_t>>& nodesFaces,
                      const std::vector<cv::Vec<float, 4>>& verticesBonesWeights,
                      const std::vector<cv::Vec<int, 4>>& verticesBonesIndices) {
    // Both vertex vectors are written under one vertex count, so their lengths must agree; each
    // bone must hold exactly two node indices because exactly two are written.
    VORLUNE_CHECK_EQ(verticesBonesWeights.size(), verticesBonesIndices.size());
    const int32_t nodeCount = countAsInt32(nodes.size(), "node");
    const int32_t boneCount = countAsInt32(nodesFaces.size(), "bone");
    const int32_t vertexCount = countAsInt32(verticesBonesWeights.size(), "vertex");
    for (size_t i = 0; i < nodesFaces.size(); ++i) VORLUNE_CHECK_EQ(nodesFaces[i].size(), 2) << "(bone " << i << ")";

    std::string bytes;
    // Reserves the exact file size so the byte-by-byte appends do not reallocate.
    bytes.reserve(headerBytes + nodeBytes * nodes.size() + boneBytes * nodesFaces.size() +
                  vertexBytes * verticesBonesWeights.size());
    ByteWriter writer(bytes);
    writer.putInt32(nodeCount);
    writer.putInt32(boneCount);
    writer.putInt32(vertexCount);
    for (const cv::Point3f& node : nodes) {
        writer.putFloat(node.x);
        writer.putFloat(node.y);
        writer.putFloat(node.z);
    }
    for (const std::vector<size_t>& bone : nodesFaces) {
        // The low 32 bits: a node index of -1 held as the largest size_t is written as -1.
        writer.putUint32(static_cast<uint32_t>(bone[0]));
        writer.putUint32(static_cast<uint32_t>(bone[1]));
    }
    for (const cv::Vec<float, 4>& weights : verticesBonesWeights) {
        for (int k = 0; k < 4; ++k) writer.putFloat(weights[k]);
    }
    for (const cv::Vec<int, 4>& indices : verticesBonesIndices) {
        for (int k = 0; k < 4; ++k) writer.putInt32(indices[k]);
    }

    // The buffer is written only after every check above has passed, in one call.
    vorlune::replaceWholeFile(path, bytes.data(), bytes.size());
}

void loadSkeletonData(const std::string& path, std::vector<cv::Point3f>& nodes,
                      std::vector<std::vector<size_t>>& nodesFaces, std::vector<cv::Vec<float, 4>>& verticesBonesWeights,
                      std::vector<cv::Vec<int, 4>>& verticesBonesIndices) {
    // Opened in binary mode so no newline translation alters the bytes.
    std::ifstream stream(path, std::ios::binary);
    VORLUNE_CHECK(stream.is_open()) << path;
    loadFromStream(stream, path, nodes, nodesFaces, verticesBonesWeights, verticesBonesIndices);
}

// Same parsing for any binary stream; errors name the source as "skeleton stream" instead of a
// path.
void loadSkeletonData(std::istream& stream, std::vector<cv::Point3f>& nodes,
                      std::vector<std::vector<size_t>>& nodesFaces, std::vector<cv::Vec<float, 4>>& verticesBonesWeights,
                      std::vector<cv::Vec<int, 4>>& verticesBonesIndices) {
    loadFromStream(stream, "skeleton stream", nodes, nodesFaces, verticesBonesWeights, verticesBonesIndices);
}
