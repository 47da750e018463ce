// Decodes a binary little-endian PLY body. One bounded cursor; every count is checked against the
// bytes left before anything is sized from it, and every vertex index against the vertex count.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "plyBodyRecords.hpp"
#include "plyLayout.hpp"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The PLY decoder reads little-endian values with memcpy and needs a little-endian host"
#endif

namespace ondrel {
namespace ply {
namespace records {
namespace {

// Reads a T from any byte position. memcpy avoids the alignment and aliasing limits of a pointer
// cast, and the host check above makes the byte order the file's little-endian order.
template <typename T>
inline T load(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// Widens any PLY scalar to double, which holds every value of the eight types exactly, so callers
// convert once to their own target type.
inline double loadScalar(ScalarType type, const char* p) {
    switch (type) {
        case ScalarType::Int8: return load<std::int8_t>(p);
        case ScalarType::UInt8: return load<std::uint8_t>(p);
        case ScalarType::Int16: return load<std::int16_t>(p);
        case ScalarType::UInt16: return load<std::uint16_t>(p);
        case ScalarType::Int32: return load<std::int32_t>(p);
        case ScalarType::UInt32: return load<std::uint32_t>(p);
        case ScalarType::Float32: return load<float>(p);
        case ScalarType::Float64: return load<double>(p);
    }
    // Reached only for a type value outside the eight listed ones; such a value reads as zero.
    return 0;
}

// List counts have integer types (the header parser refuses others); negative counts are refused.
inline bool loadCount(ScalarType type, const char* p, std::uint64_t& count) {
    // Unsigned counts are read directly. Signed and floating counts go through double, so an Int32
    // count of -1 is refused while a Float32 count of 2.9 becomes 2.
    switch (type) {
        case ScalarType::UInt8: count = load<std::uint8_t>(p); return true;
        case ScalarType::UInt16: count = load<std::uint16_t>(p); return true;
        case ScalarType::UInt32: count = load<std::uint32_t>(p); return true;
        default: {
            double value = loadScalar(type, p);
            if (value < 0) return false;
            count = static_cast<std::uint64_t>(value);
            return true;
        }
    }
}

// A position over one byte range. origin_ only anchors offset() for messages, so a cursor started
// at the body still reports positions in the whole file. Copies are independent positions over the
// same bytes, which lets a walk be resumed from a saved copy.
class ByteCursor {
public:
    ByteCursor(const char* begin, const char* end, const char* origin) : p_(begin), end_(end), origin_(origin) {}
    // Never negative, because take advances by at most this amount.
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    std::size_t offset() const { return static_cast<std::size_t>(p_ - origin_); }
    // Hands out the next n bytes, or fails when fewer are left.
    bool take(std::uint64_t n, const char*& out) {
        // Testing before advancing keeps p_ inside the range for any n, including counts far
        // larger than the buffer.
        if (n > left()) return false;
        out = p_;
        p_ += n;
        return true;
    }

private:
    const char* p_;
    const char* end_;
    const char* origin_;
};

// Builds a message such as "element edge at byte 1040 needs 24 bytes, 8 left" from the cursor's
// position at the failure.
std::string truncatedAt(const ByteCursor& cursor, const std::string& what, std::uint64_t need) {
    std::ostringstream message;
    message << what << " at byte " << cursor.offset() << " needs " << need << " bytes, " << cursor.left()
            << " left";
    return message.str();
}

// A record has a fixed size only when no property is a list. For example, float x, y, z plus uchar
// red, green, blue give 3*4 + 3*1 = 15 bytes.
bool fixedRecordSize(const Element& e, std::size_t& size) {
    size = 0;
    for (const Property& p : e.properties) {
        if (p.isList) return false;
        size += scalarSize(p.type);
    }
    return true;
}

// Passes over an element whose values are not stored, with the same bounds checks as the decoding
// paths, so the following element starts at the right byte.
bool skipBinaryElement(ByteCursor& cursor, const Element& e, std::string& error) {
    std::size_t recordSize = 0;
    const char* ignored = nullptr;
    if (fixedRecordSize(e, recordSize)) {
        // Dividing the bytes left instead of multiplying count by size keeps a huge declared count
        // from overflowing. With 100 bytes left and 15-byte records, at most 6 records fit, so a
        // count of 7 fails. A record size of zero takes no bytes for any count.
        if (recordSize && e.count > cursor.left() / recordSize) {
            error = truncatedAt(cursor, "element " + e.name, e.count * recordSize);
            return false;
        }
        // Cannot fail after the check above, so its result is not tested.
        cursor.take(e.count * recordSize, ignored);
        return true;
    }
    for (std::uint64_t r = 0; r < e.count; ++r) {
        for (const Property& p : e.properties) {
            if (!p.isList) {
                if (!cursor.take(scalarSize(p.type), ignored)) {
                    error = truncatedAt(cursor, "element " + e.name + " property " + p.name, scalarSize(p.type));
                    return false;
                }
                continue;
            }
            const char* countBytes = nullptr;
            std::uint64_t count = 0;
            // Each list is its count followed by count items. The count is bounded by division
            // against the bytes left before the item bytes are taken, for the same overflow reason
            // as above.
            if (!cursor.take(scalarSize(p.countType), countBytes) || !loadCount(p.countType, countBytes, count) ||
                count > cursor.left() / scalarSize(p.type) || !cursor.take(count * scalarSize(p.type), ignored)) {
                error = truncatedAt(cursor, "element " + e.name + " list " + p.name, scalarSize(p.countType));
                return false;
            }
        }
    }
    return true;
}

bool decodeBinaryVertices(ByteCursor& cursor, const Element& e, const Sizing& s, Body& body, std::string& error) {
    // One role per property, in property order, so roles[k] belongs to e.properties[k].
    const std::vector<int> roles = vertexRoles(e);
    std::size_t recordSize = 0;
    // A list makes the offsets of later properties vary per record, so each record is walked
    // property by property. List contents are passed over, not stored.
    if (!fixedRecordSize(e, recordSize)) {
        // Lists inside the vertex element: walk each record.
        for (std::uint64_t i = 0; i < e.count; ++i) {
            for (std::size_t k = 0; k < e.properties.size(); ++k) {
                const Property& p = e.properties[k];
                const char* bytes = nullptr;
                if (!p.isList) {
                    if (!cursor.take(scalarSize(p.type), bytes)) {
                        error = truncatedAt(cursor, "vertex " + std::to_string(i), scalarSize(p.type));
                        return false;
                    }
                    storeVertexValue(roles[k], loadScalar(p.type, bytes), i, s, body);
                    continue;
                }
                std::uint64_t count = 0;
                if (!cursor.take(scalarSize(p.countType), bytes) || !loadCount(p.countType, bytes, count) ||
                    count > cursor.left() / scalarSize(p.type) || !cursor.take(count * scalarSize(p.type), bytes)) {
                    error = truncatedAt(cursor, "vertex " + std::to_string(i) + " list " + p.name, 1);
                    return false;
                }
            }
        }
        return true;
    }
    // Fixed-size path: one bounds check covers the whole element, and all records are then read
    // from one contiguous block.
    if (recordSize && e.count > cursor.left() / recordSize) {
        error = truncatedAt(cursor, "element vertex of " + std::to_string(e.count) + " records",
                            e.count * recordSize);
        return false;
    }
    const char* records = nullptr;
    // The check above guarantees the whole block is present, so take succeeds.
    cursor.take(e.count * recordSize, records);

    // Offsets of the properties we store, so a record costs one pass over its known fields.
    struct Field {
        std::size_t offset;
        ScalarType type;
        int role;
    };
    std::vector<Field> fields;
    std::size_t offset = 0;
    for (std::size_t k = 0; k < e.properties.size(); ++k) {
        // Properties without a role still advance the offset, so every field keeps its true byte
        // position within the record.
        if (roles[k] != None) fields.push_back({offset, e.properties[k].type, roles[k]});
        offset += scalarSize(e.properties[k].type);
    }
    // When x, y and z are the first three properties and all Float32, the first 12 record bytes
    // already match a cv::Point3f's three floats and can be copied at once.
    const bool floatPositionsFirst = fields.size() >= 3 && fields[0].offset == 0 && fields[0].role == X &&
                                     fields[1].offset == 4 && fields[1].role == Y && fields[2].offset == 8 &&
                                     fields[2].role == Z && fields[0].type == ScalarType::Float32 &&
                                     fields[1].type == ScalarType::Float32 && fields[2].type == ScalarType::Float32;
    const std::size_t n = static_cast<std::size_t>(e.count);
    for (std::size_t i = 0; i < n; ++i) {
        const char* record = records + i * recordSize;
        std::size_t first = 0;
        if (floatPositionsFirst) {
            // The memcpy writes x, y and z together; the loop then starts at field 3 so they are
            // not stored a second time.
            if (s.positions) std::memcpy(&body.positions[i], record, 12);
            first = 3;
        }
        for (std::size_t f = first; f < fields.size(); ++f)
            storeVertexValue(fields[f].role, loadScalar(fields[f].type, record + fields[f].offset), i, s, body);
    }
    return true;
}

// The lists of one face record, located but not yet checked against the vertex count.
struct FaceRecord {
    // corners and uvCount are the item counts of the index and texcoord lists. The pointers stay
    // null and the counts zero when the face has no such list.
    std::uint64_t corners = 0, uvCount = 0;
    const char* indexBytes = nullptr;
    const char* uvBytes = nullptr;
    ScalarType indexType = ScalarType::Int32, uvType = ScalarType::Float32;
};

// Walks face i's record: every property is taken by its size, list counts are checked against the
// bytes left, and the texture number is stored when asked for (`storeTexNumber`).
bool readFaceRecord(ByteCursor& cursor, const Element& e, const std::vector<int>& roles, std::size_t i,
                    bool storeTexNumber, Body& body, FaceRecord& record, std::string& error) {
    // Reset so a face without an index or texcoord list does not reuse the previous face's lists.
    record = FaceRecord();
    for (std::size_t k = 0; k < e.properties.size(); ++k) {
        const Property& p = e.properties[k];
        const char* bytes = nullptr;
        if (!p.isList) {
            if (!cursor.take(scalarSize(p.type), bytes)) {
                error = truncatedAt(cursor, "face " + std::to_string(i) + " property " + p.name, scalarSize(p.type));
                return false;
            }
            // texnumber goes into textureIndices[i], which must already be sized for face i; toInt
            // refuses values outside int range.
            if (roles[k] == TexNumber && storeTexNumber && !toInt(loadScalar(p.type, bytes), body.textureIndices[i])) {
                error = "face " + std::to_string(i) + ": texture number out of range";
                return false;
            }
            continue;
        }
        std::uint64_t count = 0;
        const std::size_t itemSize = scalarSize(p.type);
        if (!cursor.take(scalarSize(p.countType), bytes)) {
            error = truncatedAt(cursor, "face " + std::to_string(i) + " list " + p.name, scalarSize(p.countType));
            return false;
        }
        if (!loadCount(p.countType, bytes, count)) {
            error = "face " + std::to_string(i) + ": negative count in list " + p.name;
            return false;
        }
        // Same division bound as in the element skip: a UInt32 count of 4000000000 with 4-byte
        // items and 100 bytes left fails here without forming the product.
        if (count > cursor.left() / itemSize) {
            error = truncatedAt(cursor,
                                "face " + std::to_string(i) + " list " + p.name + " of " + std::to_string(count) +
                                    " values",
                                count * itemSize);
            return false;
        }
        // Cannot fail after the check above.
        cursor.take(count * itemSize, bytes);
        // Lists other than the first index and texcoord lists are consumed and dropped.
        if (roles[k] == Indices) {
            record.corners = count;
            record.indexBytes = bytes;
            record.indexType = p.type;
        } else if (roles[k] == Texcoord) {
            record.uvCount = count;
            record.uvBytes = bytes;
            record.uvType = p.type;
        }
    }
    return true;
}

// Checks face i's vertex indices and texture values and stores them, one exact allocation each.
bool storeFace(const FaceRecord& r, std::size_t i, std::uint64_t vertexCount, const Request& request,
               const Sizing& s, Body& body, std::string& error) {
    // Only body.faces[i] is written, so faces of different blocks can be stored at the same time.
    if (s.faces) {
        std::vector<std::size_t>& face = body.faces[i];
        face.reserve(static_cast<std::size_t>(r.corners));
        for (std::size_t c = 0; c < r.corners; ++c) {
            bool ok;
            std::size_t index = 0;
            // Int32 indices are compared directly. Other types go through toIndex, which also
            // refuses fractions and NaN. With 8 vertices, index 7 passes and 8 or -1 fails.
            if (r.indexType == ScalarType::Int32) {
                const std::int32_t v = load<std::int32_t>(r.indexBytes + 4 * c);
                ok = v >= 0 && static_cast<std::uint64_t>(v) < vertexCount;
                index = static_cast<std::size_t>(v);
            } else {
                ok = toIndex(loadScalar(r.indexType, r.indexBytes + c * scalarSize(r.indexType)), vertexCount, index);
            }
            if (!ok) {
                std::ostringstream message;
                // The bad value is loaded again only for the message and printed as a double,
                // whatever its stored type.
                message << "face " << i << " corner " << c << ": vertex index "
                        << loadScalar(r.indexType, r.indexBytes + c * scalarSize(r.indexType))
                        << " is not below the vertex count " << vertexCount;
                error = message.str();
                return false;
            }
            face.push_back(index);
        }
    }
    if (s.uv) {
        const std::size_t uvSize = scalarSize(r.uvType);
        auto values = [&](std::size_t k) {
            // Float32 values are read directly; other types are widened to double and then
            // narrowed to float.
            return r.uvType == ScalarType::Float32 ? load<float>(r.uvBytes + 4 * k)
                                                   : static_cast<float>(loadScalar(r.uvType, r.uvBytes + k * uvSize));
        };
        if (!storeFaceUv(request, i, static_cast<std::size_t>(r.corners), static_cast<std::size_t>(r.uvCount), values,
                         body, error))
            return false;
    }
    return true;
}

// Two passes: a quick sequential walk checks the record structure and notes where each block of
// faces starts; then the blocks are decoded in parallel. Most of a large load is spent allocating
// the per-face arrays and faulting in their memory, which parallelises well. The reported fault is
// the one a single front-to-back pass would meet first: an index or texture fault of an earlier
// face before a structural fault of a later one.
bool decodeBinaryFaces(ByteCursor& cursor, const Element& e, std::uint64_t vertexCount, const Request& request,
                       const Sizing& s, Body& body, std::string& error) {
    const std::vector<int> roles = faceRoles(e);
    const std::size_t n = static_cast<std::size_t>(e.count);
    // Blocks of 16384 faces. A saved cursor per block is the only state the second pass needs to
    // start any block.
    constexpr std::size_t kBlock = std::size_t(1) << 14;
    std::vector<ByteCursor> blockStarts;
    std::size_t whole = n;  // faces before the first structural fault
    std::string structuralError;
    FaceRecord record;
    for (std::size_t i = 0; i < n; ++i) {
        // The cursor copy is saved before the block's first face is read, so the second pass can
        // restart this block without walking earlier ones.
        if (i % kBlock == 0) blockStarts.push_back(cursor);
        // Texture numbers are stored only in this pass, since the second pass passes false. They
        // are written once, and also when neither faces nor uv are requested.
        if (!readFaceRecord(cursor, e, roles, i, s.textureIndices, body, record, structuralError)) {
            whole = i;
            break;
        }
    }
    // With neither faces nor uv requested, the structural walk is all the work.
    if (s.faces || s.uv) {
        // Only faces before the structural fault are decoded. For example, 40000 faces with a
        // fault at face 20000 give whole = 20000 and 2 blocks, the second covering faces 16384 to
        // 19999.
        const std::size_t blocks = (whole + kBlock - 1) / kBlock;
        std::vector<std::string> blockErrors(blocks);
        // unsigned char rather than bool: std::vector<bool> packs flags into shared words, so
        // concurrent writes from different blocks would race.
        std::vector<unsigned char> blockFailed(blocks, 0);
        auto decodeBlock = [&](std::size_t b) {
            ByteCursor at = blockStarts[b];
            const std::size_t last = std::min(whole, (b + 1) * kBlock);
            FaceRecord r;
            std::string ignored;
            for (std::size_t i = b * kBlock; i < last; ++i) {
                // Faces below whole already passed the first walk and texnumber is not stored
                // here, so this call only locates the lists again.
                readFaceRecord(at, e, roles, i, false, body, r, ignored);  // whole: cannot fail
                // A block stops at its first faulty face, so its message is the earliest fault
                // within that block.
                if (!storeFace(r, i, vertexCount, request, s, body, blockErrors[b])) {
                    blockFailed[b] = 1;
                    return;
                }
            }
        };
        if (blocks > 1)
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks, 1),
                              [&](const tbb::blocked_range<std::size_t>& range) {
                                  for (std::size_t b = range.begin(); b != range.end(); ++b) decodeBlock(b);
                              });
        else if (blocks == 1)
            decodeBlock(0);
        // Blocks are scanned in order, so the earliest failing block's message wins, as in a
        // front-to-back pass.
        for (std::size_t b = 0; b < blocks; ++b)
            if (blockFailed[b]) {
                error = blockErrors[b];
                return false;
            }
    }
    // Reached only when every face before the structural fault was stored without error.
    if (whole < n) {
        error = structuralError;
        return false;
    }
    return true;
}

}  // namespace

DecodeFault decodeBinary(const char* data, std::size_t size, const Header& header, const Request& request,
                         const Sizing& s, Body& body, std::string& error) {
    // The cursor starts at the body but measures offsets from data, so messages give positions in
    // the whole file.
    ByteCursor cursor(data + header.bodyOffset, data + size, data);
    // Taken from the header, so face indices can be checked even when the face element comes
    // before the vertex element.
    const std::uint64_t vertexCount = header.count("vertex");
    // Elements are consumed in header order. With one shared cursor, every element, stored or not,
    // must be passed over to reach the next.
    for (const Element& e : header.elements) {
        bool ok;
        if (e.name == "vertex")
            ok = decodeBinaryVertices(cursor, e, s, body, error);
        else if (e.name == "face")
            ok = decodeBinaryFaces(cursor, e, vertexCount, request, s, body, error);
        else
            ok = skipBinaryElement(cursor, e, error);
        // The first failing element ends decoding, and error then holds its message.
        if (!ok) return DecodeFault::Malformed;
    }
    return DecodeFault::None;
}

}  // namespace records
}  // namespace ply
}  // namespace ondrel
