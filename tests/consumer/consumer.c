/* A C host: creates a handle from a mesh file, saves it, releases it. */
#include <stdio.h>

#include <velmora_core.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: consumer_c <mesh.obj> <out.ply>\n");
        return 2;
    }
    vorlune_Mesh* mesh = createMeshObject(argv[1], "", NULL);
    if (!mesh) return 1;
    const int status = saveMeshToObj(mesh, argv[2], "");
    releaseMeshObject(mesh);
    return status == 0 ? 0 : 1;
}
