// Binary STL and hair-strand files: layout, round trips, refusals and hostile files.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "io/test/plyTestSupport.hpp"
#include "ondrel/io/stlFiles.hpp"
#include "ondrel/io/strandFiles.hpp"
#include "ondrel/utils/check.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using modelfiles_test::Bytes;
using velmora_test::LogCapture;
using velmora_test::readFile;
using velmora_test::TempFolder;
using Points = std::vector<cv::Point3f>;
using Faces = std::vector<std::vector<size_t>>;
using Strands = std::vector<Points>;

// Holds the three outputs of loadModelFromBinSTL. Tests pre-fill them with vectors of a chosen
// size, so the sizes after a load show whether the reader replaced the outputs or left them alone.
struct Stl {
    Points vertices, normals;
    Faces faces;
};

// Takes stl by value so a caller can pass outputs that already hold something. All three pointers
// are non-null here; the returned copy is whatever the reader left in them.
Stl load(const std::string& path, Stl stl = {}) {
    ondrel::loadModelFromBinSTL(path, &stl.vertices, &stl.normals, &stl.faces);
    return stl;
}

// Builds a binary STL image: an 80-byte header, a uint32 facet count, then `written` facets of 50
// bytes each (twelve floats and a uint16 attribute). The count may deliberately disagree with
// `written`. For example, facets(2, 2) is 80 + 4 + 2 * 50 = 184 bytes.
std::string facets(std::uint32_t count, size_t written) {
    Bytes b(std::string(80, 'h'));
    b.put(count);
    for (size_t i = 0; i < written; ++i) {
        // Each float is numbered i * 12 + f, so a value read back tells which facet and slot it
        // came from. Facet 0 holds its normal in 0..2 and its corners in 3..5, 6..8 and 9..11.
        for (int f = 0; f < 12; ++f) b.put(float(i * 12 + f));
        b.put(std::uint16_t(0));
    }
    return b.str();
}

TEST(ModelFilesStl, OneTriangleIs134BytesAndReadsBack) {
    TempFolder dir;
    const Points vertices{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    const Faces faces{{0, 1, 2}};
    ondrel::saveModelToBinSTL(dir / "t.stl", &vertices, nullptr, &faces);
    const std::string bytes = readFile(dir / "t.stl");
    // 80 header bytes, plus 4 count bytes, plus one 50-byte facet.
    ASSERT_EQ(bytes.size(), 134u);
    EXPECT_EQ(bytes.substr(0, 80), std::string("Created by Vorlune") + std::string(62, '\0'));
    // After the header come the count, the facet normal, the three corners in face order and a
    // zero attribute word.
    const std::string expected = Bytes()
                                     .put(std::uint32_t(1))
                                     .put(0.f).put(0.f).put(1.f)  // unit normal, not (0, 0, 4)
                                     .put(0.f).put(0.f).put(0.f).put(2.f).put(0.f).put(0.f).put(0.f).put(2.f).put(0.f)
                                     .put(std::uint16_t(0))
                                     .str();
    EXPECT_EQ(bytes.substr(80), expected);

    // The outputs are pre-filled with 7, 9 and 4 entries. The exact equalities below show that the
    // load replaces them rather than appending.
    const Stl stl = load(dir / "t.stl", Stl{Points(7), Points(9), Faces(4)});
    EXPECT_EQ(stl.vertices, vertices);
    EXPECT_EQ(stl.normals, Points({{0, 0, 1}}));
    EXPECT_EQ(stl.faces, Faces({{0, 1, 2}}));
}

TEST(ModelFilesStl, GivenNormalsAreWrittenAndSharedCornersStaySeparate) {
    TempFolder dir;
    const Points vertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The third face repeats one corner, so it has no area. With given normals it is written as
    // is; without them its computed normal comes out zero.
    const Faces faces{{0, 1, 2}, {0, 2, 3}, {3, 3, 3}};
    const Points normals{{0, 0, 7}, {1, 2, 3}, {4, 5, 6}};
    ondrel::saveModelToBinSTL(dir / "s.stl", &vertices, &normals, &faces);
    Stl stl = load(dir / "s.stl");
    // Given normals are written unchanged, not normalized: (0, 0, 7) reads back as (0, 0, 7).
    EXPECT_EQ(stl.normals, normals);
    // Each facet carries its own three corners, so 3 faces read back as 9 vertices, and face j
    // reads as {3j, 3j+1, 3j+2}.
    EXPECT_EQ(stl.vertices.size(), 9u);
    EXPECT_EQ(stl.faces[2], std::vector<size_t>({6, 7, 8}));
    // Vertex 4 is corner 1 of face 1, which is {0, 2, 3}, so it equals vertices[2].
    EXPECT_EQ(stl.vertices[4], vertices[2]);

    ondrel::saveModelToBinSTL(dir / "z.stl", &vertices, nullptr, &faces);
    EXPECT_EQ(load(dir / "z.stl").normals[2], cv::Point3f(0, 0, 0));  // a face without area
    Points dropped;
    // The reader accepts null outputs for what is not wanted. Normals come one per facet, so 3.
    ondrel::loadModelFromBinSTL(dir / "z.stl", nullptr, &dropped, nullptr);
    EXPECT_EQ(dropped.size(), 3u);
}

TEST(ModelFilesStl, WriterRefusesBeforeWriting) {
    TempFolder dir;
    const Points vertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Faces quad{{0, 1, 2, 3}};
    const Faces outside{{0, 1, 4}};
    const Faces triangle{{0, 1, 2}};
    const Points oneNormal(1), twoNormals(2);
    struct Case {
        const char* name;
        const Points* vertices;
        const Points* normals;
        const Faces* faces;
        const char* text;
    } cases[] = {
        {"no vertices", nullptr, nullptr, &triangle, "saveVertices"},
        {"no faces", &vertices, nullptr, nullptr, "saveFaces"},
        {"quad", &vertices, nullptr, &quad, "binary STL holds triangles only, and a face has 4 corners"},
        {"quad with normals", &vertices, &oneNormal, &quad, "triangles only"},
        {"index past the end", &vertices, nullptr, &outside, "index < vertices->size()"},
        {"normals not one per face", &vertices, &twoNormals, &triangle, "normals->size() == faces->size()"},
    };
    // Every case writes to the same path. Each refusal must come before the file is created, so
    // the existence check after each case also shows no earlier case left a file.
    for (const Case& c : cases) {
        try {
            ondrel::saveModelToBinSTL(dir / "x.stl", c.vertices, c.normals, c.faces);
            // Reached only when the call returned without throwing.
            ADD_FAILURE() << c.name << ": not refused";
        } catch (const std::exception& e) {
            // The case text is matched as a substring of the exception message.
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.name << ": " << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "x.stl")) << c.name;
    }
}

