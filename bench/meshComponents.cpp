// Connected components of a 1M-triangle sphere (whole, with holes, cut into 10k pieces):
// vorlune::findConnectedComponents beside a plain union-find over the sorted vertex pairs and
// CGAL's connected_components on a Surface_mesh. Every run reports the component count, which
// must agree, and peak memory. CGAL stays in this one file: its headers are heavy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <tuple>

#include "benchSupport.hpp"
#include "ondrel/core/mesh.hpp"

#ifdef VELMORA_HAVE_CGAL
#include <CGAL/Polygon_mesh_processing/connected_components.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#endif

namespace {

// The value passed as the benchmark argument and used as the index into the three cached meshes.
enum Variant { WHOLE = 0, HOLES = 1, PIECES = 2 };

// The sphere, with every 7th cell of every 5th band left out (holes), or with faces removed
// along 100 bands and 100 longitudes so that about 10k pieces remain.
const vorlune::Mesh& sphere(int variant) {
    // One mesh per variant, each built on first request; an empty face list marks a mesh not yet
    // built.
    static vorlune::Mesh meshes[3] = {vorlune::Mesh(""), vorlune::Mesh(""), vorlune::Mesh("")};
    vorlune::Mesh& mesh = meshes[variant];
    if (!mesh.faces.empty()) return mesh;
    const int rings = 501, segments = 1000;
    velmora_bench::Triangles t = velmora_bench::uvSphere(rings, segments);
    mesh.vertices = t.vertices;
    for (size_t f = 0; f < t.faces.size(); ++f) {
        // This assumes the sphere lists faces band by band, 2 * segments per band and two per
        // cell: for f = 4003, band is 4003 / 2000 = 2 and cell is (3) / 2 = 1.
        const size_t band = f / (2 * segments), cell = (f % (2 * segments)) / 2;
        // Band 2, cell 3 is the first hole: faces 4006 and 4007 are skipped.
        if (variant == HOLES && band % 5 == 2 && cell % 7 == 3) continue;
        // This drops every fifth band and every tenth cell column, leaving islands of 4 bands by 9
        // cells that share no edge with one another.
        if (variant == PIECES && (band % 5 == 0 || cell % 10 == 0)) continue;
        mesh.faces.push_back(t.faces[f]);
    }
    return mesh;
}

// The baseline: sort (v0, v1, face), join the faces of each pair, path halving, number the pieces by
// their first face.
size_t unionFindComponents(const std::vector<std::vector<size_t>>& faces, std::vector<size_t>& labels) {
    // One entry per vertex pair of each face, three for a triangle; the reserve assumes triangles.
    std::vector<std::tuple<size_t, size_t, size_t>> pairs;
    pairs.reserve(faces.size() * 3);
    for (size_t f = 0; f < faces.size(); ++f) {
        const auto& face = faces[f];
        for (size_t a = 0; a < face.size(); ++a)
            for (size_t b = a + 1; b < face.size(); ++b)
                pairs.emplace_back(std::min(face[a], face[b]), std::max(face[a], face[b]), f);
    }
    // Sorting puts the entries for the same edge next to each other, ordered by face.
    std::sort(pairs.begin(), pairs.end());
    std::vector<size_t> parent(faces.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    for (size_t i = 1; i < pairs.size(); ++i) {
        // Only neighbouring entries for the same vertex pair join. An edge shared by three faces
        // joins them as a chain, while faces that touch only at a vertex stay apart.
        if (std::get<0>(pairs[i]) != std::get<0>(pairs[i - 1]) || std::get<1>(pairs[i]) != std::get<1>(pairs[i - 1]))
            continue;
        size_t a = find(std::get<2>(pairs[i - 1])), b = find(std::get<2>(pairs[i]));
        // The smaller root becomes the parent, so every set's root is its smallest face index.
        if (a > b) std::swap(a, b);
        parent[b] = a;
    }
    labels.assign(faces.size(), 0);
    size_t count = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        const size_t root = find(f);
        // Because the root is the smallest face in its set, it is reached before any other member
        // and has its label by the time they read it. For faces 0 and 1 joined and face 2 alone,
        // the labels are 0, 0, 1 and the count is 2.
        labels[f] = root == f ? count++ : labels[root];
    }
    return count;
}

void report(benchmark::State& state, size_t components) {
    state.counters["components"] = static_cast<double>(components);
    state.counters["faces"] = static_cast<double>(sphere(int(state.range(0))).faces.size());
    velmora_bench::reportPeakMemory(state);
}

void BM_FindConnectedComponents(benchmark::State& state) {
    const vorlune::Mesh& mesh = sphere(int(state.range(0)));
    std::vector<size_t> labels;
    velmora_bench::resetPeakMemory();
    for (auto _ : state) vorlune::findConnectedComponents(mesh, labels);
    // The count is taken as the largest label plus one, and as zero when nothing was labelled.
    report(state, labels.empty() ? 0 : *std::max_element(labels.begin(), labels.end()) + 1);
}

void BM_UnionFindBaseline(benchmark::State& state) {
    const vorlune::Mesh& mesh = sphere(int(state.range(0)));
    std::vector<size_t> labels;
    size_t count = 0;
    velmora_bench::resetPeakMemory();
    for (auto _ : state) count = unionFindComponents(mesh.faces, labels);
    report(state, count);
}

#ifdef VELMORA_HAVE_CGAL
void BM_CgalConnectedComponents(benchmark::State& state) {
    using Kernel = CGAL::Simple_cartesian<double>;
    using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
    const vorlune::Mesh& mesh = sphere(int(state.range(0)));
    SurfaceMesh surface;
    // Vertices are added in mesh order, so Vertex_index(face[k]) names the same point; vertices
    // that no kept face uses still stay in the surface.
    for (const cv::Point3f& v : mesh.vertices) surface.add_vertex(Kernel::Point_3(v.x, v.y, v.z));
    for (const auto& face : mesh.faces)
        surface.add_face(SurfaceMesh::Vertex_index(face[0]), SurfaceMesh::Vertex_index(face[1]),
                         SurfaceMesh::Vertex_index(face[2]));
    // The surface and the label map are built once, before timing, so only connected_components is
    // measured.
    auto labels = surface.add_property_map<SurfaceMesh::Face_index, std::size_t>("f:component", 0).first;
    size_t count = 0;
    velmora_bench::resetPeakMemory();
    for (auto _ : state) count = CGAL::Polygon_mesh_processing::connected_components(surface, labels);
    report(state, count);
}
BENCHMARK(BM_CgalConnectedComponents)->Arg(WHOLE)->Arg(HOLES)->Arg(PIECES)->Unit(benchmark::kMillisecond);
#endif

void BM_ComputeBoundaryVertices(benchmark::State& state) {
    const vorlune::Mesh& mesh = sphere(int(state.range(0)));
    std::vector<size_t> boundary;
    velmora_bench::resetPeakMemory();
    for (auto _ : state) {
        // Cleared each run, so the reported count belongs to a single run.
        boundary.clear();
        vorlune::computeBoundaryVertices(mesh.faces, boundary);
    }
    state.counters["boundary_vertices"] = static_cast<double>(boundary.size());
    velmora_bench::reportPeakMemory(state);
}

}  // namespace

BENCHMARK(BM_FindConnectedComponents)->Arg(WHOLE)->Arg(HOLES)->Arg(PIECES)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnionFindBaseline)->Arg(WHOLE)->Arg(HOLES)->Arg(PIECES)->Unit(benchmark::kMillisecond);
// The boundary query runs on the whole sphere and the holed one only.
BENCHMARK(BM_ComputeBoundaryVertices)->Arg(WHOLE)->Arg(HOLES)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
