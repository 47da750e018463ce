#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <memory>

#include <cerrno>
#include <charconv>
#include <climits>
#include <limits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdexcept>
#include <string>
#include <vector>

#include <glog/logging.h>

#include "ondrel/io/loadModel3D.hpp"
#include "ondrel/io/objFiles.hpp"
#include "ondrel/utils/fileBytes.hpp"
#include "ondrel/utils/fileSystem.hpp"

#include "hugePageReserve.hpp"
#include "modelFileBytes.hpp"
#include "textNumbers.hpp"

namespace {

using ondrel::detail::parseDouble;
using ondrel::detail::parseBoundedInteger;
// OBJ and MTL separate tokens by white space: any run of spaces and tabs separates two tokens,
// everywhere.
using ondrel::detail::isBlank;

// No real OBJ or MTL line comes near this; a longer one is a broken or hostile file.
constexpr size_t kMaxLineLength = size_t(1) << 20;
// A material library holds a few short blocks; refuse to pull a huge file into memory for it.
constexpr long long kMaxMaterialFileSize = 16LL << 20;

struct TextSpan {
    const char* begin;
    const char* end;
    size_t size() const { return size_t(end - begin); }
    bool empty() const { return begin == end; }
    bool startsWith(const char* prefix) const {
        const size_t n = std::strlen(prefix);
        return size() >= n && std::memcmp(begin, prefix, n) == 0;
    }
    // Whether the line is the statement `keyword`: the keyword, then a blank.
    bool isStatement(const char* keyword) const {
        const size_t n = std::strlen(keyword);
        return size() > n && std::memcmp(begin, keyword, n) == 0 && isBlank(begin[n]);
    }
    // Whether `word` occurs followed by a run of blanks and then by `next`.
    bool containsWord(const char* word, const char* next = "") const {
        const size_t n = std::strlen(word), m = std::strlen(next);
        for (const char* p = begin; size_t(end - p) > n;) {
            const char* found = static_cast<const char*>(memmem(p, size_t(end - p), word, n));
            if (!found) return false;
            const char* const runStart = found + n;
            const char* const runEnd = std::find_if_not(runStart, end, isBlank);
            if (runEnd != runStart && size_t(end - runEnd) >= m && std::memcmp(runEnd, next, m) == 0) return true;
            p = found + 1;
        }
        return false;
    }
    // The text after the last blank, or the whole span when it holds none.
    TextSpan afterLastBlank() const {
        for (const char* p = end; p != begin; --p)
            if (isBlank(p[-1])) return {p, end};
        return *this;
    }
    std::string str() const { return std::string(begin, end); }
};

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Cuts the trailing characters that are neither letters nor digits (carriage returns, blanks); a
// line without any letter or digit stays as it is.
TextSpan cleaned(TextSpan line) {
    for (const char* p = line.end; p != line.begin; --p)
        if (isAsciiAlnum(p[-1])) return {line.begin, p};
    return line;
}

// Splits at runs of blanks and converts each field like atof.
void splitFloats(TextSpan text, std::vector<float>& values) {
    values.clear();
    const char* p = text.begin;
    const char* const end = text.end;
    for (;;) {
        while (p != end && isBlank(*p)) ++p;
        if (p == end) return;
        double value = 0;
        p = ondrel::detail::parseBlankEndedDouble(p, end, value);
        values.push_back(static_cast<float>(value));
    }
}

TextSpan trimmedOfBlanks(TextSpan text) {
    auto blank = [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; };
    while (!text.empty() && blank(*text.begin)) ++text.begin;
    while (!text.empty() && blank(text.end[-1])) --text.end;
    return text;
}

// The regular file at `path` opened for reading with its size, or a closed descriptor.
vorlune::FileDescriptor openModelFile(const std::string& path, size_t& size) {
    try {
        return vorlune::openRegularFileForReading(path, std::numeric_limits<size_t>::max(), size);
    } catch (const std::runtime_error&) {
        return vorlune::FileDescriptor();
    }
}

[[noreturn]] void lineTooLong(const std::string& path, size_t lineNumber) {
    throw std::runtime_error(path + ": line " + std::to_string(lineNumber) + " is longer than " +
                             std::to_string(kMaxLineLength) + " bytes");
}

// Reads the regular file at `path` in chunks through one reused buffer (a model-sized buffer would
// cost more in fresh pages than the parsing) and calls onLine(cleaned line, line number) for every
// line that is not empty after cleaning, until onLine returns false. False when the file is not a
// regular file, cannot be opened or read, or holds more than maxSize bytes (negative: no limit).
template <typename OnLine>
bool forEachCleanLineOfFile(const std::string& path, long long maxSize, OnLine&& onLine) {
    size_t size = 0;
    const vorlune::FileDescriptor fd = openModelFile(path, size);
    if (!fd.isOpen()) return false;

    constexpr size_t kMaxChunkSize = size_t(8) << 20;
    static_assert(kMaxChunkSize > 2 * kMaxLineLength, "a whole line must fit beside a fresh read");
    // A small file gets a buffer of its own size (plus one byte to see its end in the first read).
    const size_t kChunkSize = std::min(kMaxChunkSize, size + 1);
    ondrel::detail::ByteBuffer buffer(kChunkSize);
    size_t held = 0;
    long long total = 0;
    size_t lineNumber = 0;
    for (bool endOfFile = false; !endOfFile;) {
        const size_t wanted = kChunkSize - held;
        size_t got = 0;
        try {
            got = vorlune::readUpTo(fd.get(), buffer.data() + held, wanted, path);
        } catch (const std::runtime_error&) {
            return false;
        }
        endOfFile = got < wanted || wanted == 0;
        total += static_cast<long long>(got);
        if (maxSize >= 0 && total > maxSize) return false;
        held += got;

        const char* p = buffer.data();
        const char* const end = p + held;
        while (p != end) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (!newline && !endOfFile) break;  // the rest of this line comes with the next read
            const char* lineEnd = newline ? newline : end;
            ++lineNumber;
            if (size_t(lineEnd - p) > kMaxLineLength) lineTooLong(path, lineNumber);
            const TextSpan line = cleaned({p, lineEnd});
            if (!line.empty() && !onLine(line, lineNumber)) return true;
            p = newline ? newline + 1 : end;
        }
        held = size_t(end - p);
        if (held > kMaxLineLength) lineTooLong(path, lineNumber + 1);
        std::memmove(buffer.data(), p, held);
    }
    return true;
}

