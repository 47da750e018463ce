// Decodes an ASCII PLY body: one line per record, values separated by blanks. Every count is
// checked against its line before anything is sized from it, and every vertex index against the
// vertex count.

#include <charconv>
#include <cstring>
#include <sstream>

#include "plyBodyRecords.hpp"
#include "plyLayout.hpp"

namespace ondrel {
namespace ply {
namespace records {
namespace {

// Hands out the body one line at a time by splitting on '\n'; a last line without a newline is
// still returned, and a '\n' at the very end yields no extra empty line, so "1 2\n3\n" gives "1 2"
// and then "3".
class LineCursor {
public:
    LineCursor(const char* begin, const char* end) : p_(begin), end_(end) {}
    // Returns false only once the cursor has reached the end; otherwise it sets the line bounds
    // and moves past the newline.
    bool next(const char*& lineBegin, const char*& lineEnd) {
        if (p_ >= end_) return false;
        lineBegin = p_;
        const void* newline = std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_));
        lineEnd = newline ? static_cast<const char*>(newline) : end_;
        p_ = newline ? lineEnd + 1 : end_;
        // Drops one trailing '\r' so that lines ending in CRLF split into the same tokens as lines
        // ending in LF.
        if (lineEnd > lineBegin && lineEnd[-1] == '\r') --lineEnd;
        return true;
    }

private:
    const char* p_;
    const char* end_;
};

// Splits one line into tokens separated only by spaces and tabs.
class Tokens {
public:
    Tokens(const char* begin, const char* end) : p_(begin), end_(end) {}
    // Skips blanks first, so a line holding only spaces or tabs counts as empty; this test finds
    // blank face lines and values beyond the declared properties.
    bool empty() {
        skipBlanks();
        return p_ >= end_;
    }
    // Next token as a number of the given type; false when there is none or it is no number.
    bool number(ScalarType type, double& value, bool& missing) {
        skipBlanks();
        // Tells the end of the line (too few values) apart from a token that is not a number, so
        // the caller can report two different faults.
        missing = p_ >= end_;
        if (missing) return false;
        const char* start = p_;
        while (p_ < end_ && *p_ != ' ' && *p_ != '\t') ++p_;
        const char* first = start;
        // std::from_chars rejects a leading '+', so it is stepped over and "+3" reads as 3.
        if (*first == '+') ++first;
        // Float types parse as double; every other type parses as long long, so "2.5" for an int
        // property fails because parsing stops at '.' before the token's end.
        if (type == ScalarType::Float32 || type == ScalarType::Float64) {
            auto result = std::from_chars(first, p_, value);
            return result.ec == std::errc() && result.ptr == p_;
        }
        long long integer = 0;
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

// A missing value means the record has the wrong value count, so it returns the element's count
// fault; a token that is not a number is always Malformed.
DecodeFault asciiRecordError(const std::string& element, std::size_t record, bool missing, DecodeFault countFault,
                             std::string& error) {
    if (missing) {
        error = element + " " + std::to_string(record) + ": too few values";
        return countFault;
    }
    error = element + " " + std::to_string(record) + ": a value is not a number";
    return DecodeFault::Malformed;
}

}  // namespace

// Reads elements in header order and consumes exactly e.count lines for each, so the lines of
// elements other than vertex and face are read but skipped, and the elements after them stay
// aligned.
DecodeFault decodeAscii(const char* data, std::size_t size, const Header& header, const Request& request,
                        const Sizing& s, Body& body, std::string& error) {
    LineCursor lines(data + header.bodyOffset, data + size);
    const std::uint64_t vertexCount = header.count("vertex");
    std::vector<double> listValues;
    for (const Element& e : header.elements) {
        const bool isVertex = e.name == "vertex", isFace = e.name == "face";
        const std::vector<int> roles = isVertex ? vertexRoles(e) : isFace ? faceRoles(e) : std::vector<int>();
        // One flag per face record, set to 1 for a blank line; such a record skips all of its
        // properties.
        if (isFace) body.faceLineBlank.assign(static_cast<std::size_t>(e.count), 0);
        const DecodeFault countFault = isVertex ? DecodeFault::AsciiVertexCount
                                                : isFace ? DecodeFault::AsciiFaceCount : DecodeFault::Malformed;
        for (std::size_t i = 0; i < e.count; ++i) {
            const char *begin = nullptr, *end = nullptr;
            // A body with fewer lines than the declared records is Malformed, and the message
            // gives how many records were read.
            if (!lines.next(begin, end)) {
                error = "element " + e.name + " declares " + std::to_string(e.count) + " records, the file ends after " +
                        std::to_string(i);
                return DecodeFault::Malformed;
            }
            if (!isVertex && !isFace) continue;
            Tokens tokens(begin, end);
            if (isFace && tokens.empty()) {
                body.faceLineBlank[i] = 1;
                continue;
            }
            std::size_t corners = 0;
            bool hasUvList = false;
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
                // Every list value needs at least one character on the line, so a count above the
                // line's length cannot be right; refusing it here bounds the resize below, e.g. a
                // 20-character line declaring 1000000 values.
                if (value < 0 || value > static_cast<double>(end - begin)) {
                    error = e.name + " " + std::to_string(i) + ": list " + p.name + " count " + std::to_string(value) +
                            " does not fit its line";
                    return DecodeFault::Malformed;
                }
                const std::size_t count = static_cast<std::size_t>(value);
                // The buffer is shared across records and elements, so its storage is reused
                // instead of allocated for each line.
                listValues.resize(count);
                for (std::size_t c = 0; c < count; ++c)
                    if (!tokens.number(p.type, listValues[c], missing))
                        return asciiRecordError(e.name, i, missing, countFault, error);
                if (!isFace) continue;
                if (roles[k] == Indices) {
                    corners = count;
                    // The corner count is recorded for every face line, even when the faces
                    // themselves are not stored.
                    body.faceCorners.push_back(count);
                    if (s.faces) {
                        std::vector<std::size_t>& face = body.faces[i];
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
                    hasUvList = true;
                    uvValues = listValues;
                }
            }
            // Leftover tokens after the last property mean a wrong value count, so the element's
            // count fault is returned.
            if (!tokens.empty()) {
                error = e.name + " " + std::to_string(i) + ": more values than its properties declare";
                return countFault;
            }
            // A face line holds its corners and two texture values per corner: any other texture
            // count makes the line's value count wrong.
            if (isFace && hasUvList && uvValues.size() != 2 * corners) {
                error = "face " + std::to_string(i) + ": " + std::to_string(uvValues.size()) + " texture values for " +
                        std::to_string(corners) + " corners";
                return countFault;
            }
            // storeFaceUv reads the texture values through the lambda, which converts each double
            // to float.
            if (isFace && s.uv) {
                auto values = [&](std::size_t k) { return static_cast<float>(uvValues[k]); };
                if (!storeFaceUv(request, i, corners, uvValues.size(), values, body, error))
                    return DecodeFault::Malformed;
            }
        }
    }
    // Succeeds once every declared record line has been read; lines after the last element are not
    // examined.
    return DecodeFault::None;
}

}  // namespace records
}  // namespace ply
}  // namespace ondrel
