/*
 * Tests that gzipDeflate and gzipInflate round trip and that the produced framing has the expected
 * magic and sizes. Any damaged, cut or foreign stream makes inflation return false and empties the
 * output, even when it held old text. An optional bound limits the decoded size. Only the first
 * gzip member is decoded. When installed, the system gzip tool must read these streams and produce
 * streams they read.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>

#include "ondrel/utils/gzip.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using namespace std::string_literals;

using velmora_test::randomBytes;

// A deflate failure is recorded, and the test goes on with whatever stream was produced.
std::string deflated(const std::string& input) {
    std::string stream;
    EXPECT_TRUE(vorlune::gzipDeflate(input, stream));
    return stream;
}

bool haveTool(const std::string& name) {
    return velmora_test::haveTool(name);
}

TEST(UtilsGzip, RoundTripsByteStringsOfEverySize) {
    // The sizes straddle 64 bytes and reach several MiB. The NUL case is built with the s suffix
    // so the string keeps its embedded zero bytes.
    const std::pair<const char*, std::string> inputs[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"NUL bytes", "\0\0a\0"s},
        {"64 bytes", randomBytes(64, 1)},
        {"65 bytes", randomBytes(65, 2)},
        {"1 MiB random", randomBytes(1 << 20, 3)},
        {"4 MiB repeated", std::string(4 << 20, 'z')},
    };
    for (const auto& [label, input] : inputs) {
        SCOPED_TRACE(label);
        const std::string stream = deflated(input);
        // 18 bytes is the smallest gzip member: a 10-byte header plus an 8-byte trailer of CRC-32
        // and length.
        ASSERT_GE(stream.size(), 18u);
        EXPECT_EQ(stream.substr(0, 3), "\x1f\x8b\x08");  // gzip magic and deflate method
        // The "stale" text shows that inflation replaces the output rather than appending to it.
        std::string output = "stale";
        ASSERT_TRUE(vorlune::gzipInflate(stream, output));
        EXPECT_EQ(output.size(), input.size());
        // Compared with == so a mismatch does not print megabytes of data.
        EXPECT_TRUE(output == input);
    }
}

TEST(UtilsGzip, EmptyInputGivesATwentyByteStreamAndEmptyStreamInflatesToNothing) {
    // 20 = 10-byte header + 2-byte empty final deflate block + 8-byte trailer.
    EXPECT_EQ(deflated("").size(), 20u);
    std::string output = "stale";
    // An empty stream is accepted and gives empty output, unlike the cut streams below, which
    // fail.
    EXPECT_TRUE(vorlune::gzipInflate("", output));
    EXPECT_TRUE(output.empty());
}

TEST(UtilsGzip, HighlyCompressibleStreamIsDecodedThroughManyGrowthSteps) {
    const std::string input(16 << 20, '\0');
    const std::string stream = deflated(input);
    // Requires better than 500:1, so 16 MiB of zeros must come from under about 33 KiB of stream.
    ASSERT_LT(stream.size() * 500, input.size());
    std::string output;
    ASSERT_TRUE(vorlune::gzipInflate(stream, output));
    EXPECT_TRUE(output == input);
}

TEST(UtilsGzip, DamagedOrForeignStreamsFailWithEmptyOutput) {
    // Random bytes followed by a run of 'a' give a stream holding both literal and repeated data.
    const std::string good = deflated(randomBytes(1000, 4) + std::string(1000, 'a'));
    std::string flippedData = good, flippedCrc = good, flippedLength = good, flippedMagic = good;
    flippedData[good.size() / 2] ^= 0x10;
    // The trailer is a CRC-32 in bytes size-8 to size-5 and the decoded length in the last four,
    // both little-endian. size-6 therefore hits the CRC, and size-1 the top byte of the length.
    flippedCrc[good.size() - 6] ^= 0x01;
    flippedLength[good.size() - 1] ^= 0x01;
    // Byte 1 is the second magic byte.
    flippedMagic[1] ^= 0x01;

    // compress writes zlib framing (2-byte header, Adler-32 trailer), which must not pass as gzip.
    std::string zlibFramed(compressBound(100), '\0');
    uLongf zlibSize = zlibFramed.size();
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&zlibFramed[0]), &zlibSize,
                       reinterpret_cast<const Bytef*>(std::string(100, 'q').data()), 100),
              Z_OK);
    zlibFramed.resize(zlibSize);

    // Each case is a prefix, a single flipped bit or non-gzip data; none may leave partial output
    // behind.
    const std::pair<const char*, std::string> cases[] = {
        {"cut before trailer", good.substr(0, good.size() - 4)},
        {"cut to the header", good.substr(0, 10)},
        {"one byte", good.substr(0, 1)},
        {"flipped data byte", flippedData},
        {"flipped CRC", flippedCrc},
        {"flipped length", flippedLength},
        {"bad magic", flippedMagic},
        {"zlib framing", zlibFramed},
        {"plain text", "not a gzip stream at all"},
    };
    for (const auto& [label, stream] : cases) {
        SCOPED_TRACE(label);
        std::string output = "stale";
        EXPECT_FALSE(vorlune::gzipInflate(stream, output));
        EXPECT_TRUE(output.empty());
    }
}

TEST(UtilsGzip, OutputBoundRefusesLongerStreamsAndKeepsOnesThatFit) {
    const std::string plain(100000, 'a');  // decodes from a few hundred bytes
    std::string compressed;
    ASSERT_TRUE(vorlune::gzipDeflate(plain, compressed));
    std::string empty;
    ASSERT_TRUE(vorlune::gzipDeflate("", empty));
    struct Case {
        const std::string* stream;
        size_t bound;
        bool accepted;
    };
    // The bound is inclusive: exactly plain.size() is accepted and one byte less is refused. A
    // zero bound still admits the empty stream, since it decodes to nothing.
    const Case cases[] = {
        {&compressed, plain.size(), true},     {&compressed, plain.size() - 1, false}, {&compressed, 10, false},
        {&compressed, 0, false},               {&empty, 0, true},                      {&empty, 5, true},
    };
    for (const Case& c : cases) {
        std::string output = "stale";
        EXPECT_EQ(vorlune::gzipInflate(*c.stream, output, c.bound), c.accepted) << c.bound;
        if (c.accepted) {
            EXPECT_EQ(output, c.stream == &compressed ? plain : std::string()) << c.bound;
        } else {
            EXPECT_TRUE(output.empty()) << c.bound;
        }
    }
}

TEST(UtilsGzip, OnlyTheFirstMemberOfAConcatenationIsDecoded) {
    std::string output;
    // The second member is ignored rather than appended, and non-gzip bytes after a complete
    // member do not cause a failure.
    ASSERT_TRUE(vorlune::gzipInflate(deflated("first") + deflated("second"), output));
    EXPECT_EQ(output, "first");
    ASSERT_TRUE(vorlune::gzipInflate(deflated("first") + "trailing junk", output));
    EXPECT_EQ(output, "first");
}

// Our streams are read by the gzip tool, and the tool's streams by us.
TEST(UtilsGzip, InteroperatesWithTheGzipTool) {
    // The test is skipped rather than failed where the tool is absent.
    if (!haveTool("gzip")) GTEST_SKIP() << "gzip tool not installed";
    velmora_test::TempFolder folder;
    const std::string input = randomBytes(70000, 5) + std::string(50000, 'r') + "\0tail"s;

    const std::string ours = folder.write("ours.gz", deflated(input));
    ASSERT_EQ(velmora_test::runTool({"gzip", "-dc", ours}, folder / "ours.out"), 0);
    EXPECT_TRUE(velmora_test::readFile(folder / "ours.out") == input);

    const std::string plain = folder.write("plain.bin", input);
    // -n leaves the name and timestamp out of the header.
    ASSERT_EQ(velmora_test::runTool({"gzip", "-c", "-n", plain}, folder / "theirs.gz"), 0);
    const std::string second = folder.write("second.bin", "second member");
    ASSERT_EQ(velmora_test::runTool({"gzip", "-c", "-n", second}, folder / "theirs.gz", true), 0);
    std::string output;
    // Only the tool's first member is decoded, so the output equals input and not input followed
    // by the second file.
    ASSERT_TRUE(vorlune::gzipInflate(velmora_test::readFile(folder / "theirs.gz"), output));
    EXPECT_TRUE(output == input);
}

}  // namespace

namespace {

// One string serves as both input and output, for deflate and then inflate; the round trip must
// still restore the text.
TEST(UtilsGzip, OutputMayBeTheInputString) {
    std::string buffer = "same string in and out";
    ASSERT_TRUE(vorlune::gzipDeflate(buffer, buffer));
    ASSERT_TRUE(vorlune::gzipInflate(buffer, buffer));
    EXPECT_EQ(buffer, "same string in and out");
}

}  // namespace