// How many lines start with "v", "vn", "vt" and "f" statements: one quick pass so the arrays of a large
// model are sized once instead of being copied as they grow.
struct LineCounts {
    size_t vertices = 0, normals = 0, textureCoordinates = 0, faces = 0;
};

LineCounts countLineStarts(const std::string& path) {
    LineCounts counts;
    size_t size = 0;
    const vorlune::FileDescriptor fd = openModelFile(path, size);
    if (!fd.isOpen()) return counts;
    const size_t kChunkSize = std::min(size_t(1) << 20, size + 1);
    std::unique_ptr<char[]> buffer(new char[kChunkSize + 2]);
    char previous[2] = {'\n', '\n'};  // the file's start counts as a line start
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.get() + 2, kChunkSize);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // The last two bytes of the previous chunk sit in front, so a line start split across
        // chunks is still seen.
        buffer[0] = previous[0];
        buffer[1] = previous[1];
        const char* p = buffer.get();
        const char* const end = p + 2 + got;
        while (const char* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) {
            if (end - newline < 3) break;
            const char a = newline[1], b = newline[2];
            if (a == 'v') {
                if (isBlank(b)) ++counts.vertices;
                else if (b == 'n') ++counts.normals;
                else if (b == 't') ++counts.textureCoordinates;
            } else if (a == 'f' && isBlank(b)) {
                ++counts.faces;
            }
            p = newline + 1;
        }
        previous[0] = end[-2];
        previous[1] = end[-1];
    }
    return counts;
}

[[noreturn]] void formatError(const std::string& path, size_t lineNumber, const std::string& detail) {
    LOG(ERROR) << path << ": line " << lineNumber << ": " << detail;
    throw std::runtime_error("Wrong data format!");
}

// A name taken from a model file may only reach files in or below the model's folder.
bool isContainedName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t stop = name.find_first_of("/\\", start);
        if (stop == std::string::npos) stop = name.size();
        if (name.compare(start, stop - start, "..") == 0) return false;
        start = stop + 1;
    }
    return true;
}

std::string getBasePath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) return path.substr(0, slash + 1);
    if (doesDirectoryExist(path)) return path + "/";
    return "./";
}

