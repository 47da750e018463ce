// Speed of the mesh processing on a 1M-triangle textured scan-like mesh (a sphere band with 1,000
// holes, a jagged border and 10,000 islands), side by side with CGAL 5.5 (components, boundary
// cycles) and OpenMesh 9.0 (longest-edge subdivision). CGAL stays in this one file: it compiles
// slowly. Each benchmark reports the peak resident memory of its runs (peak_rss_MB).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <set>

#include "benchSupport.hpp"
#include "ondrel/mesh_utils/connectedComponents.hpp"
#include "ondrel/mesh_utils/holeBorders.hpp"
#include "ondrel/mesh_utils/longestEdgeSubdivision.hpp"

#ifdef VELMORA_HAVE_CGAL
#include <CGAL/Polygon_mesh_processing/border.h>
#include <CGAL/Polygon_mesh_processing/connected_components.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#endif
#ifdef VELMORA_HAVE_OPENMESH
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Subdivider/Uniform/LongestEdgeT.hh>
#endif

namespace {

using velmora_bench::peakMemoryMB;
using velmora_bench::resetPeakMemory;
using velmora_bench::timeOnCopies;
using Faces = std::vector<std::vector<size_t>>;

// uvMapping[i] holds the texture corners of faces[i], so both lists grow together.
struct ScanMesh {
    std::vector<cv::Point3f> vertices;
    Faces faces;
    std::vector<std::vector<cv::Point2d>> uvMapping;
};

// A latitude band of a unit sphere, rows x columns cells of two triangles (closed around, open at
// both ends), its upper end cut along a jagged line, 1,000 holes of 2 x 2 cells apart from each
// other, and 10,000 islands of two triangles floating outside. Manifold throughout.
ScanMesh scanLikeMesh() {
    // At most 520 x 1000 cells x 2 = 1,040,000 band triangles before the jagged cut and the holes
    // remove some.
    const int rows = 520, columns = 1000;
    std::mt19937 random(2024);
    ScanMesh mesh;
    for (int r = 0; r <= rows; ++r) {
        // Latitude runs from -1.4 to 1.4 radians, keeping clear of the poles; the loop makes 521
        // rings of 1000 vertices each.
        const double latitude = -1.4 + 2.8 * r / rows;
        for (int c = 0; c < columns; ++c) {
            const double longitude = 2 * M_PI * c / columns;
            mesh.vertices.emplace_back(static_cast<float>(std::cos(latitude) * std::cos(longitude)),
                                       static_cast<float>(std::cos(latitude) * std::sin(longitude)),
                                       static_cast<float>(std::sin(latitude)));
        }
    }
    std::vector<int> top(columns);
    // random() % 8 is 0..7, so each column's top row lies between 512 and 519; cells above it are
    // skipped, which makes the border jagged.
    for (int& t : top) t = rows - 1 - static_cast<int>(random() % 8);
    std::set<std::pair<int, int>> holes;
    std::vector<std::pair<int, int>> spots;
    // Rows 4, 16, … 496 (42 values) times columns 0, 25, … 975 (40 values) give 1680 spots, spaced
    // 12 rows and 25 columns apart so 2 x 2 holes never touch; the highest hole row, 497, stays
    // below the jagged top.
    for (int r = 4; r + 12 < rows - 10; r += 12)
        for (int c = 0; c + 2 < columns; c += 25) spots.emplace_back(r, c);
    // Shuffling and taking the first 1000 spots picks the holes at random from the 1680
    // candidates.
    std::shuffle(spots.begin(), spots.end(), random);
    for (size_t k = 0; k < 1000; ++k)
        for (int dr = 0; dr < 2; ++dr)
            for (int dc = 0; dc < 2; ++dc) holes.insert({spots[k].first + dr, spots[k].second + dc});
    // The column wraps through c % columns, so column 1000 reuses column 0's vertices and closes
    // the band around.
    auto at = [columns](int r, int c) { return static_cast<size_t>(r) * columns + static_cast<size_t>(c % columns); };
    // The uv uses the unwrapped column, so the seam reaches u = 1 in texture space while sharing
    // vertices in 3D.
    auto uv = [rows, columns](int r, int c) { return cv::Point2d(double(c) / columns, double(r) / rows); };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            if (r > top[c] || holes.count({r, c})) continue;
            // Two triangles per cell with the same winding, each with its matching uv triple
            // pushed right after.
            mesh.faces.push_back({at(r, c), at(r, c + 1), at(r + 1, c + 1)});
            mesh.uvMapping.push_back({uv(r, c), uv(r, c + 1), uv(r + 1, c + 1)});
            mesh.faces.push_back({at(r, c), at(r + 1, c + 1), at(r + 1, c)});
            mesh.uvMapping.push_back({uv(r, c), uv(r + 1, c + 1), uv(r + 1, c)});
        }
    std::uniform_real_distribution<float> direction(-1.f, 1.f);
    for (int k = 0; k < 10000; ++k) {
        // Island centres are drawn in the cube [-1.5, 1.5]³; each island is a 0.003-sided square
        // in the z plane.
        const cv::Point3f centre = cv::Point3f(direction(random), direction(random), direction(random)) * 1.5f;
        const size_t base = mesh.vertices.size();
        for (int corner = 0; corner < 4; ++corner)
            mesh.vertices.push_back(centre + cv::Point3f(0.003f * (corner & 1), 0.003f * (corner >> 1), 0.f));
        mesh.faces.push_back({base, base + 1, base + 3});
        mesh.faces.push_back({base, base + 3, base + 2});
        // Each island maps to the whole unit uv square; the 10,000 islands add 40,000 vertices and
        // 20,000 faces.
        mesh.uvMapping.push_back({{0, 0}, {1, 0}, {1, 1}});
        mesh.uvMapping.push_back({{0, 0}, {1, 1}, {0, 1}});
    }
    return mesh;
}

