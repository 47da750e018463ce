// The PLY header our files carry, and the public header parser.

#include "ondrel/io/plyHeader.hpp"

#include <glog/logging.h>

#include <sstream>

#include "ondrel/utils/fileSystem.hpp"
#include "plyLayout.hpp"

// Builds the whole header as one string ending in "end_header\n". Each flag adds its own property
// lines, and a PLY reader takes each record's values in the order the properties are declared
// here: x y z, then nx ny nz, then the colour bytes, then w.
std::string dumpPlyHeader(const std::vector<std::string>& textureNames, bool vertices, bool normals, bool faces,
                          bool uvMapping, bool facesFlags, bool facesTextureIndices, bool binary,
                          std::size_t verticesCount, std::size_t facesCount, const std::vector<std::string>* comments,
                          PhysicalUnits physicalUnits, bool colors, bool weights) {
    std::ostringstream header;
    header << "ply\n";
    header << (binary ? "format binary_little_endian 1.0\n" : "format ascii 1.0\n");
    header << "comment Created by Vorlune\n";
    header << "comment Physical units: " << physicalUnits2string(physicalUnits) << "\n";
    if (comments)
        for (const std::string& comment : *comments) header << "comment " << comment << "\n";
    for (const std::string& name : textureNames) {
        // Only the file-name part of each texture path is written, and a name whose pathToFilename
        // result is empty gets no TextureFile line at all.
        const std::string file = pathToFilename(name);
        if (!file.empty()) header << "comment TextureFile " << file << "\n";
    }
    // An element line stands before its property lines even for no records: without it other
    // readers take the properties for those of the element before.
    if (verticesCount != 0 || vertices || normals || colors || weights)
        header << "element vertex " << verticesCount << "\n";
    if (vertices) header << "property float x\nproperty float y\nproperty float z\n";
    if (normals) header << "property float nx\nproperty float ny\nproperty float nz\n";
    // Colours are declared with a fourth alpha byte, so each coloured vertex carries four uchar
    // values, not three.
    if (colors) header << "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n";
    if (weights) header << "property float w\n";
    // The face element follows the same rule as the vertex element: it is written when it has
    // records or declares any property.
    if (facesCount != 0 || faces || uvMapping || facesTextureIndices || facesFlags)
        header << "element face " << facesCount << "\n";
    if (faces) header << "property list uchar int vertex_indices\n";
    if (uvMapping) header << "property list uchar float texcoord\n";
    if (facesTextureIndices) header << "property int texnumber\n";
    if (facesFlags) header << "property int flags\n";
    header << "end_header\n";
    return header.str();
}

// Reads lines up to and including "end_header", so the stream stops where the body begins. Results
// are OR-ed into the flags, and texture names are appended, so the caller must set the flags
// first. A refused header is logged and leaves every output as it was.
void parsePlyHeader(std::istream& stream, std::vector<std::string>& textureNames, bool& existVertices,
                    bool& existVerticesNormals, bool& existVerticesValue, bool& existVerticesColors,
                    bool& existVerticesWeights, bool& existFaces, bool& existUvMapping, bool& existFacesTextureIndices,
                    std::size_t& verticesCount, std::size_t& facesCount, PhysicalUnits* physicalUnits) {
    std::string text, line;
    while (std::getline(stream, line)) {
        text += line;
        text += '\n';
        std::string trimmed = line;
        // A trailing carriage return is dropped, so headers with CRLF line ends also stop at
        // "end_header".
        if (!trimmed.empty() && trimmed.back() == '\r') trimmed.pop_back();
        if (trimmed == "end_header") break;
    }
    ondrel::ply::Header header;
    std::string error;
    // Counts are not bounded (false) because the collected text holds only the header and no body
    // bytes to check them against.
    if (!ondrel::ply::parseHeader(text.data(), text.size(), header, error, false)) {
        LOG(ERROR) << "PLY header refused: " << error;
        return;
    }
    const ondrel::ply::HeaderParts parts = ondrel::ply::describe(header);
    textureNames.insert(textureNames.end(), header.textureNames.begin(), header.textureNames.end());
    existVertices |= parts.vertex.positions;
    existVerticesNormals |= parts.vertex.normals;
    existVerticesValue |= parts.extraVertexValue;
    existVerticesColors |= parts.vertex.colors;
    existVerticesWeights |= parts.vertex.weights;
    existFaces |= parts.faces;
    existUvMapping |= parts.uvMapping;
    existFacesTextureIndices |= parts.textureIndices;
    // A count is overwritten only when its element is declared; otherwise the caller's value
    // stays.
    if (const ondrel::ply::Element* v = header.element("vertex")) verticesCount = static_cast<std::size_t>(v->count);
    if (const ondrel::ply::Element* f = header.element("face")) facesCount = static_cast<std::size_t>(f->count);
    // Without a "Physical units:" comment the units are reported as PhysicalUnits(0).
    if (physicalUnits) *physicalUnits = header.hasUnits ? string2physicalUnits(header.unitsName) : PhysicalUnits(0);
}
