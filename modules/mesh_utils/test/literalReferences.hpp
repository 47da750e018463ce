/*
 * Reference forms that the tests compare the fast code with: face-component labelling,
 * longest-edge subdivision, the hole-contour walk and border refinement. Edge lists come from
 * computeEdgeToFacesMap into an ordered map, so any walk over pairs runs in pair order.
 * Subdivision keeps those lists in step with each split. refineBorders feeds the pairs listed for
 * a single face into the contour walk, then cuts tips, fills narrow corners and smooths.
 */
#pragma once

// Slow, literal forms of the component, subdivision and border algorithms, step by step as their
// descriptions read (ordered maps, arrays scanned and erased), to compare the fast code with.

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <queue>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/meshTopology.hpp"
#include "ondrel/mesh_utils/longestEdgeSubdivision.hpp"
#include "ondrel/mesh_utils/meshCleanup.hpp"

namespace literal {

using Faces = std::vector<std::vector<size_t>>;
using UvLists = std::vector<std::vector<cv::Point2d>>;
using EdgeMap = std::map<std::pair<size_t, size_t>, std::vector<size_t>>;
// Marks an unset label or a value that was not found.
constexpr size_t npos = static_cast<size_t>(-1);

// Breadth-first labelling over a neighbour list per face.
inline std::vector<size_t> breadthFirstLabels(const std::vector<std::vector<size_t>>& neighbours) {
    // Labels follow the first unlabelled face in index order, so components are numbered 0, 1, ...
    // by their lowest face; a face with no neighbours gets a label of its own.
    std::vector<size_t> labels(neighbours.size(), npos);
    size_t next = 0;
    for (size_t f = 0; f < neighbours.size(); ++f) {
        if (labels[f] != npos) continue;
        labels[f] = next;
        std::deque<size_t> wave = {f};
        while (!wave.empty()) {
            const size_t g = wave.front();
            wave.pop_front();
            for (size_t h : neighbours[g])
                if (labels[h] == npos) {
                    labels[h] = next;
                    wave.push_back(h);
                }
        }
        ++next;
    }
    return labels;
}

// Faces sharing any vertex are neighbours; each face also lists itself, which the labelling skips
// as already labelled. vertexCount must exceed every index.
inline std::vector<size_t> vertexLabels(size_t vertexCount, const Faces& faces) {
    std::vector<std::vector<size_t>> facesOf(vertexCount), neighbours(faces.size());
    for (size_t f = 0; f < faces.size(); ++f)
        for (size_t v : faces[f]) facesOf[v].push_back(f);
    for (size_t f = 0; f < faces.size(); ++f)
        for (size_t v : faces[f]) neighbours[f].insert(neighbours[f].end(), facesOf[v].begin(), facesOf[v].end());
    return breadthFirstLabels(neighbours);
}

// Faces are neighbours when they share a pair's list; every two faces in one list are linked both
// ways.
inline std::vector<size_t> pairLabels(const Faces& faces) {
    EdgeMap edges;
    vorlune::computeEdgeToFacesMap(faces, edges);
    std::vector<std::vector<size_t>> neighbours(faces.size());
    for (const auto& entry : edges)
        for (size_t p = 0; p < entry.second.size(); ++p)
            for (size_t q = p + 1; q < entry.second.size(); ++q) {
                neighbours[entry.second[p]].push_back(entry.second[q]);
                neighbours[entry.second[q]].push_back(entry.second[p]);
            }
    return breadthFirstLabels(neighbours);
}

inline float lengthOf(const cv::Point3f& p) { return static_cast<float>(cv::norm(p)); }

// Position of the first match, or npos.
inline size_t find(const std::vector<size_t>& v, size_t x) {
    const auto it = std::find(v.begin(), v.end(), x);
    return it == v.end() ? npos : static_cast<size_t>(it - v.begin());
}

inline void divideMeshFaces(std::vector<cv::Point3f>& v, Faces& faces, UvLists* uv, float lengthFactor,
                            size_t maxFacesCount, bool allowFlips) {
    if (faces.empty()) return;
    float sum = 0.f;
    for (const auto& f : faces) {
        sum += lengthOf(v[f[0]] - v[f[1]]);
        sum += lengthOf(v[f[1]] - v[f[2]]);
        sum += lengthOf(v[f[2]] - v[f[0]]);
    }
    // The threshold is the mean over three edges per face times lengthFactor: two faces whose six
    // edges sum to 6, with a factor of 1.5, give 1 * 1.5 = 1.5. Only corners 0 to 2 are read.
    const float threshold = sum / static_cast<float>(faces.size() * 3) * lengthFactor;
    // Only triangles of three distinct vertices are split: the others stand in the map as no face.
    Faces splittable(faces.size());
    for (size_t f = 0; f < faces.size(); ++f) {
        const auto& face = faces[f];
        if (face.size() == 3 && face[0] != face[1] && face[1] != face[2] && face[2] != face[0]) splittable[f] = face;
    }
    EdgeMap edges;
    vorlune::computeEdgeToFacesMap(splittable, edges);
    // Max-heap on length, with ties going to the larger pair, so the longest edge splits first.
    std::priority_queue<std::pair<float, std::pair<size_t, size_t>>> queue;
    // Both tests are strict, so a zero-length edge never queues, even when the threshold is zero
    // or negative.
    auto longer = [&](float length) { return length > threshold && length > 0.f; };
    for (const auto& e : edges) {
        const float length = lengthOf(v[e.first.first] - v[e.first.second]);
        if (longer(length)) queue.push({length, e.first});
    }
    auto key = [](size_t a, size_t b) { return std::make_pair(std::min(a, b), std::max(a, b)); };
    auto replaceFirst = [](std::vector<size_t>& list, size_t from, size_t to) {
        const size_t p = find(list, from);
        if (p != npos) list[p] = to;
    };
    // Each split appends one face per face on the edge, and the loop ends once the count reaches
    // maxFacesCount, so the final split can take the count beyond it.
    while (!queue.empty() && faces.size() < maxFacesCount) {
        const size_t a = queue.top().second.first, b = queue.top().second.second;
        queue.pop();
        const size_t m = v.size();
        const cv::Point3f M = (v[a] + v[b]) * 0.5f;
        const std::vector<size_t> listed = edges[{a, b}];
        std::vector<size_t> F, pa, pb, po;
        for (size_t f : listed) {
            // Finds the corners holding a and b plus the first other corner; a listed face missing
            // any of them is skipped.
            const size_t i = find(faces[f], a), j = find(faces[f], b);
            size_t k = npos;
            for (size_t c = 0; c < faces[f].size(); ++c)
                if (c != i && c != j) {
                    k = c;
                    break;
                }
            if (i == npos || j == npos || k == npos) continue;
            F.push_back(f);
            pa.push_back(i);
            pb.push_back(j);
            po.push_back(k);
        }
        size_t A = a, B = b;
        bool flip = false;
        // Flips only for an edge shared by exactly two faces, and only when the two opposite
        // corners are not in line with the midpoint.
        if (allowFlips && F.size() == 2) {
            const cv::Point3f o0 = v[faces[F[0]][po[0]]], o1 = v[faces[F[1]][po[1]]];
            flip = checkFaceFlip(v[a], v[b], o0, o1, 2.f, 0.99f, 1e-8f) && lengthOf((o0 - M).cross(o1 - M)) >= 2e-8f;
            if (flip) {
                // S is twice the combined area of triangles M,b,o0 and M,b,o1, and T is twice the
                // area of o0,b,o1. They agree, up to the 1e-8, when M lies in triangle o0,b,o1;
                // otherwise a and b trade roles.
                const float S = lengthOf((M - v[b]).cross(o0 - v[b])) + lengthOf((M - v[b]).cross(o1 - v[b]));
                const float T = lengthOf((o0 - v[b]).cross(o1 - v[b])) + 1e-8f;
                if (S > T) {
                    std::swap(A, B);
                    std::swap(pa, pb);
                }
            }
        }
        std::vector<size_t> others;
        for (size_t i = 0; i < F.size(); ++i) {
            // Without a flip, face f keeps A and becomes A,m,o, while the new face n is f with A's
            // corner set to m, that is m,B,o, and the pair B,o moves from f to n. Pairs A,m and
            // B,m are shared by both faces, so only i == 0 queues them.
            const size_t f = F[i], o = faces[f][po[i]];
            others.push_back(o);
            const size_t n = faces.size();
            cv::Point2d t;
            if (uv) t = ((*uv)[f][pa[i]] + (*uv)[f][pb[i]]) * 0.5;
            replaceFirst(edges[key(B, o)], f, n);
            edges[key(B, m)].push_back(n);
            if (i == 0 && longer(lengthOf(v[B] - M))) queue.push({lengthOf(v[B] - M), key(B, m)});
            edges[key(o, m)].push_back(n);
            if (longer(lengthOf(v[o] - M))) queue.push({lengthOf(v[o] - M), key(o, m)});
            std::vector<size_t> copy = faces[f];
            copy[pa[i]] = m;
            faces.push_back(copy);
            if (uv) {
                std::vector<cv::Point2d> uvCopy = (*uv)[f];
                uvCopy[pa[i]] = t;
                uv->push_back(uvCopy);
            }
            if (!flip) {
                edges[key(A, m)].push_back(f);
                if (i == 0 && longer(lengthOf(v[A] - M))) queue.push({lengthOf(v[A] - M), key(A, m)});
                edges[key(o, m)].push_back(f);
                faces[f][pb[i]] = m;
                if (uv) (*uv)[f][pb[i]] = t;
            }
        }
        // After the flip, the four faces are A,o1,o0 and o0,m,o1 in place of the two old ones,
        // plus m,B,o0 and m,B,o1 from the loop; the new pair o0,o1 takes the place of A,m, and
        // A,o1 passes from F1 to F0.
        if (flip) {
            const size_t F0 = F[0], F1 = F[1], o0 = others[0], o1 = others[1];
            replaceFirst(edges[key(A, o1)], F1, F0);
            edges[key(o0, o1)].push_back(F0);
            edges[key(o0, o1)].push_back(F1);
            if (longer(lengthOf(v[o0] - v[o1]))) queue.push({lengthOf(v[o0] - v[o1]), key(o0, o1)});
            edges[key(o0, m)].push_back(F1);
            edges[key(o1, m)].push_back(F1);
            faces[F0][pb[0]] = o1;
            faces[F1][pa[1]] = o0;
            faces[F1][pb[1]] = m;
            if (uv) {
                auto& u0 = (*uv)[F0];
                auto& u1 = (*uv)[F1];
                // The midpoint coordinate is taken before F1's corners are overwritten.
                const cv::Point2d middle = (u1[pa[1]] + u1[pb[1]]) * 0.5;
                u0[pb[0]] = u1[po[1]];
                u1[pb[1]] = middle;
                u1[pa[1]] = u0[po[0]];
            }
        }
        // The midpoint is appended only after the loop, which keeps it at the index m taken before
        // the loop.
        v.push_back(M);
        // The split pair keeps its entry but no longer lists any faces.
        edges[{a, b}].clear();
    }
}

// The walk with the path as an array: its last occurrence found by a scan, entries erased in place.
inline void findInitialHoleContours(std::vector<std::vector<size_t>>& graph, Faces& contours, size_t minLength) {
    // remaining[v] counts v's unused edges, which are kept at the front of graph[v]; taking an
    // edge shrinks that range at both of its ends.
    std::vector<size_t> remaining(graph.size());
    for (size_t v = 0; v < graph.size(); ++v) remaining[v] = graph[v].size();
    // Re-pushes contour vertices from its far end back to lastBranch, so the stack again runs up
    // to the newest branch point.
    auto pushBack = [](const std::vector<size_t>& contour, size_t lastBranch, std::vector<size_t>& stack) {
        for (size_t k = contour.size(); k-- > 0;) {
            stack.push_back(contour[k]);
            if (contour[k] == lastBranch) return;
        }
    };
    for (size_t s = 0; s < graph.size(); ++s) {
        // A start needs two unused edges to close a loop.
        if (remaining[s] < 2) continue;
        // stack is the walk; path holds the vertices on it that had two or more unused edges when
        // reached.
        std::vector<size_t> stack = {s}, path;
        for (;;) {
            size_t top = stack.back();
            size_t i = npos;
            // Finds the newest occurrence of top on path; reaching it closes a loop.
            for (size_t k = path.size(); k-- > 0;)
                if (path[k] == top) {
                    i = k;
                    break;
                }
            if (i != npos) {
                const size_t c = path[i];
                std::vector<size_t> contour;
                // Pops the loop off the stack back to the earlier c, so the contour starts at c
                // and runs backward.
                do {
                    contour.push_back(top);
                    stack.pop_back();
                    top = stack.back();
                } while (top != c);
                if (contour.size() >= minLength) contours.push_back(contour);
                const bool last = i + 1 == path.size();
                // c still has edges and stays on path; if it was not the newest branch, the walk
                // resumes at the newest one.
                if (remaining[c] > 0) {
                    if (!last) {
                        pushBack(contour, path.back(), stack);
                        top = path.back();
                    }
                } else {
                    // c is used up and leaves path; when it was the only entry, this start is
                    // finished.
                    if (i == 0 && path.size() == 1) break;
                    path.erase(path.begin() + static_cast<std::ptrdiff_t>(i));
                    if (!last) {
                        pushBack(contour, path.back(), stack);
                        top = path.back();
                    }
                }
            }
            // Dead end: backtrack to the newest path entry that still has edges, cutting stack and
            // path back to it; if none is left, this start ends.
            if (remaining[top] == 0) {
                size_t j = npos;
                for (size_t k = path.size(); k-- > 0;)
                    if (remaining[path[k]] > 0) {
                        j = k;
                        break;
                    }
                if (j == npos) break;
                while (stack.back() != path[j]) stack.pop_back();
                top = path[j];
                path.resize(j);
            }
            // Only a vertex with two or more edges left can be reached again and still have an
            // edge to leave by.
            if (remaining[top] >= 2) path.push_back(top);
            const size_t r = --remaining[top];
            // Takes the last unused edge of top and removes its partner from w's unused range by
            // moving that range's last entry into its slot; the scan relies on w listing top.
            const size_t w = graph[top][r];
            stack.push_back(w);
            size_t p = 0;
            while (graph[w][p] != top) ++p;
            const size_t nr = --remaining[w];
            if (p != nr) graph[w][p] = graph[w][nr];
        }
    }
}

// refineBorders as described, without the cancellation polls; returns false when no face survives
// (vertices, faces and coordinates then as at the call).
inline bool refineBorders(std::vector<cv::Point3f>& P, Faces& faces, UvLists* uv, float maxNewEdgeLength) {
    const std::vector<cv::Point3f> P0 = P;
    const Faces faces0 = faces;
    const UvLists uv0 = uv ? *uv : UvLists();
    EdgeMap edges;
    vorlune::computeEdgeToFacesMap(faces, edges);
    // Builds a graph of border pairs, those listed for exactly one face.
    std::vector<std::vector<size_t>> graph(P.size());
    for (const auto& e : edges)
        if (e.second.size() == 1) {
            graph[e.first.first].push_back(e.first.second);
            graph[e.first.second].push_back(e.first.first);
        }
    Faces contours;
    findInitialHoleContours(graph, contours, 3);
    // Rebuilt with every pair so the fill check sees interior edges too.
    for (auto& list : graph) list.clear();
    for (const auto& e : edges) {
        graph[e.first.first].push_back(e.first.second);
        graph[e.first.second].push_back(e.first.first);
    }
    // Per-vertex coordinates: the last face listing a vertex wins, and a vertex in no face keeps
    // (0,0).
    std::vector<cv::Point2d> table(P.size(), cv::Point2d(0, 0));
    if (uv)
        for (size_t f = 0; f < faces.size(); ++f)
            for (size_t k = 0; k < faces[f].size(); ++k) table[faces[f][k]] = (*uv)[f][k];
    auto listOf = [&](size_t a, size_t b) -> std::vector<size_t>& { return edges[{std::min(a, b), std::max(a, b)}]; };
    for (std::vector<size_t> contour : contours) {
        if (contour.size() < 3) continue;
        // Counts how the faces wind each contour edge; new faces follow the majority, and a tie
        // gives next,cur,prev.
        size_t along = 0, against = 0;
        for (size_t k = 0; k < contour.size(); ++k) {
            const size_t x = contour[k], y = contour[(k + 1) % contour.size()];
            for (size_t f : listOf(x, y)) {
                const size_t p = find(faces[f], x), q = find(faces[f], y);
                if (p == npos || q == npos) continue;
                ++(q == (p + 1) % faces[f].size() ? along : against);
            }
        }
        size_t k = 0;
        bool changed = false, smooth = false;
        // k sweeps the contour; a full sweep without change marks it smooth, while dropping below
        // three vertices leaves it unsmoothed.
        while (contour.size() >= 3) {
            if (k == contour.size()) {
                if (!changed) {
                    smooth = true;
                    break;
                }
                k = 0;
                changed = false;
                continue;
            }
            const size_t n = contour.size();
            const size_t prev = contour[(k + n - 1) % n], cur = contour[k], next = contour[(k + 1) % n];
            bool tip = false;
            // A face on cur-next that also holds prev makes cur a tip: setting prev to cur
            // degenerates that face, which is removed at the end, and cur leaves the contour.
            for (size_t f : listOf(cur, next)) {
                const size_t p = find(faces[f], prev);
                if (p != npos) {
                    faces[f][p] = cur;
                    tip = true;
                    break;
                }
            }
            if (tip) {
                for (size_t x : {prev, next})
                    graph[x].erase(std::remove(graph[x].begin(), graph[x].end(), cur), graph[x].end());
                contour.erase(contour.begin() + static_cast<std::ptrdiff_t>(k));
                changed = true;
                continue;
            }
            const cv::Point3f d = P[prev] - P[next];
            const float opening = static_cast<float>(std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z));
            const cv::Point3f u = P[prev] - P[cur], w = P[next] - P[cur];
            // Cosine of the angle at cur; a value above -0.7 means an angle under about 134
            // degrees, so nearly straight runs are not filled.
            const float cosine = static_cast<float>(u.dot(w) * (1.0 / (cv::norm(u) * cv::norm(w))));
            bool fill = opening < maxNewEdgeLength && cosine > -0.7f;
            if (fill) {
                // w1 is u's part across w, and w2 is w's part across u. A fill is refused when
                // another neighbour of cur that is joined to next lies on prev's side of line
                // cur-next, or one joined to prev lies on next's side of line cur-prev: at grid
                // corner 0, neighbour 6 joins both and blocks the fill.
                const cv::Point3f w1 = u - (u.dot(w) / w.dot(w)) * w, w2 = w - (u.dot(w) / u.dot(u)) * u;
                for (size_t q : graph[cur]) {
                    if (q == prev || q == next) continue;
                    for (size_t r : graph[q]) {
                        if (r == next && w1.dot(P[q] - P[cur]) * w1.dot(u) > 0.f) fill = false;
                        if (r == prev && w2.dot(P[q] - P[cur]) * w2.dot(w) > 0.f) fill = false;
                    }
                }
            }
            if (fill) {
                // The new pair prev,next joins the graph and lists the new face, so later steps
                // see it.
                graph[prev].push_back(next);
                graph[next].push_back(prev);
                listOf(prev, next).push_back(faces.size());
                faces.push_back(against > along ? std::vector<size_t>{prev, cur, next} : std::vector<size_t>{next, cur, prev});
                if (uv) uv->push_back({table[faces.back()[0]], table[faces.back()[1]], table[faces.back()[2]]});
                contour.erase(contour.begin() + static_cast<std::ptrdiff_t>(k));
                changed = true;
                continue;
            }
            ++k;
        }
        if (!smooth) continue;
        // Two passes of c += 0.2(p + q - 2c), done in place so later vertices see their moved
        // neighbours: p = q = 0 and c = 1 give 0.6.
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < contour.size(); ++i) {
                const size_t n = contour.size();
                const cv::Point3f& p = P[contour[(i + n - 1) % n]];
                const cv::Point3f& q = P[contour[(i + 1) % n]];
                cv::Point3f& c = P[contour[i]];
                c = ((q - (c + c)) + p) * 0.2f + c;
            }
    }
    Faces kept;
    UvLists keptUv;
    // Degenerate faces are dropped together with their coordinate lists.
    for (size_t f = 0; f < faces.size(); ++f)
        if (!isFaceDegenerated(faces[f])) {
            kept.push_back(faces[f]);
            if (uv) keptUv.push_back((*uv)[f]);
        }
    // No face is left, so everything goes back to the copies taken at the start.
    if (kept.empty()) {
        P = P0;
        faces = faces0;
        if (uv) *uv = uv0;
        return false;
    }
    faces = kept;
    // Removing unused vertices renumbers the faces; coordinate lists are per face and need no
    // change.
    removeUnreferencedVertices(P, faces);
    if (uv) *uv = keptUv;
    return true;
}

}  // namespace literal
