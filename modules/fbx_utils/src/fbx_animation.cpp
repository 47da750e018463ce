/*
 * Writes animation into FBX scenes and edits existing FBX files. addAnimation creates one stack
 * and one layer, then keys two things: the mesh node's translation and rotation from the poses,
 * and each named blendshape channel's deform percent from its weights. It finds those channels in
 * either of the two deformer layouts that addBlendshapesToMesh builds. LoadScene imports a file
 * into a document and prints version and stack details. addAnimationToFBX loads a file, animates
 * the named root-child mesh and saves it in place after checking that the file and its folder are
 * writable; forgeBlendshapesInFBXanimation replaces base and target positions and saves to a new
 * path, both holding fbxUtilsMutex throughout.
 */
#include "ondrel/fbx_utils/fbx_animation.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <glog/logging.h>

#include "fbxManagerHandle.hpp"
#include "meshAnimationChecks.hpp"
#include "ondrel/fbx_utils/fbx_utils.hpp"
#include "ondrel/utils/check.hpp"

namespace {

// Turns the radians of the pose's Euler angles into degrees, the unit of an FBX node's rotation
// property; 1.5708 rad becomes about 90.0.
constexpr double kDegreesPerRadian = 57.29577951308232;

using fbx_utils_internal::createManager;
using fbx_utils_internal::ManagerPtr;

// Key time of a frame, taken in seconds from keySeconds and converted into the SDK's time type.
FbxTime frameTime(const MeshAnimation& animation, std::size_t frame) {
    FbxTime time;
    time.SetSecondDouble(fbx_utils_internal::keySeconds(animation, frame));
    return time;
}

// Adds a key at the given time and sets it to linear interpolation with zero derivatives and
// default weights and velocities, so values between two frames are straight-line blends of their
// keys. The value is narrowed to float, the type the curve stores.
void setLinearKey(FbxAnimCurve* curve, FbxTime time, double value) {
    const int keyIndex = curve->KeyAdd(time);
    curve->KeySet(keyIndex, time, float(value), FbxAnimCurveDef::eInterpolationLinear, FbxAnimCurveDef::eTangentAuto,
                  0.0f, 0.0f, FbxAnimCurveDef::eWeightedNone, FbxAnimCurveDef::sDEFAULT_WEIGHT,
                  FbxAnimCurveDef::sDEFAULT_WEIGHT, FbxAnimCurveDef::sDEFAULT_VELOCITY,
                  FbxAnimCurveDef::sDEFAULT_VELOCITY);
}

// Keys the X, Y, Z curves of a node's three-component property, one key per pose.
template <typename ValueOfPose>
void keyPoseCurves(FbxProperty property, FbxAnimLayer* layer, const MeshAnimation& animation, ValueOfPose valueOfPose) {
    // Passing true creates the curve node on this layer if the property has none yet; the per-axis
    // curves below are connected to it by channel index 0, 1 and 2.
    FbxAnimCurveNode* curveNode = property.GetCurveNode(layer, true);
    VORLUNE_CHECK(curveNode != nullptr) << "(no curve node for " << property.GetName() << ")";
    static const char* const channels[] = {"X", "Y", "Z"};
    for (unsigned channel = 0; channel < 3; ++channel) {
        // Curve named by the property and the axis, created if missing; valueOfPose receives the
        // axis as 0 for X, 1 for Y and 2 for Z.
        FbxAnimCurve* curve = property.GetCurve(layer, property.GetName(), channels[channel], true);
        VORLUNE_CHECK(curve != nullptr) << "(no curve for " << property.GetName() << " " << channels[channel] << ")";
        // KeyModifyBegin and KeyModifyEnd bracket the whole batch; one key is added per entry of
        // poses, so each curve ends with exactly as many keys as there are poses.
        curve->KeyModifyBegin();
        for (std::size_t frame = 0; frame < animation.poses.size(); ++frame)
            setLinearKey(curve, frameTime(animation, frame),
                         valueOfPose(animation.poses[frame], int(channel)));
        curve->KeyModifyEnd();
        curveNode->ConnectToChannel(curve, channel);
    }
}

// Locates the channel that carries a blendshape's weight, or returns null when there is no match.
// With a single deformer, the name is matched against the channel names of the mesh's first
// blendshape deformer, and a mesh with no such deformer gives null. These are the two layouts
// addTarget builds.
FbxBlendShapeChannel* findChannel(FbxMesh* mesh, const std::string& name, bool singleBlendShapeDeformer) {
    if (singleBlendShapeDeformer) {
        auto* blendShape = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::eBlendShape));
        if (blendShape == nullptr) return nullptr;
        for (int i = 0; i < blendShape->GetBlendShapeChannelCount(); ++i) {
            FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(i);
            if (channel != nullptr && name == channel->GetName()) return channel;
        }
        return nullptr;
    }
    // Per-target layout: the deformer, not the channel, carries the name, and a deformer of that
    // name with other than exactly one channel stops the run at the check.
    for (int i = 0; i < mesh->GetDeformerCount(FbxDeformer::eBlendShape); ++i) {
        auto* lBlendShape = static_cast<FbxBlendShape*>(mesh->GetDeformer(i, FbxDeformer::eBlendShape));
        if (lBlendShape == nullptr || name != lBlendShape->GetName()) continue;
        VORLUNE_CHECK(lBlendShape->GetBlendShapeChannelCount() == 1);
        return lBlendShape->GetBlendShapeChannel(0);
    }
    return nullptr;
}

