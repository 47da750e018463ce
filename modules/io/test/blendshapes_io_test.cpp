// Blendshape folders: one raw displacement file per blendshape.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "io/test/plyTestSupport.hpp"
#include "ondrel/io/blendshapes_io.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using modelfiles_test::Bytes;
using velmora_test::LogCapture;
using velmora_test::readFile;
using velmora_test::TempFolder;

// Packs floats in the byte layout of a blendshape file, so expected file contents can be built
// from values.
std::string points(std::initializer_list<float> values) {
    Bytes b;
    for (float v : values) b.put(v);
    return b.str();
}

TEST(ModelFilesBlendshapes, SaveZeroesShortDisplacementsAndLoadsBackBitForBit) {
    TempFolder dir;
    const std::vector<std::vector<cv::Point3f>> deltas{{{0.0005f, 0, 0}, {0.001f, 0, 0}, {0, 0.0008f, 0.0008f}},
                                                       {{1, 2, 3}, {-4, 5, 6}, {0, 0, 0}}};
    // The 0.001 threshold applies to length. (0.0005,0,0) is zeroed and (0.001,0,0), exactly at
    // the threshold, is kept. (0,0.0008,0.0008) has a length of about 0.00113, so it is kept even
    // though each component is below 0.001. The save creates the nested folder new/bs.
    saveBinBlendshapes(dir / "new/bs", {"smile.left", "blink"}, deltas, 0.001f);
    EXPECT_EQ(readFile(dir / "new/bs/smile.left.bin"), points({0, 0, 0, 0.001f, 0, 0, 0, 0.0008f, 0.0008f}));
    // Starts with five entries to show that the load resizes the output to the two names given, in
    // their order.
    std::vector<std::vector<cv::Point3f>> loaded(5);
    ASSERT_TRUE(loadBinBlendshapes(dir / "new/bs", 3, {"blink", "smile.left"}, loaded));
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], deltas[1]);
    EXPECT_EQ(loaded[1][2], cv::Point3f(0, 0.0008f, 0.0008f));

    LogCapture log;
    // An empty set writes no folder and only logs a warning.
    saveBinBlendshapes(dir / "empty", {}, {}, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "empty"));
    EXPECT_EQ(log.texts(google::GLOG_WARNING), std::vector<std::string>{"Tried save empty blendshapes set!"});
    // One name with no displacement list fails a check.
    EXPECT_THROW(saveBinBlendshapes(dir / "x", {"a"}, {}, 0), vorlune::CheckFailedException);
}

TEST(ModelFilesBlendshapes, ListFormRefusesWrongSizesAndLeavesOutputsAlone) {
    TempFolder dir;
    // 36 bytes hold three points.
    dir.write("bs/a.bin", std::string(36, '\0'));
    std::vector<std::vector<cv::Point3f>> deltas(1, std::vector<cv::Point3f>(1));
    try {
        // Four vertices need 4 · 12 = 48 bytes, so the 36-byte file fails with both sizes and the
        // path in the message.
        loadBinBlendshapes(dir / "bs", 4, {"a"}, deltas);
        ADD_FAILURE() << "no exception";
    } catch (const vorlune::CheckFailedException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Check failed: filesize(path.c_str()) == expectedFileSize (36 vs. 48) " + dir / "bs/a.bin");
    }
    // A missing file later in the list fails too, as does a missing folder; in each case deltas
    // keeps the single entry it had.
    EXPECT_THROW(loadBinBlendshapes(dir / "bs", 3, {"a", "missing"}, deltas), vorlune::CheckFailedException);
    EXPECT_THROW(loadBinBlendshapes(dir / "nope", 3, {"a"}, deltas), vorlune::CheckFailedException);
    EXPECT_EQ(deltas.size(), 1u);

    cv::Mat mat;
    // The flat form accepts the 36-byte file for 12 values and returns one row of 12.
    ASSERT_TRUE(loadBinBlendshapes(dir / "bs", size_t(12), {"a"}, mat));
    EXPECT_EQ(mat.size(), cv::Size(12, 1));
    EXPECT_EQ(cv::countNonZero(mat), 0);  // the three values past the file's end are 0
}

