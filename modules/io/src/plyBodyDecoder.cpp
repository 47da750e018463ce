// Decodes a PLY body (binary little-endian or ASCII) held in memory. One bounded cursor per body
// kind; every count is checked against the bytes left before anything is sized from it, and every
// vertex index against the vertex count.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "hugePageReserve.hpp"
#include "plyLayout.hpp"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The PLY decoder reads little-endian values with memcpy and needs a little-endian host"
#endif

namespace ondrel {
namespace ply {
namespace {

// Reads a T from any byte position. memcpy sidesteps the alignment and aliasing limits of a
// pointer cast, and the host check above makes the byte order the file's little-endian order.
template <typename T>
inline T load(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// Every value of the eight PLY scalar types fits a double exactly, so one widening serves all
// callers.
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
    // Only a type value outside the eight listed ones gets here, and it reads as zero.
    return 0;
}

// List counts have integer types (the header parser refuses others); negative counts are refused.
inline bool loadCount(ScalarType type, const char* p, std::uint64_t& count) {
    // Signed and floating counts are widened to double and refused when negative. A Float32 count
    // of 3.7 truncates to 3.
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

// A vertex index given as any numeric value: integral, non-negative, below the vertex count.
inline bool toIndex(double value, std::uint64_t vertexCount, std::size_t& index) {
    // Written as !(value >= 0) so NaN is refused too. With 8 vertices, 7.0 passes, while 8.0, -1.0
    // and 2.5 fail.
    if (!(value >= 0) || value >= static_cast<double>(vertexCount) || value != std::floor(value)) return false;
    index = static_cast<std::size_t>(value);
    return true;
}

inline bool toInt(double value, int& out) {
    // NaN fails both comparisons and is refused. Values inside the range keep only their integer
    // part, so 2.7 becomes 2 and -2.7 becomes -2.
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())) return false;
    out = static_cast<int>(value);
    return true;
}

// Property roles inside the vertex and face elements.
enum Role { None = -1, X, Y, Z, NX, NY, NZ, Red, Green, Blue, W, VertexRoleCount };
// The face roles are 0, 1 and 2, which index the three-entry seen array in faceRoles.
enum FaceRole { FaceNone = -1, Indices, Texcoord, TexNumber };

// Lists never take a vertex role. Names match exactly, and the enum order must follow the names
// array so that r doubles as the role.
int vertexRole(const Property& p) {
    if (p.isList) return None;
    static const char* names[VertexRoleCount] = {"x", "y", "z", "nx", "ny", "nz", "red", "green", "blue", "w"};
    for (int r = 0; r < VertexRoleCount; ++r)
        if (p.name == names[r]) return r;
    return None;
}

// Both spellings of the index list map to Indices. texcoord must be a list and texnumber a scalar;
// otherwise the property gets no role.
int faceRole(const Property& p) {
    if (p.isList && (p.name == "vertex_indices" || p.name == "vertex_index")) return Indices;
    if (p.isList && p.name == "texcoord") return Texcoord;
    if (!p.isList && p.name == "texnumber") return TexNumber;
    return FaceNone;
}

// Roles keep the first property of each name.
std::vector<int> vertexRoles(const Element& e) {
    // A property whose name is already taken gets None. With two float x properties, only the
    // first is stored; the second is read and dropped.
    std::vector<int> roles;
    bool seen[VertexRoleCount] = {};
    for (const Property& p : e.properties) {
        int r = vertexRole(p);
        if (r != None && seen[r]) r = None;
        if (r != None) seen[r] = true;
        roles.push_back(r);
    }
    return roles;
}

std::vector<int> faceRoles(const Element& e) {
    // Same first-wins rule, so a vertex_index list after a vertex_indices list is consumed but not
    // used.
    std::vector<int> roles;
    bool seen[3] = {};
    for (const Property& p : e.properties) {
        int r = faceRole(p);
        if (r != FaceNone && seen[r]) r = FaceNone;
        if (r != FaceNone) seen[r] = true;
        roles.push_back(r);
    }
    return roles;
}

// One flag per output, set only when the request asks for it and the header has it. Decoders store
// a value only when its flag is set, since only those arrays are sized.
struct Sizing {
    bool positions, normals, colors, weights, faces, uv, textureIndices;
};

void sizeOutputs(const Header& header, const Request& request, Body& body, Sizing& s) {
    // Vertex and face counts come from the header, so every output is sized before any body byte
    // is read.
    const HeaderParts parts = describe(header);
    const std::size_t vertexCount = static_cast<std::size_t>(header.count("vertex"));
    const std::size_t faceCount = static_cast<std::size_t>(header.count("face"));
    s.positions = request.vertex.positions && parts.vertex.positions;
    s.normals = request.vertex.normals && parts.vertex.normals;
    s.colors = request.vertex.colors && parts.vertex.colors;
    s.weights = request.vertex.weights && parts.vertex.weights;
    s.faces = request.faces && parts.faces;
    s.uv = request.uv != UvMode::None && parts.uvMapping;
    s.textureIndices = request.textureIndices && parts.textureIndices;
    // Per-vertex arrays are value-filled up front, so a property the element lacks leaves that
    // component zero.
    if (s.positions) body.positions.assign(vertexCount, cv::Point3f());
    if (s.normals) body.normals.assign(vertexCount, cv::Point3f());
    if (s.colors) body.colors.assign(vertexCount, cv::Vec3b());
    if (s.weights) body.weights.assign(vertexCount, 0.f);
    if (s.faces) {
        // Every face gets an empty vector in advance. Decoders then fill faces[i] in place, which
        // lets faces be filled in parallel.
        detail::reserveWithHugePages(body.faces, faceCount);
        body.faces.resize(faceCount);
    }
    if (s.uv && request.uv == UvMode::PerCorner) {
        detail::reserveWithHugePages(body.uvMapping, faceCount);
        body.uvMapping.resize(faceCount);
    }
    // Six floats per face: u and v for three corners.
    if (s.uv && request.uv == UvMode::FlatTriangles) body.flatUv.assign(faceCount * 6, 0.f);
    if (s.textureIndices) body.textureIndices.assign(faceCount, 0);
}

// Stores one vertex value by role.
inline void storeVertexValue(int role, double value, std::size_t i, const Sizing& s, Body& body) {
    // Roles outside the list, None included, store nothing. Colors go through saturate_cast, which
    // rounds and clamps, so 300 becomes 255, -4 becomes 0 and 12.6 becomes 13.
    switch (role) {
        case X: if (s.positions) body.positions[i].x = static_cast<float>(value); break;
        case Y: if (s.positions) body.positions[i].y = static_cast<float>(value); break;
        case Z: if (s.positions) body.positions[i].z = static_cast<float>(value); break;
        case NX: if (s.normals) body.normals[i].x = static_cast<float>(value); break;
        case NY: if (s.normals) body.normals[i].y = static_cast<float>(value); break;
        case NZ: if (s.normals) body.normals[i].z = static_cast<float>(value); break;
        case Red: if (s.colors) body.colors[i][0] = cv::saturate_cast<uchar>(value); break;
        case Green: if (s.colors) body.colors[i][1] = cv::saturate_cast<uchar>(value); break;
        case Blue: if (s.colors) body.colors[i][2] = cv::saturate_cast<uchar>(value); break;
        case W: if (s.weights) body.weights[i] = static_cast<float>(value); break;
        default: break;
    }
}

// Texture values of one face, read as floats; `values(k)` gives value k.
template <typename Values>
bool storeFaceUv(const Request& request, std::size_t face, std::size_t corners, std::size_t valueCount,
                 const Values& values, Body& body, std::string& error) {
    // PerCorner needs at least one u,v pair per corner; extra values are ignored. A triangle with
    // 6 or 8 values passes; one with 5 fails.
    if (request.uv == UvMode::PerCorner) {
        if (valueCount < 2 * corners) {
            std::ostringstream message;
            message << "face " << face << ": " << valueCount << " texture values for " << corners << " corners";
            error = message.str();
            return false;
        }
        // One exact allocation per face and no zero fill (a default-constructed scratch array of
        // points would be cleared on every face).
        std::vector<cv::Point2d>& out = body.uvMapping[face];
        out.reserve(corners);
        // The flip is taken in double, where 1 - v is exact for a stored float v, so that the
        // writer's 1 - v gives back the very float: a loaded file saves back byte for byte.
        for (std::size_t c = 0; c < corners; ++c)
            out.emplace_back(values(2 * c), 1.0 - static_cast<double>(values(2 * c + 1)));
    } else if (request.uv == UvMode::FlatTriangles) {
        // FlatTriangles uses exactly the first six values whatever the corner count, so a face
        // with 8 values stores only the first 6.
        if (valueCount < 6) {
            std::ostringstream message;
            message << "face " << face << ": " << valueCount << " texture values, a triangle needs 6";
            error = message.str();
            return false;
        }
        float* out = &body.flatUv[6 * face];
        // Odd positions are v values and are flipped, so a stored 0.25 becomes 0.75; u values are
        // kept.
        for (std::size_t k = 0; k < 6; ++k) out[k] = (k % 2) ? 1.f - values(k) : values(k);
    }
    return true;
}

// ---- Binary body ---------------------------------------------------------------------------------

class ByteCursor {
public:
    // origin_ only anchors offset() for messages. Copies are independent positions over the same
    // bytes, which lets a face walk be resumed from a saved copy.
    ByteCursor(const char* begin, const char* end, const char* origin) : p_(begin), end_(end), origin_(origin) {}
    // Never negative, since take advances by at most this amount.
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    std::size_t offset() const { return static_cast<std::size_t>(p_ - origin_); }
    // Hands out the next n bytes, or fails when fewer are left.
    bool take(std::uint64_t n, const char*& out) {
        // Tested before advancing, so p_ stays inside the range for any n, however large.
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

// For example "element edge at byte 1040 needs 24 bytes, 8 left", using the cursor's position at
// the failure.
std::string truncatedAt(const ByteCursor& cursor, const std::string& what, std::uint64_t need) {
    std::ostringstream message;
    message << what << " at byte " << cursor.offset() << " needs " << need << " bytes, " << cursor.left()
            << " left";
    return message.str();
}

// Fixed only when there is no list. Float x, y, z with uchar red, green, blue give 12 + 3 = 15
// bytes.
bool fixedRecordSize(const Element& e, std::size_t& size) {
    size = 0;
    for (const Property& p : e.properties) {
        if (p.isList) return false;
        size += scalarSize(p.type);
    }
    return true;
}

// Passes over an element that is not stored, with the same bounds checks, so the following element
// starts at the right byte.
bool skipBinaryElement(ByteCursor& cursor, const Element& e, std::string& error) {
    std::size_t recordSize = 0;
    const char* ignored = nullptr;
    if (fixedRecordSize(e, recordSize)) {
        // Division instead of count * size keeps a huge declared count from overflowing. 100 bytes
        // left with 15-byte records allow 6, so a count of 7 fails. A zero record size takes
        // nothing.
        if (recordSize && e.count > cursor.left() / recordSize) {
            error = truncatedAt(cursor, "element " + e.name, e.count * recordSize);
            return false;
        }
        // Cannot fail after the check, so its result is not tested.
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
            // Count bytes first, then the count itself, then the division bound, then the items;
            // any failing step ends the walk.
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
    // roles[k] belongs to e.properties[k].
    const std::vector<int> roles = vertexRoles(e);
    std::size_t recordSize = 0;
    // A list makes later offsets vary per record, so each record is walked field by field. List
    // items are passed over, not stored.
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
    // One bound for the whole element; records are then read from one contiguous block without
    // further checks.
    if (recordSize && e.count > cursor.left() / recordSize) {
        error = truncatedAt(cursor, "element vertex of " + std::to_string(e.count) + " records",
                            e.count * recordSize);
        return false;
    }
    const char* records = nullptr;
    // Cannot fail after the check above.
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
        // Unstored properties still advance offset, so every field keeps its true position within
        // the record.
        if (roles[k] != None) fields.push_back({offset, e.properties[k].type, roles[k]});
        offset += scalarSize(e.properties[k].type);
    }
    // When x, y and z are the first three properties and all Float32, the first 12 record bytes
    // match a cv::Point3f's three floats and are copied at once.
    const bool floatPositionsFirst = fields.size() >= 3 && fields[0].offset == 0 && fields[0].role == X &&
                                     fields[1].offset == 4 && fields[1].role == Y && fields[2].offset == 8 &&
                                     fields[2].role == Z && fields[0].type == ScalarType::Float32 &&
                                     fields[1].type == ScalarType::Float32 && fields[2].type == ScalarType::Float32;
    const std::size_t n = static_cast<std::size_t>(e.count);
    for (std::size_t i = 0; i < n; ++i) {
        const char* record = records + i * recordSize;
        std::size_t first = 0;
        if (floatPositionsFirst) {
            if (s.positions) std::memcpy(&body.positions[i], record, 12);
            // The loop then starts at field 3, so x, y and z are not stored a second time.
            first = 3;
        }
        for (std::size_t f = first; f < fields.size(); ++f)
            storeVertexValue(fields[f].role, loadScalar(fields[f].type, record + fields[f].offset), i, s, body);
    }
    return true;
}

// The lists of one face record, located but not yet checked against the vertex count.
struct FaceRecord {
    // The counts are list lengths. The pointers stay null and the counts zero when the face has no
    // such list.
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
            // texnumber goes into textureIndices[i], which sizeOutputs sized; values outside int
            // range are refused.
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
        // Division bound again: a UInt32 count of 4000000000 with 4-byte items and 100 bytes left
        // fails without forming the product.
        if (count > cursor.left() / itemSize) {
            error = truncatedAt(cursor,
                                "face " + std::to_string(i) + " list " + p.name + " of " + std::to_string(count) +
                                    " values",
                                count * itemSize);
            return false;
        }
        cursor.take(count * itemSize, bytes);
        // Lists with no role are consumed and dropped.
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
    // Only faces[i] is written, so faces of different blocks may be stored concurrently.
    if (s.faces) {
        std::vector<std::size_t>& face = body.faces[i];
        face.reserve(static_cast<std::size_t>(r.corners));
        for (std::size_t c = 0; c < r.corners; ++c) {
            bool ok;
            std::size_t index = 0;
            // Int32 indices skip the double round trip. Other types go through toIndex, which also
            // refuses fractions and NaN; with 8 vertices, 7 passes and 8 fails.
            if (r.indexType == ScalarType::Int32) {
                const std::int32_t v = load<std::int32_t>(r.indexBytes + 4 * c);
                ok = v >= 0 && static_cast<std::uint64_t>(v) < vertexCount;
                index = static_cast<std::size_t>(v);
            } else {
                ok = toIndex(loadScalar(r.indexType, r.indexBytes + c * scalarSize(r.indexType)), vertexCount, index);
            }
            if (!ok) {
                std::ostringstream message;
                // The bad value is loaded again for the message and printed as a double.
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
            // Float32 values are read directly; other types are widened and then narrowed to
            // float.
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
    // 16384 faces per block. One saved cursor per block is all the second pass needs to start
    // anywhere.
    constexpr std::size_t kBlock = std::size_t(1) << 14;
    std::vector<ByteCursor> blockStarts;
    std::size_t whole = n;  // faces before the first structural fault
    std::string structuralError;
    FaceRecord record;
    for (std::size_t i = 0; i < n; ++i) {
        // Saved before the block's first face is read.
        if (i % kBlock == 0) blockStarts.push_back(cursor);
        // Texture numbers are stored only here, since the second pass passes false. They are
        // written once, and also when faces and uv are not requested.
        if (!readFaceRecord(cursor, e, roles, i, s.textureIndices, body, record, structuralError)) {
            whole = i;
            break;
        }
    }
    if (s.faces || s.uv) {
        // Only faces before the structural fault are decoded. 40000 faces with a fault at face
        // 20000 give whole = 20000 and 2 blocks, the second from 16384 to 19999.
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
                // Faces below whole passed the first walk, so this call only locates their lists
                // again.
                readFaceRecord(at, e, roles, i, false, body, r, ignored);  // whole: cannot fail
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
        // Scanned in block order, and each block stops at its first fault, so the earliest faulty
        // face's message wins.
        for (std::size_t b = 0; b < blocks; ++b)
            if (blockFailed[b]) {
                error = blockErrors[b];
                return false;
            }
    }
    // Reached only when every face before the structural fault stored without error.
    if (whole < n) {
        error = structuralError;
        return false;
    }
    return true;
}

DecodeFault decodeBinary(const char* data, std::size_t size, const Header& header, const Request& request,
                         const Sizing& s, Body& body, std::string& error) {
    // Offsets are measured from data, so messages give positions in the whole file.
    ByteCursor cursor(data + header.bodyOffset, data + size, data);
    // Taken from the header, so indices can be checked even if faces come before vertices.
    const std::uint64_t vertexCount = header.count("vertex");
    // With one shared cursor, every element, stored or not, must be consumed to reach the next.
    for (const Element& e : header.elements) {
        bool ok;
        if (e.name == "vertex")
            ok = decodeBinaryVertices(cursor, e, s, body, error);
        else if (e.name == "face")
            ok = decodeBinaryFaces(cursor, e, vertexCount, request, s, body, error);
        else
            ok = skipBinaryElement(cursor, e, error);
        if (!ok) return DecodeFault::Malformed;
    }
    return DecodeFault::None;
}

// ---- ASCII body ----------------------------------------------------------------------------------

class LineCursor {
public:
    LineCursor(const char* begin, const char* end) : p_(begin), end_(end) {}
    // Returns false only once the range is used up. A final line without '\n' is still returned,
    // and a trailing '\n' yields no extra empty line. One '\r' before the '\n' is dropped, so CRLF
    // files read like LF files.
    bool next(const char*& lineBegin, const char*& lineEnd) {
        if (p_ >= end_) return false;
        lineBegin = p_;
        const void* newline = std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_));
        lineEnd = newline ? static_cast<const char*>(newline) : end_;
        p_ = newline ? lineEnd + 1 : end_;
        if (lineEnd > lineBegin && lineEnd[-1] == '\r') --lineEnd;
        return true;
    }

private:
    const char* p_;
    const char* end_;
};

class Tokens {
public:
    // Only spaces and tabs separate tokens.
    Tokens(const char* begin, const char* end) : p_(begin), end_(end) {}
    bool empty() {
        skipBlanks();
        return p_ >= end_;
    }
    // Next token as a number of the given type; false when there is none or it is no number.
    bool number(ScalarType type, double& value, bool& missing) {
        // missing tells "no token left" apart from "token is not a number", which callers report
        // as different faults.
        skipBlanks();
        missing = p_ >= end_;
        if (missing) return false;
        const char* start = p_;
        while (p_ < end_ && *p_ != ' ' && *p_ != '\t') ++p_;
        const char* first = start;
        // from_chars refuses a leading '+', so it is skipped here. The token is non-empty at this
        // point, so *first is in range.
        if (*first == '+') ++first;
        if (type == ScalarType::Float32 || type == ScalarType::Float64) {
            // The whole token must parse: "1.5x" fails, since ptr stops before the token's end.
            auto result = std::from_chars(first, p_, value);
            return result.ec == std::errc() && result.ptr == p_;
        }
        long long integer = 0;
        // Integer types must be written as integers: "3.0" stops at the '.' and fails. The parsed
        // value is then widened to double.
        auto result = std::from_chars(first, p_, integer);
        value = static_cast<double>(integer);
        return result.ec == std::errc() && result.ptr == p_;
    }

private:
    void skipBlanks() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t')) ++p_;
    }
    const char* p_;
    const char* end_;
};

// Too few values give the caller's count fault, AsciiVertexCount or AsciiFaceCount for vertex and
// face records. A value that is not a number is always Malformed.
DecodeFault asciiRecordError(const std::string& element, std::size_t record, bool missing, DecodeFault countFault,
                             std::string& error) {
    if (missing) {
        error = element + " " + std::to_string(record) + ": too few values";
        return countFault;
    }
    error = element + " " + std::to_string(record) + ": a value is not a number";
    return DecodeFault::Malformed;
}

DecodeFault decodeAscii(const char* data, std::size_t size, const Header& header, const Request& request,
                        const Sizing& s, Body& body, std::string& error) {
    // The body is read as one line per record, for every element.
    LineCursor lines(data + header.bodyOffset, data + size);
    const std::uint64_t vertexCount = header.count("vertex");
    // Reused across records and lists, so its buffer grows only to the longest list.
    std::vector<double> listValues;
    for (const Element& e : header.elements) {
        const bool isVertex = e.name == "vertex", isFace = e.name == "face";
        const std::vector<int> roles = isVertex ? vertexRoles(e) : isFace ? faceRoles(e) : std::vector<int>();
        // One flag per face; blank face lines are flagged instead of failed.
        if (isFace) body.faceLineBlank.assign(static_cast<std::size_t>(e.count), 0);
        const DecodeFault countFault = isVertex ? DecodeFault::AsciiVertexCount
                                                : isFace ? DecodeFault::AsciiFaceCount : DecodeFault::Malformed;
        // Each record needs a line, even in elements that are not decoded.
        for (std::size_t i = 0; i < e.count; ++i) {
            const char *begin = nullptr, *end = nullptr;
            if (!lines.next(begin, end)) {
                error = "element " + e.name + " declares " + std::to_string(e.count) + " records, the file ends after " +
                        std::to_string(i);
                return DecodeFault::Malformed;
            }
            // Lines of other elements are consumed unread.
            if (!isVertex && !isFace) continue;
            Tokens tokens(begin, end);
            // A blank face line has no values at all. It is flagged and skipped instead of
            // reported as too few values.
            if (isFace && tokens.empty()) {
                body.faceLineBlank[i] = 1;
                continue;
            }
            std::size_t corners = 0;
            std::vector<double> uvValues;
            for (std::size_t k = 0; k < e.properties.size(); ++k) {
                const Property& p = e.properties[k];
                double value = 0;
                bool missing = false;
                if (!p.isList) {
                    if (!tokens.number(p.type, value, missing))
                        return asciiRecordError(e.name, i, missing, countFault, error);
                    if (isVertex) storeVertexValue(roles[k], value, i, s, body);
                    if (isFace && roles[k] == TexNumber && s.textureIndices && !toInt(value, body.textureIndices[i])) {
                        error = "face " + std::to_string(i) + ": texture number out of range";
                        return DecodeFault::Malformed;
                    }
                    continue;
                }
                if (!tokens.number(p.countType, value, missing))
                    return asciiRecordError(e.name, i, missing, countFault, error);
                // Each value takes at least one character, so a count above the line's length
                // cannot fit. Refusing it before the resize keeps a bogus count from sizing a huge
                // buffer; a 20-character line allows at most 20 values.
                if (value < 0 || value > static_cast<double>(end - begin)) {
                    error = e.name + " " + std::to_string(i) + ": list " + p.name + " count " + std::to_string(value) +
                            " does not fit its line";
                    return DecodeFault::Malformed;
                }
                const std::size_t count = static_cast<std::size_t>(value);
                listValues.resize(count);
                for (std::size_t c = 0; c < count; ++c)
                    if (!tokens.number(p.type, listValues[c], missing))
                        return asciiRecordError(e.name, i, missing, countFault, error);
                // Lists in vertex records are parsed, so their values are checked, but they are
                // not stored.
                if (!isFace) continue;
                if (roles[k] == Indices) {
                    corners = count;
                    if (s.faces) {
                        std::vector<std::size_t>& face = body.faces[i];
                        // The index vector is sized to the corner count and filled in place; a bad
                        // index stops decoding with the face partly filled.
                        face.resize(count);
                        for (std::size_t c = 0; c < count; ++c)
                            if (!toIndex(listValues[c], vertexCount, face[c])) {
                                std::ostringstream message;
                                message << "face " << i << " corner " << c << ": vertex index " << listValues[c]
                                        << " is not below the vertex count " << vertexCount;
                                error = message.str();
                                return DecodeFault::Malformed;
                            }
                    }
                } else if (roles[k] == Texcoord) {
                    // Copied because listValues is overwritten by the next list.
                    uvValues = listValues;
                }
            }
            // Leftover tokens after all properties mean the line does not match the header, and
            // this is reported as the element's count fault.
            if (!tokens.empty()) {
                error = e.name + " " + std::to_string(i) + ": more values than its properties declare";
                return countFault;
            }
            // Texture values are stored only after the whole line is read, since a texcoord list
            // may come before the index list that gives the corner count.
            if (isFace && s.uv) {
                auto values = [&](std::size_t k) { return static_cast<float>(uvValues[k]); };
                if (!storeFaceUv(request, i, corners, uvValues.size(), values, body, error))
                    return DecodeFault::Malformed;
            }
        }
    }
    return DecodeFault::None;
}

}  // namespace

DecodeFault decodeBody(const char* data, std::size_t size, const Header& header, const Request& request, Body& body,
                       std::string& error) {
    // Reset first, so nothing from an earlier decode stays in body.
    body = Body();
    Sizing sizing;
    sizeOutputs(header, request, body, sizing);
    // Every format other than Ascii goes to the binary decoder.
    if (header.format == Format::Ascii) return decodeAscii(data, size, header, request, sizing, body, error);
    return decodeBinary(data, size, header, request, sizing, body, error);
}

}  // namespace ply
}  // namespace ondrel