const ScanMesh& scan() {
    // A function-local static, built once on first use and shared by every benchmark.
    static const ScanMesh mesh = scanLikeMesh();
    return mesh;
}

void report(benchmark::State& state, size_t faces) {
    // Peak memory is measured since the last resetPeakMemory call, which each benchmark makes just
    // before its loop.
    state.counters["peak_rss_MB"] = peakMemoryMB();
    state.counters["faces"] = static_cast<double>(faces);
}

// The border graph refineBorders builds: one list of border neighbours per vertex.
Faces borderGraph(const ScanMesh& mesh) {
    // Counts each undirected edge under its sorted vertex pair; an edge used by only one face lies
    // on a border.
    std::map<std::pair<size_t, size_t>, int> uses;
    for (const auto& f : mesh.faces)
        for (int k = 0; k < 3; ++k) ++uses[{std::min(f[k], f[(k + 1) % 3]), std::max(f[k], f[(k + 1) % 3])}];
    Faces graph(mesh.vertices.size());
    for (const auto& e : uses)
        if (e.second == 1) {
            // Each border edge is stored in both directions, so the graph is symmetric.
            graph[e.first.first].push_back(e.first.second);
            graph[e.first.second].push_back(e.first.first);
        }
    return graph;
}

void BM_FindMeshConnectedComponents(benchmark::State& state) {
    const ScanMesh& mesh = scan();
    std::vector<Faces> components;
    resetPeakMemory();
    // components is reused and overwritten each iteration; the counter takes the last result.
    for (auto _ : state) findMeshConnectedComponents(mesh.vertices.size(), mesh.faces, components);
    state.counters["components"] = static_cast<double>(components.size());
    report(state, mesh.faces.size());
}

void BM_FindMeshConnectedByFaceComponents(benchmark::State& state) {
    const ScanMesh& mesh = scan();
    std::vector<std::vector<size_t>> components;
    resetPeakMemory();
    for (auto _ : state) findMeshConnectedByFaceComponents(mesh.faces, components);
    state.counters["components"] = static_cast<double>(components.size());
    report(state, mesh.faces.size());
}

void BM_RemoveIsolatedPieces(benchmark::State& state) {
    const ScanMesh& mesh = scan();
    resetPeakMemory();
    // The lambda takes the mesh by mutable reference, since RemoveIsolatedPieces edits vertices
    // and faces in place.
    timeOnCopies(state, mesh, [](ScanMesh& copy) { RemoveIsolatedPieces(copy.vertices, copy.faces, 100, 0.f, false); });
    report(state, mesh.faces.size());
}

