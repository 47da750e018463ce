/*
 * Tidies the open borders of a face mesh that may carry per-corner texture coordinates. Vertex
 * pairs listed by exactly one face are chained into closed contours; along each contour
 * BorderRefinement collapses tips into the next corner and closes narrow notches with new
 * triangles, pass after pass, and smooths the contour when a pass changes nothing. Every edit is
 * logged in UndoLog, so cancellation or a result without faces restores the arrays as they were.
 * The per-component entry point refines each face-connected piece in scratch arrays and swaps the
 * collected survivors into the caller's arrays only at the end.
 */
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <glog/logging.h>

#include "ondrel/mesh_utils/connectedComponents.hpp"
#include "ondrel/mesh_utils/holeBorders.hpp"
#include "ondrel/mesh_utils/meshCleanup.hpp"
#include "ondrel/utils/check.hpp"
#include "neighbourLists.hpp"
#include "vertexPairTable.hpp"

namespace {

using Faces = std::vector<std::vector<size_t>>;
using UvLists = std::vector<std::vector<cv::Point2d>>;
using Graph = std::vector<std::vector<size_t>>;
// Means "not found" for positionOf, "no next node" in the contour walk and "unmapped" in the
// per-piece index scratch.
constexpr size_t none = static_cast<size_t>(-1);

// Checks face indices against the vertex count and, when coordinates are given, that there is one
// list per face with one coordinate per corner.
void checkMesh(const std::vector<cv::Point3f>& vertices, const Faces& faces, const UvLists* uvMapping) {
    vorlune::checkFaceIndices(faces, vertices.size());
    if (!uvMapping) return;
    VORLUNE_CHECK(uvMapping->size() == faces.size());
    for (size_t i = 0; i < faces.size(); ++i) VORLUNE_CHECK((*uvMapping)[i].size() == faces[i].size());
}

// Linear search over the face; returns the first position holding vertex.
size_t positionOf(const std::vector<size_t>& face, size_t vertex) {
    for (size_t k = 0; k < face.size(); ++k)
        if (face[k] == vertex) return k;
    return none;
}

// Moves the faces in which no two cyclically consecutive corners repeat an index (and their
// coordinate lists, when given) forward in place, in order; returns their count. When there is
// none, nothing has moved.
size_t moveSurvivorsForward(Faces& faces, UvLists* uvMapping) {
    size_t kept = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        if (isFaceDegenerated(faces[f])) continue;
        if (kept != f) {
            faces[kept] = std::move(faces[f]);
            if (uvMapping) (*uvMapping)[kept] = std::move((*uvMapping)[f]);
        }
        ++kept;
    }
    return kept;
}

struct PairHash {
    size_t operator()(const std::pair<size_t, size_t>& key) const {
        // The first index is multiplied by a constant before the xor, so the two halves do not
        // simply cancel as in first ^ second.
        return std::hash<size_t>()(key.first * 0x9E3779B97F4A7C15ull ^ key.second);
    }
};

// The faces listed for a vertex pair: the table's, then those appended by notch fills.
class EdgeFaces {
public:
    explicit EdgeFaces(const vorlune::detail::VertexPairTable& table) : table_(table) {}

    // Visits each face listed for the unordered pair {a, b}, table faces first, and returns true
    // at the first visit that returns true; false when none does or the pair is unknown.
    template <class Visit>
    bool anyOf(size_t a, size_t b, Visit visit) const {
        if (a > b) std::swap(a, b);
        const size_t key = table_.find(a, b);
        if (key != vorlune::detail::VertexPairTable::none)
            for (const size_t* f = table_.facesBegin(key); f != table_.facesEnd(key); ++f)
                if (visit(*f)) return true;
        const auto added = added_.find({a, b});
        if (added != added_.end())
            for (size_t f : added->second)
                if (visit(f)) return true;
        return false;
    }
    // Stored under the (smaller, larger) key that anyOf looks up.
    void append(size_t a, size_t b, size_t face) { added_[{std::min(a, b), std::max(a, b)}].push_back(face); }

private:
    const vorlune::detail::VertexPairTable& table_;
    std::unordered_map<std::pair<size_t, size_t>, std::vector<size_t>, PairHash> added_;
};

