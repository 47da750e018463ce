#pragma once

// Keying a MeshAnimation into an FBX scene, appending one to an existing FBX file, reading FBX
// files into scenes, and replacing the geometry of an FBX file's blend shapes.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/mesh.hpp"
#include "ondrel/fbx_sdk/fbxsdk.hpp"
#include "ondrel/fbx_utils/fbxExportParameters.hpp"
#include "ondrel/utils/export.hpp"

// Adds a stack "Animation" with a layer "Base" to `scene`: linear translation and rotation (Euler
// degrees) curves on the node owning `mesh` when the animation has poses, and one DeformPercent
// curve "curve_<name>" per weight track (value * 100 / coeffScale) on the blend-shape channel of
// that name; a track without channel is skipped with a WARNING. Sets the scene's time mode to PAL.
// Throws vorlune::CheckFailedException, before the scene is changed, for an animation without
// poses and tracks, timestamps fewer than a track's frames, a pose whose rotation vector or
// translation is not a 3x1 double of finite values, a key value (weight * 100 / coeffScale) not
// finite as a float, key times (timestamps, else i / fps) that are not finite, out of the FBX tick
// range (about +-3 000 years; times before zero are kept) or not strictly increasing once rounded
// to FBX ticks; and for poses on a mesh without node or a
// per-blendshape deformer that holds more than one channel. The caller holds vorlune::fbxUtilsMutex.
VELMORA_EXPORT void addAnimation(FbxScene* scene, FbxMesh* mesh, const MeshAnimation& animation,
                                 bool singleBlendShapeDeformer);

// Loads the FBX file at `fbxPath`, keys `animation` on the mesh of the last root child named
// `nodeName` (as addAnimation) and writes the file back under the same path through the library's
// atomic replacement (a link's target is rewritten, its permission bits kept), so a failure leaves
// the original as it was. Earlier stacks in the file are kept. Holds vorlune::fbxUtilsMutex. Throws
// vorlune::CheckFailedException when the file cannot be read, is read-only or its folder is, no
// such child holds a mesh, the animation is refused by addAnimation, or the file cannot be saved.
VELMORA_EXPORT void addAnimationToFBX(const std::string& fbxPath, const FBXExportParameters& parameters,
                                      const MeshAnimation& animation);

// Reads the FBX file at `path` into `document` (a scene), printing the file's version and its
// animation stacks to standard output. Returns false, with the reason on standard output, when the
// file cannot be opened, is not an FBX file this reader takes, is password-protected (there is no
// prompt) or does not decode. The caller holds vorlune::fbxUtilsMutex.
VELMORA_EXPORT bool LoadScene(FbxManager* manager, FbxDocument* document, const char* path);

// Loads the FBX file at `fbxPath` (one root child holding a mesh with blend shapes), sets the
// control points of every channel's target shape to the target of the channel's name in `names`
// and the mesh's control points to the vertices of `mesh`, and saves the scene as FBX 2014 at
// `outPath`. Holds vorlune::fbxUtilsMutex. Throws vorlune::CheckFailedException, writing nothing,
// when the lists differ in length, a target does not have its shape's point count, `mesh` has fewer
// vertices than the file mesh has points (extra vertices are ignored), the structure is not as
// described, a channel's name is not listed, or the save fails.
VELMORA_EXPORT void forgeBlendshapesInFBXanimation(const std::string& fbxPath, const vorlune::Mesh& mesh,
                                                   std::vector<std::string>& names,
                                                   const std::vector<std::vector<cv::Point3f>>& targetVertices,
                                                   const std::string& outPath);
