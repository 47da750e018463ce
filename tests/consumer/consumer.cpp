// A C++ host: the C interface plus the C++ API's own types (a matrix-carrying pose) and a loop
// body of the library run in OpenCV's parallel loop.
#include <cmath>
#include <iostream>

#include <opencv2/core/utility.hpp>
#include <velmora_core.h>
#include <ondrel/core/fillUvMappingLoopBody.hpp>
#include <ondrel/core/mesh.hpp>
#include <ondrel/core/poseRT.hpp>
#include <ondrel/utils/lastError.hpp>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: consumer_cpp <mesh.obj> <out.ply>\n";
        return 2;
    }
    PoseRT pose;
    pose.setTvec(1, 2, 3);
    const double z = pose.inv().getTvec().at<double>(2);
    if (std::abs(z + 3) > 1e-12) {
        std::cerr << "inverse pose z " << z << "\n";
        return 1;
    }
    // A face without a patch gets the fallback coordinate, the first column of the last texture row.
    vorlune::Mesh unpatched("");
    unpatched.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    unpatched.faces = {{0, 1, 2}};
    unpatched.parametrization.faceIndex2patchIndex = {static_cast<size_t>(-1)};
    unpatched.parametrization.uvMapping.resize(1);
    unpatched.parametrization.texture = cv::Mat(5, 4, CV_8UC3);
    cv::parallel_for_(cv::Range(0, 1), FillUvMappingLoopBody(&unpatched, &unpatched.faces, &unpatched.parametrization));
    if (unpatched.parametrization.uvMapping[0] != std::vector<cv::Point2d>(3, cv::Point2d(0, 4))) {
        std::cerr << "loop body left other coordinates\n";
        return 1;
    }
    vorlune_Mesh* mesh = createMeshObject(argv[1], "", nullptr);
    if (!mesh) {
        std::cerr << getLibraryError() << "\n";
        return 1;
    }
    const int status = saveMeshToObj(mesh, argv[2], "");
    releaseMeshObject(mesh);
    return status == 0 ? 0 : 1;
}
