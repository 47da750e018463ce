// Blendshape folders: one raw displacement file per blendshape.

#include "ondrel/io/blendshapes_io.hpp"

#include <glog/logging.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "ondrel/utils/check.hpp"
#include "ondrel/utils/fileBytes.hpp"
#include "ondrel/utils/fileSystem.hpp"
#include "ondrel/utils/pathJoin.hpp"

namespace {

// Files are written and read as raw bytes, 12 per point, straight from and into the point vectors,
// so a point must be exactly three packed floats.
static_assert(sizeof(cv::Point3f) == 12, "blendshape files are read straight into point storage");

// A blendshape name names a file inside the folder: nothing that reaches outside it.
void refuseUnsafeName(const std::string& name) {
    // Throws std::invalid_argument for a name that is empty, holds a NUL, is absolute or has a
    // ".." component; a name that passes may still hold '/' or '\\' and so name a file in a
    // subfolder.
    std::string fault;
    if (name.empty())
        fault = "it is empty";
    else if (name.find('\0') != std::string::npos)
        fault = "it holds a NUL byte";
    else if (name[0] == '/' || name[0] == '\\')
        fault = "it is absolute";
    else {
        // Splits on both '/' and '\\': "a/../b" gives "a", "..", "b" and is refused, while "..a"
        // or "a.." pass because only an exact ".." matches.
        std::size_t start = 0;
        while (start <= name.size()) {
            std::size_t stop = name.find_first_of("/\\", start);
            if (stop == std::string::npos) stop = name.size();
            if (name.compare(start, stop - start, "..") == 0) fault = "it has a \"..\" component";
            start = stop + 1;
        }
    }
    if (!fault.empty()) throw std::invalid_argument("blendshape name \"" + name + "\" cannot name a file: " + fault);
}

void refuseUnsafeNames(const std::vector<std::string>& names) {
    for (const std::string& name : names) refuseUnsafeName(name);
}

// Adds ".bin" to the name, so "smile" becomes dir joined with "smile.bin" and callers pass names
// without the extension.
std::string blendshapePath(const std::string& dir, const std::string& name) { return pathJoin(dir, name + ".bin"); }

}  // namespace

// Writes each blendshape as name.bin holding its points as raw floats, with displacements shorter
// than threshold zeroed; an empty name list only logs a warning.
void saveBinBlendshapes(const std::string& outputBlendshapesDirPath, const std::vector<std::string>& blendshapesNames,
                        const std::vector<std::vector<cv::Point3f>>& targetVertices, float threshold) {
    if (blendshapesNames.empty()) {
        LOG(WARNING) << "Tried save empty blendshapes set!";
        return;
    }
    // Names and point lists pair up by index, so their counts must match; point counts of
    // different blendshapes are not compared.
    VORLUNE_CHECK_EQ(targetVertices.size(), blendshapesNames.size());
    // Every name is checked before any file is touched, so one bad name stops the save with
    // nothing written.
    refuseUnsafeNames(blendshapesNames);
    if (!doesDirectoryExist(outputBlendshapesDirPath)) makeDirectoryWithParents(outputBlendshapesDirPath);
    VORLUNE_CHECK(doesDirectoryExist(outputBlendshapesDirPath)) << outputBlendshapesDirPath;

    const double limit = threshold;
    std::vector<cv::Point3f> records;
    for (std::size_t i = 0; i < blendshapesNames.size(); ++i) {
        const std::string path = blendshapePath(outputBlendshapesDirPath, blendshapesNames[i]);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // A file that cannot be opened is logged and skipped; the remaining blendshapes are still
        // written.
        if (!out.is_open()) {
            LOG(ERROR) << "cannot open the file " << path;
            continue;
        }
        const std::vector<cv::Point3f>& points = targetVertices[i];
        records.resize(points.size());
        for (std::size_t j = 0; j < points.size(); ++j) {
            const cv::Point3f& p = points[j];
            // With threshold 0.01, (0.003, 0.004, 0) has length 0.005 and is written as zero; a
            // point whose length equals the threshold is kept.
            const double length = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
            records[j] = limit > length ? cv::Point3f(0, 0, 0) : p;
        }
        // No header: the file size alone gives the point count when loading.
        out.write(reinterpret_cast<const char*>(records.data()), static_cast<std::streamsize>(records.size() * 12));
        out.close();
        // Checked after close so a failure in the final flush is reported too.
        if (!out) LOG(ERROR) << "cannot write the file " << path;
    }
}

// Reads each name.bin into vertexCount points and swaps them into deltas; each file must be
// exactly 12 * vertexCount bytes, and a failed check or short read stops the load, so true is the
// only return.
bool loadBinBlendshapes(const std::string& inputBlendshapesDirPath, const size_t& vertexCount,
                        const std::vector<std::string>& blendshapesNames,
                        std::vector<std::vector<cv::Point3f>>& deltas) {
    VORLUNE_CHECK(doesDirectoryExist(inputBlendshapesDirPath));
    refuseUnsafeNames(blendshapesNames);
    // Keeps 12 * vertexCount within streamoff for the size comparison and the read length.
    VORLUNE_CHECK(vertexCount <= static_cast<size_t>(std::numeric_limits<std::streamoff>::max() / 12))
        << "vertex count " << vertexCount << " is too large";
    const std::streampos expectedFileSize = static_cast<std::streamoff>(12 * vertexCount);
    // Loaded aside, so a failure leaves the caller's lists as they were.
    std::vector<std::vector<cv::Point3f>> loaded;
    loaded.reserve(blendshapesNames.size());
    for (const std::string& name : blendshapesNames) {
        const std::string path = blendshapePath(inputBlendshapesDirPath, name);
        VORLUNE_CHECK_EQ(filesize(path.c_str()), expectedFileSize) << path;
        std::ifstream os(path, std::ios::binary);
        VORLUNE_CHECK(os.is_open()) << path;
        loaded.emplace_back(vertexCount, cv::Point3f(0, 0, 0));
        os.read(reinterpret_cast<char*>(loaded.back().data()), static_cast<std::streamsize>(12 * vertexCount));
        if (static_cast<size_t>(os.gcount()) != 12 * vertexCount)
            throw std::runtime_error("cannot read the whole blendshape file " + path);
    }
    // Runs only after every file succeeded, replacing whatever deltas held before.
    deltas.swap(loaded);
    return true;
}