// What the contour walk changed, so that it can be taken back.
struct UndoLog {
    // Face count before any notch fill; restore truncates back to it, dropping every appended
    // triangle and its coordinate list.
    size_t faceCount = 0;
    std::vector<std::pair<size_t, size_t>> corners;  // (face, position), the old index saved alongside
    std::vector<size_t> oldCorners;
    std::vector<std::pair<size_t, cv::Point3f>> positions;

    // Undoes entries newest first, so a vertex moved or a corner rewritten twice ends at the value
    // saved first, which is its value at the start.
    void restore(std::vector<cv::Point3f>& vertices, Faces& faces, UvLists* uvMapping) const {
        for (size_t k = positions.size(); k-- > 0;) vertices[positions[k].first] = positions[k].second;
        for (size_t k = corners.size(); k-- > 0;) faces[corners[k].first][corners[k].second] = oldCorners[k];
        faces.resize(faceCount);
        if (uvMapping) uvMapping->resize(faceCount);
    }
};

// A closed contour as a cyclic doubly linked list over its positions.
class LoopList {
public:
    // Node k holds contour[k] and the links wrap: for a four-vertex contour node 3 links to node 0
    // and node 0 back to node 3.
    explicit LoopList(const std::vector<size_t>& contour)
        : vertex_(contour), next_(contour.size()), previous_(contour.size()), size_(contour.size()) {
        for (size_t k = 0; k < size_; ++k) {
            next_[k] = (k + 1) % size_;
            previous_[k] = (k + size_ - 1) % size_;
        }
    }
    size_t size() const { return size_; }
    size_t head() const { return head_; }
    size_t vertex(size_t node) const { return vertex_[node]; }
    size_t next(size_t node) const { return next_[node]; }
    size_t previous(size_t node) const { return previous_[node]; }
    // True for the node just before the head, which ends one pass of the walk.
    bool isTail(size_t node) const { return next_[node] == head_; }
    // Unlinks in constant time; the removed node's own links are left as they were, and the head
    // moves on when the head is removed. The node must still be linked.
    void remove(size_t node) {
        next_[previous_[node]] = next_[node];
        previous_[next_[node]] = previous_[node];
        if (node == head_) head_ = next_[node];
        --size_;
    }

private:
    std::vector<size_t> vertex_, next_, previous_;
    size_t size_, head_ = 0;
};

class BorderRefinement {
public:
    // table_ is built once from the input faces; triangles added by notch fills are tracked by
    // edgeFaces_, and graph_ starts from table_'s pairs.
    BorderRefinement(std::vector<cv::Point3f>& vertices, Faces& faces, UvLists* uvMapping, float maxNewEdgeLength)
        : P_(vertices),
          faces_(faces),
          uv_(uvMapping),
          maxNewEdgeLength_(maxNewEdgeLength),
          table_(faces, vertices.size()),
          edgeFaces_(table_),
          graph_(table_, vertices.size()) {}

