/*
 * Tests addMeshAnimationToFbx through the arrays a host passes. HostAnimation builds those arrays
 * and appends them to a file. Each test then reads the result back with the fixtures' LoadedFbx,
 * as raw FBX records, or with Assimp when that is built in. The cases cover keys per name and per
 * frame with and without explicit times, refused arguments that leave the file byte for byte,
 * runtime failures with status -2, and an append to a file exported from a mesh handle. They also
 * cover the shared library's export of the symbol and Assimp seeing one animation per append.
 */
#include <gtest/gtest.h>

#ifdef VELMORA_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "velmora_core.h"

#include "fbx_utils/test/fbxAnimationFixtures.hpp"
#include "ondrel/io/saveModel3D.hpp"
#include "ondrel/utils/lastError.hpp"
#include "utils/test/testSupport.hpp"
#include "velmora_core/test/sharedLibraryExports.hpp"
#include "velmora_core/test/texturedSquareHandle.hpp"

namespace {

using fbxanim_test::Key;
using fbxanim_test::LoadedFbx;
using velmora_test::TempFolder;

// A time of t seconds keys at t * 30 * kFrame30 ticks, so 0.25 s is 0.25 * 46186158000 =
// 11546539500.
constexpr long long kFrame30 = 1539538600LL;  // 1/30 s

// The host's arrays for one call.
struct HostAnimation {
    std::vector<std::string> names;
    // Name-major: frames values for names[0], then frames values for names[1], and so on.
    std::vector<double> weights;
    std::vector<float> translations;
    std::vector<float> rotations;
    std::vector<double> times;  // empty: NULL
    int frames = 0;

