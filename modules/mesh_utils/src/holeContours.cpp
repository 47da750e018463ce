/*
 * Splits an undirected graph, given as symmetric adjacency lists, into closed walks along its
 * edges and appends those of at least minContourLength vertices to contours. After validation,
 * LiveEdges tracks the unwalked list entries, a stack holds the current trail and BranchPath the
 * trail's vertices that had two or more live edges when left. Reaching a vertex on that path cuts
 * the trail since its last visit out as a loop; reaching one with no live edge backs up to the
 * latest branch vertex that still has one. The graph's lists are rewritten in place.
 */
#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "ondrel/mesh_utils/holeBorders.hpp"
#include "ondrel/utils/check.hpp"

namespace {

using Graph = std::vector<std::vector<size_t>>;
constexpr size_t none = static_cast<size_t>(-1);

void checkSymmetricGraph(const Graph& graph) {
    std::vector<std::pair<size_t, size_t>> forward, backward;
    for (size_t v = 0; v < graph.size(); ++v) {
        size_t selfLoops = 0;
        for (size_t w : graph[v]) {
            if (w >= graph.size())
                throw std::invalid_argument("findInitialHoleContours: vertex " + std::to_string(v) + " lists " +
                                            std::to_string(w) + ", past the graph of " +
                                            std::to_string(graph.size()) + " vertices");
            if (w == v) ++selfLoops;
            forward.emplace_back(v, w);
            backward.emplace_back(w, v);
        }
        // A self-loop is walked by taking two entries of the same list, walkFrom finding the
        // partner among the live entries, so an odd count would leave one entry with no partner.
        if (selfLoops % 2 != 0)
            throw std::invalid_argument("findInitialHoleContours: vertex " + std::to_string(v) +
                                        " lists itself an odd number of times");
    }
    std::sort(forward.begin(), forward.end());
    std::sort(backward.begin(), backward.end());
    // Sorted pair lists compare as multisets: if v lists w twice and w lists v once, forward holds
    // (v, w) twice but backward only once, and they differ.
    if (forward != backward)
        throw std::invalid_argument("findInitialHoleContours: the graph is not symmetric");
}

// The live (not yet walked) entries of every list are its first remaining[v] ones. Finding where a
// neighbour stands in a long list is indexed, so a vertex of huge degree costs log time per step.
class LiveEdges {
public:
    explicit LiveEdges(Graph& graph) : graph_(graph), remaining_(graph.size()) {
        for (size_t v = 0; v < graph.size(); ++v) {
            remaining_[v] = graph[v].size();
            if (graph[v].size() <= longList) continue;
            auto& positions = index_[v];
            for (size_t p = 0; p < graph[v].size(); ++p) positions[graph[v][p]].insert(p);
        }
    }

    size_t remaining(size_t v) const { return remaining_[v]; }

    // Walks the last live edge of `from` and returns its other end.
    size_t walkFrom(size_t from) {
        const size_t last = --remaining_[from];
        const size_t to = graph_[from][last];
        forget(from, to, last);
        // In the other end's list the first live entry naming `from` dies; the last live entry
        // takes its place.
        const size_t position = firstPosition(to, from);
        VORLUNE_CHECK(position != none) << "(hole contour graph lost an edge)";
        const size_t newLast = --remaining_[to];
        forget(to, from, position);
        // Keeps the live entries a prefix of to's list: the last live entry is copied over the
        // dead one, and the index moves its position along.
        if (position != newLast) {
            const size_t moved = graph_[to][newLast];
            forget(to, moved, newLast);
            graph_[to][position] = moved;
            remember(to, moved, position);
        }
        return to;
    }

private:
    static constexpr size_t longList = 32;

    size_t firstPosition(size_t v, size_t neighbour) const {
        const auto indexed = index_.find(v);
        // The smallest indexed position; forget erases positions as they die, so the sets hold
        // live entries only.
        if (indexed != index_.end()) return *indexed->second.at(neighbour).begin();
        for (size_t p = 0; p < remaining_[v]; ++p)
            if (graph_[v][p] == neighbour) return p;
        return none;  // unreachable for a symmetric graph
    }
    void forget(size_t v, size_t neighbour, size_t position) {
        const auto indexed = index_.find(v);
        if (indexed == index_.end()) return;
        auto& positions = indexed->second[neighbour];
        positions.erase(position);
    }
    void remember(size_t v, size_t neighbour, size_t position) {
        const auto indexed = index_.find(v);
        if (indexed != index_.end()) indexed->second[neighbour].insert(position);
    }

    Graph& graph_;
    std::vector<size_t> remaining_;
    std::unordered_map<size_t, std::unordered_map<size_t, std::set<size_t>>> index_;
};

// The branch vertices of the walk, in order, as a linked list: a vertex can leave from the middle,
// and every vertex knows its last place in it.
class BranchPath {
public:
    explicit BranchPath(size_t vertexCount) : placesOf_(vertexCount) {}

