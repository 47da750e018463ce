// Morph targets of the glTF writer and the animation of their weights.

#include <cmath>
#include <cstring>

#include <glog/logging.h>

#include "gltfWriterInternal.hpp"
#include "ondrel/io/gltfWriter.hpp"

namespace vorlune {

// Flattens each target into one float pointer and a float count of three per point, relying on
// cv::Point3f storing its three coordinates contiguously. The vectors must stay alive until
// addTargets returns, because only their data pointers are passed.
void GltfWriter::AddBlendshapes(int mesh, const std::vector<std::vector<cv::Point3f>>& targets) {
    std::vector<const float*> data;
    std::vector<size_t> floatCounts;
    for (const auto& target : targets) {
        data.push_back(reinterpret_cast<const float*>(target.data()));
        floatCounts.push_back(3 * target.size());
    }
    addTargets(mesh, data, floatCounts);
}

// Takes each target as an already flat x, y, z float list. Its size must be three times the mesh's
// given vertex count, or addTargets refuses it.
void GltfWriter::AddBlendshapes(int mesh, const std::vector<std::vector<float>>& targets) {
    std::vector<const float*> data;
    std::vector<size_t> floatCounts;
    for (const auto& target : targets) {
        data.push_back(target.data());
        floatCounts.push_back(target.size());
    }
    addTargets(mesh, data, floatCounts);
}

void GltfWriter::addTargets(int mesh, const std::vector<const float*>& targets, const std::vector<size_t>& floatCounts) {
    // An empty target list adds nothing: no buffer bytes, views, accessors or weights.
    if (targets.empty()) return;
    const VertexLayout vertices = meshVertices(mesh, "AddBlendshapes");
    const size_t given = vertices.givenCount;
    // Both sizes are in bytes, for the error message. With 100 given vertices and 2 targets,
    // expected is 4 * 3 * 100 * 2 = 2400, and actual adds four bytes for each supplied float.
    const size_t expected = 4 * 3 * given * targets.size();
    size_t actual = 0;
    bool matching = true;
    for (size_t count : floatCounts) {
        actual += 4 * count;
        // Every target must hold exactly one x, y, z per given vertex. A single mismatch refuses
        // the whole call before anything is written.
        matching = matching && count == 3 * given;
    }
    if (!matching) {
        std::string text = "Invalid blendshapes buffer! Expected: " + std::to_string(expected) +
                           ", actually: " + std::to_string(actual);
        LOG(ERROR) << text;
        gltf::refuse(text);
    }
    // Non-finite values are refused up front, so the bounds and buffer rows below only ever see
    // finite numbers.
    for (size_t t = 0; t < targets.size(); ++t)
        if (!gltf::allFinite(targets[t], floatCounts[t]))
            gltf::refuse("AddBlendshapes: target " + std::to_string(t) + " holds a value that is not finite");

    // Split copies of vertices also need a displacement row. Each target therefore covers the
    // given vertices followed by one row per copy, at 12 bytes (three floats) per vertex.
    const size_t vertexCount = given + vertices.sourceOfCopy.size();
    const size_t targetBytes = 12 * vertexCount;
    // All targets share one contiguous append and one buffer view with a 12-byte stride; target t
    // starts t * targetBytes into it.
    const size_t offset = appendBytes(targetBytes * targets.size());
    const int stride = 12;
    const int view = InsertToJsonArray(
        root[GltfNodeNames::bufferViews],
        CreateBufferView(bufferIndex, static_cast<int>(offset), static_cast<int>(targetBytes * targets.size()),
                         GLTF_ARRAY_BUFFER, &stride));
    Json::Value& primitive = gltf::primitiveOf(root, mesh);
    for (size_t t = 0; t < targets.size(); ++t) {
        // Split vertices carry the displacement of the vertex they copy.
        char* out = buffer.data() + offset + t * targetBytes;
        // The pointer is taken after appendBytes, so it addresses the buffer as grown. The given
        // rows are copied verbatim, then each copy repeats the row of its source vertex, read from
        // the target's own data.
        std::memcpy(out, targets[t], 12 * given);
        out += 12 * given;
        for (uint32_t source : vertices.sourceOfCopy) {
            std::memcpy(out, targets[t] + 3 * size_t(source), 12);
            out += 12;
        }
        Json::Value min, max;
        // Bounds come from the given rows only, since the copies repeat rows of the given data.
        gltf::boundsOf(targets[t], given, min, max);
        // Each target gets its own accessor over its slice of the shared view. The accessor counts
        // every vertex, copies included, and a new primitive target entry references it by
        // POSITION.
        const int accessor = InsertToJsonArray(
            root[GltfNodeNames::accessors],
            CreateAccessor(view, static_cast<int>(t * targetBytes), GLTF_FLOAT, static_cast<int>(vertexCount),
                           GLTFType::VEC3, &min, &max));
        Json::Value target(Json::objectValue);
        target[GltfNodeNames::POSITION] = accessor;
        InsertToJsonArray(primitive["targets"], std::move(target));
        // Appends a default weight of 0 per target, keeping the mesh's weights list as long as its
        // primitive's target list.
        InsertToJsonArray(root[GltfNodeNames::meshes][mesh]["weights"], 0);
    }
}

// Writes a weights animation for the mesh the node shows. Row r of weights gives the weight of
// every morph target at time r * frameDuration.
void GltfWriter::AddAnimation(int node, std::string name, cv::Mat& weights, float frameDuration) {
    if (!gltf::hasElement(root, GltfNodeNames::nodes, node))
        gltf::refuse("AddAnimation: no node " + std::to_string(node));
    const Json::Value& nodeEntry = root[GltfNodeNames::nodes][node];
    if (!nodeEntry.isMember(GltfNodeNames::mesh) || !nodeEntry[GltfNodeNames::mesh].isInt())
        gltf::refuse("AddAnimation: node " + std::to_string(node) + " shows no mesh");
    const int mesh = nodeEntry[GltfNodeNames::mesh].asInt();
    // Rows are copied one at a time through ptr below, so a non-continuous matrix is accepted.
    if (weights.empty() || weights.type() != CV_32FC1 || weights.dims != 2)
        gltf::refuse("AddAnimation: the weights must be a non-empty single-channel 32-bit float matrix");
    const size_t rows = static_cast<size_t>(weights.rows);
    const size_t columns = static_cast<size_t>(weights.cols);
    // There must be one column per morph target already added to the mesh, so AddBlendshapes has
    // to run first.
    if (columns != gltf::targetCount(root, mesh))
        gltf::refuse("AddAnimation: " + std::to_string(columns) + " weight columns for the " +
                     std::to_string(gltf::targetCount(root, mesh)) + " morph targets of mesh " + std::to_string(mesh));
    // A single frame sits at time 0, so its duration may be zero or negative; more than one frame
    // needs a positive step.
    if (!std::isfinite(frameDuration) || (rows > 1 && !(frameDuration > 0.0f)))
        gltf::refuse("AddAnimation: the frame duration must be finite and, for more than one frame, positive");
    for (size_t r = 0; r < rows; ++r)
        if (!gltf::allFinite(weights.ptr<float>(static_cast<int>(r)), columns))
            gltf::refuse("AddAnimation: weight row " + std::to_string(r) + " holds a value that is not finite");
    std::vector<float> times(rows);
    for (size_t i = 0; i < rows; ++i) times[i] = static_cast<float>(i) * frameDuration;
    // Times can tie in float32 even with a positive step. For example, the index 16777217 converts
    // to the float 16777216, giving two equal key times, and this check refuses that.
    for (size_t i = 1; i < rows; ++i)
        if (!(times[i] > times[i - 1]) || !std::isfinite(times[i]))
            gltf::refuse("AddAnimation: key times " + std::to_string(i - 1) + " and " + std::to_string(i) +
                         " do not increase in float32");

    const size_t timeBytes = 4 * rows;
    const size_t rowBytes = 4 * columns;
    // One append holds the times, followed by the weights row by row (rows * columns floats),
    // which is keyframe-major order.
    const size_t offset = appendBytes(timeBytes + rows * rowBytes);
    std::memcpy(buffer.data() + offset, times.data(), timeBytes);
    for (size_t r = 0; r < rows; ++r)
        std::memcpy(buffer.data() + offset + timeBytes + r * rowBytes, weights.ptr<float>(static_cast<int>(r)), rowBytes);
    // No byteStride: glTF allows it only on vertex attribute views.
    const int view = InsertToJsonArray(
        root[GltfNodeNames::bufferViews],
        CreateBufferView(bufferIndex, static_cast<int>(offset), static_cast<int>(timeBytes + rows * rowBytes),
                         GLTF_NO_TARGET, nullptr));
    // The input accessor gets min and max. The first time is always 0 and the last is
    // times.back().
    Json::Value min(Json::arrayValue), max(Json::arrayValue);
    min.append(0.0);
    max.append(static_cast<double>(times.back()));
    Json::Value& accessors = root[GltfNodeNames::accessors];
    const int input = InsertToJsonArray(
        accessors, CreateAccessor(view, 0, GLTF_FLOAT, static_cast<int>(rows), GLTFType::SCALAR, &min, &max));
    // The output accessor starts right after the times in the same view and holds one scalar per
    // target per keyframe.
    const int output = InsertToJsonArray(
        accessors, CreateAccessor(view, static_cast<int>(timeBytes), GLTF_FLOAT, static_cast<int>(rows * columns),
                                  GLTFType::SCALAR, nullptr, nullptr));
    InsertToJsonArray(root[GltfNodeNames::animations],
                      CreateAnimation(node, input, output, GltfAnimatedProperty::weights, std::move(name)));
}

}  // namespace vorlune
