/*
 * Removes every face whose set of corners equals another face's, whatever the corner order, and
 * drops the texture coordinates of removed faces along with them. Each face's corner list is
 * sorted, face indices are sorted by those lists, and runs of equal lists are marked. The arrays
 * are rebuilt only when some run has two or more members.
 */
#include <algorithm>
#include <numeric>

#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"

void removeDublicatedFaces(std::vector<std::vector<size_t>>& faces, std::vector<std::vector<cv::Point2d>>* uvMapping) {
    if (uvMapping) {
        VORLUNE_CHECK_GE(uvMapping->size(), faces.size());
    }

    // Faces are duplicates when they hold the same corners (as a sorted list): sorting the faces
    // by that list puts every group of duplicates side by side.
    std::vector<std::vector<size_t>> sortedCorners(faces.size());
    std::vector<size_t> order;
    order.reserve(faces.size());
    for (size_t f = 0; f < faces.size(); ++f) {
        // Empty faces get no sorted list and never join a run, so they are always kept.
        if (faces[f].empty()) continue;
        sortedCorners[f] = faces[f];
        std::sort(sortedCorners[f].begin(), sortedCorners[f].end());
        order.push_back(f);
    }
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return sortedCorners[a] < sortedCorners[b]; });

    std::vector<bool> removed(faces.size(), false);
    bool anyRemoved = false;
    for (size_t begin = 0; begin < order.size();) {
        size_t end = begin + 1;
        while (end < order.size() && sortedCorners[order[end]] == sortedCorners[order[begin]]) ++end;
        // Every member of the run is removed, the first included: {0,1,2} and {2,1,0} both vanish.
        if (end - begin > 1) {
            anyRemoved = true;
            for (size_t k = begin; k < end; ++k) removed[order[k]] = true;
        }
        begin = end;
    }
    if (!anyRemoved) return;

    std::vector<std::vector<size_t>> keptFaces;
    std::vector<std::vector<cv::Point2d>> keptUv;
    for (size_t f = 0; f < faces.size(); ++f) {
        if (removed[f]) continue;
        keptFaces.push_back(std::move(faces[f]));
        if (uvMapping) keptUv.push_back(std::move((*uvMapping)[f]));
    }
    faces.swap(keptFaces);
    if (uvMapping) uvMapping->swap(keptUv);
}