// In a child: an open of the FIFO would wait for a writer forever.
TEST(ModelFilesBlendshapes, FlatFormRefusesAFifoOrFolderWithoutWaiting) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "bs/folder.bin");
    ASSERT_EQ(mkfifo((dir / "bs/fifo.bin").c_str(), 0600), 0);
    // Both a FIFO and a folder named like a .bin must fail at the stream's open check, which the
    // child reports as status 1.
    for (const char* name : {"fifo", "folder"}) {
        const velmora_test::ChildResult r = velmora_test::runInChild([&] {
            cv::Mat mat;
            try {
                loadBinBlendshapes(dir / "bs", size_t(3), {name}, mat);
            } catch (const vorlune::CheckFailedException& e) {
                // rfind from position 0 can only match at the start, so this is a prefix test on
                // the message.
                return std::string(e.what()).rfind("Check failed: os.is_open() ", 0) == 0 ? 1 : 2;
            }
            return 0;
        });
        EXPECT_TRUE(r.exited) << name << (r.signal == SIGALRM ? " hung" : " ended by a signal");
        EXPECT_EQ(r.status, 1) << name;
    }
}

TEST(ModelFilesBlendshapes, NamesThatLeaveTheFolderAreRefused) {
    TempFolder dir;
    const std::vector<std::vector<cv::Point3f>> one(1, std::vector<cv::Point3f>(1));
    // The refused names: empty, absolute, climbing out directly, climbing out through a subfolder,
    // and one holding a NUL byte.
    for (const std::string& name :
         {std::string(""), std::string("/etc/x"), std::string("../x"), std::string("a/../../x"), std::string("a\0b", 3)}) {
        EXPECT_THROW(saveBinBlendshapes(dir / "bs", {name}, one, 0), std::invalid_argument) << name;
        std::vector<std::vector<cv::Point3f>> deltas;
        // keep.bin makes the folder exist, so the load's refusal comes from the name and not from
        // a missing folder.
        dir.write("bs/keep.bin", "");
        EXPECT_THROW(loadBinBlendshapes(dir / "bs", 1, {name}, deltas), std::invalid_argument) << name;
    }
    // None of the refused names may have written outside bs.
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST(ModelFilesBlendshapes, FolderScanOrderAndStrayFiles) {
    TempFolder dir;
    const std::string one = points({1, 2, 3});
    dir.write("bs/b.bin", one);
    dir.write("bs/a.bin", one);
    dir.write("bs/.hidden.bin", "");
    // A .bin in a subfolder is read as well; the dot-file is skipped.
    dir.write("bs/z/c.bin", one);
    // The scan appends to whatever the lists already hold.
    std::vector<std::string> names{"before"};
    std::vector<std::vector<cv::Point3f>> deltas(1);
    loadBin2BlendshapesInFolder(dir / "bs", 1, names, deltas);
    // New names follow the ones given, sorted, with the subfolder's c last.
    EXPECT_EQ(names, (std::vector<std::string>{"before", "a", "b", "c"}));
    ASSERT_EQ(deltas.size(), 4u);
    EXPECT_EQ(deltas[3], std::vector<cv::Point3f>{cv::Point3f(1, 2, 3)});

    // A missing folder adds nothing and does not throw.
    loadBin2BlendshapesInFolder(dir / "missing", 1, names, deltas);
    EXPECT_EQ(names.size(), 4u);

    // A file's name picks the blendshape whatever its extension: a.png reads a.bin again.
    dir.write("bs/a.png", "");
    names.clear();
    deltas.clear();
    loadBin2BlendshapesInFolder(dir / "bs", 1, names, deltas);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "a", "b", "c"}));
    // A stray file without its .bin throws and leaves the outputs alone.
    dir.write("bs/z/notes.txt", "");
    EXPECT_THROW(loadBin2BlendshapesInFolder(dir / "bs", 1, names, deltas), vorlune::CheckFailedException);
    EXPECT_EQ(names.size(), 4u);
}

}  // namespace
