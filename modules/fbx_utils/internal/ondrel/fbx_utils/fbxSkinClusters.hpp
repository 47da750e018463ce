#pragma once

// Refilling a skin's clusters from per-vertex bone weights, the re-skinning step of the template
// export (internal to the library: not exported from the shared library).

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/fbx_sdk/fbxsdk.hpp"

// Replaces the indices and weights of every cluster of `skin`: cluster c receives, in increasing
// vertex order, each vertex with a slot of weight > 0 naming bone c (two slots of one vertex
// naming the same bone give one entry with their summed weight); weights are written as given.
// Refuses with vorlune::CheckFailedException, before any cluster changes, lists that do not hold
// `vertexCount` entries and a slot of weight > 0 whose bone is not a cluster position or whose
// weight is not finite; `source` names the weights' file in the message. One counting and one
// filling pass over the four slots per vertex; each cluster's arrays are sized once.
void refillSkinClusters(FbxSkin& skin, const std::vector<cv::Vec4f>& verticesBonesWeights,
                        const std::vector<cv::Vec4i>& verticesBonesIndices, std::size_t vertexCount,
                        const std::string& source);