// The file an append rewrites: the save follows a symbolic link, so its target is what is checked.
std::string resolvedTarget(const std::string& path) {
    char resolved[PATH_MAX];
    // realpath fails on a missing file or a dangling link; the given path is then used as is, and
    // the stat check in addAnimationToFBX reports the error.
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Folder part of a path: "a/b.fbx" gives "a", "/b.fbx" gives "/", and "b.fbx" with no slash gives
// ".".
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file or folder marked read-only is left alone even by a process that could override the mark.
bool markedWritable(const struct stat& info, const std::string& path) {
    // Both tests must pass: at least one write bit in the mode, and access with W_OK for the
    // process. A file of mode 0444 fails the first test; a file of mode 0644 owned by another user
    // passes the first and fails the second.
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(path.c_str(), W_OK) == 0;
}

}  // namespace

// Requires a mesh attached to a node and either poses or weight tracks. Each call creates a new
// stack and layer, so calling it twice on one scene leaves two stacks named Animation.
void addAnimation(FbxScene* scene, FbxMesh* mesh, const MeshAnimation& animation, bool singleBlendShapeDeformer) {
    VORLUNE_CHECK(scene != nullptr && mesh != nullptr);
    VORLUNE_CHECK(!animation.poses.empty() || !animation.blendshapesCoeffs.empty());
    // Further checks on the animation run before the scene is changed at all.
    fbx_utils_internal::checkMeshAnimation(animation);

    // The scene's time mode is set before any key is added; the key times themselves come from
    // keySeconds in seconds.
    scene->GetGlobalSettings().SetTimeMode(FbxTime::ePAL);

    FbxAnimStack* stack = FbxAnimStack::Create(scene, "Animation");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base");
    // Every curve node below is created on this layer, which belongs to this stack.
    stack->AddMember(layer);

    if (!animation.poses.empty()) {
        // The first node the mesh is attached to is the one animated; a mesh not yet attached to
        // any node stops here.
        FbxNode* pMeshNode = mesh->GetNode(0);
        VORLUNE_CHECK(pMeshNode);
        // Translation keys take the pose's translation vector, one component per axis.
        keyPoseCurves(pMeshNode->LclTranslation, layer, animation,
                      [](const PoseRT& pose, int axis) { return pose.getTvec().at<double>(axis); });
        keyPoseCurves(pMeshNode->LclRotation, layer, animation, [](const PoseRT& pose, int axis) {
            return pose.getEuler().at<double>(axis) * kDegreesPerRadian;
        });
    }

    // A track whose name has no channel is skipped with a warning, so one unknown name does not
    // stop the other tracks.
    for (const auto& [name, weights] : animation.blendshapesCoeffs) {
        FbxBlendShapeChannel* channel = findChannel(mesh, name, singleBlendShapeDeformer);
        if (channel == nullptr) {
            LOG(WARNING) << "There is no blendshape in mesh: " << name;
            continue;
        }
        // Created on this layer if missing; the curve made below is attached to its channel 0, the
        // only channel of the deform-percent property.
        FbxAnimCurveNode* curveNode = channel->DeformPercent.GetCurveNode(layer, true);
        VORLUNE_CHECK(curveNode != nullptr) << "(no DeformPercent curve node for " << name << ")";
        channel->DeformPercent.ConnectSrcObject(layer);
        FbxAnimCurve* lCurve = FbxAnimCurve::Create(scene, ("curve_" + name).c_str());
        VORLUNE_CHECK(lCurve);
        lCurve->KeyModifyBegin();
        // One key per weight, not per pose, so a track may have its own length. DeformPercent
        // reaches the full target at 100, so each weight is scaled by 100 / coeffScale: with
        // coeffScale 1 a weight of 0.25 keys 25, and with coeffScale 100 a weight of 25 keys the
        // same 25.
        for (std::size_t frame = 0; frame < weights.size(); ++frame)
            setLinearKey(lCurve, frameTime(animation, frame),
                         weights[frame] * 100.0 / animation.coeffScale);
        lCurve->KeyModifyEnd();
        curveNode->ConnectToChannel(lCurve, 0);
    }
}

