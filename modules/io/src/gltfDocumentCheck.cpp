// The cross-reference check a glTF document passes before the writer puts it on disk: hosts may
// edit the document directly, and a later AddSkeleton replaces the nodes earlier calls named.

#include <string>

#include "gltfAccessorReading.hpp"
#include "gltfWriterInternal.hpp"
#include "ondrel/io/gltfCommon.hpp"

namespace vorlune {
namespace gltf {

namespace {

namespace Names = GltfNodeNames;

// The member `key` of `object` as an index into the array `array`, or -1 when it names none.
long long indexInto(const Json::Value& root, const Json::Value& object, const std::string& key, const std::string& array) {
    // On a const Json::Value a missing member reads as null, which is not integral, so an absent
    // key gives -1 just as a non-integer one does.
    const Json::Value& value = object[key];
    if (!value.isIntegral()) return -1;
    const long long index = value.asLargestInt();
    // The index is returned only where hasElement accepts it for `array`; otherwise -1.
    return hasElement(root, array, index) ? index : -1;
}

long long countOf(const Json::Value& root, long long accessor) {
    // Callers pass only indices indexInto has resolved, so the accessor exists.
    return root[Names::accessors][static_cast<Json::ArrayIndex>(accessor)][Names::count].asLargestInt();
}

// at("meshes", 2) gives "meshes[2]".
std::string at(const std::string& array, Json::ArrayIndex index) { return array + "[" + std::to_string(index) + "]"; }

std::string checkViewsAndAccessors(const Json::Value& root, size_t bufferSize) {
    const Json::Value& views = root[Names::bufferViews];
    for (Json::ArrayIndex v = 0; v < views.size(); ++v) {
        const Json::Value& view = views[v];
        const long long offset = view[Names::byteOffset].asLargestInt();
        const long long length = view[Names::byteLength].asLargestInt();
        // Every view must name buffer 0, start at offset 0 or later, have a positive length and
        // end inside the buffer. Example: offset 16 and length 32 in a 40-byte buffer end at 48
        // and are refused.
        if (!view[Names::buffer].isIntegral() || view[Names::buffer].asLargestInt() != 0 || offset < 0 || length <= 0 ||
            static_cast<unsigned long long>(offset + length) > bufferSize)
            return at(Names::bufferViews, v) + " lies outside the buffer of " + std::to_string(bufferSize) + " bytes";
    }
    const Json::Value& accessors = root[Names::accessors];
    for (Json::ArrayIndex a = 0; a < accessors.size(); ++a) {
        const Json::Value& accessor = accessors[a];
        const long long view = indexInto(root, accessor, Names::bufferView, Names::bufferViews);
        // Element size is component bytes times components, such as FLOAT (4) × VEC3 (3) = 12. An
        // unknown component type or accessor type gives 0, which is refused below.
        const size_t element =
            gltfaccessor::componentSize(static_cast<ComponentType>(accessor[Names::componentType].asInt())) *
            static_cast<size_t>(gltfaccessor::componentsOf(accessor[Names::type].asString()));
        const long long count = accessor[Names::count].asLargestInt();
        // An accessor without a view is refused here, as is one with no elements.
        if (view < 0 || element == 0 || count < 1) return at(Names::accessors, a) + " names no view or type";
        // Elements are taken as packed: 10 elements of 12 bytes at offset 0 end at 120, which must
        // not pass the view's byteLength.
        const long long end = accessor[Names::byteOffset].asLargestInt() + count * static_cast<long long>(element);
        if (end > views[static_cast<Json::ArrayIndex>(view)][Names::byteLength].asLargestInt())
            return at(Names::accessors, a) + " reaches past its view";
    }
    return "";
}

std::string checkMeshes(const Json::Value& root) {
    const Json::Value& meshes = root[Names::meshes];
    for (Json::ArrayIndex m = 0; m < meshes.size(); ++m) {
        const Json::Value& primitives = meshes[m][Names::primitives];
        if (!primitives.isArray() || primitives.empty()) return at(Names::meshes, m) + " has no primitive";
        // Only the first primitive of each mesh is examined.
        const Json::Value& primitive = primitives[0];
        // Without "indices" the vertices are drawn in order.
        if (primitive.isMember(Names::indices) && indexInto(root, primitive, Names::indices, Names::accessors) < 0)
            return at(Names::meshes, m) + " names no index accessor";
        const long long positions = indexInto(root, primitive[Names::attributes], Names::POSITION, Names::accessors);
        if (positions < 0) return at(Names::meshes, m) + " names no position accessor";
        const long long vertexCount = countOf(root, positions);
        // Every attribute, POSITION included, must resolve and have the positions' count.
        for (const std::string& name : primitive[Names::attributes].getMemberNames()) {
            const long long accessor = indexInto(root, primitive[Names::attributes], name, Names::accessors);
            if (accessor < 0 || countOf(root, accessor) != vertexCount)
                return at(Names::meshes, m) + " attribute " + name + " does not match the positions";
        }
        // A material is optional, but when one is named it must exist.
        if (primitive.isMember("material") && indexInto(root, primitive, "material", "materials") < 0)
            return at(Names::meshes, m) + " names no material";
        const Json::Value& targets = primitive["targets"];
        // Each morph target's POSITION accessor must have as many elements as the base positions.
        for (Json::ArrayIndex t = 0; t < targets.size(); ++t) {
            const long long accessor = indexInto(root, targets[t], Names::POSITION, Names::accessors);
            if (accessor < 0 || countOf(root, accessor) != vertexCount)
                return at(Names::meshes, m) + " target " + std::to_string(t) + " does not match the positions";
        }
        // Default weights, when present, need one entry per morph target.
        if (meshes[m].isMember("weights") && meshes[m]["weights"].size() != targets.size())
            return at(Names::meshes, m) + " has another number of weights than targets";
    }
    const Json::Value& materials = root["materials"];
    for (Json::ArrayIndex m = 0; m < materials.size(); ++m)
        if (indexInto(root, materials[m]["pbrMetallicRoughness"]["baseColorTexture"], "index", Names::textures) < 0)
            return at("materials", m) + " names no texture";
    const Json::Value& textures = root[Names::textures];
    for (Json::ArrayIndex t = 0; t < textures.size(); ++t)
        if (indexInto(root, textures[t], "source", Names::images) < 0) return at(Names::textures, t) + " names no image";
    return "";
}

std::string checkNodesAndSkins(const Json::Value& root) {
    const Json::Value& nodes = root[Names::nodes];
    for (Json::ArrayIndex n = 0; n < nodes.size(); ++n) {
        const Json::Value& node = nodes[n];
        // mesh and skin are optional on a node, but a named one must exist.
        if (node.isMember(Names::mesh) && indexInto(root, node, Names::mesh, Names::meshes) < 0)
            return at(Names::nodes, n) + " names no mesh";
        if (node.isMember(Names::skin) && indexInto(root, node, Names::skin, Names::skins) < 0)
            return at(Names::nodes, n) + " names no skin";
        // A missing "children" iterates as nothing; every listed child must be an integer index
        // into nodes.
        for (const Json::Value& child : node[Names::children])
            if (!child.isIntegral() || !hasElement(root, Names::nodes, child.asLargestInt()))
                return at(Names::nodes, n) + " names a missing child";
    }
    for (const Json::Value& scene : root["scenes"])
        for (const Json::Value& node : scene[Names::nodes])
            if (!node.isIntegral() || !hasElement(root, Names::nodes, node.asLargestInt()))
                return "a scene names a missing node";
    const Json::Value& skins = root[Names::skins];
    for (Json::ArrayIndex s = 0; s < skins.size(); ++s) {
        const Json::Value& joints = skins[s][Names::joints];
        for (const Json::Value& joint : joints)
            if (!joint.isIntegral() || !hasElement(root, Names::nodes, joint.asLargestInt()))
                return at(Names::skins, s) + " names a missing joint";
        // inverseBindMatrices is required and must have exactly one element per joint.
        const long long matrices = indexInto(root, skins[s], Names::inverseBindMatrices, Names::accessors);
        if (matrices < 0 || countOf(root, matrices) != static_cast<long long>(joints.size()))
            return at(Names::skins, s) + " has no inverse bind matrix per joint";
    }
    return "";
}

std::string checkAnimations(const Json::Value& root) {
    const Json::Value& animations = root[Names::animations];
    for (Json::ArrayIndex a = 0; a < animations.size(); ++a) {
        const Json::Value& animation = animations[a];
        const Json::Value& samplers = animation[Names::samplers];
        for (const Json::Value& channel : animation[Names::channels]) {
            const Json::Value& sampler = channel[Names::sampler];
            const Json::Value& target = channel[Names::target];
            // The sampler index is checked against this animation's own samplers array, not a
            // root-level one.
            if (!sampler.isIntegral() || sampler.asLargestInt() < 0 || sampler.asLargestInt() >= samplers.size())
                return at(Names::animations, a) + " names a missing sampler";
            const long long node = indexInto(root, target, Names::node, Names::nodes);
            if (node < 0) return at(Names::animations, a) + " drives a missing node";
            const Json::Value& entry = samplers[static_cast<Json::ArrayIndex>(sampler.asLargestInt())];
            const long long input = indexInto(root, entry, Names::input, Names::accessors);
            const long long output = indexInto(root, entry, Names::output, Names::accessors);
            if (input < 0 || output < 0) return at(Names::animations, a) + " names a missing accessor";
            // Most paths need one output element per key. For weights the count is multiplied by
            // the morph targets of the node's mesh: 10 keys and 3 targets need 30 output elements.
            long long perKey = 1;
            if (target[Names::path].asString() == GltfAnimatedProperty::weights) {
                const Json::Value& nodeEntry = root[Names::nodes][static_cast<Json::ArrayIndex>(node)];
                const long long mesh = indexInto(root, nodeEntry, Names::mesh, Names::meshes);
                perKey = mesh < 0 ? 0 : static_cast<long long>(targetCount(root, static_cast<int>(mesh)));
                if (perKey == 0) return at(Names::animations, a) + " drives the weights of a node without targets";
            }
            if (countOf(root, output) != countOf(root, input) * perKey)
                return at(Names::animations, a) + " has outputs for another number of keys or targets";
        }
    }
    return "";
}

}  // namespace

// Returns the first problem found, or the empty string when every check passes.
std::string findBrokenReference(const Json::Value& root, size_t bufferSize) {
    // Views and accessors first: the other checks read accessor counts.
    std::string problem = checkViewsAndAccessors(root, bufferSize);
    // Each later check runs only while no earlier one has reported a problem.
    for (auto check : {checkMeshes, checkNodesAndSkins, checkAnimations})
        if (problem.empty()) problem = check(root);
    return problem;
}

}  // namespace gltf
}  // namespace vorlune
