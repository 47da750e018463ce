/*
 * Tests how PoseRT is written to files and storage nodes and read back. Each test writes a file in
 * the fixture's temporary folder, or writes one by hand, then reads it into a pose and compares
 * the rotation and translation vectors by their largest element difference. The cases cover round
 * trips through YAML, XML, JSON and compressed YAML, and an older layout that holds a 4x4 pose
 * matrix. They also cover hand-indented and flow YAML, failed reads that must leave the pose as it
 * was, paths that cannot be opened, writing into a map of the caller's storage, and the text
 * stream form.
 */
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/test/poseFixtures.hpp"
#include "ondrel/core/poseRT.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/failureText.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using velmora_test::checkFailureText;
using velmora_test::col3;
using velmora_test::makePose;

// Fixture that gives each test its own temporary folder; path only builds a name inside it, while
// writeText also creates the file with the given text and returns its path.
class PoseRTFile : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return folder_ / name; }
    std::string writeText(const std::string& name, const std::string& text) const { return folder_.write(name, text); }
    // The folder lives as long as the test, so a file written by one step is still there for the
    // next step to read.
    velmora_test::TempFolder folder_;
};

}  // namespace

TEST_F(PoseRTFile, RoundTripsInEveryStorageFormat) {
    // The 1e-9 translation checks that very small values survive text storage exactly, since the
    // comparisons below demand a difference of zero.
    const PoseRT original = makePose(0.1, -0.2, 0.3, 1.5, -2.25, 1e-9);
    // The image library picks the storage format from the file suffix, and the ".gz" suffix makes
    // it compress the YAML.
    for (const std::string name : {"pose.yml", "pose.xml", "pose.json", "pose.yml.gz"}) {
        original.write(path(name));
        PoseRT loaded;
        loaded.read(path(name));
        EXPECT_EQ(cv::norm(loaded.getRvec(), original.getRvec(), cv::NORM_INF), 0.0) << name;
        EXPECT_EQ(cv::norm(loaded.getTvec(), original.getTvec(), cv::NORM_INF), 0.0) << name;
        // Reading must give back the double element type whatever the file stored.
        EXPECT_EQ(loaded.getRvec().type(), CV_64FC1);
    }
}

TEST_F(PoseRTFile, ReadsTheOlderLayoutAndPrefersPose) {
    // Written by hand as early versions of the image library laid it out (no document marker);
    // the 4x4 "pose" wins over the vectors beside it.
    const std::string file = writeText("legacy.yml",
                                       "%YAML:1.0\n"
                                       "rvec: !!opencv-matrix\n"
                                       "   rows: 3\n   cols: 1\n   dt: d\n   data: [ 9., 9., 9. ]\n"
                                       "tvec: !!opencv-matrix\n"
                                       "   rows: 3\n   cols: 1\n   dt: d\n   data: [ 9., 9., 9. ]\n"
                                       "pose: !!opencv-matrix\n"
                                       "   rows: 4\n   cols: 4\n   dt: f\n"
                                       "   data: [ 0., -1., 0., 1., 1., 0., 0., 2., 0., 0., 1., 3., 0., 0., 0., 1. ]\n");
    PoseRT loaded;
    loaded.read(file);
    // The upper 3x3 block of the stored pose, rows (0,-1,0), (1,0,0), (0,0,1), is a quarter turn
    // about z, so the rotation vector is (0,0,pi/2); the tolerance allows for the float ("dt: f")
    // storage and the conversion.
    EXPECT_LT(cv::norm(loaded.getRvec(), col3(0, 0, CV_PI / 2), cv::NORM_INF), 1e-6);
    // The last column (1,2,3) of the pose matrix becomes the translation, and the stored vector of
    // nines is ignored.
    EXPECT_EQ(cv::norm(loaded.getTvec(), col3(1, 2, 3), cv::NORM_INF), 0.0);

    const std::string xml = writeText("legacy.xml",
                                      "<?xml version=\"1.0\"?>\n<opencv_storage>\n"
                                      "<rvec type_id=\"opencv-matrix\"><rows>1</rows><cols>3</cols><dt>f</dt>\n"
                                      "  <data>0.5 0.25 0.125</data></rvec>\n"
                                      "<tvec type_id=\"opencv-matrix\"><rows>3</rows><cols>1</cols><dt>i</dt>\n"
                                      "  <data>4 5 6</data></tvec>\n"
                                      "</opencv_storage>\n");
    // Other layouts and element types are kept as the 3x1 double the pose works with.
    loaded.read(xml);
    // cv::Size is width by height, so (1,3) is a 3x1 column even though the file stored rvec as
    // 1x3.
    EXPECT_EQ(loaded.getRvec().size(), cv::Size(1, 3));
    EXPECT_EQ(loaded.getRvec().type(), CV_64FC1);
    EXPECT_EQ(cv::norm(loaded.getRvec(), col3(0.5, 0.25, 0.125), cv::NORM_INF), 0.0);
    // The integer ("dt: i") tvec comes back as exact doubles.
    EXPECT_EQ(cv::norm(loaded.getTvec(), col3(4, 5, 6), cv::NORM_INF), 0.0);
}