// Imports the file at path into document and returns whether the import succeeded. For FBX files
// the stack and take details are printed. The import options for materials, textures, links,
// shapes, gobos, animation and global settings are switched on before Import runs.
bool LoadScene(FbxManager* manager, FbxDocument* document, const char* path) {
    VORLUNE_CHECK(manager != nullptr && document != nullptr && path != nullptr);
    int lSDKMajor = 0, lSDKMinor = 0, lSDKRevision = 0;
    FbxManager::GetFileFormatVersion(lSDKMajor, lSDKMinor, lSDKRevision);

    FbxImporter* lImporter = FbxImporter::Create(manager, "");
    // A format of -1 lets the importer detect the format from the file.
    const bool lImportStatus = lImporter->Initialize(path, -1, manager->GetIOSettings());
    int lFileMajor = 0, lFileMinor = 0, lFileRevision = 0;
    // The file version is read before the status check so that a version mismatch can be printed
    // with both the SDK's and the file's versions.
    lImporter->GetFileVersion(lFileMajor, lFileMinor, lFileRevision);

    if (!lImportStatus) {
        const FbxStatus& status = lImporter->GetStatus();
        std::printf("Call to FbxImporter::Initialize() failed.\n");
        std::printf("Error returned: %s\n\n", status.GetErrorString());
        if (status.GetCode() == FbxStatus::eInvalidFileVersion) {
            std::printf("FBX file format version for this FBX SDK is %d.%d.%d\n", lSDKMajor, lSDKMinor, lSDKRevision);
            std::printf("FBX file format version for file '%s' is %d.%d.%d\n\n", path, lFileMajor, lFileMinor,
                        lFileRevision);
        }
        std::fflush(stdout);
        return false;
    }

    if (lImporter->IsFBX()) {
        std::printf("FBX file format version for file '%s' is %d.%d.%d\n\n", path, lFileMajor, lFileMinor,
                    lFileRevision);
        std::printf("Animation Stack Information\n");
        const int lAnimStackCount = lImporter->GetAnimStackCount();
        std::printf("    Number of Animation Stacks: %d\n", lAnimStackCount);
        std::printf("    Current Animation Stack: \"%s\"\n", lImporter->GetActiveAnimStackName().Buffer());
        std::printf("\n");
        for (int i = 0; i < lAnimStackCount; ++i) {
            const FbxTakeInfo* lTakeInfo = lImporter->GetTakeInfo(i);
            // Stacks with no take information are skipped, so the printed indices can have gaps.
            if (lTakeInfo == nullptr) continue;
            std::printf("    Animation Stack %d\n", i);
            std::printf("         Name: \"%s\"\n", lTakeInfo->mName.Buffer());
            std::printf("         Description: \"%s\"\n", lTakeInfo->mDescription.Buffer());
            std::printf("         Import Name: \"%s\"\n", lTakeInfo->mImportName.Buffer());
            std::printf("         Import State: %s\n", lTakeInfo->mSelect ? "true" : "false");
            std::printf("\n");
        }
        std::fflush(stdout);
        if (FbxIOSettings* settings = manager->GetIOSettings()) {
            settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Material", true);
            settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Texture", true);
            settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Link", true);
            settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Shape", true);
            settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Gobo", true);
            settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Animation", true);
            settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Global_Settings", true);
        }
    }

    // A password-protected file simply fails: a library must not stop to read standard input.
    const bool imported = lImporter->Import(document, false);
    if (!imported)
        LOG(ERROR) << "Import of the FBX file " << path << " failed: " << lImporter->GetStatus().GetErrorString();
    // The importer is destroyed whether or not the import succeeded.
    lImporter->Destroy();
    return imported;
}

