// Parses a PLY header into typed elements. The body decoder and the public readers build on it.

#include <cstring>
#include <limits>
#include <sstream>

#include "plyLayout.hpp"

namespace ondrel {
namespace ply {

// Byte width of one binary value. The final return of 0 is reached only for a value outside the
// listed enumerators.
std::size_t scalarSize(ScalarType type) {
    switch (type) {
        case ScalarType::Int8:
        case ScalarType::UInt8: return 1;
        case ScalarType::Int16:
        case ScalarType::UInt16: return 2;
        case ScalarType::Int32:
        case ScalarType::UInt32:
        case ScalarType::Float32: return 4;
        case ScalarType::Float64: return 8;
    }
    return 0;
}

// Matches the name and the list kind together, so a scalar "x" and a list "x" are different
// properties. Returns the first match's position, or -1.
int Element::find(const std::string& propertyName, bool list) const {
    for (std::size_t i = 0; i < properties.size(); ++i)
        if (properties[i].isList == list && properties[i].name == propertyName) return static_cast<int>(i);
    return -1;
}

// Returns the first element with this name. The pointer refers into `elements` and becomes invalid
// if that vector grows.
const Element* Header::element(const std::string& name) const {
    for (const Element& e : elements)
        if (e.name == name) return &e;
    return nullptr;
}

// An absent element reports 0, the same as one declared with no records.
std::uint64_t Header::count(const std::string& name) const {
    const Element* e = element(name);
    return e ? e->count : 0;
}

namespace {

// Accepts both the classic type names and their sized aliases, for example "uchar" and "uint8" for
// the same type.
bool parseScalarType(const std::string& text, ScalarType& type) {
    static const struct {
        const char* name;
        ScalarType type;
    } names[] = {{"char", ScalarType::Int8},      {"int8", ScalarType::Int8},       {"uchar", ScalarType::UInt8},
                 {"uint8", ScalarType::UInt8},    {"short", ScalarType::Int16},     {"int16", ScalarType::Int16},
                 {"ushort", ScalarType::UInt16},  {"uint16", ScalarType::UInt16},   {"int", ScalarType::Int32},
                 {"int32", ScalarType::Int32},    {"uint", ScalarType::UInt32},     {"uint32", ScalarType::UInt32},
                 {"float", ScalarType::Float32},  {"float32", ScalarType::Float32}, {"double", ScalarType::Float64},
                 {"float64", ScalarType::Float64}};
    for (const auto& n : names)
        if (text == n.name) {
            type = n.type;
            return true;
        }
    return false;
}

// Every type except the two float types counts as integral. The property parser uses this to
// refuse list lengths given as floats.
bool isIntegerType(ScalarType type) { return type != ScalarType::Float32 && type != ScalarType::Float64; }

// Splits on spaces and tabs only, and runs of blanks give no empty tokens: "element  vertex\t8"
// gives "element", "vertex" and "8".
std::vector<std::string> splitBlanks(const std::string& line) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

bool parseCount(const std::string& text, std::uint64_t& value) {
    // Nineteen digits at most keeps value * 10 + digit inside 64 bits, since 9999999999999999999
    // is below 2^64. Leading zeros are accepted; signs and empty text are refused.
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// Text after the line's last blank; the whole line when it has none.
std::string afterLastBlank(const std::string& line) {
    // Only a space counts as the blank here, not a tab. "comment TextureFile tex.png" gives
    // "tex.png", and a name that itself holds spaces keeps only its last word.
    std::size_t blank = line.rfind(' ');
    return blank == std::string::npos ? line : line.substr(blank + 1);
}

// Properties that only a face element carries. Files of our earlier writers leave out the "element
// face" line of an empty face array but still declare these, so meeting one inside the vertex
// element means an empty face element has begun.
bool isFaceOnlyProperty(const Property& p) {
    if (p.isList) return p.name == "vertex_indices" || p.name == "vertex_index" || p.name == "texcoord";
    return p.name == "texnumber";
}

// Fewest bytes one record of the element takes in a binary body.
std::uint64_t minimalRecordSize(const Element& e) {
    // A list adds only the size of its length field, as an empty list would. For example, float x,
    // y, z and a uchar-length list give 3 * 4 + 1 = 13 bytes.
    std::uint64_t size = 0;
    for (const Property& p : e.properties) size += scalarSize(p.isList ? p.countType : p.type);
    return size;
}

}  // namespace

// Resets `header`, then reads the data line by line within `size` until "end_header". Afterwards
// bodyOffset is the first byte after that line.
bool parseHeader(const char* data, std::size_t size, Header& header, std::string& error, bool boundCounts) {
    header = Header();
    std::size_t pos = 0;
    bool first = true;
    bool ended = false;
    Element* current = nullptr;

    while (pos < size && !ended) {
        const char* lineStart = data + pos;
        // A last line without a newline runs to the end of the data.
        const void* newline = std::memchr(lineStart, '\n', size - pos);
        std::size_t lineLength = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - lineStart)
                                         : size - pos;
        pos += lineLength + (newline ? 1 : 0);
        std::string line(lineStart, lineLength);
        if (!line.empty() && line.back() == '\r') line.pop_back();

        // The very first line must read exactly "ply", apart from a trailing CR. A blank line
        // before it is refused.
        if (first) {
            if (line != "ply") {
                error = "not a PLY file (no \"ply\" line at the start)";
                return false;
            }
            first = false;
            continue;
        }
        std::vector<std::string> tokens = splitBlanks(line);
        if (tokens.empty()) continue;
        const std::string& keyword = tokens[0];

        if (keyword == "end_header") {
            ended = true;
        } else if (keyword == "comment") {
            // Only the first units comment is kept. A comment taken as units is not also checked
            // for a texture file, because of the else-if.
            if (!header.hasUnits && line.find("Physical units:") != std::string::npos) {
                header.hasUnits = true;
                header.unitsName = afterLastBlank(line);
            } else if (line.find("comment TextureFile ") != std::string::npos) {
                header.textureNames.push_back(afterLastBlank(line));
            }
        } else if (keyword == "format") {
            if (tokens.size() < 2) {
                error = "format line without a format";
                return false;
            }
            if (tokens[1] == "binary_little_endian") {
                header.format = Format::BinaryLittleEndian;
            } else if (tokens[1] == "ascii") {
                header.format = Format::Ascii;
            } else if (tokens[1] == "binary_big_endian") {
                error = "big-endian PLY files are not supported";
                return false;
            } else {
                error = "unknown PLY format \"" + tokens[1] + "\"";
                return false;
            }
        } else if (keyword == "element") {
            std::uint64_t count = 0;
            // An element line needs exactly three tokens, so a name that contains blanks is
            // refused.
            if (tokens.size() != 3 || !parseCount(tokens[2], count)) {
                error = "element line \"" + line + "\" needs a name and a non-negative count";
                return false;
            }
            // Only "vertex" and "face" must be unique. Other element names may repeat, and
            // element() then finds the first of them.
            if ((tokens[1] == "vertex" || tokens[1] == "face") && header.element(tokens[1])) {
                error = "element " + tokens[1] + " is declared twice";
                return false;
            }
            header.elements.push_back(Element());
            // Each push_back may move the elements, so only `current` is kept, and it is reset
            // right after every push_back.
            current = &header.elements.back();
            current->name = tokens[1];
            current->count = count;
        } else if (keyword == "property") {
            Property p;
            bool ok = false;
            // A list line has exactly five tokens: list, its length type (which must be integral),
            // its value type and its name.
            if (tokens.size() == 5 && tokens[1] == "list") {
                p.isList = true;
                p.name = tokens[4];
                ok = parseScalarType(tokens[2], p.countType) && isIntegerType(p.countType) &&
                     parseScalarType(tokens[3], p.type);
            } else if (tokens.size() == 3) {
                p.name = tokens[2];
                ok = parseScalarType(tokens[1], p.type);
            }
            if (!ok) {
                error = "property line \"" + line + "\" is malformed";
                return false;
            }
            // Our earlier writers declared the properties of an empty array without its element
            // line: a property before any element line opens an element of no records.
            if (!current) {
                header.elements.push_back(Element());
                current = &header.elements.back();
                current->name = isFaceOnlyProperty(p) ? "face" : "vertex";
            } else if (current->name == "vertex" && isFaceOnlyProperty(p)) {
                if (header.element("face")) {
                    error = "face property \"" + p.name + "\" declared in the vertex element";
                    return false;
                }
                header.elements.push_back(Element());
                current = &header.elements.back();
                current->name = "face";
            }
            current->properties.push_back(p);
        }
        // "ply" variants' other lines (obj_info and the like) carry nothing we read.
    }
    if (!ended) {
        error = "no end_header line";
        return false;
    }
    header.bodyOffset = pos;
    // Without boundCounts the counts are trusted as written, as parsePlyHeader needs for text that
    // holds no body.
    if (!boundCounts) return true;