// The material library's path, or "" when its name leaves the OBJ file's folder.
std::string materialPath(const std::string& objPath, const std::string& name) {
    if (name.empty()) return objPath + ".mtl";
    const std::string relative = (name.size() >= 2 && name[0] == '.') ? name.substr(2) : name;
    // "./x.mtl" loses its "./"; whatever the two cut characters were, the rest must stay inside.
    const std::string inside = (!relative.empty() && (relative[0] == '/' || relative[0] == '\\'))
                                   ? relative.substr(1)
                                   : relative;
    if (name[0] == '/' || !isContainedName(inside)) return "";
    return getBasePath(objPath) + relative;
}

// The texture file name of the first "map_Kd " line; false when the file cannot be read.
bool readMaterialTextureName(const std::string& mtlPath, std::string& textureFileName) {
    return forEachCleanLineOfFile(mtlPath, kMaxMaterialFileSize, [&](TextSpan line, size_t) {
        if (!line.containsWord("map_Kd")) return true;
        textureFileName = line.afterLastBlank().str();
        return false;
    });
}

// A corner's 0-based index from its 1-based number as written: no 32-bit wrap (atoi's), so an
// error names the number the file holds. -1 without digits.
std::int64_t cornerIndex(const char* begin, const char* end, const std::string& path, size_t lineNumber) {
    std::int64_t number = 0;
    bool digits = false;
    if (!parseBoundedInteger(begin, end, std::uint64_t(INT64_MAX), number, digits)) {
        const char* stop = begin;
        while (stop != end && *stop != '/' && *stop != ' ' && *stop != '\t') ++stop;
        formatError(path, lineNumber, "index " + std::string(begin, stop) + " is out of range");
    }
    return number - 1;
}

struct ObjReader {
    const std::string& path;
    std::vector<cv::Point3f>* vertices;
    std::vector<cv::Point3f>* normals;
    std::vector<std::vector<size_t>>* faces;
    std::vector<std::vector<cv::Point2d>>* uvMapping;
    PhysicalUnits* units;

    ObjReader(const std::string& path_, std::vector<cv::Point3f>* vertices_, std::vector<cv::Point3f>* normals_,
              std::vector<std::vector<size_t>>* faces_, std::vector<std::vector<cv::Point2d>>* uvMapping_,
              PhysicalUnits* units_)
        : path(path_), vertices(vertices_), normals(normals_), faces(faces_), uvMapping(uvMapping_), units(units_) {}

    bool unitsFound = false;
    size_t vertexCount = 0;  // "v " lines so far, read or not: the range a face index may name
    std::vector<cv::Point3f> fileNormals;  // "vn" lines in file order
    // The normal each vertex's corners name (-1: none yet), for the vertices whose "v" line came
    // before; and the further (vertex, normal) pairs: of vertices whose corners name more than
    // one, and every pair of a vertex not read yet (which only a file read without `vertices`
    // names), so that memory follows the corners and never a vertex number.
    std::vector<std::int64_t> namedNormal;
    std::vector<std::pair<size_t, size_t>> extraNamedNormals;
    std::string materialLibrary;
    std::vector<cv::Point2f> textureCoordinates;
    std::vector<float> numbers;
    std::vector<const char*> corners;
    std::vector<const char*> slashes;

    // The counts are a hint: capped, so a file of millions of empty "f " lines cannot ask for
    // gigabytes up front.
    void reserve(LineCounts counts) {
        constexpr size_t kMaxHint = size_t(1) << 24;
        counts.vertices = std::min(counts.vertices, kMaxHint);
        counts.normals = std::min(counts.normals, kMaxHint);
        counts.textureCoordinates = std::min(counts.textureCoordinates, kMaxHint);
        counts.faces = std::min(counts.faces, kMaxHint);
        using ondrel::detail::reserveWithHugePages;
        if (vertices) reserveWithHugePages(*vertices, vertices->size() + counts.vertices);
        if (normals) reserveWithHugePages(fileNormals, counts.normals);
        if (faces) reserveWithHugePages(*faces, faces->size() + counts.faces);
        if (uvMapping) {
            reserveWithHugePages(textureCoordinates, counts.textureCoordinates);
            reserveWithHugePages(*uvMapping, uvMapping->size() + counts.faces);
        }
    }

