#include "ondrel/mesh_utils/longestEdgeSubdivision.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <stdexcept>

#include <glog/logging.h>

#include "edgeFaceLists.hpp"
#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"

namespace {

using Faces = std::vector<std::vector<size_t>>;
using UvLists = std::vector<std::vector<cv::Point2d>>;
using Edge = std::pair<size_t, size_t>;

float lengthOf(const cv::Point3f& p) { return static_cast<float>(cv::norm(p)); }

constexpr size_t absent = static_cast<size_t>(-1);

// Zero-length edges are never split: with a limit below zero they would be split forever.
bool isLongerThan(float length, float threshold) { return length > threshold && length > 0.f; }

cv::Point3f midpointOf(const cv::Point3f& p, const cv::Point3f& q) { return (p + q) * 0.5f; }

// Far from the origin an edge a float step or two long along some axis has no midpoint of its
// own there: the midpoint rounds onto an end's coordinate, and a half keeps (nearly) the edge's
// length, to be split again without end, while the other axes shrink towards their own last
// step. Such an edge is left whole. An edge is split only when its rounded midpoint leaves both
// halves at most three quarters as long (a half, up to rounding, for any edge far longer than
// the float step), so every split shortens and a positive limit is always reached.
bool hasOwnMidpoint(const cv::Point3f& p, const cv::Point3f& q, float length) {
    const cv::Point3f middle = midpointOf(p, q);
    const float longestHalf = 0.75f * length;
    return lengthOf(middle - p) <= longestHalf && lengthOf(q - middle) <= longestHalf;
}

size_t positionOf(const std::vector<size_t>& face, size_t vertex) {
    for (size_t k = 0; k < face.size(); ++k)
        if (face[k] == vertex) return k;
    return absent;
}

// A face on the edge being split, with the positions of its ends and of its remaining corner.
struct SplitFace {
    size_t face;
    size_t atA, atB, atOther;
    size_t other;
};

// Only triangles of three distinct vertices are split. Any other face has no single remaining
// corner for a split edge: splitting it would make more faces of the same kind, forever.
bool isSplittable(const std::vector<size_t>& face) {
    return face.size() == 3 && face[0] != face[1] && face[1] != face[2] && face[2] != face[0];
}

// Pairs of corners over the splittable faces, and those of them longer than the limit (a pair
// shared by two faces counted twice).
struct PairCounts {
    size_t all = 0, longer = 0;
};

PairCounts countPairs(const std::vector<cv::Point3f>& vertices, const Faces& faces, float threshold) {
    PairCounts counts;
    for (const auto& face : faces) {
        if (!isSplittable(face)) continue;
        counts.all += 3;
        for (size_t i = 0; i < face.size(); ++i)
            for (size_t j = i + 1; j < face.size(); ++j)
                counts.longer += isLongerThan(lengthOf(vertices[face[i]] - vertices[face[j]]), threshold);
    }
    return counts;
}

// The pairs the edge map will hold at the end, guessed for a manifold mesh: each pair is in two
// faces, and each long pair splits about once, adding four pairs. A poor guess costs a rehash or
// memory, never results.
size_t expectedPairs(const PairCounts& counts) {
    return counts.all / 2 + counts.all / 16 + 2 * counts.longer + counts.longer / 8;
}

template <typename Index>
class Subdivision {
public:
    Subdivision(std::vector<cv::Point3f>& vertices, Faces& faces, UvLists* uvMapping, float threshold,
                bool allowFlips, const PairCounts& counts)
        : vertices_(vertices),
          faces_(faces),
          uv_(uvMapping),
          threshold_(threshold),
          allowFlips_(allowFlips),
          lists_(faces, expectedPairs(counts), [&faces](size_t f) { return isSplittable(faces[f]); }) {
        // The queue starts with each long pair once and grows as splits queue their new halves.
        std::vector<std::pair<float, Edge>> longEdges;
        longEdges.reserve(counts.longer);
        lists_.forEachPair([&](size_t a, size_t b) {
            const float length = lengthOf(vertices_[a] - vertices_[b]);
            if (isSplitWorthy(vertices_[a], vertices_[b], length)) longEdges.push_back({length, {a, b}});
        });
        const size_t splits = longEdges.size();
        faces_.reserve(faces_.size() + 2 * splits);
        if (uv_) uv_->reserve(uv_->size() + 2 * splits);
        vertices_.reserve(vertices_.size() + splits);
        queue_ = std::priority_queue<std::pair<float, Edge>>(std::less<std::pair<float, Edge>>(), std::move(longEdges));
    }

