/*
 * A host application as it uses velmora_core: only the C header, only the exported functions.
 *
 *   example_host [output-folder]
 *
 * It makes its own sample (a head-like ellipsoid with texture coordinates, written as an OBJ file,
 * and a texture as an RGBA pixel buffer), then:
 *   1. creates a mesh handle from the OBJ file and the pixel buffer,
 *   2. saves it as OBJ (with MTL and texture image) and as binary PLY,
 *   3. creates a second handle from the saved OBJ file and the saved texture image file,
 *   4. loads a blendshape folder it writes itself ("jawOpen" and "smile", one .bin file each) onto
 *      the first handle,
 *   5. applies a morph pose ("jawOpen=0.5", "smile=1") to the second handle, merges it into the
 *      first and saves the result,
 *   6. exports the merged head as FBX with its texture and blendshapes and appends a short
 *      animation to that file (a head turn and a jaw-open weight track),
 *   7. shows how failures are reported (saving into a folder that does not exist, a morph pose
 *      naming a blendshape the folder does not hold),
 *   8. releases both handles.
 * Every call's status is printed; the program exits with 1 when a call did not behave as expected.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "velmora_core.h"

#define RINGS 48
#define SEGMENTS 64
#define TEXTURE_SIZE 256

static int failures = 0;

static void report(const char* what, int status, int expected) {
    printf("  %-58s status %4d%s\n", what, status, status == expected ? "" : "   <-- unexpected");
    if (status != expected) ++failures;
}

/* 0 when "<folder>/<name>" fits into `out`. */
static int join(char* out, size_t size, const char* folder, const char* name) {
    const int length = snprintf(out, size, "%s/%s", folder, name);
    return length >= 0 && (size_t)length < size ? 0 : -1;
}

/* An ellipsoid a little taller than wide, with one texture coordinate per corner, as OBJ text. */
static int writeSampleHead(const char* path) {
    const double pi = 3.14159265358979323846;
    FILE* file = fopen(path, "w");
    if (!file) return -1;
    fprintf(file, "# sample head made by example_host\n# Physical units: meters\n");
    for (int r = 0; r <= RINGS; ++r) {
        for (int s = 0; s <= SEGMENTS; ++s) {
            const double theta = pi * r / RINGS, phi = 2 * pi * s / SEGMENTS;
            fprintf(file, "v %.6f %.6f %.6f\n", 0.08 * sin(theta) * cos(phi), 0.11 * cos(theta),
                    0.09 * sin(theta) * sin(phi));
        }
    }
    for (int r = 0; r <= RINGS; ++r)
        for (int s = 0; s <= SEGMENTS; ++s) fprintf(file, "vt %.6f %.6f\n", (double)s / SEGMENTS, 1.0 - (double)r / RINGS);
    for (int r = 0; r < RINGS; ++r) {
        for (int s = 0; s < SEGMENTS; ++s) {
            const int a = r * (SEGMENTS + 1) + s + 1, b = a + SEGMENTS + 1;
            fprintf(file, "f %d/%d %d/%d %d/%d\n", a, a, b, b, b + 1, b + 1);
            fprintf(file, "f %d/%d %d/%d %d/%d\n", a, a, b + 1, b + 1, a + 1, a + 1);
        }
    }
    return fclose(file) == 0 ? 0 : -1;
}

/* Blendshape files for the sample head: 12 bytes (x, y, z float offsets) per vertex, in the order
   of its "v" lines. "jawOpen" lowers the lower half, the more the lower; "smile" widens it. */
static int writeBlendshape(const char* path, int smile) {
    const double pi = 3.14159265358979323846;
    FILE* file = fopen(path, "wb");
    if (!file) return -1;
    int ok = 1;
    for (int r = 0; r <= RINGS; ++r) {
        for (int s = 0; s <= SEGMENTS; ++s) {
            const double theta = pi * r / RINGS, phi = 2 * pi * s / SEGMENTS;
            const double y = 0.11 * cos(theta), below = y < 0 ? -y / 0.11 : 0.0;
            float offset[3] = {0.0f, 0.0f, 0.0f};
            if (smile)
                offset[0] = (float)(0.1 * below * 0.08 * sin(theta) * cos(phi));
            else
                offset[1] = (float)(-0.02 * below);
            ok = ok && fwrite(offset, sizeof offset, 1, file) == 1;
        }
    }
    return fclose(file) == 0 && ok ? 0 : -1;
}