// Adds animation to an existing FBX file in place. The file is loaded into a fresh manager, and
// the mesh is found by parameters.nodeName among the root's direct children. The animation uses
// the same deformer-layout flag as the export, and the file is saved over itself.
void addAnimationToFBX(const std::string& fbxPath, const FBXExportParameters& parameters,
                       const MeshAnimation& animation) {
    std::lock_guard<std::recursive_mutex> lock(vorlune::fbxUtilsMutex);
    ManagerPtr manager = createManager();
    FbxScene* scene = FbxScene::Create(manager.get(), "");

    const bool r = LoadScene(manager.get(), scene, fbxPath.c_str());
    VORLUNE_CHECK(r) << fbxPath;

    FbxMesh* lMesh = nullptr;
    FbxNode* lRootNode = scene->GetRootNode();
    // Every child is examined and the last one with the name wins: with two children named face,
    // the first holding a mesh and the second not, lMesh ends up null and the check below refuses
    // the file.
    for (int i = 0; i < lRootNode->GetChildCount(false); ++i) {
        FbxNode* child = lRootNode->GetChild(i);
        // A child of that name whose attribute is something else is refused like a missing one.
        if (child != nullptr && parameters.nodeName == child->GetName()) lMesh = child->GetMesh();
    }
    VORLUNE_CHECK(lMesh != NULL) << "(no root child '" << parameters.nodeName << "' holding a mesh in " << fbxPath
                                 << ")";

    addAnimation(scene, lMesh, animation, parameters.singleBlendShapeDeformer);

    // The save replaces the file atomically, so any failure leaves the original untouched; a file
    // or folder marked read-only is refused first even where the process could override the mark.
    const std::string target = resolvedTarget(fbxPath);
    const std::string folder = folderOf(target);
    struct stat fileInfo {}, folderInfo {};
    // A failing stat reports errno, for example for a missing file.
    VORLUNE_CHECK(::stat(target.c_str(), &fileInfo) == 0) << "(" << fbxPath << ": " << std::strerror(errno) << ")";
    VORLUNE_CHECK(markedWritable(fileInfo, target)) << "(" << fbxPath << " is read-only)";
    VORLUNE_CHECK(::stat(folder.c_str(), &folderInfo) == 0 && markedWritable(folderInfo, folder))
        << "(the folder of " << fbxPath << " is not writable)";

    // Format 0 and no embedded media; exportAsFbx2014 picks the file version the caller asks for.
    const bool saveSceneStatus = SaveScene(manager.get(), scene, fbxPath.c_str(), 0, parameters.exportAsFbx2014, false);
    VORLUNE_CHECK(saveSceneStatus) << fbxPath;
}