    void run(size_t maxFacesCount) {
        while (!queue_.empty() && faces_.size() < maxFacesCount) {
            const Edge edge = queue_.top().second;
            queue_.pop();
            split(edge.first, edge.second);
        }
    }

private:
    bool isSplitWorthy(const cv::Point3f& p, const cv::Point3f& q, float length) const {
        return isLongerThan(length, threshold_) && hasOwnMidpoint(p, q, length);
    }

    void queueIfLong(size_t a, size_t b) {
        const float length = lengthOf(vertices_[a] - vertices_[b]);
        if (isSplitWorthy(vertices_[a], vertices_[b], length)) queue_.push({length, {a, b}});
    }

    typename vorlune::detail::EdgeFaceLists<Index>::FaceList list(size_t a, size_t b) { return lists_(std::min(a, b), std::max(a, b)); }

    void split(size_t a, size_t b) {
        const size_t m = vertices_.size();
        const cv::Point3f M = midpointOf(vertices_[a], vertices_[b]);
        std::vector<SplitFace>& onEdge = onEdge_;
        onEdge.clear();
        for (size_t f : list(a, b)) {
            const std::vector<size_t>& face = faces_[f];
            SplitFace s{f, positionOf(face, a), positionOf(face, b), absent, absent};
            for (size_t k = 0; k < face.size() && s.atOther == absent; ++k)
                if (k != s.atA && k != s.atB) s.atOther = k;
            // A list entry that no longer holds both ends (possible only on non-manifold input)
            // has nothing to split.
            if (s.atA == absent || s.atB == absent || s.atOther == absent) continue;
            s.other = face[s.atOther];
            onEdge.push_back(s);
        }
        // Out of reach in memory: 2^31 faces of the vector-of-vectors form take over 100 GB.
        VORLUNE_CHECK(lists_.holds(vertices_.size() + 1, faces_.size() + onEdge.size(), 4 * onEdge.size() + 4))
            << "the mesh outgrows the indices of its edge table";

        size_t A = a, B = b;
        bool flip = false;
        if (allowFlips_ && onEdge.size() == 2) {
            const cv::Point3f &o0 = vertices_[onEdge[0].other], &o1 = vertices_[onEdge[1].other];
            flip = checkFaceFlip(vertices_[a], vertices_[b], o0, o1, 2.f, 0.99f, 1e-8f) &&
                   lengthOf((o0 - M).cross(o1 - M)) >= 2e-8f;
            if (flip) {
                const cv::Point3f& pb = vertices_[b];
                const float S = lengthOf((M - pb).cross(o0 - pb)) + lengthOf((M - pb).cross(o1 - pb));
                const float T = lengthOf((o0 - pb).cross(o1 - pb)) + 1e-8f;
                if (S > T) {
                    std::swap(A, B);
                    for (SplitFace& s : onEdge) std::swap(s.atA, s.atB);
                }
            }
        }

        for (size_t i = 0; i < onEdge.size(); ++i) {
            const SplitFace& s = onEdge[i];
            const size_t n = faces_.size();
            cv::Point2d middle;
            if (uv_) middle = ((*uv_)[s.face][s.atA] + (*uv_)[s.face][s.atB]) * 0.5;
            list(B, s.other).replaceFirst(s.face, n);
            list(B, m).push_back(n);
            if (i == 0) queueIfLong(B, M, m);
            list(s.other, m).push_back(n);
            queueIfLong(s.other, M, m);
            std::vector<size_t> newFace = faces_[s.face];
            newFace[s.atA] = m;
            faces_.push_back(std::move(newFace));
            if (uv_) {
                std::vector<cv::Point2d> newUv = (*uv_)[s.face];
                newUv[s.atA] = middle;
                uv_->push_back(std::move(newUv));
            }
            if (flip) continue;
            list(A, m).push_back(s.face);
            if (i == 0) queueIfLong(A, M, m);
            list(s.other, m).push_back(s.face);
            faces_[s.face][s.atB] = m;
            if (uv_) (*uv_)[s.face][s.atB] = middle;
        }

        if (flip) {
            // The quad A-o0-B-o1 becomes (A, o1, o0) and the three triangles around m.
            const SplitFace &f0 = onEdge[0], &f1 = onEdge[1];
            list(A, f1.other).replaceFirst(f1.face, f0.face);
            list(f0.other, f1.other).push_back(f0.face);
            list(f0.other, f1.other).push_back(f1.face);
            queueIfLong(std::min(f0.other, f1.other), std::max(f0.other, f1.other));
            list(f0.other, m).push_back(f1.face);
            list(f1.other, m).push_back(f1.face);
            faces_[f0.face][f0.atB] = f1.other;
            faces_[f1.face][f1.atA] = f0.other;
            faces_[f1.face][f1.atB] = m;
            if (uv_) {
                std::vector<cv::Point2d>& uv0 = (*uv_)[f0.face];
                std::vector<cv::Point2d>& uv1 = (*uv_)[f1.face];
                const cv::Point2d middle = (uv1[f1.atA] + uv1[f1.atB]) * 0.5;
                uv0[f0.atB] = uv1[f1.atOther];
                uv1[f1.atB] = middle;
                uv1[f1.atA] = uv0[f0.atOther];
            }
        }
        vertices_.push_back(M);
        list(a, b).clear();
    }