    // False when no face survives (everything is then as at the call).
    bool run() {
        // For each vertex pair listed by exactly one face, a link in both directions.
        Graph border(P_.size());
        for (size_t key = 0; key < table_.keyCount(); ++key)
            if (table_.faceCount(key) == 1) {
                border[table_.smaller(key)].push_back(table_.larger(key));
                border[table_.larger(key)].push_back(table_.smaller(key));
            }
        Graph contours;
        findInitialHoleContours(border, contours, 3);
        // Freed before refinement, which needs only the contours.
        border = Graph();

        std::vector<cv::Point2d> vertexUv;
        if (uv_) {
            // One coordinate per vertex, taken from the last face corner that lists it, used only
            // for the corners of notch-fill triangles; vertices in no face keep (0, 0).
            vertexUv.assign(P_.size(), cv::Point2d(0, 0));
            for (size_t f = 0; f < faces_.size(); ++f)
                for (size_t k = 0; k < faces_[f].size(); ++k) vertexUv[faces_[f][k]] = (*uv_)[f][k];
        }
        vorlune::throwIfCancelRequested();

        // Recorded before any contour can append triangles.
        undo_.faceCount = faces_.size();
        for (const auto& contour : contours)
            if (contour.size() >= 3) refine(contour, vertexUv);
        // A cancel request seen after the contours were refined restores every logged change
        // before throwing.
        if (!contours.empty() && cancelRequested()) {
            undo_.restore(P_, faces_, uv_);
            throw CancelException();
        }

        // Collapsed tips leave faces with repeated consecutive indices; they are dropped here.
        const size_t kept = moveSurvivorsForward(faces_, uv_);
        if (kept == 0) {
            // The compaction moved nothing, so the logged face and corner positions still address
            // the right faces.
            undo_.restore(P_, faces_, uv_);
            return false;
        }
        faces_.resize(kept);
        if (uv_) uv_->resize(kept);
        removeUnreferencedVertices(P_, faces_);
        return true;
    }

private:
    // Reads the global cancel flag with acquire ordering, without throwing.
    static bool cancelRequested() { return __atomic_load_n(&die_ondrel_die, __ATOMIC_ACQUIRE) != 0; }

    void refine(const std::vector<size_t>& contour, const std::vector<cv::Point2d>& vertexUv) {
        // Counts how the existing faces run along the contour: along when a face lists to right
        // after from, against otherwise. The larger count picks the corner order of notch-fill
        // triangles: against > along gives (prev, cur, next), otherwise (next, cur, prev).
        size_t along = 0, against = 0;
        for (size_t k = 0; k < contour.size(); ++k) {
            const size_t from = contour[k], to = contour[(k + 1) % contour.size()];
            edgeFaces_.anyOf(from, to, [&](size_t f) {
                const size_t p = positionOf(faces_[f], from), q = positionOf(faces_[f], to);
                if (p != none && q != none) ++(q == (p + 1) % faces_[f].size() ? along : against);
                return false;
            });
        }

        LoopList loop(contour);
        size_t at = loop.head();
        bool changed = false, passWithoutChange = false;
        // Each pass walks head to tail once, removing every node whose tip or notch was fixed. A
        // pass with a change starts another; a pass without one ends the walk and allows
        // smoothing; falling below three nodes ends it without smoothing.
        while (loop.size() >= 3) {
            if (at == none) {
                if (!changed) {
                    passWithoutChange = true;
                    break;
                }
                at = loop.head();
                changed = false;
                continue;
            }
            const size_t prev = loop.vertex(loop.previous(at)), cur = loop.vertex(at), next = loop.vertex(loop.next(at));
            if (removeTip(prev, cur, next) || fillNotch(prev, cur, next, against > along, vertexUv)) {
                // The successor is taken before removal; none when the removed node was the tail,
                // which ends the pass.
                const size_t following = loop.isTail(at) ? none : loop.next(at);
                loop.remove(at);
                at = following;
                changed = true;
            } else {
                at = loop.isTail(at) ? none : loop.next(at);
            }
        }
        if (!passWithoutChange) return;
        // Two in-place passes move each remaining node by 0.2·(previous + next − 2·node), reading
        // neighbours already moved in the same pass. Example: previous −1, node 0, next 3 give
        // 0.4, 40% of the way to their midpoint 1. Every old position is logged for undo.
        for (int pass = 0; pass < 2; ++pass) {
            size_t node = loop.head();
            for (size_t k = 0; k < loop.size(); ++k, node = loop.next(node)) {
                const size_t cur = loop.vertex(node);
                const cv::Point3f &p = P_[loop.vertex(loop.previous(node))], &n = P_[loop.vertex(loop.next(node))];
                undo_.positions.emplace_back(cur, P_[cur]);
                P_[cur] = ((n - (P_[cur] + P_[cur])) + p) * 0.2f + P_[cur];
            }
        }
    }