static int writeBlendshapeFolder(const char* folder) {
    char path[4096];
    mkdir(folder, 0755);
    if (join(path, sizeof path, folder, "jawOpen.bin") != 0 || writeBlendshape(path, 0) != 0) return -1;
    if (join(path, sizeof path, folder, "smile.bin") != 0 || writeBlendshape(path, 1) != 0) return -1;
    return 0;
}

/* Five frames at 30 fps turning the head 40 degrees about the vertical axis while the jaw opens
   (the weight track drives the head's "jawOpen" blendshape). */
static int appendHeadTurn(const char* fbxPath) {
    enum { FRAMES = 5 };
    const double pi = 3.14159265358979323846;
    const char* names[] = {"jawOpen"};
    const char* const* namesArray = names;
    double weights[FRAMES];
    float translations[3 * FRAMES], rotations[4 * FRAMES];
    for (int f = 0; f < FRAMES; ++f) {
        const double halfAngle = 0.5 * (40.0 * pi / 180.0) * f / (FRAMES - 1);
        weights[f] = 100.0 * f / (FRAMES - 1); /* percent of the blendshape */
        translations[3 * f] = 0.0f;
        translations[3 * f + 1] = 0.0f;
        translations[3 * f + 2] = 0.0f;
        rotations[4 * f] = 0.0f; /* quaternion x, y, z, w about y */
        rotations[4 * f + 1] = (float)sin(halfAngle);
        rotations[4 * f + 2] = 0.0f;
        rotations[4 * f + 3] = (float)cos(halfAngle);
    }
    return addMeshAnimationToFbx(fbxPath, &namesArray, 1, weights, translations, rotations, NULL, FRAMES);
}

/* Skin-coloured texture with darker stripes, bottom row first as the library expects. */
static unsigned char* makeTexture(void) {
    unsigned char* pixels = malloc((size_t)TEXTURE_SIZE * TEXTURE_SIZE * 4);
    if (!pixels) return NULL;
    for (int y = 0; y < TEXTURE_SIZE; ++y) {
        for (int x = 0; x < TEXTURE_SIZE; ++x) {
            unsigned char* p = pixels + ((size_t)y * TEXTURE_SIZE + x) * 4;
            const int stripe = ((x / 16) + (y / 16)) % 2;
            p[0] = (unsigned char)(stripe ? 224 : 190); /* red */
            p[1] = (unsigned char)(stripe ? 172 : 140); /* green */
            p[2] = (unsigned char)(stripe ? 150 : 120); /* blue */
            p[3] = 255;                                 /* alpha */
        }
    }
    return pixels;
}