    // Every count must fit in what follows the header before anything is sized from it. An ASCII
    // record takes at least one byte (its line break; the last line may lack it).
    const std::uint64_t available = (size - pos) + (header.format == Format::Ascii ? 1 : 0);
    std::uint64_t needed = 0;
    for (const Element& e : header.elements) {
        std::uint64_t record = header.format == Format::Ascii ? 1 : minimalRecordSize(e);
        // An element with no properties is still charged one byte per record, which also keeps the
        // division below from dividing by zero.
        if (record == 0) record = 1;
        // Comparing against a quotient avoids overflowing e.count * record. For example, with 100
        // bytes left and 13-byte records, 7 records pass (7 <= 100 / 13) and 8 are refused.
        if (e.count > (available - needed) / record) {
            std::ostringstream message;
            message << "element " << e.name << " declares " << e.count << " records of at least " << record
                    << " bytes, but only " << (size - pos) << " bytes follow the header";
            error = message.str();
            return false;
        }
        // The checks passed so far keep `needed` no larger than `available`, so the next
        // subtraction cannot wrap.
        needed += e.count * record;
    }
    return true;
}

// Reports parts by property name alone. Positions are detected by "x" only, colours by "red" only,
// and nothing checks that the other components are declared.
HeaderParts describe(const Header& header) {
    HeaderParts parts;
    if (const Element* v = header.element("vertex")) {
        parts.vertex.positions = v->find("x", false) >= 0;
        parts.vertex.normals = v->find("nx", false) >= 0;
        parts.vertex.colors = v->find("red", false) >= 0;
        parts.vertex.weights = v->find("w", false) >= 0;
        // A scalar "value" or "flags" property both count as the extra vertex value.
        parts.extraVertexValue = v->find("value", false) >= 0 || v->find("flags", false) >= 0;
    }
    if (const Element* f = header.element("face")) {
        // Faces are found under either spelling of the index list, the same two spellings
        // isFaceOnlyProperty accepts.
        parts.faces = f->find("vertex_indices", true) >= 0 || f->find("vertex_index", true) >= 0;
        parts.uvMapping = f->find("texcoord", true) >= 0;
        parts.textureIndices = f->find("texnumber", false) >= 0;
    }
    return parts;
}

}  // namespace ply
}  // namespace ondrel
