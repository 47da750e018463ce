// Reading VRML 2.0 files of the layout the VRML writer writes, block by keyword.

#include <cstdint>
#include <string_view>

#include <glog/logging.h>

#include "modelFileBytes.hpp"
#include "ondrel/io/loadModel3D.hpp"
#include "ondrel/io/vrmlFiles.hpp"
#include "textLines.hpp"
#include "textNumbers.hpp"

namespace {

using ondrel::detail::LineCursor;

// This is a case-sensitive substring test anywhere in the line, so "texCoordIndex" does not match
// "coordIndex".
bool contains(std::string_view line, std::string_view keyword) { return line.find(keyword) != std::string_view::npos; }

// Only spaces count as blank: an empty line is blank, but a line holding a tab is not.
bool isBlankLine(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

// Returns an empty view when the line holds only spaces.
std::string_view fromFirstNonSpace(std::string_view line) {
    const size_t first = line.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

// What cleanLine does: cut the trailing characters that are neither ASCII letters nor digits.
std::string_view cleaned(std::string_view line) {
    // The test is ASCII only, so the host's locale cannot change what is cut.
    auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    size_t end = line.size();
    while (end > 0 && !alnum(line[end - 1])) --end;
    // "0, 1, 2, -1," becomes "0, 1, 2, -1", but a line with no letter or digit at all, such as "
    // ,", is returned whole.
    return end > 0 ? line.substr(0, end) : line;
}

// Calls onField for each field of `text` split at `delimiter`, as string2floats splits: it stops
// at the first empty field and after the field no delimiter follows.
template <typename OnField>
void forEachField(std::string_view text, char delimiter, OnField&& onField) {
    // With the delimiter ' ', "1 2  3" yields "1" and "2" and then stops at the empty field
    // between the two spaces, so "3" is never read. "1 2 " ends after "2".
    while (!text.empty()) {
        const size_t stop = text.find(delimiter);
        const std::string_view field = text.substr(0, stop);
        if (field.empty()) return;
        onField(field);
        if (stop == std::string_view::npos) return;
        text.remove_prefix(stop + 1);
    }
}

// An index field as an integer, read as atoi reads it; false without digits or beyond 2^63 - 1.
bool parseIndex(std::string_view field, std::int64_t& value) {
    // With the limit at 2^63 - 1 the negation inside cannot overflow. "-1" gives -1, "7x" gives 7,
    // and "abc" fails.
    bool digits = false;
    return ondrel::detail::parseBoundedInteger(field.data(), field.data() + field.size(), INT64_MAX, value, digits) &&
           digits;
}

class VrmlReader {
public:
    // path_ keeps a reference, so the path string must outlive the reader.
    VrmlReader(const std::string& path, const char* data, size_t size) : path_(path), lines_(data, size) {}

    // Reads the whole file into the reader's own arrays; false after the ERROR line of a refusal.
    bool read(bool wantVertices, bool wantFaces, bool wantUv, bool wantUnits) {
        std::string_view line;
        while (lines_.next(line)) {
            if (wantUnits && !unitsFound && contains(line, "Physical units:")) {
                const size_t space = line.rfind(' ');
                // "# Physical units: mm" gives "mm", the word after the last space; a line without
                // a space is passed whole.
                units = string2physicalUnits(std::string(space == std::string_view::npos ? line : line.substr(space + 1)));
                unitsFound = true;
            } else if (wantVertices && contains(line, "coord Coordinate")) {
                if (!floatBlock(line, "coord Coordinate", coordinates)) return false;
                haveCoordinates = true;
            } else if (wantFaces && contains(line, "coordIndex")) {
                if (!indexBlock(line, "coordIndex", true, vertexIndices)) return false;
                haveVertexIndices = true;
            } else if (wantUv && contains(line, "texCoord TextureCoordinate")) {
                // Texture coordinates have no "found" flag; the tests after the loop go by their
                // count.
                if (!floatBlock(line, "texCoord TextureCoordinate", textureCoordinates)) return false;
            } else if (wantUv && contains(line, "texCoordIndex")) {
                if (!indexBlock(line, "texCoordIndex", false, textureIndices)) return false;
                haveTextureIndices = true;
            } else if (contains(line, "texture ImageTexture")) {
                const size_t first = line.find('"');
                const size_t last = line.rfind('"');
                if (first == std::string_view::npos) textureUrl = std::string(line);
                else if (first == last) textureUrl = std::string(line.substr(first + 1));
                else textureUrl = std::string(line.substr(first + 1, last - first - 1));
            }
        }
        // Another tool's layout (a "coord DEF name Coordinate" line, say) leaves blocks unread: the
        // faces or texture indices found would stand for vertices or coordinates the caller keeps.
        if (wantVertices && !haveCoordinates)
            return refuse("Wrong VRML file! no \"coord Coordinate\" block gives the vertices");
        // Fewer than two values means not even one (u, v) pair.
        if (!textureIndices.empty() && textureCoordinates.size() < 2)
            return refuse("Wrong VRML file! texture indices without texture coordinates");
        return checkCounts();
    }

    bool unitsFound = false;
    PhysicalUnits units = PhysicalUnits(0);
    bool haveCoordinates = false, haveVertexIndices = false, haveTextureIndices = false;
    std::vector<float> coordinates, textureCoordinates;
    std::vector<std::int64_t> vertexIndices, textureIndices;
    std::string textureUrl;

private:
    // Logs the reason and returns false, so each refusal can end its caller with a single return.
    bool refuse(const std::string& why) {
        LOG(ERROR) << path_ << ": " << why << "; the VRML file is not read";
        return false;
    }

    // Moves past the lines up to and including the one holding "[", starting with the keyword line.
    // A "}" or another block's keyword before it means this block has no list: reading on would take
    // the next block's numbers for this one's.
    bool openBlock(std::string_view line, const char* keyword) {
        // The "[" may be on the keyword line itself. The writer's layout puts it three lines on
        // ("{", "point", "["), and any "}" before it refuses the block.
        while (!contains(line, "[")) {
            if (!lines_.next(line) || (!contains(line, "[") && startsAnotherBlock(line)))
                return refuse(std::string("no \"[\" opens the ") + keyword + " block");
        }
        return true;
    }

    // A line that holds "[" is never tested here, so "coordIndex [" still opens its own block.
    static bool startsAnotherBlock(std::string_view line) {
        for (const char* keyword : {"}", "coord Coordinate", "coordIndex", "texCoord TextureCoordinate", "texCoordIndex"})
            if (contains(line, keyword)) return true;
        return false;
    }

    // Calls onLine for each line of the block up to its "]" line, skipping lines of blanks.
    template <typename OnLine>
    bool forEachBlockLine(const char* keyword, OnLine&& onLine) {
        std::string_view line;
        while (lines_.next(line)) {
            // A "]" anywhere in a line ends the block, and numbers before it on that line are not
            // read.
            if (contains(line, "]")) return true;
            if (isBlankLine(line)) continue;
            if (!onLine(line)) return false;
        }
        return refuse(std::string("no \"]\" closes the ") + keyword + " block");
    }

    // The writer's items look like "1 2 3, ": the field "3," reads as 3 because parseDouble stops
    // at the comma, and a field that is no number reads as atof gives it, 0. Values narrow to
    // float.
    bool floatBlock(std::string_view line, const char* keyword, std::vector<float>& values) {
        if (!openBlock(line, keyword)) return false;
        values.clear();
        return forEachBlockLine(keyword, [&](std::string_view numbers) {
            forEachField(fromFirstNonSpace(numbers), ' ', [&](std::string_view field) {
                values.push_back(float(ondrel::detail::parseDouble(field.data(), field.data() + field.size())));
            });
            return true;
        });
    }

    bool indexBlock(std::string_view line, const char* keyword, bool commasSeparate, std::vector<std::int64_t>& values) {
        if (!openBlock(line, keyword)) return false;
        values.clear();
        return forEachBlockLine(keyword, [&](std::string_view numbers) {
            // The writer's "0 1 2 -1 " splits at spaces. A comma form such as "0, 1, 2, -1,"
            // splits at commas, and the leading blank of " 1" is skipped by the integer reader.
            const std::string_view text = fromFirstNonSpace(cleaned(numbers));
            const char delimiter = commasSeparate && contains(text, ",") ? ',' : ' ';
            bool ok = true;
            forEachField(text, delimiter, [&](std::string_view field) {
                std::int64_t value = 0;
                // After one bad field the rest of the line is still appended, but the block is
                // refused, so read returns false and nothing is committed.
                if (ok && !parseIndex(field, value)) ok = false;
                values.push_back(value);
            });
            return ok || refuse(std::string("an entry of the ") + keyword + " block is no integer");
        });
    }

    // Index groups are a triangle and -1; anything else is a polygon this reader would misread.
    bool checkGroups(const std::vector<std::int64_t>& indices, const char* keyword) {
        // A count that is not a multiple of four is only logged; a trailing partial group is
        // neither checked nor used later.
        if (indices.size() % 4 != 0) LOG(ERROR) << "Wrong VRML file!";
        for (size_t g = 0; g + 3 < indices.size(); g += 4)
            if (indices[g + 3] != -1)
                return refuse(std::string("face ") + std::to_string(g / 4) + " of the " + keyword +
                              " block is not a triangle");
        return true;
    }

    bool checkCounts() {
        if (haveCoordinates && coordinates.size() % 3 != 0) LOG(ERROR) << "Wrong VRML file!";
        if (textureCoordinates.size() % 2 != 0) LOG(ERROR) << "Wrong VRML file!";
        if (!checkGroups(vertexIndices, "coordIndex") || !checkGroups(textureIndices, "texCoordIndex")) return false;
        // Seven coordinate values make 2 vertices; the stray value was only logged.
        const std::int64_t vertexCount = std::int64_t(coordinates.size() / 3);
        for (size_t g = 0; g + 3 < vertexIndices.size(); g += 4)
            for (size_t k = 0; k < 3; ++k) {
                const std::int64_t index = vertexIndices[g + k];
                // When no coordinates were read, only negative vertex indices are refused.
                if (index < 0 || (haveCoordinates && index >= vertexCount))
                    return refuse("face " + std::to_string(g / 4) + " names vertex " + std::to_string(index) + " of " +
                                  (haveCoordinates ? std::to_string(vertexCount) : std::string("the vertices")));
            }
        return true;
    }

    const std::string& path_;
    LineCursor lines_;
};

}  // namespace

namespace ondrel {

void loadModelFromVRML(const std::string& path, std::vector<cv::Point3f>* vertices,
                       std::vector<std::vector<size_t>>* faces, std::vector<std::vector<cv::Point2d>>* uvMapping,
                       cv::Mat* texture, std::string* textureName, PhysicalUnits* physicalUnits) {
    detail::FileBytes bytes;
    // If the file cannot be read, every output keeps its old value.
    if (!detail::readFileBytes(path, bytes)) {
        LOG(INFO) << "Error: can't load mesh from " << path;
        return;
    }
    VrmlReader reader(path, bytes.data(), bytes.size);
    // A refusal returns here, before any output is written.
    if (!reader.read(vertices != nullptr, faces != nullptr, uvMapping != nullptr, physicalUnits != nullptr)) return;

    // Everything is checked: commit.
    if (physicalUnits) *physicalUnits = reader.unitsFound ? reader.units : PhysicalUnits(0);
    if (vertices) {
        const std::vector<float>& c = reader.coordinates;
        vertices->resize(c.size() / 3);
        for (size_t i = 0; i < vertices->size(); ++i) (*vertices)[i] = {c[3 * i], c[3 * i + 1], c[3 * i + 2]};
    }
    // checkCounts has refused negative indices, so the size_t conversion keeps each value; without
    // a coordIndex block the caller's faces stay.
    if (faces && reader.haveVertexIndices) {
        const std::vector<std::int64_t>& v = reader.vertexIndices;
        faces->resize(v.size() / 4);
        for (size_t j = 0; j < faces->size(); ++j)
            (*faces)[j] = {size_t(v[4 * j]), size_t(v[4 * j + 1]), size_t(v[4 * j + 2])};
    }
    const size_t coordinateCount = reader.textureCoordinates.size() / 2;
    if (uvMapping && coordinateCount > 0 && reader.haveTextureIndices) {
        const std::vector<float>& t = reader.textureCoordinates;
        const std::vector<std::int64_t>& indices = reader.textureIndices;
        uvMapping->resize(indices.size() / 4);
        bool outOfRange = false;
        for (size_t j = 0; j < uvMapping->size(); ++j) {
            std::vector<cv::Point2d>& corners = (*uvMapping)[j];
            corners.resize(3);
            for (size_t k = 0; k < 3; ++k) {
                std::int64_t index = indices[4 * j + k];
                // An out-of-range texture index is not refused: it reads pair 0 and is logged
                // once. With 3 pairs, index 5 takes pair 0.
                if (index < 0 || std::uint64_t(index) >= coordinateCount) {
                    outOfRange = true;
                    index = 0;
                }
                // Undoes the writer's 1 - v, so stored v values come back as they were.
                corners[k] = {double(t[2 * size_t(index)]), 1.0 - double(t[2 * size_t(index) + 1])};
            }
        }
        if (outOfRange) LOG(ERROR) << "Wrong VRML file!";
    }
    // The texture is loaded even without a UV output, with an empty URL when no texture line was
    // seen.
    loadTexture(path, reader.textureUrl, texture, textureName);
}

}  // namespace ondrel
