// The glTF writer's document, its buffer, textured meshes and their textures.

#include <climits>
#include <cmath>
#include <cstring>

#include <glog/logging.h>
#include <opencv2/imgcodecs.hpp>

#include "gltfWriterInternal.hpp"
#include "ondrel/io/gltfWriter.hpp"
#include "ondrel/mesh_utils/splitVerticesByUvMapping.hpp"

namespace vorlune {

namespace {

using Faces = std::vector<std::vector<size_t>>;

// Start of every per-face refusal, naming the face by its position in the list.
std::string faceText(size_t face) { return "AddModel: face " + std::to_string(face); }

// A face needs 3 corners and each corner must name an existing vertex; the first failing corner is
// reported.
void checkFaceCorners(const std::vector<size_t>& face, size_t index, size_t vertexCount) {
    if (face.size() < 3)
        gltf::refuse(faceText(index) + " has " + std::to_string(face.size()) + " corners, fewer than 3");
    for (size_t vertex : face)
        if (vertex >= vertexCount)
            gltf::refuse(faceText(index) + " names vertex " + std::to_string(vertex) + " of " +
                         std::to_string(vertexCount));
}

void checkCounts(size_t vertexCount, size_t faceCount) {
    if (vertexCount == 0) gltf::refuse("AddModel: no vertices");
    if (faceCount == 0) gltf::refuse("AddModel: no faces");
}

// An 8-bit image of 1, 3 or 4 channels that the JPEG encoder takes as it is.
cv::Mat encodableImage(const cv::Mat& image) {
    // Empty images refuse before any conversion or encoding.
    if (image.empty()) gltf::refuse("AddTexture: the image is empty");
    const int channels = image.channels();
    if (channels < 1 || channels > 4) gltf::refuse("AddTexture: images of " + std::to_string(channels) + " channels are not written");
    // cv::Mat assignment shares the data, so an 8-bit image of 1, 3 or 4 channels comes back
    // without a copy.
    cv::Mat picked = image;
    if (channels == 2) cv::extractChannel(image, picked, 0);  // grey with alpha: the encoder refuses 2 channels
    double scale = 1.0;
    switch (image.depth()) {
        case CV_8U: return picked;
        case CV_16U: scale = 1.0 / 257.0; break;  // the encoder would saturate instead of scaling
        case CV_32F:
        // Floating images are read as 0..1: 1.0 becomes 255, and convertTo saturates values
        // outside that range at 0 or 255.
        case CV_64F: scale = 255.0; break;
        default: gltf::refuse("AddTexture: images of depth " + std::to_string(image.depth()) + " are not written");
    }
    cv::Mat converted;
    // For 16-bit input the 1/257 scale maps 65535 to 255 and 257 to 1.
    picked.convertTo(converted, CV_8U, scale);
    return converted;
}

}  // namespace

// Each document starts with the asset version glTF 2.0 requires; every other array is created on
// first insert.
GltfWriter::GltfWriter() : root(Json::objectValue) { root["asset"]["version"] = "2.0"; }

// root as it stands: it holds no buffers entry, since WriteToFile adds one only to a copy.
std::string GltfWriter::GetJson() const { return gltf::documentText(root); }

// Adds size zero-valued bytes at the end of the buffer and returns where they start.
size_t GltfWriter::appendBytes(size_t size) {
    const size_t offset = buffer.size();
    // Views store offsets and lengths as int, so the total is kept within INT_MAX; the check
    // subtracts rather than adds so it cannot wrap.
    if (size > static_cast<size_t>(INT_MAX) - offset)
        gltf::refuse("the glTF buffer would grow past 2147483647 bytes: " + std::to_string(offset) + " + " +
                     std::to_string(size));
    // Grow by what is needed, with some slack for many small calls: doubling would leave up to
    // twice the final buffer allocated.
    if (offset + size > buffer.capacity()) buffer.reserve(std::max(offset + size, offset + offset / 4));
    buffer.resize(offset + size);
    return offset;
}

int GltfWriter::appendFloatView(const std::vector<float>& values, BufferViewTarget target, const int* byteStride) {
    // Floats are copied in host byte order, 4 bytes each; an empty vector still adds a zero-length
    // view, whose index is returned.
    const size_t bytes = 4 * values.size();
    const size_t offset = appendBytes(bytes);
    if (bytes) std::memcpy(buffer.data() + offset, values.data(), bytes);
    return InsertToJsonArray(root[GltfNodeNames::bufferViews],
                             CreateBufferView(bufferIndex, static_cast<int>(offset), static_cast<int>(bytes), target,
                                              byteStride));
}

int GltfWriter::AddModel(const std::vector<cv::Point3f>* vertices, const Faces* faces,
                         const std::vector<std::vector<cv::Point2d>>* uvMapping) {
    // This form checks counts and corners, fan-splits polygons into triangles and passes
    // everything to the flat form, which checks again.
    if (!vertices || !faces || !uvMapping) gltf::refuse("AddModel: vertices, faces and texture coordinates are required");
    checkCounts(vertices->size(), faces->size());
    if (uvMapping->size() != faces->size())
        gltf::refuse("AddModel: " + std::to_string(uvMapping->size()) + " texture-coordinate lists for " +
                     std::to_string(faces->size()) + " faces");
    std::vector<float> positions(3 * vertices->size());
    // Each cv::Point3f is three floats, copied x, y, z in order.
    std::memcpy(positions.data(), vertices->data(), 4 * positions.size());

    size_t triangleCount = 0;
    for (size_t f = 0; f < faces->size(); ++f) {
        const auto& face = (*faces)[f];
        checkFaceCorners(face, f, vertices->size());
        if ((*uvMapping)[f].size() != face.size()) {
            const std::string text = "Unexpected face size: " + std::to_string((*uvMapping)[f].size());
            LOG(ERROR) << text;
            gltf::refuse(text);
        }
        // A face of n corners gives n - 2 triangles: a quad gives 2.
        triangleCount += face.size() - 2;
    }
    Faces triangles;
    triangles.reserve(triangleCount);
    std::vector<float> uv;
    uv.reserve(6 * triangleCount);
    for (size_t f = 0; f < faces->size(); ++f) {
        const auto& face = (*faces)[f];
        const auto& corners = (*uvMapping)[f];
        // Fan from the first corner: face [a, b, c, d] gives (a, b, c) and (a, c, d), and the
        // texture coordinates of corners 0, c and c + 1 follow in the same order, 6 floats per
        // triangle.
        for (size_t c = 1; c + 1 < face.size(); ++c) {
            triangles.push_back({face[0], face[c], face[c + 1]});
            for (size_t k : {size_t(0), c, c + 1}) {
                // Coordinates narrow from double to float here; the flat form refuses any that are
                // not finite.
                uv.push_back(static_cast<float>(corners[k].x));
                uv.push_back(static_cast<float>(corners[k].y));
            }
        }
    }
    return AddModel(&positions, &triangles, &uv);
}

int GltfWriter::AddModel(const std::vector<float>* vertices, const Faces* faces, const std::vector<float>* uvMapping) {
    // Flat form: 3 floats per vertex, triangles only, and 6 texture-coordinate floats per
    // triangle, one u, v pair per corner.
    if (!vertices || !faces || !uvMapping) gltf::refuse("AddModel: vertices, faces and texture coordinates are required");
    if (vertices->size() % 3 != 0)
        gltf::refuse("AddModel: " + std::to_string(vertices->size()) + " position floats, not a multiple of 3");
    const size_t givenCount = vertices->size() / 3;
    checkCounts(givenCount, faces->size());
    for (size_t f = 0; f < faces->size(); ++f) {
        checkFaceCorners((*faces)[f], f, givenCount);
        if ((*faces)[f].size() != 3)
            gltf::refuse(faceText(f) + " has " + std::to_string((*faces)[f].size()) + " corners; the flat form takes triangles only");
    }
    if (uvMapping->size() != 6 * faces->size())
        gltf::refuse("AddModel: " + std::to_string(uvMapping->size()) + " texture-coordinate floats for " +
                     std::to_string(faces->size()) + " triangles, expected 6 per triangle");
    // Every check runs before appendBytes, so a refused model leaves buffer and root as they were.
    if (!gltf::allFinite(vertices->data(), vertices->size())) gltf::refuse("AddModel: a position is not finite");
    if (!gltf::allFinite(uvMapping->data(), uvMapping->size()))
        gltf::refuse("AddModel: a texture coordinate is not finite");
    // Indices are written as 32-bit values; the count after splitting is checked again below.
    if (givenCount > UINT32_MAX) gltf::refuse("AddModel: more vertices than 32-bit indices reach");

    std::vector<float> positions = *vertices;
    Faces triangles = *faces;
    // The split works on copies: positions may grow by vertex copies and corners in triangles may
    // be renumbered to them, so each vertex ends with a single texture-coordinate pair.
    const std::vector<std::vector<size_t>> indicesOfVertex = splitVerticesByUvMapping(positions, triangles, *uvMapping);
    const size_t vertexCount = positions.size() / 3;
    const size_t faceCount = triangles.size();

    MeshVertices split;
    split.givenCount = givenCount;
    split.sourceOfCopy.resize(vertexCount - givenCount);
    // Entries after the first in each list are taken as copies numbered from givenCount up; with 4
    // given vertices and vertex 2 copied to 4, sourceOfCopy[0] = 2.
    for (size_t e = 0; e < givenCount; ++e)
        for (size_t k = 1; k < indicesOfVertex[e].size(); ++k)
            split.sourceOfCopy[indicesOfVertex[e][k] - givenCount] = static_cast<uint32_t>(e);

    // Every corner of a vertex now carries the same pair; a vertex no face uses keeps (0, 0).
    std::vector<float> vertexUv(2 * vertexCount, 0.0f);
    // Corner c of triangle f reads floats 6f + 2c and 6f + 2c + 1: for f = 1, c = 2 those are 10
    // and 11.
    for (size_t f = 0; f < faceCount; ++f)
        for (int c = 0; c < 3; ++c) {
            vertexUv[2 * triangles[f][c]] = (*uvMapping)[6 * f + 2 * c];
            vertexUv[2 * triangles[f][c] + 1] = (*uvMapping)[6 * f + 2 * c + 1];
        }

    // Twelve bytes per triangle: three 4-byte indices.
    const size_t indexBytes = 12 * faceCount;
    const size_t positionBytes = 4 * positions.size();
    const size_t uvBytes = 4 * vertexUv.size();
    // Dividing back by 12 catches a product that wrapped around size_t.
    if (vertexCount > UINT32_MAX || indexBytes / 12 != faceCount)
        gltf::refuse("AddModel: more vertices than 32-bit indices reach");
    Json::Value min, max;
    FindBounds(&positions, min, max);
    // One block holds indices, then positions, then texture coordinates: 2 triangles over 4
    // vertices take 24 + 48 + 32 = 104 bytes.
    const size_t offset = appendBytes(indexBytes + positionBytes + uvBytes);
    char* out = buffer.data() + offset;
    for (const auto& triangle : triangles)
        for (size_t vertex : triangle) {
            const uint32_t index = static_cast<uint32_t>(vertex);  // little-endian on every supported host
            std::memcpy(out, &index, 4);
            out += 4;
        }
    std::memcpy(out, positions.data(), positionBytes);
    std::memcpy(out + positionBytes, vertexUv.data(), uvBytes);

    Json::Value& views = root[GltfNodeNames::bufferViews];
    const int o = static_cast<int>(offset);
    // The three views slice that block at o, o + indexBytes and o + indexBytes + positionBytes;
    // each accessor starts at byte 0 of its view.
    const int indexView = InsertToJsonArray(
        views, CreateBufferView(bufferIndex, o, static_cast<int>(indexBytes), GLTF_ELEMENT_ARRAY_BUFFER, nullptr));
    const int positionView = InsertToJsonArray(
        views, CreateBufferView(bufferIndex, o + static_cast<int>(indexBytes), static_cast<int>(positionBytes),
                                GLTF_ARRAY_BUFFER, nullptr));
    const int uvView = InsertToJsonArray(
        views, CreateBufferView(bufferIndex, o + static_cast<int>(indexBytes + positionBytes),
                                static_cast<int>(uvBytes), GLTF_ARRAY_BUFFER, nullptr));
    Json::Value& accessors = root[GltfNodeNames::accessors];
    const int indexAccessor = InsertToJsonArray(
        accessors, CreateAccessor(indexView, 0, GLTF_UNSIGNED_INT, static_cast<int>(3 * faceCount), GLTFType::SCALAR,
                                  nullptr, nullptr));
    // glTF requires min and max on POSITION accessors; they are taken from the split positions.
    const int positionAccessor = InsertToJsonArray(
        accessors, CreateAccessor(positionView, 0, GLTF_FLOAT, static_cast<int>(vertexCount), GLTFType::VEC3, &min, &max));
    const int uvAccessor = InsertToJsonArray(
        accessors, CreateAccessor(uvView, 0, GLTF_FLOAT, static_cast<int>(vertexCount), GLTFType::VEC2, nullptr, nullptr));
    const int mesh = InsertToJsonArray(root[GltfNodeNames::meshes], CreateMesh(indexAccessor, positionAccessor, uvAccessor));
    // Recording the accessor lets meshVertices tell later whether the mesh's POSITION still names
    // this layout.
    split.positionAccessor = positionAccessor;
    Json::Value node(Json::objectValue);
    node[GltfNodeNames::mesh] = mesh;
    const int nodeIndex = InsertToJsonArray(root[GltfNodeNames::nodes], node);
    // The node is listed in scene 0, which the first call creates.
    InsertToJsonArray(root["scenes"][0][GltfNodeNames::nodes], nodeIndex);
    // Slots for mesh indices added by other means stay default-made.
    if (meshVertices_.size() <= static_cast<size_t>(mesh)) meshVertices_.resize(static_cast<size_t>(mesh) + 1);
    meshVertices_[static_cast<size_t>(mesh)] = std::move(split);
    return mesh;
}

void GltfWriter::AddTexture(int mesh, const cv::Mat& image) {
    if (!gltf::hasElement(root, GltfNodeNames::meshes, mesh))
        gltf::refuse("AddTexture: no mesh " + std::to_string(mesh));
    // The image is converted and encoded before anything is added, so a failure leaves root
    // unchanged.
    const cv::Mat encodable = encodableImage(image);
    std::vector<uchar> jpeg;
    bool encoded = false;
    try {
        // OpenCV errors become std::runtime_error, as a false or empty result does below.
        encoded = cv::imencode(".jpg", encodable, jpeg);
    } catch (const cv::Exception& e) {
        throw std::runtime_error(std::string("AddTexture: JPEG encoding failed: ") + e.what());
    }
    if (!encoded || jpeg.empty()) throw std::runtime_error("AddTexture: JPEG encoding failed");
    Json::Value entry(Json::objectValue);
    // The JPEG is embedded in the document as a data uri, not written to a file.
    entry[GltfNodeNames::uri] =
        "data:image/jpeg;base64," + gltf::standardBase64(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    AddImage(mesh, InsertToJsonArray(root[GltfNodeNames::images], std::move(entry)));
}

void GltfWriter::AddTexture(int mesh, const std::string& uri) {
    if (!gltf::hasElement(root, GltfNodeNames::meshes, mesh))
        gltf::refuse("AddTexture: no mesh " + std::to_string(mesh));
    Json::Value entry(Json::objectValue);
    // The uri is stored as given, with no check or percent-encoding.
    entry[GltfNodeNames::uri] = uri;
    AddImage(mesh, InsertToJsonArray(root[GltfNodeNames::images], std::move(entry)));
}

void GltfWriter::AddImage(int mesh, int image) {
    if (!gltf::hasElement(root, GltfNodeNames::meshes, mesh)) gltf::refuse("AddImage: no mesh " + std::to_string(mesh));
    if (!gltf::hasElement(root, GltfNodeNames::images, image)) gltf::refuse("AddImage: no image " + std::to_string(image));
    // Each call adds a new texture and material, even for an image already used, and replaces any
    // earlier material of the primitive.
    Json::Value texture(Json::objectValue);
    texture["source"] = image;
    const int textureIndex = InsertToJsonArray(root[GltfNodeNames::textures], std::move(texture));
    Json::Value material(Json::objectValue);
    material["pbrMetallicRoughness"]["baseColorTexture"]["index"] = textureIndex;
    // metallicFactor defaults to 1 in glTF, fully metallic; 0 makes the surface non-metallic so
    // the texture shows as its colour.
    material["pbrMetallicRoughness"]["metallicFactor"] = 0.0;
    const int materialIndex = InsertToJsonArray(root["materials"], std::move(material));
    gltf::primitiveOf(root, mesh)["material"] = materialIndex;
}

GltfWriter::VertexLayout GltfWriter::meshVertices(int mesh, const char* operation) const {
    // A function-local static, so the empty list lives for the whole program.
    static const std::vector<uint32_t> noCopies;
    const std::string subject = std::string(operation) + ": ";
    if (!gltf::hasElement(root, GltfNodeNames::meshes, mesh)) gltf::refuse(subject + "no mesh " + std::to_string(mesh));
    // The host may have built the mesh: read it without assuming the shape of any entry.
    const auto member = [](const Json::Value& object, const std::string& key) -> const Json::Value& {
        // A non-object reads as the shared null value instead of failing in const operator[].
        return object.isObject() ? object[key] : Json::Value::nullSingleton();
    };
    const Json::Value& primitives = member(root[GltfNodeNames::meshes][mesh], GltfNodeNames::primitives);
    const Json::Value& position =
        primitives.isArray() && !primitives.empty()
            ? member(member(primitives[0], GltfNodeNames::attributes), GltfNodeNames::POSITION)
            : Json::Value::nullSingleton();
    // The index must be an integer naming an existing accessor; a float, string or out-of-range
    // index refuses.
    if (!position.isIntegral() || !gltf::hasElement(root, GltfNodeNames::accessors, position.asLargestInt()))
        gltf::refuse(subject + "mesh " + std::to_string(mesh) + " has no POSITION accessor");
    const Json::Value& count =
        member(root[GltfNodeNames::accessors][static_cast<Json::ArrayIndex>(position.asLargestInt())], GltfNodeNames::count);
    // A count below 1 or above INT_MAX refuses, so the cast below keeps its value.
    if (!count.isIntegral() || count.asLargestInt() < 1 || count.asLargestInt() > INT_MAX)
        gltf::refuse(subject + "the POSITION accessor of mesh " + std::to_string(mesh) + " has no vertex count");
    const size_t vertexCount = static_cast<size_t>(count.asLargestInt());
    // The recorded layout is used only while the same accessor is still the POSITION and its count
    // equals given vertices plus copies; otherwise every vertex counts as given, so a host-built
    // mesh of 8 vertices gives 8 and no copies.
    if (static_cast<size_t>(mesh) < meshVertices_.size()) {
        const MeshVertices& made = meshVertices_[static_cast<size_t>(mesh)];
        if (made.positionAccessor == position.asLargestInt() && made.givenCount + made.sourceOfCopy.size() == vertexCount)
            return {made.givenCount, made.sourceOfCopy};
    }
    return {vertexCount, noCopies};
}

}  // namespace vorlune
