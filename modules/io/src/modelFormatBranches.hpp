/*
 * Declares one function per format and direction for the extension dispatch in loadModel3D.cpp to
 * call. Each function takes only the pointers its format uses, so the dispatch's full argument set
 * narrows here: VRML takes no normals, and STL takes only positions and faces. Loaders take output
 * pointers and savers take const input pointers. Savers come in two families: the
 * cv::Point3f/cv::Point2d ones, and the Float ones whose vertices and uvMapping are flat
 * std::vector<float>. Every function returns void, so failures reach the caller only through logs
 * or exceptions.
 */
#pragma once

// Internal: one function per format and direction that the extension dispatch calls, taking just
// the arguments the dispatch hands that format. A format's reader or writer plugs in by making its
// function here call it; until then the function logs one ERROR line and touches nothing
// (a writer's also raises std::runtime_error).

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/types.hpp"

namespace ondrel {
namespace branches {

// Same parameters in the same order as loadModelFromOBJ, to which the definition hands all eight
// unchanged.
void loadObj(const std::string& path, std::vector<cv::Point3f>* vertices, std::vector<cv::Point3f>* verticesNormals,
             std::vector<std::vector<size_t>>* faces, std::vector<std::vector<cv::Point2d>>* uvMapping,
             cv::Mat* texture, std::string* textureName, PhysicalUnits* physicalUnits);
void loadVrml(const std::string& path, std::vector<cv::Point3f>* vertices, std::vector<std::vector<size_t>>* faces,
              std::vector<std::vector<cv::Point2d>>* uvMapping, cv::Mat* texture, std::string* textureName,
              PhysicalUnits* physicalUnits);
void loadSmd(const std::string& path, std::vector<cv::Point3f>* vertices, std::vector<cv::Point3f>* verticesNormals,
             std::vector<std::vector<size_t>>* faces, std::vector<std::vector<cv::Point2d>>* uvMapping);
// Only positions and faces cross this branch; normals, texture coordinates, texture and units are
// not asked for.
void loadStl(const std::string& path, std::vector<cv::Point3f>* vertices, std::vector<std::vector<size_t>>* faces);

// The one saver that carries per-vertex colours and weights, plus a texture list with a texture
// index per face.
void saveObj(const std::string& path, const std::vector<cv::Point3f>* vertices,
             const std::vector<cv::Point3f>* verticesNormals, const std::vector<std::vector<size_t>>* faces,
             const std::vector<std::vector<cv::Point2d>>* uvMapping, const std::string& textureName,
             const cv::Mat* texture, const std::vector<std::string>* comments, PhysicalUnits physicalUnits,
             bool encrypt, const std::vector<cv::Vec4b>* verticesColors, const std::vector<float>* verticesWeights,
             const std::vector<std::string>* textureNames, const std::vector<int>* facesTextureIndices);
void saveVrml(const std::string& path, const std::vector<cv::Point3f>* vertices,
              const std::vector<std::vector<size_t>>* faces, const std::vector<std::vector<cv::Point2d>>* uvMapping,
              const std::string& textureName, const cv::Mat* texture, const std::vector<std::string>* comments,
              PhysicalUnits physicalUnits, bool encrypt);
// Both glTF savers accept their arguments, but their definitions use only the path and always
// throw std::runtime_error after logging.
void saveGltf(const std::string& path, const std::vector<cv::Point3f>* vertices,
              const std::vector<std::vector<size_t>>* faces, const std::vector<std::vector<cv::Point2d>>* uvMapping,
              const cv::Mat* texture, bool encrypt);
void saveStl(const std::string& path, const std::vector<cv::Point3f>* vertices,
             const std::vector<std::vector<size_t>>* faces);
void saveFbx(const std::string& path, const std::vector<cv::Point3f>* vertices,
             const std::vector<std::vector<size_t>>* faces, const std::vector<std::vector<cv::Point2d>>* uvMapping,
             const std::string& textureName, const cv::Mat* texture);

// Float savers: vertices and uvMapping are flat float arrays rather than point vectors.
void saveFloatObj(const std::string& path, const std::vector<float>* vertices,
                  const std::vector<std::vector<size_t>>* faces, const std::vector<float>* uvMapping,
                  const std::string& textureName, const cv::Mat* texture, const std::vector<std::string>* comments,
                  PhysicalUnits physicalUnits, bool encrypt);
void saveFloatVrml(const std::string& path, const std::vector<float>* vertices,
                   const std::vector<std::vector<size_t>>* faces, const std::vector<float>* uvMapping,
                   const std::string& textureName, const cv::Mat* texture, const std::vector<std::string>* comments,
                   PhysicalUnits physicalUnits, bool encrypt);
void saveFloatGltf(const std::string& path, const std::vector<float>* vertices,
                   const std::vector<std::vector<size_t>>* faces, const std::vector<float>* uvMapping,
                   const cv::Mat* texture, bool encrypt);

}  // namespace branches
}  // namespace ondrel