// The plainest labelling: union-find over the vertices, faces joined through their first corner.
void BM_UnionFindBaseline(benchmark::State& state) {
    const ScanMesh& mesh = scan();
    std::vector<size_t> parent;
    resetPeakMemory();
    for (auto _ : state) {
        parent.resize(mesh.vertices.size());
        for (size_t v = 0; v < parent.size(); ++v) parent[v] = v;
        auto find = [&](size_t x) {
            while (parent[x] != x) x = parent[x] = parent[parent[x]];
            return x;
        };
        for (const auto& f : mesh.faces)
            for (size_t k = 1; k < f.size(); ++k) {
                const size_t a = find(f[0]), b = find(f[k]);
                // The larger root is hung under the smaller one, so every set's root is its
                // smallest vertex index.
                if (a != b) parent[std::max(a, b)] = std::min(a, b);
            }
        std::vector<int> labels(mesh.faces.size());
        // Each face is labelled by its first corner's root, which is enough because every corner
        // was joined to that first corner.
        for (size_t f = 0; f < mesh.faces.size(); ++f) labels[f] = static_cast<int>(find(mesh.faces[f][0]));
        // Keeps the compiler from removing the labelling as unused work.
        benchmark::DoNotOptimize(labels.data());
    }
    report(state, mesh.faces.size());
}

void BM_DivideMeshFaces(benchmark::State& state) {
    const ScanMesh& mesh = scan();
    size_t faceCount = 0;
    resetPeakMemory();
    timeOnCopies(state, mesh, [&](ScanMesh& copy) {
        // static_cast<size_t>(-1) passes the largest size_t value; faceCount keeps the output size
        // of the last run.
        divideMeshFaces(copy.vertices, copy.faces, &copy.uvMapping, 1.f, static_cast<size_t>(-1), false);
        faceCount = copy.faces.size();
    });
    state.counters["faces_out"] = static_cast<double>(faceCount);
    report(state, mesh.faces.size());
}

void BM_FindInitialHoleContours(benchmark::State& state) {
    const ScanMesh& mesh = scan();
    // The border graph is built once, outside timing; each run gets a mutable Faces because
    // findInitialHoleContours takes the graph by non-const reference.
    const Faces graph = borderGraph(mesh);
    size_t contourCount = 0;
    resetPeakMemory();
    timeOnCopies(state, graph, [&](Faces& walked) {
        Faces contours;
        findInitialHoleContours(walked, contours, 3);
        contourCount = contours.size();
    });
    state.counters["contours"] = static_cast<double>(contourCount);
    report(state, mesh.faces.size());
}

void BM_RefineBorders(benchmark::State& state) {
    const ScanMesh& mesh = scan();
    resetPeakMemory();
    timeOnCopies(state, mesh,
                 [](ScanMesh& copy) { refineBorders(copy.vertices, copy.faces, &copy.uvMapping, 0.02f); });
    report(state, mesh.faces.size());
}

void BM_RefineBordersOnConnectedComponents(benchmark::State& state) {
    const ScanMesh& mesh = scan();
    resetPeakMemory();
    timeOnCopies(state, mesh, [](ScanMesh& copy) {
        refineBordersOnConnectedComponents(copy.vertices, copy.faces, &copy.uvMapping);
    });
    report(state, mesh.faces.size());
}

#ifdef VELMORA_HAVE_CGAL
using Kernel = CGAL::Simple_cartesian<double>;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

SurfaceMesh toSurfaceMesh(const ScanMesh& mesh) {
    SurfaceMesh out;
    // Reserves space for the vertices, about 3F/2 + 1 edges (each interior edge is shared by two
    // faces) and F faces.
    out.reserve(mesh.vertices.size(), 3 * mesh.faces.size() / 2 + 1, mesh.faces.size());
    for (const auto& v : mesh.vertices) out.add_vertex(Kernel::Point_3(v.x, v.y, v.z));
    for (const auto& f : mesh.faces)
        out.add_face(SurfaceMesh::Vertex_index(static_cast<unsigned>(f[0])),
                     SurfaceMesh::Vertex_index(static_cast<unsigned>(f[1])),
                     SurfaceMesh::Vertex_index(static_cast<unsigned>(f[2])));
    return out;
}

