// Word lists, float matrices as text, morph poses.

#include <gtest/gtest.h>

#include <sstream>

#include "ondrel/io/io_utils.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using velmora_test::LogCapture;
using velmora_test::readFile;
using velmora_test::TempFolder;

TEST(ModelFilesIoUtils, WordsAreAppendedAndFailedStreamsRefused) {
    TempFolder dir;
    std::vector<std::string> words{"kept"};
    // The list starts with "kept" so the call shows it appends rather than replaces; whitespace of
    // any kind (space, tab, newline, doubled spaces) separates words, and no empty word is added.
    EXPECT_TRUE(loadLinesFromTextFile(dir.write("w.txt", "a b\n\tc  \n"), words));
    EXPECT_EQ(words, (std::vector<std::string>{"kept", "a", "b", "c"}));
    // A missing file returns false. The folder below and the failed stream must both leave the
    // count at four.
    EXPECT_FALSE(loadLinesFromTextFile(dir / "missing.txt", words));
    EXPECT_TRUE(loadLinesFromTextFile(dir.path(), words));  // a folder: no words, no endless loop
    std::istringstream failed("x");
    // Setting failbit before the call makes the stream fail at once; the function must return
    // false even though its buffer still holds "x".
    failed.setstate(std::ios::failbit);
    EXPECT_FALSE(loadLinesFromTextFile(failed, words));
    EXPECT_EQ(words.size(), 4u);
}

TEST(ModelFilesIoUtils, FloatMatrixRoundTripAndRefusals) {
    TempFolder dir;
    // The values show the six-significant-digit text form: the long fraction is cut to 3.14159,
    // 1e-7 prints as 1e-07 and 123456789 as 1.23457e+08; each value is followed by a space,
    // including the last of a row.
    cv::Mat mat = (cv::Mat_<float>(2, 3) << 1, -2.5f, 3.14159265f, 1e-7f, 0, 123456789.f);
    saveFloatMatToCSV(dir / "m.csv", mat);
    EXPECT_EQ(readFile(dir / "m.csv"), "1 -2.5 3.14159 \n1e-07 0 1.23457e+08 \n");
    // cv::Size takes width first, so Size(3, 2) asks for 2 rows of 3 columns, the shape that was
    // saved.
    cv::Mat back = loadFloatMatFromCSV(dir / "m.csv", cv::Size(3, 2));
    EXPECT_EQ(back.type(), CV_32FC1);
    // What reads back is the rounded text value 1.23457e+08, not 123456789, so a round trip keeps
    // only six significant digits.
    EXPECT_FLOAT_EQ(back.at<float>(1, 2), 1.23457e+08f);

    // A sub-matrix is written through its row step.
    saveFloatMatToCSV(dir / "s.csv", mat(cv::Rect(1, 0, 2, 2)));
    EXPECT_EQ(readFile(dir / "s.csv"), "-2.5 3.14159 \n0 1.23457e+08 \n");

    // Each entry pairs a call with the exact what() text its check must give; the text ends in a
    // space, followed by the path where the check names one. The type message spells out the
    // expanded CV_32FC1 macro and compares CV_64F (6) with CV_32F (5).
    struct Refusal {
        std::function<void()> call;
        std::string message;
    } refusals[] = {
        {[&] { loadFloatMatFromCSV(dir / "m.csv", 0, 3); }, "Check failed: rows > 0 && cols > 0 "},
        {[&] { loadFloatMatFromCSV(dir / "none.csv", 1, 1); }, "Check failed: fin.is_open() " + dir / "none.csv"},
        {[&] { loadFloatMatFromCSV(dir.write("c.csv", "1,2,3\n"), 1, 3); }, "Check failed: stream.good() "},
        {[&] { saveFloatMatToCSV(dir / "d.csv", cv::Mat(1, 1, CV_64F)); },
         "Check failed: mat.type() == (((5) & ((1 << 3) - 1)) + (((1)-1) << 3)) (6 vs. 5) "},
        {[&] { saveFloatMatToCSV(dir / "no/d.csv", mat); }, "Check failed: fout.is_open() " + dir / "no/d.csv"},
    };
    // A call that returns normally records a failure. An exception of another type is not caught
    // and fails the whole test.
    for (const Refusal& r : refusals) {
        try {
            r.call();
            ADD_FAILURE() << "no exception for " << r.message;
        } catch (const vorlune::CheckFailedException& e) {
            EXPECT_EQ(e.what(), r.message);
        }
    }
    // A stream ending right after the last value is fine; a bad last value reads as 0.
    std::istringstream lastBad("1 2 x");
    EXPECT_EQ(loadFloatMatFromStream(lastBad, 1, 3).at<float>(0, 2), 0.f);
}

TEST(ModelFilesIoUtils, MorphPoseEntries) {
    TempFolder dir;
    MorphPose pose;
    LogCapture log;
    // The pose name is the file name minus ".txt", inner dots kept. A later "a" overwrites the
    // earlier one, so a ends at 1. "b = 0.25" gives two invalid tokens, and "=" alone gives an
    // empty key with weight 0. "c=2=3" keeps 2, and "d=x" reads as 0.
    ASSERT_TRUE(loadMorphPose(dir.write("smile.left.txt", "a=0.5 a=1\nb = 0.25 c=2=3 d=x\n"), pose));
    EXPECT_EQ(pose.name, "smile.left");
    EXPECT_EQ(pose.weights, (std::map<std::string, float>{{"a", 1}, {"", 0}, {"c", 2}, {"d", 0}}));
    EXPECT_EQ(log.texts(google::GLOG_ERROR),
              (std::vector<std::string>{"Invalid line: b", "Invalid line: 0.25"}));

    MorphPose untouched;
    untouched.name = "keep";
    // A missing file returns false and leaves the pose alone, so the name set beforehand survives.
    EXPECT_FALSE(loadMorphPose(dir / "missing.txt", untouched));
    EXPECT_EQ(untouched.name, "keep");
    // A list holding one empty line still counts as success.
    EXPECT_TRUE(loadMorphPose(std::vector<std::string>{""}, untouched));
}

TEST(ModelFilesIoUtils, MorphPoseFolderTakesTxtFilesInNameOrder) {
    TempFolder dir;
    // The files are written out of name order to show sorting; neither c.TXT (upper-case
    // extension) nor .hidden.txt is taken.
    dir.write("poses/b.txt", "x=1");
    dir.write("poses/a.txt", "y=2");
    dir.write("poses/c.TXT", "z=3");
    dir.write("poses/.hidden.txt", "w=4");
    // Starting with three entries shows that the vector is replaced, not appended to.
    std::vector<MorphPose> poses(3);
    loadMorphPosesFromTextFiles(dir / "poses", poses);
    ASSERT_EQ(poses.size(), 2u);
    EXPECT_EQ(poses[0].name, "a");
    EXPECT_EQ(poses[1].weights.at("x"), 1.f);
    // A missing folder throws a check failure instead of yielding an empty list.
    EXPECT_THROW(loadMorphPosesFromTextFiles(dir / "missing", poses), vorlune::CheckFailedException);
}

}  // namespace
