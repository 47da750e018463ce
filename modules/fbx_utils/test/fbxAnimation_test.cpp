/*
 * Tests the FBX animation writer, the appender, the scene loader and the blendshape forger end to
 * end. Each test writes a file through the fixtures and reads it back with LoadedFbx, then
 * compares key times in exact ticks and key values. Other tests feed input that must be refused
 * and check the CheckFailedException message, and check that no output, temporary or change to the
 * original is left. Helpers build MeshAnimation values, raw scenes with chosen root children, and
 * read-only paths. Each test keeps its files in its own TempFolder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fbx_utils/test/fbxAnimationFixtures.hpp"
#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"
#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"
#include "ondrel/fbx_utils/fbx_animation.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using fbxanim_test::Key;
using fbxanim_test::LoadedFbx;
using fbxanim_test::writeSquare;
using velmora_test::TempFolder;

// Ticks in one second, as the expected key times assume: a timestamp of 1.0 s must read back as
// exactly this many ticks, and 0.5 s as half of it.
constexpr long long kTicksPerSecond = 46186158000LL;
// kTicksPerSecond / 30 = 46186158000 / 30 = 1539538600 exactly, so frame i at 30 fps is expected
// at i * kFrame30 with no rounding.
constexpr long long kFrame30 = 1539538600LL;  // 1/30 s

// Builds a valid pose through the setters, so both members are 3x1 double vectors; the rotation
// defaults to none, which keys R.X..R.Z as 0.
PoseRT pose(cv::Vec3d translation, cv::Vec3d rotationVector = {0, 0, 0}) {
    PoseRT p;
    p.setTvec(translation[0], translation[1], translation[2]);
    p.setRvec(rotationVector[0], rotationVector[1], rotationVector[2]);
    return p;
}

// A pose whose rotation vector or translation is `value`, as a host may leave it.
PoseRT member(const cv::Mat& value, bool rotation) {
    // Starts from a default PoseRT and overwrites one member with an arbitrary cv::Mat, so
    // checkPose sees shapes and depths the setters would never produce.
    PoseRT p;
    (rotation ? p.rvec : p.tvec) = value;
    return p;
}

// Defaults of 30 fps and coeffScale 100 mean weights are keyed as given (w * 100 / 100) at i *
// kFrame30 unless timestamps are passed.
MeshAnimation animationOf(std::vector<PoseRT> poses, std::map<std::string, std::vector<double>> tracks,
                          std::vector<double> timestamps = {}, double fps = 30, double coeffScale = 100) {
    MeshAnimation a;
    a.poses = std::move(poses);
    a.blendshapesCoeffs = std::move(tracks);
    a.timestamps = std::move(timestamps);
    a.fps = fps;
    a.coeffScale = coeffScale;
    return a;
}

// One keying scenario: the animation to write and, per curve id as LoadedFbx::curve understands
// it, the exact keys expected back.
struct KeyingCase {
    const char* what;
    MeshAnimation animation;
    // An id left out is only checked for absence when it is a weight curve or the case has no
    // poses; unlisted pose curves of a posed case may exist and are not inspected.
    std::map<std::string, std::vector<Key>> expected;  // curve id -> keys; absent ids have no curve
};

// ASSERT_EQ on the size returns from this helper only, so a count mismatch skips the per-key loop,
// which would otherwise index past `actual`, but the calling test keeps going.
void expectKeys(const std::vector<Key>& actual, const std::vector<Key>& expected, const std::string& context) {
    ASSERT_EQ(actual.size(), expected.size()) << context;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Times are compared exactly in ticks; values are floats compared with a 1e-4 tolerance,
        // which leaves room for the degree conversion of rotations.
        EXPECT_EQ(actual[i].first, expected[i].first) << context << " key " << i;
        EXPECT_NEAR(actual[i].second, expected[i].second, 1e-4f) << context << " key " << i;
    }
}

// What a new file holds after keying, read back through our importer: key times in ticks, values
// as written, every key linear.
TEST(FbxAnimationKeys, NewFileHoldsTheKeysOfEachTrackAtItsFrameTimes) {
    // acos(0) is pi/2, so the rotation vector (0, 0, pi/2) is a quarter turn about z and is
    // expected as R.Z = 90 degrees.
    const double halfPi = std::acos(0.0);
    // Weight cases trace as weight * 100 / coeffScale: 50 with scale 100 gives 50, and 0.5 and 1.0
    // with scale 1 give 50 and 100. With timestamps {0, 0.5, 1.0} the fps of 7 is ignored. Four
    // poses and a six-frame track give four T.X keys and six smile keys.
    const std::vector<KeyingCase> cases = {
        {"two translations at 30 fps",
         animationOf({pose({1, 2, 3}), pose({4, 5, 6})}, {}),
         {{"T.X", {{0, 1.f}, {kFrame30, 4.f}}},
          {"T.Y", {{0, 2.f}, {kFrame30, 5.f}}},
          {"T.Z", {{0, 3.f}, {kFrame30, 6.f}}},
          {"R.X", {{0, 0.f}, {kFrame30, 0.f}}}}},
        {"quarter turn about z in degrees",
         animationOf({pose({0, 0, 0}, {0, 0, halfPi})}, {}),
         {{"R.X", {{0, 0.f}}}, {"R.Y", {{0, 0.f}}}, {"R.Z", {{0, 90.f}}}}},
        {"percent and unit weights give the same key",
         animationOf({}, {{"smile", {50}}}, {}, 30, 100),
         {{"w.smile", {{0, 50.f}}}}},
        {"unit weights scaled to percent",
         animationOf({}, {{"smile", {0.5, 1.0}}}, {}, 30, 1),
         {{"w.smile", {{0, 50.f}, {kFrame30, 100.f}}}}},
        {"timestamps win over fps",
         animationOf({pose({1, 0, 0}), pose({2, 0, 0}), pose({3, 0, 0})}, {{"blink", {10, 20, 30}}}, {0, 0.5, 1.0}, 7),
         {{"T.X", {{0, 1.f}, {kTicksPerSecond / 2, 2.f}, {kTicksPerSecond, 3.f}}},
          {"w.blink", {{0, 10.f}, {kTicksPerSecond / 2, 20.f}, {kTicksPerSecond, 30.f}}}}},
        // FBX times are signed: pre-roll keys before zero are kept where they are.
        {"times before zero",
         animationOf({pose({1, 0, 0}), pose({2, 0, 0}), pose({3, 0, 0})}, {{"blink", {10, 20}}}, {-1, -1.0 / 30, 0.5}),
         {{"T.X", {{-kTicksPerSecond, 1.f}, {-kFrame30, 2.f}, {kTicksPerSecond / 2, 3.f}}},
          {"w.blink", {{-kTicksPerSecond, 10.f}, {-kFrame30, 20.f}}}}},
        {"each track keyed over its own length",
         animationOf({pose({0, 0, 0}), pose({0, 0, 0}), pose({0, 0, 0}), pose({9, 0, 0})},
                     {{"smile", {1, 2, 3, 4, 5, 6}}}),
         {{"T.X", {{0, 0.f}, {kFrame30, 0.f}, {2 * kFrame30, 0.f}, {3 * kFrame30, 9.f}}},
          {"w.smile",
           {{0, 1.f}, {kFrame30, 2.f}, {2 * kFrame30, 3.f}, {3 * kFrame30, 4.f}, {4 * kFrame30, 5.f}, {5 * kFrame30, 6.f}}}}},
    };
    // One folder for all cases; every case writes the same keys.fbx, replacing the previous one.
    TempFolder dir;
    for (const KeyingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because writeSquare takes a non-const pointer while the case is const.
        MeshAnimation animation = c.animation;
        const std::string path = dir / "keys.fbx";
        writeSquare(path, &animation);
        LoadedFbx file(path);
        ASSERT_TRUE(file.loaded());
        // Beyond the keys, every written file is expected in PAL time mode with one stack
        // "Animation" whose first layer is "Base".
        EXPECT_EQ(file.scene()->GetGlobalSettings().GetTimeMode(), FbxTime::ePAL);
        ASSERT_EQ(file.stacks().size(), 1u);
        FbxAnimStack* stack = file.stacks()[0];
        EXPECT_STREQ(stack->GetName(), "Animation");
        ASSERT_NE(stack->GetMember<FbxAnimLayer>(0), nullptr);
        EXPECT_STREQ(stack->GetMember<FbxAnimLayer>(0)->GetName(), "Base");
        // Without poses no transform curve may exist; with poses only the listed ones are checked.
        const bool posed = !animation.poses.empty();
        for (const char* id : {"T.X", "T.Y", "T.Z", "R.X", "R.Y", "R.Z", "w.smile", "w.blink"}) {
            FbxAnimCurve* curve = file.curve(stack, id);
            const auto expected = c.expected.find(id);
            if (expected != c.expected.end()) {
                ASSERT_NE(curve, nullptr) << id;
                expectKeys(LoadedFbx::keys(curve), expected->second, id);
                // Every key of every expected curve must use linear interpolation, not only the
                // key count and values.
                for (int k = 0; k < curve->KeyGetCount(); ++k)
                    EXPECT_EQ(curve->KeyGetInterpolation(k), FbxAnimCurveDef::eInterpolationLinear) << id;
            } else if (id[0] == 'w' || !posed) {
                // A weight curve must never appear for a track the case did not list, for example
                // w.blink in a smile-only case.
                EXPECT_EQ(curve, nullptr) << id << " should not be animated";
            }
        }
        // Weight curves are named "curve_" plus the track name; only the first track in map order,
        // the alphabetically smallest name, is checked.
        if (!animation.blendshapesCoeffs.empty()) {
            const std::string name = animation.blendshapesCoeffs.begin()->first;
            EXPECT_STREQ(file.curve(stack, "w." + name)->GetName(), ("curve_" + name).c_str());
        }
    }
}

// A track finds its channel by name in either deformer layout; a track without one is skipped and
// the others are still keyed.
TEST(FbxAnimationKeys, TracksFindTheirChannelInEitherDeformerLayout) {
    // The same animation is written once with a single blend-shape deformer and once with one
    // deformer per blendshape; both layouts must give the same keys.
    TempFolder dir;
    for (bool single : {true, false}) {
        SCOPED_TRACE(single ? "one deformer" : "one deformer per blendshape");
        // "frown" has no channel in the square, so it must be skipped while "smile" is still keyed
        // at 0 and kFrame30.
        MeshAnimation animation = animationOf({}, {{"frown", {1, 2}}, {"smile", {30, 40}}});
        const std::string path = dir / "channels.fbx";
        const vorlune::Mesh mesh = fbxanim_test::squareWithNormals();
        saveAsFBX(mesh, mesh.blendshapes, fbxanim_test::parameters(single), path, &animation);
        LoadedFbx file(path);
        ASSERT_TRUE(file.loaded());
        FbxAnimStack* stack = file.stacks().at(0);
        expectKeys(LoadedFbx::keys(file.curve(stack, "w.smile")), {{0, 30.f}, {kFrame30, 40.f}}, "smile");
        EXPECT_EQ(file.curve(stack, "w.blink"), nullptr);
        // Absence of the frown curve is proved by scanning every scene member's name, since
        // curve() can only reach curves through an existing channel.
        for (FbxObject* o : file.scene()->members())
            EXPECT_STRNE(o->GetName(), "curve_frown") << "no curve for a track without channel";
    }

    // Without any blend shape every track is missing; the poses are still keyed.
    MeshAnimation animation = animationOf({pose({1, 1, 1})}, {{"smile", {50}}});
    // Passing no blendshapes leaves the file with no channel at all, so the smile track is
    // dropped; T.Y still gets its single key of 1.
    const vorlune::Mesh mesh = fbxanim_test::squareWithNormals();
    saveAsFBX(mesh, {}, fbxanim_test::parameters(true), dir / "bare.fbx", &animation);
    LoadedFbx file(dir / "bare.fbx");
    ASSERT_TRUE(file.loaded());
    EXPECT_EQ(file.channel("smile"), nullptr);
    expectKeys(LoadedFbx::keys(file.curve(file.stacks().at(0), "T.Y")), {{0, 1.f}}, "T.Y");
}

// Every case must throw before any file is created. The messages are substrings of what the checks
// print, which pins both the order of checks and their wording.
TEST(FbxAnimationKeys, RefusesAnimationsThatCannotBeKeyed) {
    TempFolder dir;
    struct Refused {
        const char* what;
        MeshAnimation animation;
        const char* message;
    };
    // Worked cases: 1e300 overflows a float to infinity, and weight 1 with coeffScale 0 gives 100
    // / 0, also infinite. With fps 1e12, frame 1 at 1e-12 s is round(0.046) = 0 ticks, the same
    // tick as frame 0, which is refused as not coming after frame 0. 1e12 s is about 4.6e22 ticks,
    // past the 9.2e18 a signed 64-bit count holds. The empty case is refused by a check needing
    // poses or tracks, since checkMeshAnimation returns early when there are no frames.
    const std::vector<Refused> cases = {
        {"nothing to key", animationOf({}, {}), "Check failed: !animation.poses.empty() || !animation.blendshapesCoeffs.empty() "},
        {"fewer times than poses", animationOf({pose({0, 0, 0}), pose({1, 0, 0})}, {}, {0.0}), "Check failed: "},
        {"fewer times than weights", animationOf({}, {{"smile", {1, 2, 3}}}, {0.0, 0.1}), "smile"},
        // Poses a host filled itself: each member is read as three doubles.
        {"empty translation", animationOf({member(cv::Mat(), false)}, {}), "pose 0: the translation is not a 3x1"},
        {"float translation", animationOf({pose({0, 0, 0}), member(cv::Mat(3, 1, CV_32FC1, cv::Scalar(1)), false)}, {}),
         "pose 1: the translation is not a 3x1"},
        {"1x1 translation", animationOf({member(cv::Mat(1, 1, CV_64FC1, cv::Scalar(1)), false)}, {}),
         "pose 0: the translation is not a 3x1"},
        {"empty rotation vector", animationOf({member(cv::Mat(), true)}, {}), "pose 0: the rotation vector is not a 3x1"},
        {"NaN translation", animationOf({pose({0, std::nan(""), 0})}, {}), "pose 0: the translation is not finite"},
        {"translation past float", animationOf({pose({1e300, 0, 0})}, {}), "pose 0: the translation is not finite"},
        {"NaN weight", animationOf({}, {{"smile", {1, std::nan("")}}}), "smile, frame 1: the key value is not finite"},
        {"coeffScale 0", animationOf({}, {{"smile", {1}}}, {}, 30, 0), "smile, frame 0: the key value is not finite"},
        // Key times: every frame a tick of its own, in order.
        {"fps 0", animationOf({pose({0, 0, 0}), pose({1, 0, 0})}, {}, {}, 0), "fps 0 is not a finite positive rate"},
        {"fps NaN", animationOf({pose({0, 0, 0})}, {}, {}, std::nan("")), "is not a finite positive rate"},
        {"fps infinite", animationOf({}, {{"smile", {1, 2}}}, {}, HUGE_VAL), "is not a finite positive rate"},
        {"fps negative", animationOf({}, {{"smile", {1, 2}}}, {}, -30), "is not a finite positive rate"},
        {"fps too high for ticks", animationOf({}, {{"smile", {1, 2}}}, {}, 1e12), "does not come after that of frame 0"},
        {"repeated time", animationOf({}, {{"smile", {1, 2, 3}}}, {0, 0.5, 0.5}), "frame 2 does not come after"},
        {"decreasing time", animationOf({}, {{"smile", {1, 2, 3}}}, {0, 1, 0.5}), "frame 2 does not come after"},
        {"times within one tick", animationOf({}, {{"smile", {1, 2}}}, {0, 1e-12}), "frame 1 does not come after"},
        {"NaN time", animationOf({}, {{"smile", {1, 2}}}, {0, std::nan("")}), "of frame 1 is not finite"},
        {"time past the tick range", animationOf({}, {{"smile", {1, 2}}}, {0, 1e12}), "of frame 1 is not finite and within"},
        {"time before the tick range", animationOf({}, {{"smile", {1, 2}}}, {-1e12, 0}), "of frame 0 is not finite and within"},
        {"infinite time", animationOf({}, {{"smile", {1}}}, {-HUGE_VAL}), "of frame 0 is not finite and within"},
        {"decreasing times before zero", animationOf({}, {{"smile", {1, 2}}}, {-0.5, -1}), "frame 1 does not come after"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        MeshAnimation animation = c.animation;
        try {
            // The fixture writes with a single deformer; if no exception comes, ADD_FAILURE
            // records it and the loop still checks for a leftover file.
            writeSquare(dir / "refused.fbx", &animation);
            ADD_FAILURE() << "keying should have been refused";
        } catch (const vorlune::CheckFailedException& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // Refusal must leave no file at all, so the checks have to run before the output is
        // opened.
        EXPECT_FALSE(std::filesystem::exists(dir / "refused.fbx"));
    }
}

// Each append adds a stack of its own and leaves the earlier ones as they were.
TEST(FbxAnimationAppend, EachAppendAddsAStackAndKeepsTheEarlierOnes) {
    // The square is first written without animation, so the file starts with no stack and each
    // append adds exactly one.
    TempFolder dir;
    const std::string path = dir / "head.fbx";
    writeSquare(path);
    const FBXExportParameters p = fbxanim_test::parameters(true);
    // The first append keys only smile and the second only blink; each stack must hold its own
    // tracks and nothing of the other's.
    addAnimationToFBX(path, p, animationOf({pose({1, 2, 3})}, {{"smile", {25, 50}}}));
    addAnimationToFBX(path, p, animationOf({pose({7, 8, 9}), pose({4, 5, 6})}, {{"blink", {100}}}));

    LoadedFbx file(path);
    ASSERT_TRUE(file.loaded());
    const std::vector<FbxAnimStack*> stacks = file.stacks();
    ASSERT_EQ(stacks.size(), 2u);
    // Both stacks carry the same name "Animation", so they are told apart only by their order in
    // the scene members.
    for (FbxAnimStack* s : stacks) EXPECT_STREQ(s->GetName(), "Animation");
    expectKeys(LoadedFbx::keys(file.curve(stacks[0], "T.Z")), {{0, 3.f}}, "first T.Z");
    expectKeys(LoadedFbx::keys(file.curve(stacks[0], "w.smile")), {{0, 25.f}, {kFrame30, 50.f}}, "first smile");
    EXPECT_EQ(file.curve(stacks[0], "w.blink"), nullptr);
    expectKeys(LoadedFbx::keys(file.curve(stacks[1], "T.Z")), {{0, 9.f}, {kFrame30, 6.f}}, "second T.Z");
    expectKeys(LoadedFbx::keys(file.curve(stacks[1], "w.blink")), {{0, 100.f}}, "second blink");
    EXPECT_EQ(file.curve(stacks[1], "w.smile"), nullptr);
    // The mesh and its shapes come through the rewrites unchanged.
    FbxMesh* mesh = file.nodes("Head").at(0)->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // The base control point and the smile target's control point must survive the two
    // read-and-rewrite cycles of the appends.
    EXPECT_EQ(mesh->GetControlPointAt(1), FbxVector4(1.5, 0, 0, 1));
    EXPECT_EQ(file.channel("smile")->GetTargetShape(0)->GetControlPointAt(2), FbxVector4(1.5, 1, 0.5, 1));
    // Exactly one regular file may remain in the folder, which means any temporary used while
    // rewriting was removed or renamed over head.fbx.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1) << "no temporary is left behind";
}

// Builds a scene whose root has the given children (name, holds a mesh) and saves it.
void writeChildren(const std::string& path, const std::vector<std::pair<std::string, bool>>& children) {
    // The manager owns every object created in it; the deleter calls Destroy when writeChildren
    // returns or an assertion leaves early.
    struct Destroyer {
        void operator()(FbxManager* m) const { m->Destroy(); }
    };
    std::unique_ptr<FbxManager, Destroyer> manager(FbxManager::Create());
    FbxScene* scene = FbxScene::Create(manager.get(), "Scene");
    for (const auto& [name, withMesh] : children) {
        FbxNode* node = FbxNode::Create(scene, name.c_str());
        if (withMesh) {
            // Each mesh is a single triangle over three control points, enough for the appender to
            // find a mesh on the node.
            FbxMesh* mesh = FbxMesh::Create(scene, (name + "Mesh").c_str());
            mesh->InitControlPoints(3);
            mesh->BeginPolygon(0, 0, 0, true);
            for (int v = 0; v < 3; ++v) mesh->AddPolygon(v, -1);
            mesh->EndPolygon();
            node->SetNodeAttribute(mesh);
        }
        scene->GetRootNode()->AddChild(node);
    }
    // ASSERT_TRUE in this void helper only returns from it; the callers do not re-check that the
    // save succeeded.
    ASSERT_TRUE(SaveScene(manager.get(), scene, path.c_str(), 0, false, false));
}

TEST(FbxAnimationAppend, TheLastRootChildOfTheNameMustHoldAMesh) {
    // Root children are looked up by name, and the appender keys the last "Head", so a scene with
    // two meshed Heads must leave the first one unkeyed.
    TempFolder dir;
    const MeshAnimation animation = animationOf({pose({5, 0, 0})}, {});

    writeChildren(dir / "twice.fbx", {{"Head", true}, {"Other", true}, {"Head", true}});
    addAnimationToFBX(dir / "twice.fbx", fbxanim_test::parameters(true), animation);
    LoadedFbx twice(dir / "twice.fbx");
    ASSERT_TRUE(twice.loaded());
    const std::vector<FbxNode*> heads = twice.nodes("Head");
    ASSERT_EQ(heads.size(), 2u);
    // heads[0] and heads[1] are the two Heads in child order; only the later one gets the T.X key
    // of 5.
    EXPECT_EQ(twice.curve(twice.stacks().at(0), "T.X", heads[0]), nullptr);
    expectKeys(LoadedFbx::keys(twice.curve(twice.stacks().at(0), "T.X", heads[1])), {{0, 5.f}}, "later Head");

    // A "Head" without mesh, and no "Head" at all, are refused alike and leave the file as it was.
    for (const auto& children : std::vector<std::vector<std::pair<std::string, bool>>>{
             {{"Head", false}}, {{"Head", true}, {"Head", false}}, {{"Body", true}}}) {
        // The cases are a meshless Head; a meshed Head followed by a meshless one, refused because
        // the last Head decides; and no Head at all. All three fail the same lMesh check.
        writeChildren(dir / "refused.fbx", children);
        const std::string before = velmora_test::readFile(dir / "refused.fbx");
        try {
            addAnimationToFBX(dir / "refused.fbx", fbxanim_test::parameters(true), animation);
            ADD_FAILURE() << "a missing mesh should be refused";
        } catch (const vorlune::CheckFailedException& e) {
            EXPECT_NE(std::string(e.what()).find("Check failed: lMesh != NULL "), std::string::npos) << e.what();
        }
        // A refused append must leave the file byte for byte as it was written.
        EXPECT_EQ(velmora_test::readFile(dir / "refused.fbx"), before);
    }
}

// Marks a path read-only for the test's duration and gives the write bits back afterwards, so the
// temporary folder can be removed.
class ReadOnly {
public:
    // Keeps the permission bits (07777) from stat and clears the write bits for owner, group and
    // others (0222); the destructor restores the saved mode.
    explicit ReadOnly(std::string path) : path_(std::move(path)) {
        struct stat info {};
        ::stat(path_.c_str(), &info);
        // The file-type bits of st_mode are masked off so that only permission bits go back to
        // chmod.
        mode_ = info.st_mode & 07777;
        ::chmod(path_.c_str(), mode_ & ~mode_t(0222));
    }
    ~ReadOnly() { ::chmod(path_.c_str(), mode_); }

private:
    std::string path_;
    mode_t mode_ = 0;
};

// A failed append reports the failure and leaves the original file, byte for byte, with no
// temporary beside it.
TEST(FbxAnimationAppend, FailuresLeaveTheOriginalIntact) {
    // Five faults are each tried in a fresh folder: a read-only file, a read-only folder, a
    // missing file, a non-FBX file and an encrypted one. Every append must throw
    // CheckFailedException.
    const MeshAnimation animation = animationOf({pose({1, 0, 0})}, {{"smile", {50}}});
    enum class Fault { ReadOnlyFile, ReadOnlyFolder, Vanished, NotFbx, PasswordProtected };
    for (Fault fault : {Fault::ReadOnlyFile, Fault::ReadOnlyFolder, Fault::Vanished, Fault::NotFbx,
                        Fault::PasswordProtected}) {
        // The trace prints the enum's index, 0 for ReadOnlyFile through 4 for PasswordProtected.
        SCOPED_TRACE(int(fault));
        TempFolder dir;
        const std::string path = dir / "head.fbx";
        writeSquare(path);
        // Overwrites the freshly written square with plain text that is not FBX, keeping the same
        // path.
        if (fault == Fault::NotFbx) dir.write("head.fbx", "solid cube\nendsolid cube\n");
        // The encrypted case is forged at record level: the EncryptionType property in
        // FBXHeaderExtension becomes int32 1 and the document is written back.
        if (fault == Fault::PasswordProtected) {
            ondrel::fbx::Document document = ondrel::fbx::readFbxDocument(path);
            ondrel::fbx::Record* header = document.find("FBXHeaderExtension");
            for (ondrel::fbx::Record& r : header->children)
                if (r.name == "EncryptionType") r.properties = {ondrel::fbx::Property::int32(1)};
            ondrel::fbx::writeFbxDocument(document, path);
        }
        if (fault == Fault::Vanished) std::filesystem::remove(path);
        const std::string before = fault == Fault::Vanished ? "" : velmora_test::readFile(path);
        {
            // The inner scope restores the write bits before the checks and before TempFolder is
            // destroyed, so the folder can still be removed.
            std::unique_ptr<ReadOnly> readOnly;
            if (fault == Fault::ReadOnlyFile) readOnly = std::make_unique<ReadOnly>(path);
            if (fault == Fault::ReadOnlyFolder) readOnly = std::make_unique<ReadOnly>(dir.path());
            EXPECT_THROW(addAnimationToFBX(path, fbxanim_test::parameters(true), animation),
                         vorlune::CheckFailedException);
        }
        // A missing file must stay missing; any other file must read back identical to its state
        // before the append.
        if (fault == Fault::Vanished) {
            EXPECT_FALSE(std::filesystem::exists(path));
        } else {
            EXPECT_EQ(velmora_test::readFile(path), before);
        }
        // The count of entries must be 1, or 0 for the missing file. Any extra entry would be a
        // temporary left beside the file.
        int entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) entries += entry.exists();
        EXPECT_EQ(entries, fault == Fault::Vanished ? 0 : 1) << "no temporary is left behind";
    }
}

TEST(FbxAnimationAppend, AppendThroughALinkRewritesItsTargetAndKeepsTheLink) {
    TempFolder dir;
    writeSquare(dir / "head.fbx");
    // The link's target is relative, so it resolves to head.fbx in the same folder.
    std::filesystem::create_symlink("head.fbx", dir / "link.fbx");
    // The append goes through the link: the link must still be a symlink afterwards, and its
    // target must now hold the one new stack.
    addAnimationToFBX(dir / "link.fbx", fbxanim_test::parameters(true), animationOf({pose({1, 0, 0})}, {}));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.fbx"));
    LoadedFbx file(dir / "head.fbx");
    ASSERT_TRUE(file.loaded());
    EXPECT_EQ(file.stacks().size(), 1u);
}

// The load step prints what the file holds, reports a file it cannot open, and fails on a
// password-protected file without waiting for a password.
TEST(FbxAnimationLoad, PrintsTheStacksAndFailsWithoutPrompting) {
    // The file is written with one keyed pose so that LoadScene has exactly one stack named
    // "Animation" to report.
    TempFolder dir;
    MeshAnimation animation = animationOf({pose({1, 0, 0})}, {});
    writeSquare(dir / "head.fbx", &animation);

    struct Destroyer {
        void operator()(FbxManager* m) const { m->Destroy(); }
    };
    std::unique_ptr<FbxManager, Destroyer> manager(FbxManager::Create());
    FbxScene* scene = FbxScene::Create(manager.get(), "");
    // gtest's internal stdout capture collects what LoadScene prints, so the exact report lines
    // can be matched as substrings.
    testing::internal::CaptureStdout();
    const bool loaded = LoadScene(manager.get(), scene, (dir / "head.fbx").c_str());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loaded);
    EXPECT_NE(printed.find("FBX file format version for file '" + (dir / "head.fbx") + "' is 7.5.0\n\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Animation Stack Information\n    Number of Animation Stacks: 1\n"
                           "    Current Animation Stack: \"Animation\"\n\n    Animation Stack 0\n"
                           "         Name: \"Animation\"\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("         Import State: true\n\n"), std::string::npos) << printed;

    testing::internal::CaptureStdout();
    // A missing file must make LoadScene return false and print the Initialize failure as the very
    // start of its output.
    EXPECT_FALSE(LoadScene(manager.get(), scene, (dir / "missing.fbx").c_str()));
    const std::string failure = testing::internal::GetCapturedStdout();
    EXPECT_EQ(failure.rfind("Call to FbxImporter::Initialize() failed.\nError returned: ", 0), 0u) << failure;

    // Same header forgery as in the append failures, written to a separate locked.fbx so head.fbx
    // stays readable.
    ondrel::fbx::Document document = ondrel::fbx::readFbxDocument(dir / "head.fbx");
    for (ondrel::fbx::Record& r : document.find("FBXHeaderExtension")->children)
        if (r.name == "EncryptionType") r.properties = {ondrel::fbx::Property::int32(1)};
    ondrel::fbx::writeFbxDocument(document, dir / "locked.fbx");
    FbxScene* lockedScene = FbxScene::Create(manager.get(), "");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(LoadScene(manager.get(), lockedScene, (dir / "locked.fbx").c_str()));
    const std::string locked = testing::internal::GetCapturedStdout();
    // Neither a password prompt may be printed nor anything imported; the locked scene's root must
    // stay empty.
    EXPECT_EQ(locked.find("password:"), std::string::npos) << "no prompt: " << locked;
    EXPECT_EQ(lockedScene->GetRootNode()->GetChildCount(), 0);
}

// Returns a copy of the points each moved by `by`; the input is left unchanged.
std::vector<cv::Point3f> shifted(const std::vector<cv::Point3f>& points, cv::Point3f by) {
    std::vector<cv::Point3f> out = points;
    for (cv::Point3f& p : out) p += by;
    return out;
}

// Forging swaps the geometry of the base mesh and of every target and keeps the rest.
TEST(FbxAnimationForge, ReplacesTargetsAndBaseMeshAndKeepsTheStructure) {
    // Both deformer layouts are forged, and each must keep its deformer count, polygon layout and
    // smile keys.
    TempFolder dir;
    for (bool single : {true, false}) {
        SCOPED_TRACE(single ? "one deformer" : "one deformer per blendshape");
        MeshAnimation animation = animationOf({}, {{"smile", {10, 20}}});
        const vorlune::Mesh source = fbxanim_test::squareWithNormals();
        saveAsFBX(source, source.blendshapes, fbxanim_test::parameters(single), dir / "in.fbx", &animation);

        vorlune::Mesh forged = source;
        forged.vertices = shifted(source.vertices, {0, 0, 2});
        // "unused" has no channel in the file; the forge accepts it, while a file channel missing
        // from `names` is refused.
        std::vector<std::string> names = {"smile", "blink", "unused"};
        const std::vector<std::vector<cv::Point3f>> targets = {shifted(source.vertices, {0, 1, 0}),
                                                               shifted(source.vertices, {3, 0, 0}), source.vertices};
        // Targets pair with names by index: smile gets y + 1, blink gets x + 3, and the base mesh
        // gets z + 2.
        forgeBlendshapesInFBXanimation(dir / "in.fbx", forged, names, targets, dir / "out.fbx");

        // The forged output is expected at document version 7400, whatever the input was written
        // as.
        EXPECT_EQ(ondrel::fbx::readFbxDocument(dir / "out.fbx").version, 7400u);
        LoadedFbx out(dir / "out.fbx"), in(dir / "in.fbx");
        ASSERT_TRUE(out.loaded());
        FbxMesh* mesh = out.nodes("Head").at(0)->GetMesh();
        // The square's five control points are compared one by one against the forged base and
        // each target.
        ASSERT_EQ(mesh->GetControlPointsCount(), 5);
        for (int i = 0; i < 5; ++i) {
            const cv::Point3f& v = forged.vertices[std::size_t(i)];
            EXPECT_EQ(mesh->GetControlPointAt(i), FbxVector4(v.x, v.y, v.z, 1.0)) << i;
            const cv::Point3f& s = targets[0][std::size_t(i)];
            EXPECT_EQ(out.channel("smile")->GetTargetShape(0)->GetControlPointAt(i), FbxVector4(s.x, s.y, s.z, 1.0));
            const cv::Point3f& b = targets[1][std::size_t(i)];
            EXPECT_EQ(out.channel("blink")->GetTargetShape(0)->GetControlPointAt(i), FbxVector4(b.x, b.y, b.z, 1.0));
        }
        EXPECT_EQ(mesh->GetDeformerCount(FbxDeformer::eBlendShape), in.nodes("Head").at(0)->GetMesh()->GetDeformerCount(FbxDeformer::eBlendShape));
        EXPECT_EQ(mesh->polygonVertices(), in.nodes("Head").at(0)->GetMesh()->polygonVertices());
        expectKeys(LoadedFbx::keys(out.curve(out.stacks().at(0), "w.smile")), {{0, 10.f}, {kFrame30, 20.f}}, "smile");
    }
}

// A mesh with more vertices than the file's mesh gives its first ones; targets fit their shapes.
TEST(FbxAnimationForge, TakesTheLeadingVerticesOfALargerMesh) {
    // Two extra vertices on a mesh whose first five are shifted by z + 1: the output keeps five
    // control points, taken from the front of the larger mesh.
    TempFolder dir;
    writeSquare(dir / "in.fbx");
    const vorlune::Mesh square = fbxanim_test::squareWithNormals();
    vorlune::Mesh larger = square;
    larger.vertices = shifted(square.vertices, {0, 0, 1});
    larger.vertices.insert(larger.vertices.end(), {{7, 7, 7}, {8, 8, 8}});
    std::vector<std::string> names = {"smile", "blink"};
    const std::vector<std::vector<cv::Point3f>> targets = {shifted(square.vertices, {0, 1, 0}), square.vertices};
    forgeBlendshapesInFBXanimation(dir / "in.fbx", larger, names, targets, dir / "out.fbx");

    LoadedFbx out(dir / "out.fbx");
    ASSERT_TRUE(out.loaded());
    FbxMesh* mesh = out.nodes("Head").at(0)->GetMesh();
    ASSERT_EQ(std::size_t(mesh->GetControlPointsCount()), square.vertices.size());
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
        const cv::Point3f& v = larger.vertices[std::size_t(i)];
        EXPECT_EQ(mesh->GetControlPointAt(i), FbxVector4(v.x, v.y, v.z, 1.0)) << i;
    }
}

// Each refusal is matched by its message. The cases are fewer targets than names, a target of the
// wrong size, a file channel absent from `names`, a three-vertex mesh, and an output path in a
// folder that does not exist.
TEST(FbxAnimationForge, RefusesWhatDoesNotFitTheFile) {
    TempFolder dir;
    writeSquare(dir / "in.fbx");
    const vorlune::Mesh mesh = fbxanim_test::squareWithNormals();
    vorlune::Mesh small = mesh;
    small.vertices.resize(3);
    struct Refused {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::vector<cv::Point3f>> targets;
        const vorlune::Mesh* mesh;
        std::string outPath;
        const char* message;
    };
    const std::string out = dir / "out.fbx";
    const std::vector<Refused> cases = {
        {"fewer targets than names", {"smile", "blink"}, {mesh.vertices}, &mesh, out, "names.size() == targetVertices.size()"},
        {"a target of another size", {"smile", "blink"}, {mesh.vertices, small.vertices}, &mesh, out, "blink"},
        {"a channel not listed", {"smile"}, {mesh.vertices}, &mesh, out, "Channel not found:blink"},
        {"a mesh smaller than the file's", {"smile", "blink"}, {small.vertices, small.vertices}, &small, out,
         "Check failed: "},
        {"an output that cannot be written", {"smile", "blink"}, {mesh.vertices, mesh.vertices}, &mesh,
         dir / "missing/out.fbx", "Check failed: saveSceneStatus"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names = c.names;
        try {
            forgeBlendshapesInFBXanimation(dir / "in.fbx", *c.mesh, names, c.targets, c.outPath);
            ADD_FAILURE() << "should have been refused";
        } catch (const vorlune::CheckFailedException& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // Only dir/out.fbx is checked; the case that writes elsewhere targets missing/out.fbx,
        // which cannot be created.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
