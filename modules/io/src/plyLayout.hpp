#pragma once

// Internal: the PLY header as a list of typed elements, and the decoder of a PLY body held in
// memory. The public readers (plyFiles.hpp) sit on top and map the decoded parts to their outputs.
// Nothing here logs; failures come back as a message for the caller to report.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace ondrel {
namespace ply {

enum class ScalarType : std::uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

// Bytes one value of the type takes in a binary body.
std::size_t scalarSize(ScalarType type);

struct Property {
    std::string name;
    bool isList = false;
    ScalarType type = ScalarType::Float32;       // value type; the item type of a list
    ScalarType countType = ScalarType::UInt8;    // lists only
};

struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;

    // Index of the first property of that name and kind, or -1.
    int find(const std::string& propertyName, bool list) const;
};

enum class Format { BinaryLittleEndian, Ascii };

struct Header {
    Format format = Format::BinaryLittleEndian;
    std::vector<Element> elements;
    std::vector<std::string> textureNames;  // "comment TextureFile" names, as written
    bool hasUnits = false;
    std::string unitsName;                  // text of the first "Physical units:" comment
    std::size_t bodyOffset = 0;             // first byte after the "end_header" line

    const Element* element(const std::string& name) const;
    std::uint64_t count(const std::string& name) const;  // 0 when there is no such element
};

// Parses the header at the start of `data`. Refuses (false, `error` set) a missing "ply" magic or
// "end_header", big-endian and unknown formats, malformed element and property lines, and element
// counts that cannot fit in the bytes that follow the header (unless `boundCounts` is false, for a
// header read on its own).
bool parseHeader(const char* data, std::size_t size, Header& header, std::string& error, bool boundCounts = true);

// The roles the readers know. Known properties are read whatever numeric type they are declared
// with; every other property is skipped by its size.
struct VertexParts {
    bool positions = false;  // x y z
    bool normals = false;    // nx ny nz
    bool colors = false;     // red green blue (alpha is never read)
    bool weights = false;    // w
};

struct HeaderParts {
    VertexParts vertex;
    bool extraVertexValue = false;  // "value" or "flags" in the vertex element
    bool faces = false;             // list vertex_indices (or vertex_index)
    bool uvMapping = false;         // list texcoord
    bool textureIndices = false;    // texnumber
};

HeaderParts describe(const Header& header);

enum class UvMode {
    None,
    PerCorner,      // one point per face corner; needs at least 2n values for n corners
    FlatTriangles,  // six floats per face (three corners); needs at least six values
};

struct Request {
    VertexParts vertex;
    bool faces = false;
    UvMode uv = UvMode::None;
    bool textureIndices = false;
};

struct Body {
    std::vector<cv::Point3f> positions;
    std::vector<cv::Point3f> normals;
    std::vector<cv::Vec3b> colors;
    std::vector<float> weights;
    std::vector<std::vector<std::size_t>> faces;
    std::vector<std::vector<cv::Point2d>> uvMapping;  // UvMode::PerCorner
    std::vector<float> flatUv;                        // UvMode::FlatTriangles
    std::vector<int> textureIndices;
    // ASCII only: a face line holding no value leaves that face as the caller had it.
    std::vector<unsigned char> faceLineBlank;
    // ASCII only: the corner count of each face line read, up to the line where decoding stopped.
    std::vector<std::size_t> faceCorners;
};

enum class DecodeFault {
    None,
    Malformed,        // truncated data, bad value, index out of range, too few texture values
    AsciiVertexCount, // an ASCII vertex line with the wrong number of values
    AsciiFaceCount,   // an ASCII face line with the wrong number of values
};

// Decodes the body that follows the header. Every read is bounded by `size`; every vertex index
// is checked against the vertex count. On failure returns the fault and a message naming the
// element, record and, where it helps, the byte offset.
DecodeFault decodeBody(const char* data, std::size_t size, const Header& header, const Request& request,
                       Body& body, std::string& error);

}  // namespace ply
}  // namespace ondrel