// Fills one float row per name in a names.size() by floatCount matrix; a file shorter than 4 *
// floatCount bytes leaves the rest of its row zero, since the matrix starts zeroed and the read
// stops at end of file.
bool loadBinBlendshapes(const std::string& inputBlendshapesDirPath, const size_t& floatCount,
                        const std::vector<std::string>& blendshapesNames, cv::Mat& blendshapes) {
    VORLUNE_CHECK(doesDirectoryExist(inputBlendshapesDirPath));
    refuseUnsafeNames(blendshapesNames);
    VORLUNE_CHECK(floatCount <= static_cast<size_t>(std::numeric_limits<int>::max()) &&
                  blendshapesNames.size() <= static_cast<size_t>(std::numeric_limits<int>::max()))
        << "blendshape matrix of " << blendshapesNames.size() << " x " << floatCount << " is too large";
    cv::Mat loaded = cv::Mat::zeros(static_cast<int>(blendshapesNames.size()), static_cast<int>(floatCount), CV_32F);
    for (std::size_t i = 0; i < blendshapesNames.size(); ++i) {
        const std::string path = blendshapePath(inputBlendshapesDirPath, blendshapesNames[i]);
        // A FIFO would block the open until a writer comes; like a folder, it counts as unopenable.
        std::ifstream os;
        if (vorlune::isRegularFile(path)) os.open(path, std::ios::binary);
        VORLUNE_CHECK(os.is_open()) << path;
        os.read(reinterpret_cast<char*>(loaded.ptr<float>(static_cast<int>(i))),
                static_cast<std::streamsize>(4 * floatCount));
    }
    // Assigned only after every row is read, so a failed check leaves the caller's matrix
    // unchanged.
    blendshapes = loaded;
    return true;
}

// Walks folder depth first: its own files in list order, then each subfolder's results, all
// appended after what the caller's vectors already hold; a missing folder adds nothing.
void loadBin2BlendshapesInFolder(const std::string& folder, const size_t& vertexCount,
                                 std::vector<std::string>& blendshapesNames,
                                 std::vector<std::vector<cv::Point3f>>& deltas) {
    if (!doesDirectoryExist(folder)) return;
    std::vector<std::string> names;
    std::vector<std::vector<cv::Point3f>> lists;
    std::vector<std::string> files;
    listFilesInDirectory(folder, files);
    if (!files.empty()) {
        // Extensions are stripped and the loader adds ".bin" back, so each listed file is read
        // through its name.bin counterpart.
        for (std::string& file : files) file = getFilenameWithoutExtension(file);
        loadBinBlendshapes(folder, vertexCount, files, lists);
        names = files;
    }
    std::vector<std::string> folders;
    listFoldersInDirectory(folder, folders);
    for (const std::string& sub : folders) loadBin2BlendshapesInFolder(pathJoin(folder, sub), vertexCount, names, lists);
    blendshapesNames.insert(blendshapesNames.end(), names.begin(), names.end());
    deltas.insert(deltas.end(), std::make_move_iterator(lists.begin()), std::make_move_iterator(lists.end()));
}

// Writes each blendshape as name.ply: the base mesh's faces with each base vertex moved by its
// delta.
void savePLYBlendshapes(const vorlune::Mesh& baseMesh, const std::vector<std::string>& blendshapesNames,
                        const std::vector<std::vector<cv::Point3f>>& deltaVertices, const std::string& outputDirPath) {
    if (blendshapesNames.empty()) {
        LOG(WARNING) << "Tried save empty blendshapes set!";
        return;
    }
    VORLUNE_CHECK_EQ(blendshapesNames.size(), deltaVertices.size());
    refuseUnsafeNames(blendshapesNames);
    const std::size_t vertexCount = baseMesh.vertices.size();
    // A delta list may be longer than the mesh; only the first vertexCount deltas are used.
    for (std::size_t i = 0; i < deltaVertices.size(); ++i)
        VORLUNE_CHECK(deltaVertices[i].size() >= vertexCount)
            << "blendshape " << blendshapesNames[i] << " moves " << deltaVertices[i].size() << " of " << vertexCount
            << " vertices";
    if (!doesDirectoryExist(outputDirPath)) makeDirectoryWithParents(outputDirPath);
    VORLUNE_CHECK(doesDirectoryExist(outputDirPath));

    vorlune::Mesh shape("");
    shape.faces = baseMesh.faces;
    for (std::size_t i = 0; i < blendshapesNames.size(); ++i) {
        // Reset from the base on each pass so one blendshape's deltas are not added onto the
        // previous one's.
        shape.vertices = baseMesh.vertices;
        for (std::size_t j = 0; j < vertexCount; ++j) shape.vertices[j] += deltaVertices[i][j];
        shape.write(pathJoin(outputDirPath, blendshapesNames[i] + ".ply"));
    }
}