TEST(ModelFilesStl, ShortAsciiAndMiscountedFilesAreRefusedUntouched) {
    TempFolder dir;
    // 184 bytes; cutting its last byte gives the 183-byte "one facet short" case.
    const std::string two = facets(2, 2);
    struct Case {
        const char* name;
        std::string bytes;
        const char* logged;
    } cases[] = {
        {"empty", "", "holds 0 bytes"},
        {"83 bytes", std::string(83, 'x'), "holds 83 bytes"},
        {"one facet short", two.substr(0, two.size() - 1), "needs 184 bytes, the file holds 183"},
        {"count one too large", facets(3, 2), "of 3 facets"},
        {"count 0xFFFFFFFF", facets(0xFFFFFFFFu, 1), "of 4294967295 facets"},
        {"ASCII", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
                  "endfacet\nendsolid x\n",
         "ASCII STL is not read"},
    };
    for (const Case& c : cases) {
        // A capture per case, so the count below sees only this case's error messages, and each
        // refusal must log its text exactly once.
        LogCapture log(google::GLOG_ERROR);
        // The outputs start with 1, 2 and 3 entries; a refused file must leave all three sizes
        // unchanged.
        const Stl stl = load(dir.write("c.stl", c.bytes), Stl{Points(1), Points(2), Faces(3)});
        EXPECT_EQ(stl.vertices.size(), 1u) << c.name;
        EXPECT_EQ(stl.normals.size(), 2u) << c.name;
        EXPECT_EQ(stl.faces.size(), 3u) << c.name;
        EXPECT_EQ(log.count(c.logged), 1u) << c.name;
    }

    LogCapture log(google::GLOG_WARNING);
    // The count says 1 but two facets follow. Only the first facet is read, and the 50 extra bytes
    // draw one warning rather than a refusal.
    const Stl longer = load(dir.write("l.stl", facets(1, 2)));
    EXPECT_EQ(longer.faces.size(), 1u);
    // The third corner of facet 0 is floats 9, 10 and 11.
    EXPECT_EQ(longer.vertices[2], cv::Point3f(9, 10, 11));
    EXPECT_EQ(log.count(google::GLOG_WARNING, "50 bytes after the last of 1 facets"), 1u);
    // A zero count with no facets is a valid empty mesh, so the pre-filled vertex is replaced by
    // an empty list.
    EXPECT_TRUE(load(dir.write("zero.stl", facets(0, 0)), Stl{Points(1), {}, {}}).vertices.empty());

    LogCapture info;
    // A missing file leaves the outputs as they were and reports at INFO level, not ERROR.
    EXPECT_EQ(load(dir / "missing.stl", Stl{Points(1), {}, {}}).vertices.size(), 1u);
    EXPECT_EQ(info.count(google::GLOG_INFO, "Error: can't load mesh from " + dir / "missing.stl"), 1u);
}