    // Finds the first face listed for (cur, next) that also holds prev and rewrites that corner to
    // cur; a triangle (prev, cur, next) becomes (cur, cur, next), which moveSurvivorsForward later
    // drops. Only that one face changes.
    bool removeTip(size_t prev, size_t cur, size_t next) {
        const bool removed = edgeFaces_.anyOf(cur, next, [&](size_t f) {
            const size_t p = positionOf(faces_[f], prev);
            if (p == none) return false;
            undo_.corners.emplace_back(f, p);
            undo_.oldCorners.push_back(prev);
            faces_[f][p] = cur;
            return true;
        });
        if (removed) {
            graph_.removeAll(prev, cur);
            graph_.removeAll(next, cur);
        }
        return removed;
    }

    // Adds the triangle only when the new edge prev–next is shorter than maxNewEdgeLength_ and the
    // cosine at cur is above −0.7 (an angle below about 134 degrees); a NaN length or cosine fails
    // through the negated comparisons.
    bool fillNotch(size_t prev, size_t cur, size_t next, bool againstWins, const std::vector<cv::Point2d>& vertexUv) {
        const cv::Point3f opening = P_[prev] - P_[next];
        const double openingSquared =
            double(opening.x) * opening.x + double(opening.y) * opening.y + double(opening.z) * opening.z;
        if (!(static_cast<float>(std::sqrt(openingSquared)) < maxNewEdgeLength_)) return false;
        const cv::Point3f u = P_[prev] - P_[cur], v = P_[next] - P_[cur];
        const float cosine = static_cast<float>(u.dot(v) * (1.0 / (cv::norm(u) * cv::norm(v))));
        if (!(cosine > -0.7f)) return false;
        // w1 is u without its part along v, and w2 is v without its part along u; each sign test
        // below asks whether a point lies on the same side of the line through cur along one edge
        // as the other edge does.
        const cv::Point3f w1 = u - (u.dot(v) / v.dot(v)) * v, w2 = v - (u.dot(v) / u.dot(u)) * u;
        // Rejects the fill when a graph neighbour q of cur, other than prev and next, is linked to
        // next and lies on prev's side of cur–next, or is linked to prev and lies on next's side
        // of cur–prev.
        for (const size_t* neighbour = graph_.begin(cur); neighbour != graph_.end(cur); ++neighbour) {
            const size_t q = *neighbour;
            if (q == prev || q == next) continue;
            const cv::Point3f toQ = P_[q] - P_[cur];
            for (const size_t* second = graph_.begin(q); second != graph_.end(q); ++second) {
                const size_t r = *second;
                if (r == next && w1.dot(toQ) * w1.dot(u) > 0.f) return false;
                if (r == prev && w2.dot(toQ) * w2.dot(v) > 0.f) return false;
            }
        }
        // The new pair goes into both graph_ and edgeFaces_, so later steps on this or another
        // contour see the fill triangle.
        graph_.link(prev, next);
        edgeFaces_.append(prev, next, faces_.size());
        faces_.push_back(againstWins ? std::vector<size_t>{prev, cur, next} : std::vector<size_t>{next, cur, prev});
        if (uv_) {
            const auto& face = faces_.back();
            // One coordinate per corner, in the triangle's corner order, from the per-vertex
            // table.
            uv_->push_back({vertexUv[face[0]], vertexUv[face[1]], vertexUv[face[2]]});
        }
        return true;
    }

    // The caller's vertex array, moved in place by smoothing.
    std::vector<cv::Point3f>& P_;
    Faces& faces_;
    UvLists* uv_;
    const float maxNewEdgeLength_;
    const vorlune::detail::VertexPairTable table_;
    EdgeFaces edgeFaces_;
    vorlune::detail::NeighbourLists graph_;  // every pair of the edge map, and the notch fills
    UndoLog undo_;
};

// refineBorders; false when no face survived.
bool refineBordersOrEmpty(std::vector<cv::Point3f>& vertices, Faces& faces, UvLists* uvMapping,
                          float maxNewEdgeLength) {
    // On a false result run has already restored the arrays.
    vorlune::throwIfCancelRequested();
    checkMesh(vertices, faces, uvMapping);
    LOG(INFO) << "Refining borders...";
    const bool survived = BorderRefinement(vertices, faces, uvMapping, maxNewEdgeLength).run();
    if (!survived) LOG(INFO) << "Empty mesh after refining borders! Refining borders canceled!";
    LOG(INFO) << "done.";
    vorlune::throwIfCancelRequested();
    return survived;
}

}  // namespace