    bool line(TextSpan line, size_t lineNumber) {
        if (units && !unitsFound && line.containsWord("Physical", "units:")) {
            *units = string2physicalUnits(line.afterLastBlank().str());
            unitsFound = true;
            return true;
        }
        if (line.startsWith("mt")) {
            materialLibrary = line.afterLastBlank().str();
        } else if (line.isStatement("v")) {
            ++vertexCount;
            if (!vertices) return true;
            splitFloats(trimmedOfBlanks({line.begin + 2, line.end}), numbers);
            if (numbers.size() < 3) formatError(path, lineNumber, "a vertex needs three numbers");
            vertices->emplace_back(numbers[0], numbers[1], numbers[2]);
        } else if (line.startsWith("vn")) {
            if (!normals) return true;
            splitFloats(afterThird(line), numbers);
            if (numbers.size() != 3) formatError(path, lineNumber, "a normal needs three numbers");
            fileNormals.emplace_back(numbers[0], numbers[1], numbers[2]);
        } else if (line.startsWith("vt")) {
            if (!uvMapping) return true;
            splitFloats(afterThird(line), numbers);
            // A third number (w, which Assimp writes as 0) is allowed and ignored.
            if (numbers.size() != 2 && numbers.size() != 3)
                formatError(path, lineNumber, "a texture coordinate needs two numbers");
            textureCoordinates.emplace_back(numbers[0], 1.0f - numbers[1]);
        } else if (line.isStatement("f")) {
            if (faces) face(line, lineNumber);
        }
        return true;
    }

    // Records the normal a "v/vt/vn" corner names for its vertex; an empty field names none.
    void nameNormal(size_t vertex, const char* field, const char* end, size_t lineNumber) {
        if (field == end || *field == ' ' || *field == '\t') return;
        const std::int64_t index = cornerIndex(field, end, path, lineNumber);
        if (index < 0 || std::uint64_t(index) >= fileNormals.size())
            formatError(path, lineNumber,
                        "normal " + std::to_string(index + 1) + " of " + std::to_string(fileNormals.size()));
        if (vertex >= vertexCount) {
            extraNamedNormals.emplace_back(vertex, size_t(index));
            return;
        }
        if (namedNormal.size() <= vertex) namedNormal.resize(vertexCount, -1);
        std::int64_t& first = namedNormal[vertex];
        if (first < 0)
            first = index;
        else if (first != index)
            extraNamedNormals.emplace_back(vertex, size_t(index));
    }

    // Hands the normals over: when corners name normals, one per vertex (the one its corners name;
    // the normalised sum of the different ones they name; zero when none); otherwise the "vn" lines
    // in file order.
    void finishNormals() {
        if (!normals) return;
        if (namedNormal.empty() && extraNamedNormals.empty()) {
            normals->insert(normals->end(), fileNormals.begin(), fileNormals.end());
            return;
        }
        std::vector<cv::Point3f> perVertex(vertexCount, cv::Point3f(0, 0, 0));
        for (size_t v = 0; v < namedNormal.size() && v < vertexCount; ++v)
            if (namedNormal[v] >= 0) perVertex[v] = fileNormals[size_t(namedNormal[v])];
        // Pairs of vertices past the "v" lines name no vertex of the output.
        extraNamedNormals.erase(std::remove_if(extraNamedNormals.begin(), extraNamedNormals.end(),
                                               [&](const std::pair<size_t, size_t>& named) {
                                                   return named.first >= vertexCount;
                                               }),
                                extraNamedNormals.end());
        const size_t extraCount = extraNamedNormals.size();
        for (size_t i = 0; i < extraCount; ++i) {
            const size_t vertex = extraNamedNormals[i].first;
            if (vertex < namedNormal.size() && namedNormal[vertex] >= 0)
                extraNamedNormals.emplace_back(vertex, size_t(namedNormal[vertex]));
        }
        std::sort(extraNamedNormals.begin(), extraNamedNormals.end());
        extraNamedNormals.erase(std::unique(extraNamedNormals.begin(), extraNamedNormals.end()), extraNamedNormals.end());
        for (size_t i = 0; i < extraNamedNormals.size();) {
            const size_t vertex = extraNamedNormals[i].first;
            const size_t first = i;
            cv::Point3d sum(0, 0, 0);
            for (; i < extraNamedNormals.size() && extraNamedNormals[i].first == vertex; ++i) {
                const cv::Point3f& normal = fileNormals[extraNamedNormals[i].second];
                sum += cv::Point3d(normal.x, normal.y, normal.z);
            }
            // One normal named (a vertex whose "v" line came after its corners) is taken as it is.
            if (i - first == 1) {
                perVertex[vertex] = fileNormals[extraNamedNormals[first].second];
                continue;
            }
            const double length = std::sqrt(sum.dot(sum));
            perVertex[vertex] = length > 0 ? cv::Point3f(float(sum.x / length), float(sum.y / length), float(sum.z / length))
                                           : cv::Point3f(0, 0, 0);
        }
        normals->insert(normals->end(), perVertex.begin(), perVertex.end());
    }

