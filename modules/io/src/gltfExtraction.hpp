#pragma once

#include <map>
#include <string>
#include <vector>

#include "ondrel/io/gltfReader.hpp"

// What GetMesh and the single extraction steps share: the bound on their outputs, the walk from
// joints to their ancestors, and the records GetMesh builds before it hands anything out (it
// appends to the caller's outputs only once every step has succeeded).

namespace vorlune {

// What the outputs of one extraction may hold: proportional to the bytes the document came with
// (its text and its buffers), with a floor for small documents. A small document can name one
// large accessor from many meshes, give thousands of empty morph targets to thousands of
// vertices, or ask for one track per node in every animation; each such output is counted here
// before it is allocated, so that the document is refused instead of exhausting the memory.
// Outputs that grow only with the document's own entries (nodes, bones, joint lists) are not
// counted: the parsed document already takes more than they do.
class OutputBudget {
public:
    // The most that legitimate outputs take per input byte: a posed bone copy per key of a
    // byte-quantized rotation. A factor this large costs only a later refusal of hostile
    // documents, never a valid one.
    static constexpr size_t kPerInputByte = 256;
    static constexpr size_t kFloor = size_t(64) << 20;

    explicit OutputBudget(size_t inputBytes);
    // Counts `count` items of `each` bytes; throws GltfReaderError when they do not fit.
    void spend(size_t count, size_t each);

private:
    size_t limit_;
    size_t left_;
};

// The walk from joints up to their ancestors over one bone map: a node walked once is not walked
// again, so every skin costs its joints plus the ancestors not reached before.
struct BoneWalk {
    explicit BoneWalk(size_t nodeCount)
        : walked(nodeCount, 0), created(nodeCount, 0), top(nodeCount, -1), slot(nodeCount, -1) {}
    // Indexes a joint list the walk starts from (entries that name no node are left out).
    void indexJoints(const std::vector<int>& joints) {
        for (size_t j = 0; j < joints.size(); ++j)
            if (joints[j] >= 0 && static_cast<size_t>(joints[j]) < slot.size() && slot[joints[j]] < 0)
                slot[static_cast<size_t>(joints[j])] = static_cast<int>(j);
    }
    std::vector<char> walked;   // the node's bone and all its ancestors' are present and linked
    std::vector<char> created;  // the node's bone was made by this walk: its children are all ours
    std::vector<int> top;       // topmost ancestor of a walked node
    std::vector<int> slot;      // position of the node in the joint list, -1 when not listed
};

struct GltfReader::Extraction {
    explicit Extraction(const GltfReader& reader) : budget(reader.inputBytes()), walk(reader.nodes.size()) {}

    bool wantFaces = false;  // also when only texture coordinates are wanted
    bool wantUv = false;
    bool wantBlendshapes = false;
    bool wantSkeleton = false;  // bones data or bone frames
    bool wantBoneFrames = false;
    bool wantNodes = false;
    bool wantAnimations = false;

    std::vector<float> xyz;
    std::vector<std::vector<size_t>> faces;
    std::vector<float> uv;
    std::vector<std::vector<float>> blendshapes;
    BonesData bones;
    std::vector<GltfBoneFrames> boneFrames;
    std::vector<Node> nodes;
    std::vector<Animation> animations;

    // Per skin already read: its joints' positions in bones.joints (shared skins are read once).
    std::map<int, std::vector<int>> jointSlots;

    OutputBudget budget;
    BoneWalk walk;
};

// Sets a matrix of a bone to `rows` x `cols` floats from `values`. A host may have filled the bone
// with a matrix of another shape or type, a view into other data or one shared with another bone:
// such a matrix is replaced by a new one rather than written through.
void setBoneMatrix(cv::Mat& field, int rows, int cols, const float* values);

// One WARNING line per cause for the joints of `skin` that were listed before: `repeatedHere`
// entries repeat a joint of the same skin, `listedBefore` joints belong to an earlier skin too.
void warnRepeatedJoints(int skin, size_t repeatedHere, int firstRepeated, size_t listedBefore, int firstListedBefore);

// Refuses a mesh record with an index below -1 (-1 is the records' "none"), as a host may have
// edited it; `where` names it.
void checkMeshRecord(const GltfMesh& mesh, const std::string& where);

namespace gltfscene {

// Translation, rotation (x, y, z, w) and scale of a column-major node matrix; a negative
// determinant negates the x scale. Throws GltfReaderError for a zero column or a block that is
// no rotation once the scale is taken out.
void decomposeMatrix(const std::vector<float>& matrix, float translation[3], float rotation[4], float scale[3]);

// The 16 floats of each inverse bind matrix of `skin` (identity matrices are not made: empty when
// the skin has none); refuses fewer matrices than joints.
std::vector<float> inverseBindMatrices(const GltfReader& reader, int skin);

}  // namespace gltfscene

}  // namespace vorlune