TEST(ModelFilesStrands, RoundTripsEmptyStrandsAndNoStrands) {
    TempFolder dir;
    const Strands none;
    ondrel::saveStrands(dir / "none.bin", &none);
    // The layout is an int32 strand count, then for each strand an int32 point count followed by
    // three floats per point. No strands gives just a zero count.
    EXPECT_EQ(readFile(dir / "none.bin"), std::string(4, '\0'));

    // An empty middle strand and extreme floats (tiny, huge, negative) must round-trip exactly.
    const Strands strands{{{1, 2, 3}, {4, 5, 6}}, {}, {{-0.5f, 1e-7f, 3e30f}}};
    ondrel::saveStrands(dir / "s.bin", &strands);
    EXPECT_EQ(readFile(dir / "s.bin"),
              Bytes().put(3).put(2).put(1.f).put(2.f).put(3.f).put(4.f).put(5.f).put(6.f).put(0).put(1)
                  .put(-0.5f).put(1e-7f).put(3e30f).str());
    // The pre-filled output is replaced by the loaded strands, not appended to.
    Strands read{{{9, 9, 9}}};
    ondrel::loadStrands(dir / "s.bin", &read);
    EXPECT_EQ(read, strands);
    ondrel::loadStrands(dir / "none.bin", &read);
    // Loading a zero count empties the output.
    EXPECT_TRUE(read.empty());

    // A null strand list is refused by a check before any file is created.
    EXPECT_THROW(ondrel::saveStrands(dir / "n.bin", nullptr), vorlune::CheckFailedException);
    EXPECT_FALSE(std::filesystem::exists(dir / "n.bin"));
}

TEST(ModelFilesStrands, HostileCountsAreRefusedAndTrailingBytesIgnored) {
    TempFolder dir;
    // One strand of one point (1, 2, 3): 4 + 4 + 12 = 20 bytes.
    const std::string good = Bytes().put(1).put(1).put(1.f).put(2.f).put(3.f).str();
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"count truncated", std::string(3, '\0')},
        {"negative strand count", Bytes().put(-1).str()},
        {"strand count past the bytes", Bytes().put(2).put(0).str()},
        {"huge strand count", Bytes().put(INT32_MAX).put(0).str()},
        {"negative point count", Bytes().put(1).put(-3).str()},
        {"point count past the bytes", Bytes().put(1).put(2).put(1.f).put(2.f).put(3.f).str()},
        {"points truncated", good.substr(0, good.size() - 1)},
    };
    for (const auto& c : cases) {
        // Every hostile file must leave this single strand in place and log exactly one error.
        Strands strands{{{7, 7, 7}}};
        LogCapture log(google::GLOG_ERROR);
        ondrel::loadStrands(dir.write("h.bin", c.second), &strands);
        EXPECT_EQ(strands, Strands({{{7, 7, 7}}})) << c.first;
        EXPECT_EQ(log.size(), 1u) << c.first;
    }
    {
        // As many strands as the count says, whatever follows them.
        Strands strands{{{7, 7, 7}}};
        LogCapture log(google::GLOG_WARNING);
        // Eight more bytes follow the one counted strand. They are ignored with one warning whose
        // full text is checked.
        ondrel::loadStrands(dir.write("t.bin", good + Bytes().put(1).put(5).str()), &strands);
        EXPECT_EQ(strands, Strands({{{1, 2, 3}}}));
        EXPECT_EQ(log.texts(google::GLOG_WARNING),
                  std::vector<std::string>{dir / "t.bin" + ": 8 bytes after the last of 1 strands are ignored"});
        EXPECT_EQ(log.size(), 1u);
    }
    Strands strands{{{7, 7, 7}}};
    LogCapture log(google::GLOG_ERROR);
    // A missing file logs one error with the path and leaves the strands as they were.
    ondrel::loadStrands(dir / "missing.bin", &strands);
    EXPECT_EQ(log.texts(google::GLOG_ERROR), std::vector<std::string>{"Can't load haicut from " + dir / "missing.bin"});
    EXPECT_EQ(strands.size(), 1u);
}

}  // namespace