    // An edge from an old vertex to the midpoint m, before m is in the vertex array.
    void queueIfLong(size_t from, const cv::Point3f& M, size_t m) {
        const float length = lengthOf(vertices_[from] - M);
        if (isSplitWorthy(vertices_[from], M, length)) queue_.push({length, {from, m}});
    }

    std::vector<cv::Point3f>& vertices_;
    Faces& faces_;
    UvLists* uv_;
    const float threshold_;
    const bool allowFlips_;
    vorlune::detail::EdgeFaceLists<Index> lists_;
    std::priority_queue<std::pair<float, Edge>> queue_;
    std::vector<SplitFace> onEdge_;  // reused by every split
};

void warnOfUnsplittableFaces(const Faces& faces) {
    size_t count = 0, first = 0;
    for (size_t f = faces.size(); f-- > 0;) {
        if (isSplittable(faces[f])) continue;
        ++count;
        first = f;
    }
    if (count > 0)
        LOG(WARNING) << "divideMeshFaces: " << count << " faces are not triangles of three distinct vertices (the "
                     << "first is face " << first << "); they are left as they are";
}

}  // namespace

bool checkFaceFlip(const cv::Point3f& p0, const cv::Point3f& p1, const cv::Point3f& p2, const cv::Point3f& p3,
                   float ratio, float cosThreshold, float areaEpsilon) {
    if (cv::norm(p2 - p3) * static_cast<double>(ratio) > cv::norm(p0 - p1)) return false;
    const cv::Point3f n1 = (p1 - p0).cross(p2 - p0), n2 = (p1 - p0).cross(p3 - p0);
    const float length1 = lengthOf(n1), length2 = lengthOf(n2);
    const cv::Point3f unit1(n1.x / length1, n1.y / length1, n1.z / length1);
    const cv::Point3f unit2(n2.x / length2, n2.y / length2, n2.z / length2);
    const float cosine = unit1.dot(unit2);
    if (cosThreshold > std::abs(cosine)) return false;  // NaN (no area) does not fail here
    const float difference = std::abs((length1 + length2) - lengthOf((p2 - p0).cross(p3 - p0)) -
                                      lengthOf((p2 - p1).cross(p3 - p1)));
    return !(difference > areaEpsilon);
}

void divideMeshFaces(std::vector<cv::Point3f>& vertices, Faces& faces, UvLists* uvMapping, float lengthFactor,
                     size_t maxFacesCount, bool allowFlips) {
    vorlune::checkFaceIndices(faces, vertices.size());
    for (size_t f = 0; f < faces.size(); ++f) VORLUNE_CHECK_GE(faces[f].size(), 3u) << "(face " << f << ")";
    if (uvMapping) {
        VORLUNE_CHECK_EQ(uvMapping->size(), faces.size()) << "(texture coordinate lists)";
        for (size_t f = 0; f < faces.size(); ++f)
            VORLUNE_CHECK_EQ((*uvMapping)[f].size(), faces[f].size()) << "(texture coordinates of face " << f << ")";
    }
    if (faces.empty()) return;

    float sum = 0.f;
    for (const auto& face : faces) {
        sum += lengthOf(vertices[face[0]] - vertices[face[1]]);
        sum += lengthOf(vertices[face[1]] - vertices[face[2]]);
        sum += lengthOf(vertices[face[2]] - vertices[face[0]]);
    }
    const float threshold = sum / static_cast<float>(faces.size() * 3) * lengthFactor;
    const PairCounts counts = countPairs(vertices, faces, threshold);
    // Without a positive limit every edge of positive length would be split without end.
    if (threshold <= 0.f && maxFacesCount == std::numeric_limits<size_t>::max() && counts.longer > 0)
        throw std::invalid_argument("divideMeshFaces: the length limit is not positive and there is no face budget");
    warnOfUnsplittableFaces(faces);
    // Spilled lists at the start number fewer than the pairs; the run checks its growth itself.
    if (vorlune::detail::EdgeFaceLists<uint32_t>::holds(vertices.size() + 1, faces.size() + counts.all))
        Subdivision<uint32_t>(vertices, faces, uvMapping, threshold, allowFlips, counts).run(maxFacesCount);
    else
        Subdivision<size_t>(vertices, faces, uvMapping, threshold, allowFlips, counts).run(maxFacesCount);
}
