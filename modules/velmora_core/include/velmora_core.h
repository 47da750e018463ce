#ifndef VELMORA_CORE_H
#define VELMORA_CORE_H

/*
 * The C interface of velmora_core: opaque mesh handles created from mesh files, saved by the output
 * file's extension and released by the host.
 *
 * Status codes (int results):
 *    0  success
 *   -1  invalid argument (null pointer where a value is required, bad pixel-buffer size) or another
 *       logic error inside the library
 *   -2  runtime failure (a file that could not be written, a malformed mesh file, a failed check)
 *   -3  any other failure (image-library errors, lack of memory)
 *  -42  an unknown failure
 * After a failure the message "Error occurred in native library. Error code: <code>" is kept as the
 * process-wide last-error message (C++ hosts read it with getLibraryError() of
 * "ondrel/utils/lastError.hpp"; a successful call does not clear it). No function lets an exception
 * reach the host.
 *
 * A handle is owned by the host from its creation until releaseMeshObject. The library keeps no
 * list of handles and does not validate them; calls on one handle must not overlap. Strings and
 * buffers are only read during the call.
 */

#if defined(_WIN32)
#define VELMORA_C_EXPORT __declspec(dllexport)
#else
#define VELMORA_C_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
namespace vorlune {
class Mesh;
}
typedef vorlune::Mesh vorlune_Mesh;
extern "C" {
#else
/* Opaque to C: only pointers to it are ever used. */
typedef struct vorlune_Mesh vorlune_Mesh;
#endif

/*
 * Creates a mesh from the mesh file meshPath (reader chosen by its extension, either all lower or
 * all upper case: .ply binary PLY, .obj OBJ, .wrl or .vrml VRML of triangles as the library writes
 * it, .smd SMD, .stl binary STL; vertices, faces and per-face texture coordinates as the file holds
 * them). glTF and FBX files are not read here (glTF has C++ readers, see the README). When uvMeshPath is not
 * empty, faces and texture coordinates are taken from that file instead: its faces index the
 * vertices of meshPath, its own vertices (if any) are not read, and it may hold only "vt" and "f"
 * lines. When texturePath is neither null nor empty, the image there becomes the texture (an
 * unreadable image leaves no texture). An empty meshPath gives an empty mesh.
 * Returns the handle. Returns NULL with the last-error message set when meshPath or uvMeshPath is
 * null (-1); when a non-empty meshPath is missing, unreadable or yields no vertices (-2); when a
 * file is malformed or a face of uvMeshPath names a vertex past those of meshPath ("Wrong data
 * format!", -2); or when reading fails otherwise.
 */
VELMORA_C_EXPORT vorlune_Mesh* createMeshObject(const char* meshPath, const char* uvMeshPath,
                                                const char* texturePath);

/*
 * As createMeshObject without texturePath, then the texture is a copy of rgbaPixels: height rows of
 * width pixels, 4 bytes each in the order red, green, blue, alpha, rows without gaps (stride
 * 4 * width), the first row being the bottom of the image. The buffer must hold width * height * 4
 * bytes. Returns NULL with the last-error message set (-1) for a null buffer, a width or height
 * below 1 or a byte size that does not fit in memory sizes, and in the cases of createMeshObject.
 */
VELMORA_C_EXPORT vorlune_Mesh* createMeshObjectWithTexture(const char* meshPath, const char* uvMeshPath,
                                                           const void* rgbaPixels, int width, int height);

/*
 * Destroys the mesh behind the handle; NULL is ignored. Always returns 0 and never touches the
 * last-error message. The handle must not be used afterwards.
 */
VELMORA_C_EXPORT int releaseMeshObject(vorlune_Mesh* mesh);

/*
 * Saves the mesh (vertices, faces, texture coordinates; in meters, not encrypted) in the format the
 * lower-case extension of outPath selects: ".ply" binary PLY (texture file name textureName),
 * ".obj" OBJ with "<outPath>.mtl" naming textureName, ".wrl" or ".vrml" VRML (read back only when every face is a triangle); the
 * texture image, when the mesh has one, is written to textureName. ".gltf" writes glTF 2.0 with its
 * buffer in "<stem>.bin" beside it and the texture embedded as JPEG (textureName unused). ".stl"
 * writes binary STL: positions of triangles only (a face of another size gives -2, its message
 * saying so). ".fbx" writes binary FBX as saveMeshToFbx does with texturePath textureName. A mesh
 * without texture coordinates or without an image saves without them, except to glTF (-1) and FBX
 * (-2), which need coordinates for every face. Files are replaced
 * atomically (a symbolic link's target is rewritten, its permission bits kept). Returns 0 on
 * success; -1 for a null handle, outPath or textureName; -2 for an extension no writer knows
 * (nothing is written, "Unknown data format!" is logged at ERROR), when a file cannot be written,
 * when outPath names a device, FIFO, socket or folder, or when the format's writer is not part of
 * this build; -3 for image-library errors (for example a texture name without an image extension
 * while the mesh has a texture).
 */
VELMORA_C_EXPORT int saveMeshToObj(vorlune_Mesh* mesh, const char* outPath, const char* textureName);

/*
 * Moves the mesh's vertices by the blendshapes of the folder blendshapesDir weighted by
 * morphPoseText: lines "name=weight" separated by line feeds (blanks are part of the name, a later
 * line of a name wins, lines without "=" are skipped with a log line). Blendshapes apply in
 * ascending byte order of their names; each "<name>.bin" file holds 12 bytes per vertex of the mesh
 * as it is on entry. Vertices no face uses are removed first. Returns 0 on success (also for an
 * empty text: then only unused vertices are removed); -1 for a null argument; -2 with the mesh
 * unchanged for a missing folder or file, a file of the wrong size, a name with a path separator or
 * a mesh without vertices.
 */
VELMORA_C_EXPORT int applyBlendshapesToMeshObject(vorlune_Mesh* mesh, const char* blendshapesDir,
                                                  const char* morphPoseText);

/*
 * Replaces the mesh's blendshapes with every blendshape of the folder blendshapesDir and its
 * sub-folders (each file "<name>.<ext>" stands for "<name>.bin" beside it, 12 bytes per vertex),
 * stored as absolute positions. Returns -1 for a null argument; -2 with the mesh and its
 * blendshapes unchanged for a folder that does not exist, a mesh without vertices, a missing ".bin"
 * file, a file of the wrong size or a name met twice in the tree.
 */
VELMORA_C_EXPORT int loadBlendshapesForMeshObject(vorlune_Mesh* mesh, const char* blendshapesDir);

/*
 * Folds the mesh behind `second` into the one behind `first`: geometry, blendshapes and one texture
 * holding both textures side by side, with normalised texture coordinates rewritten to match and
 * bit-identical vertices fused. `second` stays valid and owned by the host (an 8-bit 3-channel
 * texture becomes 4-channel, its texture coordinates are rewritten). Returns 0 on success; -1 for a
 * null handle; -2 for bad face indices, list sizes or the same handle twice; -3 when either mesh has
 * no texture or one that cannot be brought to four 8-bit channels. On failure both meshes are unchanged.
 */
VELMORA_C_EXPORT int mergeMeshObjects(vorlune_Mesh* first, vorlune_Mesh* second);

/*
 * Writes the mesh as a binary FBX file at fbxPath: node "Head" with the mesh (normals are computed
 * and kept in the mesh when it has none), all blendshapes loaded into the mesh in one deformer
 * "blendshapes", and, when texturePath is not empty, a material whose file texture names
 * texturePath; the texture image of the mesh, when it has one, is first written to texturePath and
 * embedded. Returns 0 on success; -1 for a null handle, fbxPath or texturePath; -2 when the mesh has
 * no vertices or no texture coordinates for every face corner, the size of a blendshape differs from the
 * vertex count, or a file cannot be written; -3 for image-library errors.
 */
VELMORA_C_EXPORT int saveMeshToFbx(vorlune_Mesh* mesh, const char* fbxPath, const char* texturePath);

/*
 * Appends one animation (a new stack "Animation") to the FBX file at fbxPath, keyed on the mesh of
 * its root node "Head" (as saveMeshToFbx writes it). F = framesCount, N = namesCount. Name i is
 * (*names)[i]; its F weights, in percent (100 = full strength), start at weights[i * F]; a name
 * given twice gets both blocks. Frame f moves the node to translations[3f..3f+2] and rotates it by
 * the quaternion rotations[4f..4f+3] (x, y, z, w). times (may be NULL: frame f at f / 30 s) holds
 * F times in seconds. The file is replaced only once the new one is complete. Returns 0 on success;
 * -1 for a null fbxPath, negative counts, null arrays needed by positive counts, or, with times, a
 * name given twice; -2 when the file cannot be read or rewritten (read-only file or folder), has no
 * "Head" holding a mesh, or there is nothing to key (F and N both 0).
 */
VELMORA_C_EXPORT int addMeshAnimationToFbx(const char* fbxPath, const char* const* const* names, int namesCount,
                                           const double* weights, const float* translations, const float* rotations,
                                           const double* times, int framesCount);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_CORE_H */
