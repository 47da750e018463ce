// A C++ host: the C interface plus the C++ API's own types (a matrix-carrying pose).
#include <cmath>
#include <iostream>

#include <velmora_core.h>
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
    vorlune_Mesh* mesh = createMeshObject(argv[1], "", nullptr);
    if (!mesh) {
        std::cerr << getLibraryError() << "\n";
        return 1;
    }
    const int status = saveMeshToObj(mesh, argv[2], "");
    releaseMeshObject(mesh);
    return status == 0 ? 0 : 1;
}
