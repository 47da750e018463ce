// Hostile input to the editing C functions, each call made in a forked child: a crash or a hang
// there fails its case instead of taking the whole test binary down.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ondrel/core/mesh.hpp"
#include "utils/test/testSupport.hpp"
#include "velmora_core.h"

namespace {

struct Case {
    std::string name;
    std::function<int()> call;
    int status;
};

void expectStatuses(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const velmora_test::ChildResult r = velmora_test::runInChild(c.call);
        if (!r.exited) {
            ADD_FAILURE() << (r.signal == SIGALRM ? "hung" : "ended by signal " + std::to_string(r.signal));
            continue;
        }
        EXPECT_EQ(r.status, c.status);
    }
}

std::string deltaFile(size_t count) {
    std::vector<cv::Point3f> deltas(count, cv::Point3f(1, 2, 3));
    std::string bytes(count * sizeof(cv::Point3f), '\0');
    std::memcpy(bytes.data(), deltas.data(), bytes.size());
    return bytes;
}

std::unique_ptr<vorlune::Mesh> triangle() {
    auto mesh = std::make_unique<vorlune::Mesh>("");
    mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->faces = {{0, 1, 2}};
    return mesh;
}

// A FIFO, a folder and a device where a blendshape file is expected: opening the FIFO would wait
// for a writer forever.
TEST(CapiEditingChild, ApplyingBlendshapesFromHostileFoldersGivesStatuses) {
    velmora_test::TempFolder dir;
    dir.write("a.bin", deltaFile(3));
    ASSERT_EQ(mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "sub.bin");
    ASSERT_EQ(symlink("/dev/zero", (dir / "dev.bin").c_str()), 0);
    const std::string folder = dir.path();
    auto apply = [folder](std::string text, std::vector<std::vector<size_t>> faces = {{0, 1, 2}}) {
        return [folder, text, faces] {
            auto mesh = triangle();
            mesh->faces = faces;
            return applyBlendshapesToMeshObject(mesh.get(), folder.c_str(), text.c_str());
        };
    };
    expectStatuses({
        {"a readable blendshape", apply("a=1"), 0},
        {"a FIFO", apply("fifo=1"), -2},
        {"a folder", apply("sub=1"), -2},
        {"a device", apply("dev=1"), -2},
        {"a name longer than any path", apply(std::string(5000, 'n') + "=1"), -2},
        {"a face index past the vertices", apply("a=1", {{0, 1, 7}}), -2},
    });
}

TEST(CapiEditingChild, LoadingHostileBlendshapeFoldersGivesStatuses) {
    velmora_test::TempFolder fifo, device, loop;
    fifo.write("a.bin", deltaFile(3));
    ASSERT_EQ(mkfifo((fifo / "b.bin").c_str(), 0600), 0);
    device.write("a.bin", deltaFile(3));
    ASSERT_EQ(symlink("/dev/zero", (device / "z.bin").c_str()), 0);
    loop.write("a.bin", deltaFile(3));
    ASSERT_EQ(symlink(".", (loop / "again").c_str()), 0);
    auto load = [](std::string folder) {
        return [folder] {
            auto mesh = triangle();
            return loadBlendshapesForMeshObject(mesh.get(), folder.c_str());
        };
    };
    expectStatuses({
        {"a FIFO among the files", load(fifo.path()), -2},
        {"a device among the files", load(device.path()), -2},
        // A link is never followed as a folder: it stands for "again.bin", which is missing.
        {"a link back to its own folder", load(loop.path()), -2},
    });
}

TEST(CapiEditingChild, MergingHostileHandlesGivesStatuses) {
    auto quad = [](int width) {
        auto mesh = std::make_unique<vorlune::Mesh>("");
        mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        mesh->faces = {{0, 1, 2, 3}};
        mesh->parametrization.uvMapping = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
        // Width alone is hostile: the few bytes behind the header must never be read.
        static unsigned char pixels[64];
        mesh->parametrization.texture = cv::Mat(1, width, CV_8UC4, pixels);
        return mesh;
    };
    auto merge = [quad](int widthA, int widthB, size_t badIndex) {
        return [=] {
            auto first = quad(widthA), second = quad(widthB);
            if (badIndex != 0) second->faces[0][2] = badIndex;
            return mergeMeshObjects(first.get(), second.get());
        };
    };
    expectStatuses({
        {"two small quads", merge(2, 2, 0), 0},
        {"a face index past the vertices", merge(2, 2, 1000000), -2},
        {"a combined texture wider than int", merge(INT_MAX / 2 + 1, INT_MAX / 2 + 1, 0), -2},
    });
}

}  // namespace
