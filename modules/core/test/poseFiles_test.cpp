/*
 * Tests how piecewise poses (Pose) and rigid poses (PoseRT) are saved to and loaded from
 * cv::FileStorage documents. Small helpers build a fixed two-part pose, write hand-made documents
 * and compare poses by their rotation and translation vectors. The tests cover round trips in
 * YAML, XML and JSON and the matrix layout on disk. They also check that rigid-pose documents load
 * as one part, that planes are normalised and the mean pose gets a default, and that bad
 * documents, oversized matrix headers and unopenable paths throw CheckFailedException.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/test/poseFixtures.hpp"
#include "ondrel/core/pose.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using velmora_test::makePose;

Pose twoPartPose() {
    return Pose({makePose(0.02, -0.03, 0.02, -0.05, 0.02, -0.01), makePose(0.1, 0.2, -0.1, 1, 2, 3)},
                {cv::Vec4f(0.6f, 0.8f, 0, -0.5f)});
}

// Writes a document with the given top-level entries through the image library's storage.
std::string writeDocument(const std::string& path, const std::function<void(cv::FileStorage&)>& fill) {
    cv::FileStorage fs(path, cv::FileStorage::WRITE);
    fill(fs);
    // Releasing closes the storage so the whole document is on disk before a test opens the same
    // path for reading.
    fs.release();
    return path;
}

// The default tolerance is tight because round trips keep the doubles. Callers that rebuild a pose
// from a matrix pass a looser one.
void expectSamePose(const PoseRT& a, const PoseRT& b, double tolerance = 1e-12) {
    EXPECT_LT(cv::norm(a.getRvec(), b.getRvec()), tolerance);
    EXPECT_LT(cv::norm(a.getTvec(), b.getTvec()), tolerance);
}

void expectSamePiecewisePose(const Pose& a, const Pose& b) {
    // Uses ASSERT so a size mismatch stops here, before the loop indexes past the shorter vector.
    ASSERT_EQ(a.rigidPoses.size(), b.rigidPoses.size());
    for (size_t i = 0; i < a.rigidPoses.size(); ++i) {
        expectSamePose(a.rigidPoses[i], b.rigidPoses[i]);
    }
    EXPECT_EQ(a.separatingPlanes, b.separatingPlanes);
    // Plane cuts are derived from the poses and planes, so only their count is compared.
    EXPECT_EQ(a.planeCuts.size(), b.planeCuts.size());
    expectSamePose(a.meanRigidPose, b.meanRigidPose);
}

TEST(CamerasPoseFiles, PiecewisePosesRoundTripInEveryStorageFormat) {
    const velmora_test::TempFolder folder;
    const std::string& dir = folder.path();
    Pose original = twoPartPose();
    original.setMeanRigidPose(makePose(0.3, 0, 0, 0, 0, 1));
    // cv::FileStorage picks the format from the file extension. SCOPED_TRACE names the format
    // whenever a check fails.
    for (const std::string extension : {".yml", ".xml", ".json"}) {
        SCOPED_TRACE(extension);
        const std::string path = dir + "/pose" + extension;
        original.write(path);
        const Pose read(path);
        expectSamePiecewisePose(read, original);

        // Reads the raw document back to pin down the on-disk layout: one row of six doubles per
        // part, one float row of four per plane, and one row for the mean pose.
        cv::FileStorage fs(path, cv::FileStorage::READ);
        cv::Mat rigidPoses, planes, mean;
        fs["rigidPoses"] >> rigidPoses;
        fs["separatingPlanes"] >> planes;
        fs["meanRigidPose"] >> mean;
        EXPECT_EQ(rigidPoses.type(), CV_64FC1);
        EXPECT_EQ(rigidPoses.size(), cv::Size(6, 2));
        EXPECT_EQ(planes.type(), CV_32FC1);
        EXPECT_EQ(planes.size(), cv::Size(4, 1));
        EXPECT_EQ(mean.size(), cv::Size(6, 1));
        // Row 1, column 5 is part 1's last translation value, tz = 3 in twoPartPose. Each row
        // therefore holds the rotation vector followed by the translation.
        EXPECT_EQ(rigidPoses.at<double>(1, 5), 3.0);
    }

    // A one-part pose has no plane entry.
    const std::string path = dir + "/single.yml";
    // A one-part pose has no separating planes.
    Pose(makePose(0, 0, 1, 2, 3, 4)).write(path);
    cv::FileStorage fs(path, cv::FileStorage::READ);
    EXPECT_TRUE(fs["separatingPlanes"].empty());
    EXPECT_FALSE(fs["rigidPoses"].empty());
}

TEST(CamerasPoseFiles, RigidPoseDocumentsReadAsOnePart) {
    const velmora_test::TempFolder folder;
    const std::string& dir = folder.path();
    const PoseRT rigid = makePose(0.1, -0.2, 0.3, 4, 5, 6);
    rigid.write(dir + "/rigid.yml");
    // A document written by PoseRT has no rigidPoses entry, yet Pose still loads it as one part
    // whose mean pose is that same part.
    const Pose fromRvecTvec(dir + "/rigid.yml");
    ASSERT_EQ(fromRvecTvec.rigidPoses.size(), 1u);
    expectSamePose(fromRvecTvec.rigidPoses[0], rigid);
    expectSamePose(fromRvecTvec.meanRigidPose, rigid);
    EXPECT_TRUE(fromRvecTvec.separatingPlanes.empty());

    // A 4x4 "pose" matrix; planes beside a missing or empty "rigidPoses" are ignored.
    writeDocument(dir + "/matrix.yml", [&](cv::FileStorage& fs) {
        // Writes the rigid pose only as a 4x4 projective matrix. Because rigidPoses is empty, the
        // plane written beside it must not appear in the loaded pose.
        fs << "pose" << rigid.getProjectiveMatrix(CV_64F);
        fs << "rigidPoses" << cv::Mat();
        fs << "separatingPlanes" << (cv::Mat_<float>(1, 4) << 1, 0, 0, 0);
    });
    const Pose fromMatrix(dir + "/matrix.yml");
    ASSERT_EQ(fromMatrix.rigidPoses.size(), 1u);
    // The rotation vector is recovered from a rotation matrix, so it matches only to about 1e-9.
    expectSamePose(fromMatrix.rigidPoses[0], rigid, 1e-9);
    EXPECT_TRUE(fromMatrix.separatingPlanes.empty());
    EXPECT_TRUE(fromMatrix.planeCuts.empty());
}

TEST(CamerasPoseFiles, ReadingNormalisesPlanesAndDefaultsTheMeanPose) {
    const velmora_test::TempFolder folder;
    const std::string& dir = folder.path();
    const std::string path = writeDocument(dir + "/raw.yml", [](cv::FileStorage& fs) {
        fs << "rigidPoses" << (cv::Mat_<double>(2, 6) << 0, 0, 0, -0.05, 0, 0, 0, 0, 0, 0.05, 0, 0);
        // A plane with normal length 4. After loading, it should read (0, 0, 1, -0.5): every
        // coefficient divided by 4.
        fs << "separatingPlanes" << (cv::Mat_<float>(1, 4) << 0, 0, 4, -2);
    });
    Pose pose(path);
    EXPECT_EQ(pose.separatingPlanes.at(0), cv::Vec4f(0, 0, 1, -0.5f));
    EXPECT_EQ(pose.planeCuts.size(), 1u);
    // No meanRigidPose entry was written, so the mean defaults to the first part.
    expectSamePose(pose.meanRigidPose, pose.rigidPoses[0]);

    // Writing again stores the normalised plane, not the raw one.
    pose.write(path);
    cv::FileStorage fs(path, cv::FileStorage::READ);
    cv::Mat planes;
    fs["separatingPlanes"] >> planes;
    EXPECT_EQ(planes.at<float>(0, 2), 1.0f);
    EXPECT_EQ(planes.at<float>(0, 3), -0.5f);
}

TEST(CamerasPoseFiles, RefusedDocumentsLeaveThePoseAsItWas) {
    const velmora_test::TempFolder folder;
    const std::string& dir = folder.path();
    const cv::Mat twoRows = (cv::Mat_<double>(2, 6) << 0, 0, 0, -0.05, 0, 0, 0, 0, 0, 0.05, 0, 0);
    struct Case {
        const char* name;
        std::function<void(cv::FileStorage&)> fill;
        std::string message;
    };
    // The type comparison as the check message prints it, used inside the expected message
    // prefixes below.
    const std::string doubleType = "(((6) & ((1 << 3) - 1)) + (((1)-1) << 3))";
    const std::string floatType = "(((5) & ((1 << 3) - 1)) + (((1)-1) << 3))";
    const Case cases[] = {
        {"five columns", [](cv::FileStorage& fs) { fs << "rigidPoses" << cv::Mat::zeros(1, 5, CV_64F); },
         "Check failed: rigidPosesMat.cols == 6 (5 vs. 6) "},
        {"single-precision poses", [](cv::FileStorage& fs) { fs << "rigidPoses" << cv::Mat::zeros(1, 6, CV_32F); },
         "Check failed: rigidPosesMat.type() == " + doubleType + " (5 vs. 6) "},
        {"three-column planes",
         [&](cv::FileStorage& fs) {
             fs << "rigidPoses" << twoRows;
             fs << "separatingPlanes" << cv::Mat::zeros(1, 3, CV_32F);
         },
         "Check failed: separatingPlanesMat.cols == 4 (3 vs. 4) "},
        {"double planes",
         [&](cv::FileStorage& fs) {
             fs << "rigidPoses" << twoRows;
             fs << "separatingPlanes" << (cv::Mat_<double>(1, 4) << 1, 0, 0, 0);
         },
         "Check failed: separatingPlanesMat.type() == " + floatType + " (6 vs. 5) "},
        {"two parts, no plane", [&](cv::FileStorage& fs) { fs << "rigidPoses" << twoRows; },
         "Check failed: rigidPoses.size() == separatingPlanes.size() + 1 (2 vs. 1) "},
        {"column mean pose",
         [](cv::FileStorage& fs) {
             fs << "rigidPoses" << cv::Mat::zeros(1, 6, CV_64F);
             fs << "meanRigidPose" << cv::Mat::zeros(6, 1, CV_64F);
         },
         "Check failed: meanRigidPoseMat.size() == cv::Size(6, 1) ([1 x 6] vs. [6 x 1]) "},
        {"single-precision mean pose",
         [](cv::FileStorage& fs) {
             fs << "rigidPoses" << cv::Mat::zeros(1, 6, CV_64F);
             fs << "meanRigidPose" << cv::Mat::zeros(1, 6, CV_32F);
         },
         "Check failed: meanRigidPoseMat.type() == " + doubleType + " (5 vs. 6) "},
        {"no pose at all", [](cv::FileStorage& fs) { fs << "something" << 1; }, "Check failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeDocument(dir + "/bad.yml", c.fill);
        // Each read starts from a known two-part pose, so the test can confirm that a refused read
        // left it unchanged.
        Pose pose = twoPartPose();
        try {
            pose.read(path);
            ADD_FAILURE() << "read accepted the document";
        } catch (const vorlune::CheckFailedException& e) {
            // rfind(message, 0) == 0 means the exception text starts with the expected message;
            // any text after it may vary.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
        expectSamePiecewisePose(pose, twoPartPose());
        // Cuts must stay one per plane after a failed read.
        EXPECT_EQ(pose.planeCuts.size(), pose.separatingPlanes.size());
    }
}

TEST(CamerasPoseFiles, OversizedMatrixHeadersAreRefusedBeforeAllocating) {
    const velmora_test::TempFolder folder;
    const std::string& dir = folder.path();
    struct Case {
        std::string header;
        const char* message;
        bool rigidPoseFileToo;
    };
    // Each header claims far more elements than its data list holds; loading must refuse it on the
    // mismatch.
    const Case cases[] = {
        {"rigidPoses: !!opencv-matrix\n   rows: 100000000\n   cols: 6\n   dt: d\n   data: [ 0., 0., 0., 0., 0., 0. ]\n",
         "do not match its data", false},
        {"rvec: !!opencv-matrix\n   rows: 3\n   cols: 1000000000\n   dt: d\n   data: [ 0., 0., 0. ]\n"
         "tvec: !!opencv-matrix\n   rows: 3\n   cols: 1\n   dt: d\n   data: [ 0., 0., 0. ]\n",
         "do not match its data", true},
        // OpenCV takes "d2" as one double channel and a text column count as INT_MAX.
        {"rvec: !!opencv-matrix\n   rows: 3\n   cols: x\n   dt: d2\n   data: [ 0., 0., 0. ]\n"
         "tvec: !!opencv-matrix\n   rows: 3\n   cols: 1\n   dt: d\n   data: [ 0., 0., 0. ]\n",
         "unsupported matrix element format \"d2\"", true},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/huge.yml";
        // The YAML is written by hand because these headers disagree with their data.
        std::ofstream(path) << "%YAML:1.0\n---\n" << c.header;
        for (const bool rigid : {false, true}) {
            // Only cases that contain rvec and tvec entries are also read as a PoseRT.
            if (rigid && !c.rigidPoseFileToo) continue;
            try {
                if (rigid) {
                    PoseRT pose;
                    pose.read(path);
                } else {
                    Pose pose(path);
                }
                ADD_FAILURE() << "read accepted " << c.header;
            } catch (const vorlune::CheckFailedException& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
        }
    }
}

TEST(CamerasPoseFiles, UnopenablePathsAreRefused) {
    // The folder does not exist, so opening fails both for reading and for writing.
    const std::string path = ::testing::TempDir() + "no-such-folder-for-poses/pose.yml";
    try {
        Pose pose(path);
        FAIL();
    } catch (const vorlune::CheckFailedException& e) {
        // The read message ends with the path it could not open. The write message at the end of
        // this test has no path.
        EXPECT_EQ(std::string(e.what()), "Check failed: fs.isOpened() cannot open the file " + path);
    }
    try {
        twoPartPose().write(path);
        FAIL();
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_STREQ(e.what(), "Check failed: fs.isOpened() ");
    }
}

}  // namespace
