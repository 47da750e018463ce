#pragma once

// Between a scene and the record tree of its file: the two halves of export and import that the
// importer and exporter run around the binary codec (and that tests and fuzz targets drive alone).

#include <cstdint>

#include "ondrel/fbx_sdk/fbxRecordTree.hpp"
#include "ondrel/fbx_sdk/fbxScene.hpp"

namespace ondrel::fbxsdk {

// The document an export of `scene` writes, as `version` (7400 or 7500); with `embedMedia` the
// bytes of texture files that exist are embedded. Throws FormatError when a shape does not fit
// its mesh.
ondrel::fbx::Document documentFromScene(const FbxScene& scene, std::uint32_t version, bool embedMedia);

// Adds the objects, connections and settings of a decoded document to `scene` (as an import
// does). Safe for any decoded document: a malformed object (missing or duplicate id, wrong value
// types, shape indexes outside their mesh) throws FormatError; the scene may then hold part of
// the document.
void loadDocumentIntoScene(const ondrel::fbx::Document& document, FbxScene& scene);

}  // namespace ondrel::fbxsdk