    static TextSpan afterThird(TextSpan line) {
        return {line.size() >= 3 ? line.begin + 3 : line.end, line.end};
    }

    // Corners are separated by runs of blanks (Assimp, for one, writes "f  1/1/1 ..."); "/" separates
    // vertex, texture and normal numbers.
    void face(TextSpan line, size_t lineNumber) {
        corners.clear();
        slashes.clear();
        bool inCorner = false;
        for (const char* p = line.begin + 1; p != line.end; ++p) {
            const bool blank = *p == ' ' || *p == '\t';
            if (!blank && !inCorner) corners.push_back(p);
            inCorner = !blank;
            if (*p == '/') slashes.push_back(p + 1);
        }
        const size_t n = corners.size();
        size_t textureStride = 0;
        if (slashes.size() == n)
            textureStride = 1;
        else if (slashes.size() == 2 * n)
            textureStride = 2;
        else if (!slashes.empty())
            formatError(path, lineNumber, "corners mix the face forms");

        std::vector<size_t> face(n);
        for (size_t j = 0; j < n; ++j) {
            const std::int64_t index = cornerIndex(corners[j], line.end, path, lineNumber);
            // Read without its positions, a file's faces index another file's vertices: the caller
            // checks them against those.
            if (index < 0 || (vertices && std::uint64_t(index) >= vertexCount))
                formatError(path, lineNumber,
                            "vertex " + std::to_string(index + 1) + " of " + std::to_string(vertexCount));
            face[j] = size_t(index);
        }
        if (normals && textureStride == 2)
            for (size_t j = 0; j < n; ++j) nameNormal(face[j], slashes[2 * j + 1], line.end, lineNumber);
        if (uvMapping && textureStride != 0) {
            std::vector<cv::Point2d> corner;
            corner.reserve(n);
            size_t emptyFields = 0;
            for (size_t j = 0; j < n; ++j) {
                const char* field = slashes[textureStride * j];
                if (field == line.end || *field == '/' || *field == ' ' || *field == '\t') {
                    ++emptyFields;
                    continue;
                }
                const std::int64_t index = cornerIndex(field, line.end, path, lineNumber);
                if (index < 0 || std::uint64_t(index) >= textureCoordinates.size())
                    formatError(path, lineNumber,
                                "texture coordinate " + std::to_string(index + 1) + " of " +
                                    std::to_string(textureCoordinates.size()));
                corner.emplace_back(textureCoordinates[size_t(index)]);
            }
            if (emptyFields == 0)
                uvMapping->push_back(std::move(corner));
            else if (emptyFields != n)
                formatError(path, lineNumber, "some corners lack their texture coordinate");
        }
        faces->push_back(std::move(face));
    }
};

}  // namespace

namespace ondrel {

void loadModelFromOBJ(const std::string& path, std::vector<cv::Point3f>* vertices,
                      std::vector<cv::Point3f>* verticesNormals, std::vector<std::vector<size_t>>* faces,
                      std::vector<std::vector<cv::Point2d>>* uvMapping, cv::Mat* texture,
                      std::string* textureName, PhysicalUnits* physicalUnits) {
    ObjReader reader(path, vertices, verticesNormals, faces, uvMapping, physicalUnits);
    reader.reserve(countLineStarts(path));
    if (!forEachCleanLineOfFile(path, -1, [&](TextSpan line, size_t number) { return reader.line(line, number); })) {
        LOG(INFO) << "Error: can't load mesh from " << path;
        return;
    }
    reader.finishNormals();
    if (physicalUnits && !reader.unitsFound) *physicalUnits = static_cast<PhysicalUnits>(0);

    const std::string mtlPath = materialPath(path, reader.materialLibrary);
    if (mtlPath.empty()) {
        LOG(WARNING) << path << ": material library \"" << reader.materialLibrary
                     << "\" leaves the model's folder; it is not followed";
        return;
    }
    std::string textureFileName;
    if (!readMaterialTextureName(mtlPath, textureFileName)) {
        LOG(INFO) << "Error: can't load mtl from " << mtlPath;
        return;
    }
    loadTexture(path, textureFileName, texture, textureName);
}

}  // namespace ondrel
