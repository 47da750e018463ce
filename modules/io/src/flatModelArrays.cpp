// The flat float arrays of the saveFloatModel writers as the arrays the model writers take.

#include "flatModelArrays.hpp"

#include "ondrel/utils/check.hpp"

namespace ondrel {
namespace detail {

// Either pointer may be null: without vertices the points stay empty, and uv is converted only
// when faces is also given, since the face count sets how many uv floats are read; each face gets
// three corners whatever its size.
UnflattenedModel unflattenModel(const std::string& path, const std::vector<float>* vertices,
                                const std::vector<std::vector<size_t>>* faces, const std::vector<float>* uv) {
    UnflattenedModel model;
    if (vertices) {
        VORLUNE_CHECK_EQ(vertices->size() % 3, size_t(0)) << path << ": flat vertex array";
        model.vertices.reserve(vertices->size() / 3);
        for (size_t i = 0; i + 2 < vertices->size(); i += 3)
            model.vertices.emplace_back((*vertices)[i], (*vertices)[i + 1], (*vertices)[i + 2]);
    }
    if (uv && faces) {
        // Integer division: 13 floats for two faces give 2 and pass; the extra float is ignored.
        VORLUNE_CHECK_GE(uv->size() / 6, faces->size()) << path << ": six texture floats per face";
        model.uvMapping.resize(faces->size());
        for (size_t j = 0; j < faces->size(); ++j)
            for (size_t k = 0; k < 3; ++k)
                model.uvMapping[j].emplace_back(double((*uv)[6 * j + 2 * k]), double((*uv)[6 * j + 2 * k + 1]));
    }
    return model;
}

}  // namespace detail
}  // namespace ondrel