    bool empty() const { return tail_ == none; }
    size_t size() const { return size_; }
    size_t tail() const { return tail_; }
    size_t head() const { return head_; }
    size_t vertexAt(size_t node) const { return nodes_[node].vertex; }
    size_t previous(size_t node) const { return nodes_[node].previous; }
    // The node of the vertex's last place, or none.
    size_t lastPlace(size_t vertex) const { return placesOf_[vertex].empty() ? none : placesOf_[vertex].back(); }

    void append(size_t vertex) {
        nodes_.push_back({vertex, tail_, none});
        const size_t node = nodes_.size() - 1;
        if (tail_ != none) nodes_[tail_].next = node;
        else head_ = node;
        tail_ = node;
        placesOf_[vertex].push_back(node);
        ++size_;
    }
    // Removes a node that is its vertex's last place.
    void remove(size_t node) {
        Node& n = nodes_[node];
        if (n.previous != none) nodes_[n.previous].next = n.next;
        else head_ = n.next;
        if (n.next != none) nodes_[n.next].previous = n.previous;
        else tail_ = n.previous;
        placesOf_[n.vertex].pop_back();
        --size_;
    }
    void clear() {
        while (!empty()) remove(tail_);
        nodes_.clear();
    }

private:
    struct Node {
        size_t vertex, previous, next;
    };
    std::vector<Node> nodes_;
    std::vector<std::vector<size_t>> placesOf_;
    size_t head_ = none, tail_ = none, size_ = 0;
};

size_t popAndPeek(std::vector<size_t>& stack) {
    stack.pop_back();
    // The trail's start stays at the bottom of the stack, so a pop that empties it means the walk
    // broke.
    VORLUNE_CHECK(!stack.empty()) << "(hole contour walk lost its start)";
    return stack.back();
}

// Puts the loop's vertices back from its end towards its start, up to the last branch vertex.
void pushBack(const std::vector<size_t>& contour, size_t lastBranch, std::vector<size_t>& stack) {
    for (size_t k = contour.size(); k-- > 0;) {
        stack.push_back(contour[k]);
        if (contour[k] == lastBranch) return;
    }
}

}  // namespace

void findInitialHoleContours(Graph& graph, Graph& contours, size_t minContourLength) {
    checkSymmetricGraph(graph);
    LiveEdges edges(graph);
    BranchPath path(graph.size());
    std::vector<size_t> stack;
    // Each start with two or more live edges begins a fresh trail; vertices left with one or none
    // are skipped.
    for (size_t start = 0; start < graph.size(); ++start) {
        if (edges.remaining(start) < 2) continue;
        stack.assign(1, start);
        path.clear();
        for (;;) {
            size_t top = stack.back();
            const size_t place = path.lastPlace(top);
            if (place != none) {
                const size_t closing = top;
                std::vector<size_t> contour;
                // For stack [s, a, b, s] this gives contour [s, b, a] and leaves stack [s]: the
                // closing vertex appears once, and its earlier copy stays as the trail's end.
                do {
                    contour.push_back(top);
                    top = popAndPeek(stack);
                } while (top != closing);
                if (contour.size() >= minContourLength) contours.push_back(contour);
                const bool wasLast = place == path.tail();
                if (edges.remaining(closing) == 0) {
                    // The closing vertex is the only branch vertex and has no live edge left, so
                    // this start is finished.
                    if (place == path.head() && path.size() == 1) break;
                    path.remove(place);
                }
                if (!wasLast) {
                    // The loop passed later branch vertices: its vertices from the closing vertex
                    // up to the path's last branch vertex go back on the stack in walk order, and
                    // the walk resumes there.
                    pushBack(contour, path.vertexAt(path.tail()), stack);
                    top = path.vertexAt(path.tail());
                } else {
                    top = closing;
                }
            }
            // A dead end: back up along the path to the latest branch vertex with a live edge,
            // dropping the trail and path nodes after it; with none left, this start is done.
            if (edges.remaining(top) == 0) {
                size_t branch = path.tail();
                while (branch != none && edges.remaining(path.vertexAt(branch)) == 0) branch = path.previous(branch);
                if (branch == none) break;
                top = path.vertexAt(branch);
                while (stack.back() != top) popAndPeek(stack);
                while (path.tail() != branch) path.remove(path.tail());
                // The branch vertex's own node goes too and is appended again below if it still
                // has two or more live edges.
                path.remove(branch);
            }
            // A vertex left with one live edge has none after this step, and reaching it again
            // would need a live entry in its list, so only vertices with two or more can close a
            // later loop.
            if (edges.remaining(top) >= 2) path.append(top);
            stack.push_back(edges.walkFrom(top));
        }
    }
    path.clear();
}