int main(int argc, char** argv) {
    const char* folder = argc > 1 ? argv[1] : "example-output";
    char samplePath[4096], objPath[4096], texturePath[4096], plyPath[4096], reloadPath[4096], missingPath[4096],
        missingTexture[4096], fbxPath[4096], fbxTexturePath[4096], mergedPath[4096],
        mergedTexturePath[4096], blendshapesPath[4096], gltfPath[4096];
    mkdir(folder, 0755);
    join(samplePath, sizeof samplePath, folder, "sample_head.obj");
    join(objPath, sizeof objPath, folder, "head_textured.obj");
    join(texturePath, sizeof texturePath, folder, "head_skin.png");
    join(plyPath, sizeof plyPath, folder, "head_textured.ply");
    join(gltfPath, sizeof gltfPath, folder, "head_textured.gltf");
    join(reloadPath, sizeof reloadPath, folder, "head_reloaded.obj");
    join(fbxPath, sizeof fbxPath, folder, "head.fbx");
    join(fbxTexturePath, sizeof fbxTexturePath, folder, "head_fbx_skin.png");
    join(mergedPath, sizeof mergedPath, folder, "heads_merged.ply");
    join(mergedTexturePath, sizeof mergedTexturePath, folder, "heads_merged_skin.png");
    join(missingPath, sizeof missingPath, folder, "no-such-folder/head.obj");
    join(missingTexture, sizeof missingTexture, folder, "no-such-folder/head.png");
    join(blendshapesPath, sizeof blendshapesPath, folder, "blendshapes");

    printf("velmora_core example host\n");
    if (writeSampleHead(samplePath) != 0) {
        fprintf(stderr, "cannot write the sample mesh %s\n", samplePath);
        return 1;
    }
    unsigned char* pixels = makeTexture();
    if (!pixels) return 1;
    printf("  sample mesh written: %s (%d triangles)\n", samplePath, 2 * RINGS * SEGMENTS);
    if (writeBlendshapeFolder(blendshapesPath) != 0) {
        fprintf(stderr, "cannot write the blendshape folder %s\n", blendshapesPath);
        free(pixels);
        return 1;
    }
    printf("  blendshape folder written: %s (jawOpen.bin, smile.bin)\n", blendshapesPath);

    vorlune_Mesh* head = createMeshObjectWithTexture(samplePath, "", pixels, TEXTURE_SIZE, TEXTURE_SIZE);
    free(pixels); /* the library keeps its own copy */
    report("createMeshObjectWithTexture(sample, RGBA buffer)", head ? 0 : -1, 0);
    if (!head) return 1;

    report("saveMeshToObj(head, .obj + .mtl + texture image)", saveMeshToObj(head, objPath, texturePath), 0);
    report("saveMeshToObj(head, .ply)", saveMeshToObj(head, plyPath, texturePath), 0);
    report("saveMeshToObj(head, .gltf + .bin, embedded JPEG texture)", saveMeshToObj(head, gltfPath, texturePath), 0);

    vorlune_Mesh* reloaded = createMeshObject(objPath, "", texturePath);
    report("createMeshObject(saved OBJ, saved texture image)", reloaded ? 0 : -1, 0);
    if (reloaded) report("saveMeshToObj(reloaded, .obj)", saveMeshToObj(reloaded, reloadPath, texturePath), 0);

    report("loadBlendshapesForMeshObject(head, blendshapes/)", loadBlendshapesForMeshObject(head, blendshapesPath), 0);
    if (reloaded) {
        /* A morph pose is text, one "name=weight" per line; each blendshape file describes the mesh
           as it is before the call. */
        report("applyBlendshapesToMeshObject(reloaded, morph pose)",
               applyBlendshapesToMeshObject(reloaded, blendshapesPath, "jawOpen=0.5\nsmile=1\n"), 0);
        report("applyBlendshapesToMeshObject(unknown name) fails",
               applyBlendshapesToMeshObject(reloaded, blendshapesPath, "frown=1\n"), -2);
        /* The second mesh and its texture are appended to the first; both handles stay the host's. */
        report("mergeMeshObjects(head, reloaded)", mergeMeshObjects(head, reloaded), 0);
        report("saveMeshToObj(merged, .ply)", saveMeshToObj(head, mergedPath, mergedTexturePath), 0);
    }
    /* The FBX file carries the (merged) head, its texture and its blendshapes; the animation is
       appended to it afterwards, as a host adds takes to an exported model. */
    report("saveMeshToFbx(merged head, .fbx with embedded texture)", saveMeshToFbx(head, fbxPath, fbxTexturePath), 0);
    report("addMeshAnimationToFbx(head.fbx, head turn + jaw track)", appendHeadTurn(fbxPath), 0);

    /* A failure comes back as a status code; the library logs the cause and keeps the message
       "Error occurred in native library. Error code: <code>" for C++ hosts (getLibraryError). */
    report("saveMeshToObj(head, missing folder) fails as expected", saveMeshToObj(head, missingPath, missingTexture), -2);
    report("createMeshObject(NULL path) gives no handle", createMeshObject(NULL, "", NULL) ? 0 : -1, -1);

    report("releaseMeshObject(head)", releaseMeshObject(head), 0);
    report("releaseMeshObject(reloaded)", releaseMeshObject(reloaded), 0);

    printf("\nOutput in %s:\n  %s (+ .mtl)\n  %s\n  %s\n  %s\n  %s\n  %s\n  %s/\n", folder, objPath, texturePath,
           plyPath, reloadPath, fbxPath, mergedPath, blendshapesPath);
    printf("%s\n", failures == 0 ? "all calls behaved as expected" : "some calls did not behave as expected");
    return failures == 0 ? 0 : 1;
}