void BM_CgalBuildAndConnectedComponents(benchmark::State& state) {
    const ScanMesh& mesh = scan();
    size_t components = 0;
    resetPeakMemory();
    for (auto _ : state) {
        // Conversion is inside the loop, so this variant times building the surface mesh together
        // with labelling.
        SurfaceMesh surface = toSurfaceMesh(mesh);
        // add_property_map returns a pair; .first is the new face property map.
        auto labels = surface.add_property_map<SurfaceMesh::Face_index, std::size_t>("f:cc").first;
        components = PMP::connected_components(surface, labels);
    }
    state.counters["components"] = static_cast<double>(components);
    report(state, mesh.faces.size());
}

void BM_CgalConnectedComponents(benchmark::State& state) {
    const ScanMesh& mesh = scan();
    // Built once outside the loop, so only the labelling is timed; each run overwrites the same
    // label map.
    SurfaceMesh surface = toSurfaceMesh(mesh);
    auto labels = surface.add_property_map<SurfaceMesh::Face_index, std::size_t>("f:cc").first;
    size_t components = 0;
    resetPeakMemory();
    for (auto _ : state) components = PMP::connected_components(surface, labels);
    state.counters["components"] = static_cast<double>(components);
    report(state, mesh.faces.size());
}

void BM_CgalExtractBoundaryCycles(benchmark::State& state) {
    const ScanMesh& mesh = scan();
    const SurfaceMesh surface = toSurfaceMesh(mesh);
    size_t cycles = 0;
    resetPeakMemory();
    for (auto _ : state) {
        std::vector<SurfaceMesh::Halfedge_index> starts;
        // Outputs one halfedge per boundary cycle, so the count of starts is the number of cycles.
        PMP::extract_boundary_cycles(surface, std::back_inserter(starts));
        cycles = starts.size();
    }
    state.counters["contours"] = static_cast<double>(cycles);
    report(state, mesh.faces.size());
}

BENCHMARK(BM_CgalBuildAndConnectedComponents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CgalConnectedComponents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CgalExtractBoundaryCycles)->Unit(benchmark::kMillisecond);
#endif

#ifdef VELMORA_HAVE_OPENMESH
struct OpenMeshTraits : OpenMesh::DefaultTraits {};
using TriMesh = OpenMesh::TriMesh_ArrayKernelT<OpenMeshTraits>;

// OpenMesh splits edges longer than the same limit divideMeshFaces derives (mean edge x 1).
void BM_OpenMeshLongestEdge(benchmark::State& state) {
    const ScanMesh& mesh = scan();
    double sum = 0;
    // Mean edge length: each face adds its three edges, and the total is divided by 3F, so shared
    // edges count once per face.
    for (const auto& f : mesh.faces)
        for (int k = 0; k < 3; ++k) sum += cv::norm(mesh.vertices[f[k]] - mesh.vertices[f[(k + 1) % 3]]);
    const double limit = sum / (3.0 * mesh.faces.size());
    size_t faceCount = 0;
    resetPeakMemory();
    for (auto _ : state) {
        // Building the OpenMesh mesh happens while timing is paused, so only the subdivision is
        // timed.
        state.PauseTiming();
        TriMesh om;
        std::vector<TriMesh::VertexHandle> handles;
        handles.reserve(mesh.vertices.size());
        for (const auto& v : mesh.vertices) handles.push_back(om.add_vertex(TriMesh::Point(v.x, v.y, v.z)));
        for (const auto& f : mesh.faces) om.add_face(handles[f[0]], handles[f[1]], handles[f[2]]);
        state.ResumeTiming();
        OpenMesh::Subdivider::Uniform::LongestEdgeT<TriMesh, double> subdivider;
        subdivider.set_max_edge_length(limit);
        subdivider.attach(om);
        // One subdivision pass, splitting edges longer than the limit.
        subdivider(1);
        subdivider.detach();
        // Records the face count after subdivision from the last run.
        faceCount = om.n_faces();
    }
    state.counters["faces_out"] = static_cast<double>(faceCount);
    report(state, mesh.faces.size());
}
BENCHMARK(BM_OpenMeshLongestEdge)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_FindMeshConnectedComponents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindMeshConnectedByFaceComponents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveIsolatedPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnionFindBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DivideMeshFaces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindInitialHoleContours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefineBorders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefineBordersOnConnectedComponents)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