    // Builds the array of C strings and passes its address, the extra level of indirection of the
    // names parameter. The pointers stay valid because names outlives the call.
    int appendTo(const std::string& path) const {
        std::vector<const char*> pointers;
        for (const std::string& n : names) pointers.push_back(n.c_str());
        const char* const* array = pointers.data();
        return addMeshAnimationToFbx(path.c_str(), &array, int(names.size()), weights.data(), translations.data(),
                                     rotations.data(), times.empty() ? nullptr : times.data(), frames);
    }
};

// F identity rotations moving along x.
HostAnimation stillFrames(int frames) {
    HostAnimation a;
    a.frames = frames;
    for (int f = 0; f < frames; ++f) {
        // Frame f sits at x = f with the identity quaternion {0,0,0,1}, so T.X keys 0, 1, 2.
        a.translations.insert(a.translations.end(), {float(f), 0.f, 0.f});
        a.rotations.insert(a.rotations.end(), {0.f, 0.f, 0.f, 1.f});
    }
    return a;
}

// Keys of the curve named id in the first animation stack. The tests use T.*, R.* for the node and
// w.<name> for the weights.
std::vector<Key> keysOf(const LoadedFbx& file, const std::string& id) {
    return LoadedFbx::keys(file.curve(file.stacks().at(0), id));
}

// The documented host cases, read back through our importer.
TEST(CapiFbxAnimation, KeysTheHostArraysNameByNameAndFrameByFrame) {
    TempFolder dir;
    struct Case {
        const char* what;
        HostAnimation host;
        std::map<std::string, std::vector<Key>> expected;  // absent weight ids: no curve
    };
    // smile takes weights 1,2,3 and blink takes 4,5,6, as the expected keys show.
    HostAnimation twoNames = stillFrames(3);
    twoNames.names = {"smile", "blink"};
    twoNames.weights = {1, 2, 3, 4, 5, 6};
    HostAnimation repeated = stillFrames(3);
    repeated.names = {"smile", "smile"};
    repeated.weights = {1, 2, 3, 4, 5, 6};
    // A translation with the identity rotation still keys R.X, R.Y and R.Z, all at 0.
    HostAnimation moved = stillFrames(1);
    moved.translations = {1, 2, 3};
    HostAnimation posesOnly = stillFrames(2);
    HostAnimation timed = stillFrames(2);
    timed.names = {"blink"};
    timed.weights = {50, 100};
    // 2.0 s is 8 * 0.25 s, so its tick is 8 * 11546539500 = 92372316000.
    timed.times = {0.25, 2.0};
    const std::vector<Case> cases = {
        {"two names, three frames", twoNames,
         {{"w.smile", {{0, 1.f}, {kFrame30, 2.f}, {2 * kFrame30, 3.f}}},
          {"w.blink", {{0, 4.f}, {kFrame30, 5.f}, {2 * kFrame30, 6.f}}},
          {"T.X", {{0, 0.f}, {kFrame30, 1.f}, {2 * kFrame30, 2.f}}}}},
        {"a name given twice gets both blocks", repeated,
         {{"w.smile",
           {{0, 1.f}, {kFrame30, 2.f}, {2 * kFrame30, 3.f}, {3 * kFrame30, 4.f}, {4 * kFrame30, 5.f}, {5 * kFrame30, 6.f}}}}},
        {"translation without rotation", moved,
         {{"T.X", {{0, 1.f}}}, {"T.Y", {{0, 2.f}}}, {"T.Z", {{0, 3.f}}}, {"R.X", {{0, 0.f}}}, {"R.Y", {{0, 0.f}}},
          {"R.Z", {{0, 0.f}}}}},
        {"poses without weights", posesOnly, {{"T.X", {{0, 0.f}, {kFrame30, 1.f}}}}},
        {"frame times in seconds", timed,
         {{"w.blink", {{11546539500LL, 50.f}, {92372316000LL, 100.f}}},
          {"T.X", {{11546539500LL, 0.f}, {92372316000LL, 1.f}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "head.fbx";
        // Each case rewrites a fresh square at the same path, so exactly one stack is expected.
        fbxanim_test::writeSquare(path);
        ASSERT_EQ(c.host.appendTo(path), 0);
        LoadedFbx file(path);
        ASSERT_TRUE(file.loaded());
        ASSERT_EQ(file.stacks().size(), 1u);
        // Node ids are compared only where a case lists them. A weight id the case does not list
        // must have no curve at all.
        for (const char* id : {"T.X", "T.Y", "T.Z", "R.X", "R.Y", "R.Z", "w.smile", "w.blink"}) {
            const auto expected = c.expected.find(id);
            if (expected == c.expected.end()) {
                if (id[0] == 'w') {
                    EXPECT_EQ(file.curve(file.stacks()[0], id), nullptr) << id;
                }
                continue;
            }
            const std::vector<Key> keys = keysOf(file, id);
            ASSERT_EQ(keys.size(), expected->second.size()) << id;
            for (std::size_t k = 0; k < keys.size(); ++k) {
                EXPECT_EQ(keys[k].first, expected->second[k].first) << id << " key " << k;
                // Weights and node values come back as floats, so they are compared within a
                // tolerance; tick times must match exactly.
                EXPECT_NEAR(keys[k].second, expected->second[k].second, 1e-5f) << id << " key " << k;
            }
        }
    }
}

// Arguments the call cannot read safely are refused before the file is touched.
TEST(CapiFbxAnimation, RefusesArgumentsItCannotReadAndLeavesTheFile) {
    TempFolder dir;
    const std::string path = dir / "head.fbx";
    fbxanim_test::writeSquare(path);
    const std::string before = velmora_test::readFile(path);

    const HostAnimation good = [] {
        HostAnimation a = stillFrames(2);
        a.names = {"smile"};
        a.weights = {10, 20};
        return a;
    }();
    // Two entries let the repeated-name case see a second 'smile'. The single-name cases read only
    // the first.
    std::vector<const char*> pointers = {"smile", "smile"};
    const char* const* array = pointers.data();
    const char* const* nullArray = nullptr;
    // Two times against frames 1: the refusal comes from smile's 2-key track exceeding the 1
    // frame, not from the extra time.
    const double twoTimes[] = {0.0, 0.1};
    const char* p = path.c_str();
    const double* w = good.weights.data();
    const float* t = good.translations.data();
    const float* r = good.rotations.data();
    struct Refused {
        const char* what;
        int status;
    };
    // Each call runs while the vector is built, and each must return -1.
    const std::vector<Refused> cases = {
        {"null path", addMeshAnimationToFbx(nullptr, &array, 1, w, t, r, nullptr, 2)},
        {"negative names count", addMeshAnimationToFbx(p, &array, -1, w, t, r, nullptr, 2)},
        {"negative frames count", addMeshAnimationToFbx(p, &array, 1, w, t, r, nullptr, -2)},
        {"null names", addMeshAnimationToFbx(p, nullptr, 1, w, t, r, nullptr, 2)},
        {"null name array", addMeshAnimationToFbx(p, &nullArray, 1, w, t, r, nullptr, 2)},
        {"null weights", addMeshAnimationToFbx(p, &array, 1, nullptr, t, r, nullptr, 2)},
        {"null translations", addMeshAnimationToFbx(p, &array, 1, w, nullptr, r, nullptr, 2)},
        {"null rotations", addMeshAnimationToFbx(p, &array, 0, nullptr, t, nullptr, nullptr, 2)},
        {"a repeated name with frame times", addMeshAnimationToFbx(p, &array, 2, w, t, r, twoTimes, 1)},
    };
    for (const Refused& c : cases) {
        EXPECT_EQ(c.status, -1) << c.what;
    }
    // None of the refused calls changed the file.
    EXPECT_EQ(velmora_test::readFile(path), before);
    // The library error text reflects the last failed call, here a -1.
    EXPECT_EQ(getLibraryError(), "Error occurred in native library. Error code: -1");

    // Null arrays are fine where their count is zero.
    EXPECT_EQ(addMeshAnimationToFbx(p, nullptr, 0, nullptr, t, r, nullptr, 1), 0);
    // One name with zero frames leaves weights, translations and rotations unread. This empty
    // track succeeds, unlike the no-names, no-frames call below.
    EXPECT_EQ(addMeshAnimationToFbx(p, &array, 1, nullptr, nullptr, nullptr, nullptr, 0), 0) << "an empty track";
}

TEST(CapiFbxAnimation, FilesItCannotAnimateGiveARuntimeStatus) {
    TempFolder dir;
    const HostAnimation host = stillFrames(1);
    // The failed append to a missing file does not create it.
    EXPECT_EQ(host.appendTo(dir / "missing.fbx"), -2);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.fbx"));

    const std::string path = dir / "head.fbx";
    fbxanim_test::writeSquare(path);
    const std::string before = velmora_test::readFile(path);
    // Zero names and zero frames give -2, and the file keeps its bytes.
    EXPECT_EQ(stillFrames(0).appendTo(path), -2) << "nothing to key";
    EXPECT_EQ(velmora_test::readFile(path), before);

    vorlune::Mesh mesh = fbxanim_test::squareWithNormals();
    FBXExportParameters body = fbxanim_test::parameters(true);
    body.nodeName = "Body";
    saveAsFBX(mesh, {}, body, dir / "body.fbx", nullptr);
    // The file's node is named Body, so no Head node can be animated.
    EXPECT_EQ(host.appendTo(dir / "body.fbx"), -2) << "no node Head";
    EXPECT_EQ(getLibraryError(), "Error occurred in native library. Error code: -2");
}

// The host's road: a handle exported with its texture, then animated. The rewrite keeps the
// embedded image, the material's file name and the blend shapes.
TEST(CapiFbxAnimation, AppendsToAFileWrittenFromAHandleAndKeepsItsContent) {
    TempFolder dir;
    // The handle comes from a square and a 4x4 image, with blendshapes set as the host would set
    // them.
    vorlune_Mesh* handle = velmora_test::texturedSquareHandle(dir);
    ASSERT_NE(handle, nullptr);
    const std::string fbxPath = dir / "head.fbx", texturePath = dir / "skin.png";
    ASSERT_EQ(saveMeshToFbx(handle, fbxPath.c_str(), texturePath.c_str()), 0);
    // The handle is released before the append, so the append works from the file alone.
    releaseMeshObject(handle);
    const auto before = velmora_test::textureFileNameAndContent(ondrel::fbx::readFbxDocument(fbxPath));
    // The export embedded an image, so the comparison after the append checks that it survives.
    ASSERT_FALSE(before.second.empty());

    HostAnimation host = stillFrames(2);
    host.names = {"smile"};
    host.weights = {0, 100};
    ASSERT_EQ(host.appendTo(fbxPath), 0);
    EXPECT_EQ(velmora_test::textureFileNameAndContent(ondrel::fbx::readFbxDocument(fbxPath)), before);
    LoadedFbx file(fbxPath);
    ASSERT_TRUE(file.loaded());
    ASSERT_EQ(file.stacks().size(), 1u);
    EXPECT_EQ(LoadedFbx::keys(file.curve(file.stacks()[0], "w.smile")).size(), 2u);
    ASSERT_NE(file.channel("blink"), nullptr);
    // The square's blink shape survives the rewrite with its first control point at x 0.25.
    EXPECT_EQ(file.channel("blink")->GetTargetShape(0)->GetControlPointAt(0), FbxVector4(0.25, 0, 0, 1));
}

#ifdef VELMORA_CORE_LIBRARY
// The symbol must be exported under its plain C name for a host that loads the library.
TEST(CapiFbxAnimation, SharedLibraryExportsAddMeshAnimationToFbx) { velmora_test::expectSharedLibraryExports({"addMeshAnimationToFbx"}); }
#endif

#ifdef VELMORA_HAVE_ASSIMP

// Linear search of the animation's channels by node name; null when none matches.
const aiNodeAnim* channelOf(const aiAnimation* animation, const char* node) {
    for (unsigned i = 0; i < animation->mNumChannels; ++i)
        if (std::strcmp(animation->mChannels[i]->mNodeName.C_Str(), node) == 0) return animation->mChannels[i];
    return nullptr;
}

// A head turn: rotations about y with a little tilt, a drifting translation and a jaw-like weight.
HostAnimation headTurn(int frames, float tilt, std::vector<double> times) {
    HostAnimation a;
    a.frames = frames;
    a.names = {"smile"};
    for (int f = 0; f < frames; ++f) {
        // Frame f turns 0.3 f rad about the unit axis (tilt,1,0), stored as (axis * sin(half),
        // cos(half)). For example, frame 2 turns 0.6 rad.
        const double angle = 0.3 * f, half = angle / 2;
        cv::Vec3d axis(tilt, 1, 0);
        axis /= cv::norm(axis);
        a.rotations.insert(a.rotations.end(), {float(axis[0] * std::sin(half)), float(axis[1] * std::sin(half)),
                                                float(axis[2] * std::sin(half)), float(std::cos(half))});
        a.translations.insert(a.translations.end(), {0.1f * float(f), 0.5f, -0.25f * float(f)});
        // Weight 20 f, which Assimp reads back as 0.2 f.
        a.weights.push_back(20.0 * f);
    }
    a.times = std::move(times);
    return a;
}

// Another reader sees one animation per append: the node's keys match the host's frames (the
// rotation up to the quaternion's sign) at the host's times, and the weights as fractions.
TEST(CapiFbxAnimation, AssimpReadsOneAnimationPerAppend) {
    TempFolder dir;
    const std::string path = dir / "head.fbx";
    fbxanim_test::writeSquare(path);
    // Two appends with different frame counts, one without and one with times, so the two
    // animations can be told apart.
    const std::vector<HostAnimation> appended = {headTurn(4, 0.0f, {}), headTurn(3, 0.4f, {0.0, 0.2, 0.7})};
    for (const HostAnimation& a : appended) ASSERT_EQ(a.appendTo(path), 0);

    Assimp::Importer importer;
    const aiScene* ai = importer.ReadFile(path, 0);
    ASSERT_NE(ai, nullptr) << importer.GetErrorString();
    ASSERT_EQ(ai->mNumAnimations, 2u);
    const aiMesh* mesh = ai->mMeshes[0];
    // mNumAnimMeshes marks the smile shape as not found until the loop finds it.
    unsigned smileIndex = mesh->mNumAnimMeshes;
    for (unsigned i = 0; i < mesh->mNumAnimMeshes; ++i)
        if (std::string(mesh->mAnimMeshes[i]->mName.C_Str()).find("smile") != std::string::npos) smileIndex = i;
    ASSERT_LT(smileIndex, mesh->mNumAnimMeshes);

    for (unsigned n = 0; n < 2; ++n) {
        SCOPED_TRACE("animation " + std::to_string(n));
        const HostAnimation& host = appended[n];
        const aiAnimation* animation = ai->mAnimations[n];
        ASSERT_GT(animation->mTicksPerSecond, 0.0);
        // Assimp key times are in ticks; dividing by ticks per second gives seconds to compare
        // with the host's.
        auto seconds = [&](double time) { return time / animation->mTicksPerSecond; };
        auto frameSeconds = [&](int f) { return host.times.empty() ? f / 30.0 : host.times[std::size_t(f)]; };

        const aiNodeAnim* head = channelOf(animation, "Head");
        ASSERT_NE(head, nullptr);
        ASSERT_EQ(head->mNumPositionKeys, unsigned(host.frames));
        ASSERT_EQ(head->mNumRotationKeys, unsigned(host.frames));
        for (int f = 0; f < host.frames; ++f) {
            const aiVectorKey& position = head->mPositionKeys[f];
            EXPECT_NEAR(seconds(position.mTime), frameSeconds(f), 1e-6) << "frame " << f;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(position.mValue[unsigned(k)], host.translations[std::size_t(3 * f + k)], 1e-6) << f;
            const aiQuatKey& rotation = head->mRotationKeys[f];
            EXPECT_NEAR(seconds(rotation.mTime), frameSeconds(f), 1e-6) << "frame " << f;
            const float* q = &host.rotations[std::size_t(4 * f)];
            // q and -q are the same rotation, so matching unit quaternions have |dot| = 1 whatever
            // their sign.
            const double dot = rotation.mValue.x * q[0] + rotation.mValue.y * q[1] + rotation.mValue.z * q[2] +
                               rotation.mValue.w * q[3];
            EXPECT_NEAR(std::fabs(dot), 1.0, 1e-5) << "frame " << f;
        }

        // One host name gives one morph channel for the mesh.
        ASSERT_EQ(animation->mNumMorphMeshChannels, 1u);
        const aiMeshMorphAnim* morph = animation->mMorphMeshChannels[0];
        ASSERT_EQ(morph->mNumKeys, unsigned(host.frames));
        for (int f = 0; f < host.frames; ++f) {
            const aiMeshMorphKey& key = morph->mKeys[f];
            EXPECT_NEAR(seconds(key.mTime), frameSeconds(f), 1e-6) << "frame " << f;
            // The value -1 remains if no value at this key refers to the smile shape, which then
            // fails the check.
            double weight = -1.0;
            for (unsigned v = 0; v < key.mNumValuesAndWeights; ++v)
                if (key.mValues[v] == smileIndex) weight = key.mWeights[v];
            // The host's weight divided by 100: 20 f reads back as 0.2 f.
            EXPECT_NEAR(weight, host.weights[std::size_t(f)] / 100.0, 1e-6) << "frame " << f;
        }
    }
}

#endif  // VELMORA_HAVE_ASSIMP

}  // namespace