// Rewrites the positions of a loaded FBX mesh and its targets and saves the result to outPath. The
// file must have exactly one root child holding a mesh with at least one blendshape deformer. Each
// channel must hold exactly one target shape and carry a name found in names, and the target at
// that index replaces the shape's control points. Names that match no channel are ignored.
void forgeBlendshapesInFBXanimation(const std::string& fbxPath, const vorlune::Mesh& mesh,
                                    std::vector<std::string>& names,
                                    const std::vector<std::vector<cv::Point3f>>& targetVertices,
                                    const std::string& outPath) {
    // Target k belongs to name k; each is checked against its own shape below.
    VORLUNE_CHECK_EQ(names.size(), targetVertices.size());

    std::lock_guard<std::recursive_mutex> lock(vorlune::fbxUtilsMutex);
    ManagerPtr manager = createManager();
    FbxScene* scene = FbxScene::Create(manager.get(), "defaultScene");
    if (scene == nullptr) {
        std::printf("Error: Unable to create FBX scene!");
        std::fflush(stdout);
        throw std::runtime_error("Error: Unable to create FBX scene!");
    }

    const bool loadSceneStatus = LoadScene(manager.get(), scene, fbxPath.c_str());
    // The load result is only logged; an empty scene after a failed load stops at the root-child
    // check below.
    LOG(INFO) << "loadSceneStatus = " << (loadSceneStatus ? 1 : 0);

    FbxNode* lRootNode = scene->GetRootNode();
    VORLUNE_CHECK(lRootNode->GetChildCount() == 1);
    FbxNode* child = lRootNode->GetChild(0);
    FbxMesh* pMesh = child != nullptr ? child->GetMesh() : nullptr;
    VORLUNE_CHECK(pMesh);
    LOG(INFO) << "Found mesh: " << pMesh->GetName();

    const int lBlendShapeDeformerCount = pMesh->GetDeformerCount(FbxDeformer::eBlendShape);
    VORLUNE_CHECK(lBlendShapeDeformerCount > 0);
    for (int d = 0; d < lBlendShapeDeformerCount; ++d) {
        auto* lBlendShape = static_cast<FbxBlendShape*>(pMesh->GetDeformer(d, FbxDeformer::eBlendShape));
        VORLUNE_CHECK(lBlendShape);
        LOG(INFO) << "Blendshapes group: " << lBlendShape->GetName()
                  << " | num: " << lBlendShape->GetBlendShapeChannelCount();
        for (int c = 0; c < lBlendShape->GetBlendShapeChannelCount(); ++c) {
            FbxBlendShapeChannel* lChannel = lBlendShape->GetBlendShapeChannel(c);
            VORLUNE_CHECK(lChannel);
            const int lShapeCount = lChannel->GetTargetShapeCount();
            VORLUNE_CHECK(lShapeCount == 1);
            FbxShape* lShape = lChannel->GetTargetShape(0);
            VORLUNE_CHECK(lShape);
            const std::string channelName = lChannel->GetName();
            int correspondingIndex = -1;
            // If names repeats a name, the first match wins.
            for (std::size_t k = 0; k < names.size() && correspondingIndex < 0; ++k)
                if (names[k] == channelName) correspondingIndex = int(k);
            VORLUNE_CHECK(correspondingIndex >= 0) << "Channel not found:" << channelName;
            LOG(INFO) << "ChannelsName: " << channelName << " | shapeCount: " << lShapeCount;
            const std::vector<cv::Point3f>& target = targetVertices[std::size_t(correspondingIndex)];
            // The sizes must match exactly, since the loop below writes one point per target
            // vertex into the shape's point array.
            VORLUNE_CHECK_EQ(std::size_t(lShape->GetControlPointsCount()), target.size()) << "(target " << channelName << ")";
            std::vector<FbxVector4>& points = lShape->controlPoints();
            for (std::size_t j = 0; j < target.size(); ++j)
                points[j] = FbxVector4(double(target[j].x), double(target[j].y), double(target[j].z), 1.0);
        }
    }

    // The base mesh takes the given vertices point for point.
    std::vector<FbxVector4>& basePoints = pMesh->controlPoints();
    // The mesh may have more vertices than the file's base points, and the extra ones are ignored;
    // with fewer, the check stops the run before the loop reads past the end.
    VORLUNE_CHECK_GE(mesh.vertices.size(), basePoints.size()) << "(vertices of the mesh for " << fbxPath << ")";
    for (std::size_t i = 0; i < basePoints.size(); ++i)
        basePoints[i] = FbxVector4(double(mesh.vertices[i].x), double(mesh.vertices[i].y),
                                   double(mesh.vertices[i].z), 1.0);

    // Always written in the 2014 version and without embedded media.
    const bool saveSceneStatus = SaveScene(manager.get(), scene, outPath.c_str(), 0, true, false);
    LOG(INFO) << "saveSceneStatus = " << (saveSceneStatus ? 1 : 0);
    VORLUNE_CHECK(saveSceneStatus) << outPath;
}
