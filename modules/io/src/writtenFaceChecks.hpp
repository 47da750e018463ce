#pragma once

// The input checks every model writer makes before it writes: a file whose faces name vertices it
// does not hold, or faces its format cannot hold, is refused rather than written.

#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace ondrel {
namespace detail {

// Throws vorlune::CheckFailedException ("index < vertices->size()", then `path`) for an index of
// `face` past the end of `vertices`.
void checkFaceVertices(const std::string& path, const std::vector<size_t>& face,
                       const std::vector<cv::Point3f>* vertices);

// Throws vorlune::CheckFailedException naming `path` for a face of fewer than `minCorners` corners
// ("face 2 has no corners, and " followed by `fewerCorners`, which says why the format cannot hold
// it) and, when `vertices` is given, as checkFaceVertices for every face, in face order. A
// `minCorners` of 0 lets faces of any corner count through. Cost O(corners).
void checkFacesToWrite(const std::string& path, const std::vector<std::vector<size_t>>& faces,
                       const std::vector<cv::Point3f>* vertices, std::size_t minCorners, const char* fewerCorners);

// Null for an empty `list` standing for `count` records (count not 0); `list` otherwise. A reader
// leaves a part its file lacks empty and a host hands that list back with the others: for the
// writers it is a part not given, as an absent one. An empty list for no records is left as it is:
// it has the right length.
template <typename List>
const List* givenList(const List* list, std::size_t count) {
    return list != nullptr && list->empty() && count != 0 ? nullptr : list;
}

}  // namespace detail
}  // namespace ondrel