// The result is dropped: when no face survives, the arrays stay as they were at the call.
void refineBorders(std::vector<cv::Point3f>& vertices, Faces& faces, UvLists* uvMapping, float maxNewEdgeLength) {
    refineBordersOrEmpty(vertices, faces, uvMapping, maxNewEdgeLength);
}

// Pieces are faces joined through shared vertex pairs; each is refined alone with a new-edge limit
// of 0.02. Vertices used by no face are not carried over. The caller's arrays change only in the
// final swap, so an exception thrown by a piece leaves them as they were.
void refineBordersOnConnectedComponents(std::vector<cv::Point3f>& vertices, Faces& faces, UvLists* uvMapping) {
    LOG(INFO) << "Refining borders on connected components...";
    if (uvMapping) {
        VORLUNE_CHECK(faces.size() == uvMapping->size());
    }
    checkMesh(vertices, faces, uvMapping);
    std::vector<std::vector<size_t>> components;
    findMeshConnectedByFaceComponents(faces, components);

    // Refinement mostly drops faces and vertices, so the call's counts are room enough.
    std::vector<cv::Point3f> resultVertices;
    Faces resultFaces;
    UvLists resultUv;
    resultVertices.reserve(vertices.size());
    resultFaces.reserve(faces.size());
    if (uvMapping) resultUv.reserve(faces.size());
    // Old-to-local index scratch, reset to none after each piece so that the next piece starts
    // clean.
    std::vector<size_t> localIndex(vertices.size(), none);
    for (const auto& component : components) {
        // The piece's own vertices, in increasing order, as removeUnreferencedVertices keeps them.
        std::vector<size_t> used;
        for (size_t f : component) used.insert(used.end(), faces[f].begin(), faces[f].end());
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        std::vector<cv::Point3f> pieceVertices;
        pieceVertices.reserve(used.size());
        for (size_t v : used) {
            localIndex[v] = pieceVertices.size();
            pieceVertices.push_back(vertices[v]);
        }
        Faces pieceFaces;
        UvLists pieceUv;
        pieceFaces.reserve(component.size());
        for (size_t f : component) {
            pieceFaces.push_back(faces[f]);
            for (size_t& index : pieceFaces.back()) index = localIndex[index];
            if (uvMapping) pieceUv.push_back((*uvMapping)[f]);
        }
        for (size_t v : used) localIndex[v] = none;

        // A piece with no surviving face contributes nothing.
        if (!refineBordersOrEmpty(pieceVertices, pieceFaces, uvMapping ? &pieceUv : nullptr, 0.02f)) continue;
        // A piece's indices start at zero, so they are shifted past the vertices already
        // collected.
        const size_t offset = resultVertices.size();
        for (auto& face : pieceFaces)
            for (size_t& index : face) index += offset;
        resultVertices.insert(resultVertices.end(), pieceVertices.begin(), pieceVertices.end());
        std::move(pieceFaces.begin(), pieceFaces.end(), std::back_inserter(resultFaces));
        std::move(pieceUv.begin(), pieceUv.end(), std::back_inserter(resultUv));
    }

    // Each piece was already compacted; this pass drops any degenerate face still left and detects
    // an empty result, in which case the caller's arrays keep their input.
    const size_t kept = moveSurvivorsForward(resultFaces, uvMapping ? &resultUv : nullptr);
    if (kept == 0) {
        LOG(INFO) << "Empty mesh after refining borders! Refining borders canceled!";
    } else {
        resultFaces.resize(kept);
        // Stays empty when there are no coordinates.
        resultUv.resize(uvMapping ? kept : 0);
        removeUnreferencedVertices(resultVertices, resultFaces);
        vertices.swap(resultVertices);
        faces.swap(resultFaces);
        if (uvMapping) uvMapping->swap(resultUv);
    }
    LOG(INFO) << "done.";
}
