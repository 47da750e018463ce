// Reading SMD files: bones, the skeleton text, and triangles welded into shared vertices.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include <glog/logging.h>

#include "modelFileBytes.hpp"
#include "ondrel/io/smdFiles.hpp"
#include "smdLines.hpp"
#include "textLines.hpp"
#include "textNumbers.hpp"

namespace {

// Longest bone or vertex line accepted, in bytes; a longer one ends the read.
constexpr size_t kMaxLineLength = 1023;
constexpr size_t kMaxMaterials = 32767;  // positions are stored in 16 bits
const char* const kFunction = "loadModelFromSMD";

// Fields separated by runs of blanks, as strtok with " " splits them.
class Tokens {
public:
    // Only the space character separates tokens; a tab stays inside a token.
    explicit Tokens(std::string_view line) : rest_(line) {}
    bool next(std::string_view& token) {
        const size_t start = rest_.find_first_not_of(' ');
        if (start == std::string_view::npos) return false;
        rest_.remove_prefix(start);
        // A token runs to the next space or to the end. Example: "  7  bone" gives "7" then
        // "bone", and a line of spaces gives no token.
        const size_t stop = rest_.find(' ');
        token = rest_.substr(0, stop);
        rest_.remove_prefix(stop == std::string_view::npos ? rest_.size() : stop);
        return true;
    }

private:
    std::string_view rest_;
};

// atoi's reading of the token (0 without digits); false when the value does not fit an int.
bool parseInt(std::string_view token, std::int64_t& value) {
    // The bound passed is one past INT32_MAX, and the comparison after the call keeps positive
    // results within int range.
    bool digits = false;
    return ondrel::detail::parseBoundedInteger(token.data(), token.data() + token.size(),
                                               std::uint64_t(INT32_MAX) + 1, value, digits) &&
           value <= INT32_MAX;
}

bool spellsInfinity(std::string_view token) {
    // Case-insensitive search for "inf" anywhere in the token: OR-ing 0x20 lowers ASCII capitals,
    // so "INF" and "-Infinity" both count.
    for (size_t i = 0; i + 3 <= token.size(); ++i)
        if ((token[i] | 0x20) == 'i' && (token[i + 1] | 0x20) == 'n' && (token[i + 2] | 0x20) == 'f') return true;
    return false;
}

// atof's reading of the token; false when it overflows the float (or double) it is stored in.
template <typename Real>
bool parseReal(std::string_view token, Real& value) {
    value = Real(ondrel::detail::parseDouble(token.data(), token.data() + token.size()));
    // An infinite result is accepted only when the token spells it; otherwise it came from
    // overflow, e.g. "1e40" read into a float, and the caller reports the number as too large.
    return !std::isinf(value) || spellsInfinity(token);
}

// The exact bits of a position, -0 folded into +0, so that keys are equal exactly when == holds.
struct PositionKey {
    std::uint32_t bits[3];
    bool operator==(const PositionKey& other) const { return std::memcmp(bits, other.bits, sizeof bits) == 0; }
};

PositionKey keyOf(const cv::Point3f& p) {
    PositionKey key;
    // -0.0f == 0.0f holds, so a negative zero is rewritten as +0 and welds with a +0 vertex.
    const float coordinates[3] = {p.x == 0.0f ? 0.0f : p.x, p.y == 0.0f ? 0.0f : p.y, p.z == 0.0f ? 0.0f : p.z};
    std::memcpy(key.bits, coordinates, sizeof key.bits);
    return key;
}

std::uint64_t mix(std::uint64_t x) {  // splitmix64's finaliser: every input bit reaches every output bit
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

std::uint64_t hashOf(const PositionKey& key) {
    // Packs x and y into 64 bits, mixes z separately, then mixes the whole, so nearby positions
    // spread over the table.
    return mix((std::uint64_t(key.bits[0]) << 32 | key.bits[1]) ^ mix(key.bits[2]));
}

// The first vertex at each exact position: an open-addressing table of vertex indices whose keys
// are the positions in the vertex array itself, so a lookup allocates nothing.
class WeldTable {
public:
    // The index of the vertex at `key`'s position, or `candidate` after recording it as that vertex.
    size_t findOrAdd(const std::vector<cv::Point3f>& vertices, const PositionKey& key, size_t candidate) {
        // Keeps the table at most half full, so probing always reaches an empty slot; the first
        // call grows the empty table to 16 slots. Growth runs before `candidate` is recorded,
        // while every recorded index already has its vertex.
        if (2 * (used_ + 1) > slots_.size()) grow(vertices);
        // Slot counts are powers of two, so masking wraps the linear probe.
        for (size_t slot = size_t(hashOf(key)) & (slots_.size() - 1);; slot = (slot + 1) & (slots_.size() - 1)) {
            if (slots_[slot] == kEmpty) {
                slots_[slot] = candidate;
                ++used_;
                return candidate;
            }
            // Keys are recomputed from the stored vertex, so the table holds only while vertices
            // at recorded indices stay unchanged.
            if (keyOf(vertices[slots_[slot]]) == key) return slots_[slot];
        }
    }

    void reserve(size_t count) {
        size_t size = 16;
        while (size < 2 * count) size *= 2;
        // Only an unused table is resized, since reassigning slots would drop recorded vertices.
        // Example: count 1000 gives 2048 slots.
        if (size > slots_.size() && used_ == 0) slots_.assign(size, kEmpty);
    }

private:
    static constexpr size_t kEmpty = SIZE_MAX;

    void grow(const std::vector<cv::Point3f>& vertices) {
        // Doubles the slot count (16 at least) and reinserts each index by its vertex's hash;
        // used_ stays the same.
        std::vector<size_t> old(std::max<size_t>(16, 2 * slots_.size()), kEmpty);
        old.swap(slots_);
        for (size_t index : old) {
            if (index == kEmpty) continue;
            size_t slot = size_t(hashOf(keyOf(vertices[index]))) & (slots_.size() - 1);
            while (slots_[slot] != kEmpty) slot = (slot + 1) & (slots_.size() - 1);
            slots_[slot] = index;
        }
    }

    std::vector<size_t> slots_;
    size_t used_ = 0;
};

struct Corner {
    cv::Point3f position, normal;
    cv::Point2d uv;
    std::vector<vorlune::BoneLink> links;
};

// Each output pointer is optional: a null one skips that part, and what is read is appended to
// what the caller's containers already hold. read() fills them in file order and stops at the
// first error, keeping what was read so far.
class SmdReader {
public:
    SmdReader(const std::string& path, const char* data, size_t size) : path_(path), lines_(data, size) {}

    std::vector<cv::Point3f>* vertices = nullptr;
    std::vector<cv::Point3f>* normals = nullptr;
    std::vector<std::vector<size_t>>* faces = nullptr;
    std::vector<std::vector<cv::Point2d>>* uvMapping = nullptr;
    vorlune::MaterialData* materials = nullptr;
    vorlune::BonesData* bones = nullptr;
    std::string* skeletonText = nullptr;

    void read() {
        std::string_view line;
        // The first non-comment line is taken as the header whatever it holds, and is only logged.
        if (!nextLine(line)) return fail(" incorrect format, header section not found, aborting...");
        LOG(INFO) << kFunction << " reading file " << path_ << " " << line;
        if (!nextLine(line) || line != "nodes") return fail(" incorrect format, 'nodes' section not found, aborting...");
        // Without bones the node lines are passed over unparsed; a failing bone line ends the
        // read.
        while (nextLine(line) && !ondrel::detail::isSmdSectionEnd(line))
            if (bones && !bone(line)) return;
        if (!nextLine(line) || line != "skeleton")
            return fail(" incorrect format, 'skeleton' section not found, aborting...");
        std::string skeleton;
        bool ended = false;
        // The skeleton text starts with the "skeleton" line itself, each line followed by CRLF,
        // and ends with "end\r\n". At end of file an empty line is added instead, and the
        // "triangles" check below then fails.
        for (bool more = true; more && !ended;) {
            skeleton.append(line.data(), line.size()).append("\r\n");
            more = nextLine(line);
            if (!more) skeleton.append("\r\n");  // an empty line stands in for the missing "end"
            ended = more && ondrel::detail::isSmdSectionEnd(line);
            if (ended) skeleton.append("end\r\n");
        }
        // Handed over before the triangles are checked, so a file lacking a triangles section
        // still yields its skeleton text.
        if (skeletonText) *skeletonText = std::move(skeleton);
        if (!nextLine(line) || line != "triangles")
            return fail(" incorrect format, 'triangles' section not found, aborting...");
        // Names already in the caller's material list keep their positions, so faces naming them
        // reuse those positions instead of adding duplicates.
        if (materials)
            for (size_t i = 0; i < materials->materialNames.size(); ++i)
                materialPositions_.emplace(materials->materialNames[i], std::int16_t(i));
        reserveForBytesLeft();
        // Each triangle is its material line followed by three vertex lines read by corner().
        while (nextLine(line) && !ondrel::detail::isSmdSectionEnd(line))
            if (!triangle(line)) return;
    }

private:
    void fail(const char* message) { LOG(ERROR) << kFunction << message; }
    bool failed(const char* message) {
        fail(message);
        return false;
    }
    bool tooLarge(std::string_view token) {
        LOG(ERROR) << kFunction << " incorrect format, number " << token << " too large, aborting...";
        return false;
    }

    // The next line that is not a "//" comment once trimmed; the line itself is not trimmed.
    bool nextLine(std::string_view& line) {
        while (lines_.next(line))
            if (!ondrel::detail::isSmdCommentLine(line)) return true;
        return false;
    }

    // A triangle takes a material line and three vertex lines, some 100 bytes or more, and a closed
    // mesh has about half as many vertices as triangles. Sizing from the bytes that are there keeps
    // a large load from rehashing and copying as it grows; a hostile file cannot ask for more.
    void reserveForBytesLeft() {
        // Example: 1,000,000 bytes left reserves room for 10,000 faces and a weld table for 5,000
        // vertices, which is 16384 slots.
        const size_t triangles = lines_.bytesLeft() / 100;
        welded_.reserve(triangles / 2);
        if (faces && vertices) faces->reserve(faces->size() + triangles);
        if (uvMapping) uvMapping->reserve(uvMapping->size() + triangles);
        if (materials) materials->facesMaterialIndices.reserve(materials->facesMaterialIndices.size() + triangles);
    }

    bool lengthFits(std::string_view line) {
        if (line.size() <= kMaxLineLength) return true;
        return failed(" incorrect format, line longer than 1023 characters, aborting...");
    }

    bool bone(std::string_view line) {
        // A line naming blender_implicit is not stored; every bone id, parent and link bone read
        // after it is shifted down by one. Example: after it, "1 root 0" becomes bone 0 with
        // parent -1.
        if (line.find("blender_implicit") != std::string_view::npos) {
            LOG(WARNING) << kFunction << " bone: " << line << " detected! Remove it!";
            idOffset_ = -1;
            return true;
        }
        if (!lengthFits(line)) return false;
        Tokens tokens(line);
        std::string_view token;
        std::int64_t id = 0, parent = 0;
        if (!tokens.next(token)) return failed(" incorrect format, could not read bone id, aborting...");
        if (!parseInt(token, id)) return tooLarge(token);
        id = std::max<std::int64_t>(id + idOffset_, 0);
        if (!tokens.next(token)) return failed(" incorrect format, could not read bone name, aborting...");
        // Assigning a fresh Bone resets the entry, so a repeated id replaces the earlier bone
        // entirely.
        vorlune::Bone& bone = bones->bones[int(id)] = vorlune::Bone();
        bone.name = std::string(token);
        if (!tokens.next(token)) return failed(" incorrect format, could not read parent bone, aborting...");
        if (!parseInt(token, parent)) return tooLarge(token);
        bone.parent = int(std::max<std::int64_t>(parent + idOffset_, -1));
        return true;
    }

    // A vertex line: a bone id, position x y z, normal nx ny nz, u v, a link count, then that many
    // bone id and weight pairs, e.g. "0 1 2 3 0 0 1 0.5 0.5 1 4 1.0".
    bool corner(Corner& corner) {
        std::string_view line;
        if (!nextLine(line)) return failed(" could not read vertex, aborting...");
        if (!lengthFits(line)) return false;
        Tokens tokens(line);
        std::string_view token;
        std::int64_t integer = 0;
        if (!tokens.next(token)) return failed(" incorrect format, could not read parent bone id, aborting...");
        if (!parseInt(token, integer)) return tooLarge(token);
        float* const reals[] = {&corner.position.x, &corner.position.y, &corner.position.z,
                                &corner.normal.x,   &corner.normal.y,   &corner.normal.z};
        for (size_t i = 0; i < 6; ++i) {
            if (!tokens.next(token))
                return failed(i < 3 ? " could not read coordinate, aborting..." : " could not read normal, aborting...");
            if (!parseReal(token, *reals[i])) return tooLarge(token);
        }
        for (double* uv : {&corner.uv.x, &corner.uv.y}) {
            if (!tokens.next(token)) return failed(" could not read uv, aborting...");
            if (!parseReal(token, *uv)) return tooLarge(token);
        }
        if (!tokens.next(token)) return failed(" could not read num bone links, aborting...");
        std::int64_t linkCount = 0;
        if (!parseInt(token, linkCount)) return tooLarge(token);
        if (linkCount < 0) return failed(" incorrect format, negative number of bone links, aborting...");
        // The same Corner serves all three corners of a triangle, so links from the previous
        // corner are cleared.
        corner.links.clear();
        for (std::int64_t i = 0; i < linkCount; ++i) {
            vorlune::BoneLink link;
            if (!tokens.next(token)) return failed(" could not read link bone idx, aborting...");
            if (!parseInt(token, integer)) return tooLarge(token);
            link.bone = int(std::max<std::int64_t>(integer + idOffset_, 0));
            if (!tokens.next(token)) return failed(" could not read bone weight, aborting...");
            if (!parseReal(token, link.weight)) return tooLarge(token);
            corner.links.push_back(link);
        }
        return true;
    }

    // The vertex of the corner's position: the first one of this call at exactly that position, or
    // a new one with the corner's normal and links. A position with a NaN equals nothing.
    size_t vertexOf(Corner& corner) {
        const size_t next = vertices->size();
        // A NaN coordinate makes this false, so such a corner always gets a vertex of its own and
        // is never recorded in the weld table.
        if (corner.position == corner.position) {
            const size_t found = welded_.findOrAdd(*vertices, keyOf(corner.position), next);
            // A welded corner keeps the first vertex's normal and bone links; its own are dropped.
            if (found != next) return found;
        }
        // Pushed right after findOrAdd recorded `next`, so that index is valid before any later
        // lookup reads it.
        vertices->push_back(corner.position);
        if (normals) normals->push_back(corner.normal);
        // Links are moved out, one list per vertex, parallel to vertices.
        if (bones) bones->links.push_back(std::move(corner.links));
        return next;
    }

    bool triangle(std::string_view materialLine) {
        size_t indices[3] = {0, 0, 0};
        cv::Point2d uv[3];
        Corner c;
        for (size_t k = 0; k < 3; ++k) {
            if (!corner(c)) return false;
            if (vertices) indices[k] = vertexOf(c);
            uv[k] = c.uv;
        }
        std::int16_t material = 0;
        if (materials) {
            // Materials are matched by the whole untrimmed line, so trailing spaces make a
            // different name.
            const auto found = materialPositions_.find(std::string(materialLine));
            if (found != materialPositions_.end()) {
                material = found->second;
            } else {
                // A new name is refused once 32767 exist, so every position fits int16.
                if (materials->materialNames.size() >= kMaxMaterials)
                    return failed(" incorrect format, more than 32767 materials, aborting...");
                material = std::int16_t(materials->materialNames.size());
                materials->materialNames.emplace_back(materialLine);
                materialPositions_.emplace(materials->materialNames.back(), material);
            }
        }
        if (vertices && faces) faces->push_back({indices[0], indices[1], indices[2]});
        if (materials) materials->facesMaterialIndices.push_back(material);
        // Texture coordinates are kept per face corner, three per face, whether or not the corners
        // were welded.
        if (uvMapping) uvMapping->push_back({uv[0], uv[1], uv[2]});
        return true;
    }

    // A reference to the caller's path, which must outlive the reader.
    const std::string& path_;
    ondrel::detail::LineCursor lines_;
    // 0 until a blender_implicit node line, -1 after it.
    int idOffset_ = 0;
    WeldTable welded_;
    std::unordered_map<std::string, std::int16_t> materialPositions_;
};

}  // namespace

namespace ondrel {

// Reads the whole file into memory and runs SmdReader over it; a file that cannot be read or
// parsed only logs an ERROR, and the outputs keep whatever was added before the failure.
void loadModelFromSMD(const std::string& path, std::vector<cv::Point3f>* vertices,
                      std::vector<cv::Point3f>* verticesNormals, std::vector<std::vector<size_t>>* faces,
                      std::vector<std::vector<cv::Point2d>>* uvMapping, vorlune::MaterialData* materialData,
                      vorlune::BonesData* bonesData, std::string* skeletonText) {
    detail::FileBytes bytes;
    if (!detail::readFileBytes(path, bytes)) {
        LOG(ERROR) << "Can't load mesh from " << path;
        return;
    }
    SmdReader reader(path, bytes.data(), bytes.size);
    reader.vertices = vertices;
    reader.normals = verticesNormals;
    reader.faces = faces;
    reader.uvMapping = uvMapping;
    reader.materials = materialData;
    reader.bones = bonesData;
    reader.skeletonText = skeletonText;
    reader.read();
}

}  // namespace ondrel