// Hand-written YAML that the image library reads: the whole document indented, or one flow map.
TEST_F(PoseRTFile, ReadsIndentedAndFlowYaml) {
    // Both matrices are in flow form, so the layouts below differ only in how the keys around them
    // are arranged.
    const std::string r = "!!opencv-matrix { rows: 3, cols: 1, dt: d, data: [ 1., 2., 3. ] }";
    const std::string t = "!!opencv-matrix { rows: 3, cols: 1, dt: d, data: [ 4., 5., 6. ] }";
    // The three layouts are an indented block after a document marker; an indented block with a
    // comment line, a value on the following line and an end marker; and a single flow map.
    const std::string layouts[] = {
        "%YAML:1.0\n---\n  rvec: " + r + "\n  tvec: " + t + "\n",
        "%YAML:1.0\n  rvec: " + r + "\n  # comment\n  tvec:\n    " + t + "\n...\n",
        "%YAML:1.0\n{ rvec: " + r + ", tvec: " + t + " }\n",
    };
    for (const std::string& text : layouts) {
        PoseRT loaded;
        // The same file name is rewritten for each layout, so each read sees only the current
        // text.
        loaded.read(writeText("hand.yml", text));
        EXPECT_EQ(cv::norm(loaded.getRvec(), col3(1, 2, 3), cv::NORM_INF), 0.0) << text;
        EXPECT_EQ(cv::norm(loaded.getTvec(), col3(4, 5, 6), cv::NORM_INF), 0.0) << text;
    }
}

TEST_F(PoseRTFile, FailedReadsKeepThePose) {
    const PoseRT original = makePose(0.1, 0.2, 0.3, 4, 5, 6);
    struct Case {
        const char* name;
        const char* text;
        const char* message;  // empty: an image-library error is expected
    };
    // The cases are a file with rvec only, an rvec of two numbers, a pose matrix scaled by 2 whose
    // rotation block is not orthogonal, and YAML cut off in the middle of a list.
    const Case cases[] = {
        {"only_rvec.yml", "%YAML:1.0\nrvec: !!opencv-matrix\n   rows: 3\n   cols: 1\n   dt: d\n   data: [ 1., 2., 3. ]\n",
         "Check failed: !rvec.empty() && !tvec.empty() "},
        {"two_numbers.yml",
         "%YAML:1.0\nrvec: !!opencv-matrix\n   rows: 2\n   cols: 1\n   dt: d\n   data: [ 1., 2. ]\n"
         "tvec: !!opencv-matrix\n   rows: 3\n   cols: 1\n   dt: d\n   data: [ 1., 2., 3. ]\n",
         "Check failed: stored.total() * stored.channels() == 3 pose entry \"rvec\" must hold 3 numbers, not 2"},
        {"scaled_pose.yml",
         "%YAML:1.0\npose: !!opencv-matrix\n   rows: 4\n   cols: 4\n   dt: d\n"
         "   data: [ 2., 0., 0., 0., 0., 2., 0., 0., 0., 0., 2., 0., 0., 0., 0., 1. ]\n",
         ""},
        {"garbage.yml", "%YAML:1.0\nrvec: [ 1, 2\n", ""},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the original pose, so a change made in one case
        // cannot carry into the next.
        PoseRT p = original;
        const std::string file = writeText(c.name, c.text);
        // A non-empty message means the read fails through the project's check and its exact text
        // is compared; otherwise the image library's exception type is expected.
        if (*c.message) {
            EXPECT_EQ(checkFailureText([&] { p.read(file); }), c.message) << c.name;
        } else {
            EXPECT_THROW(p.read(file), cv::Exception) << c.name;
        }
        // After any failed read, both vectors must still equal the original ones exactly.
        EXPECT_EQ(cv::norm(p.getRvec(), original.getRvec(), cv::NORM_INF), 0.0) << c.name;
        EXPECT_EQ(cv::norm(p.getTvec(), original.getTvec(), cv::NORM_INF), 0.0) << c.name;
    }
}

TEST_F(PoseRTFile, UnopenablePathsFailTheirChecks) {
    PoseRT p;
    // The subfolder "missing" is never created, so opening the path fails both for reading and for
    // writing.
    const std::string missing = path("missing/pose.yml");
    EXPECT_EQ(checkFailureText([&] { p.read(missing); }), "Check failed: fs.isOpened() cannot open the file " + missing);
    // The write message carries the path without the words that the read message adds.
    EXPECT_EQ(checkFailureText([&] { p.write(missing); }), "Check failed: fs.isOpened() " + missing);
}

TEST_F(PoseRTFile, StorageFormWritesIntoTheCallersMap) {
    // The test opens the storage itself, so the pose's write adds its entries inside the open
    // "camera" map instead of opening a file of its own.
    cv::FileStorage out(path("nested.yml"), cv::FileStorage::WRITE);
    out << "camera" << "{";
    makePose(1, 2, 3, 4, 5, 6).write(out);
    out << "}";
    // release flushes and closes the file before it is reopened for reading.
    out.release();
    cv::FileStorage in(path("nested.yml"), cv::FileStorage::READ);
    PoseRT loaded;
    // The node overload reads from the map node instead of from a whole file.
    loaded.read(in["camera"]);
    EXPECT_EQ(cv::norm(loaded.getTvec(), col3(4, 5, 6), cv::NORM_INF), 0.0);

    // A default-constructed storage is not open, and writing a pose to it must not throw.
    cv::FileStorage closed;
    EXPECT_NO_THROW(makePose(1, 2, 3, 4, 5, 6).write(closed));
}

TEST(PoseRTText, StreamsBothVectorsSeparatedByABlank) {
    std::ostringstream text;
    text << makePose(1, 2, 3, 4, 5, 6);
    // Each vector streams in the image library's matrix text form, a column with ";\n " between
    // rows, and the two vectors are joined by one space.
    EXPECT_EQ(text.str(), "[1;\n 2;\n 3] [4;\n 5;\n 6]");
}
