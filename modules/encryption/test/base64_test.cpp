/*
 * Tests the hex encoder, the base64 block encoder and its whole-buffer wrapper. It covers fixed
 * cases for both alphabets, output that does not depend on how the input is split into calls, line
 * breaks every 72 characters with a final newline, the fallback for an unknown step, and agreement
 * with coreutils when its tools are installed. encodeInPieces feeds the block interface in cycled
 * piece sizes, the way a stream would.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ondrel/encryption/base64.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using namespace std::string_literals;

using velmora_test::randomBytes;

std::string base64(const std::string& bytes) { return vorlune::base64Encode(bytes.data(), bytes.size()); }

// Encodes through the block interface in pieces of the given sizes (cycled), as a stream would.
std::string encodeInPieces(const std::string& bytes, const std::vector<int>& pieces, bool standard, bool newlines) {
    base64_encodestate state;
    base64_init_encodestate(&state);
    std::string text;
    // One buffer is reused for each call. A piece of n bytes produces at most about 4n/3
    // characters plus a line break, so twice the input plus slack fits.
    std::vector<char> code(2 * bytes.size() + 16);
    size_t done = 0;
    for (size_t i = 0; done < bytes.size(); ++i) {
        // A piece size of 0 makes an empty call, which must leave the state as it was.
        const int piece = std::min<int>(pieces[i % pieces.size()], static_cast<int>(bytes.size() - done));
        text.append(code.data(), base64_encode_block(bytes.data() + done, piece, code.data(), &state, standard, newlines));
        done += static_cast<size_t>(piece);
    }
    text.append(code.data(), base64_encode_blockend(code.data(), &state, standard, newlines));
    return text;
}

TEST(EncryptionBase16, LowerCaseHexTwoDigitsPerByte) {
    const unsigned char bytes[] = {0x00, 0x0F, 0xAB};
    EXPECT_EQ(vorlune::base16Encode(bytes, 3), "000fab");
    EXPECT_EQ(vorlune::base16Encode(bytes, 0), "");
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    const std::string hex = vorlune::base16Encode(all.data(), all.size());
    EXPECT_EQ(hex.substr(0, 8), "00010203");
    EXPECT_EQ(hex.substr(hex.size() - 4), "feff");
}

TEST(EncryptionBase64, PadsToGroupsOfFourOverTheSafeAlphabet) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "-_-_"},
        {"\0\0\0\0"s, "AAAAAA=="},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(base64(bytes), expected);
}

TEST(EncryptionBase64, ChunkBoundariesDoNotChangeTheText) {
    const std::string bytes = randomBytes(100000, 7);
    const std::string text = base64(bytes);
    // 100000 bytes make 33334 groups of four, the last one padded: 133336 characters.
    EXPECT_EQ(text.size(), 133336u);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text, encodeInPieces(bytes, {100000}, false, false));
    // Irregular pieces cut groups at different offsets; they include an empty piece and one of the
    // wrapper's 65536-byte slice size.
    EXPECT_EQ(text, encodeInPieces(bytes, {1, 0, 2, 5, 65536, 7}, false, false));

    std::istringstream in(bytes);
    std::ostringstream out;
    // The stream encoder must agree with the buffer wrapper.
    base64::encoder(1000, false, false).encode(in, out);
    EXPECT_EQ(out.str(), text);
}

TEST(EncryptionBase64, StandardAlphabetAndValueLookup) {
    EXPECT_EQ(encodeInPieces("\xfb\xff\xbf", {3}, true, false), "+/+/");
    EXPECT_EQ(base64_encode_value(62, true), '+');
    EXPECT_EQ(base64_encode_value(63, false), '_');
    EXPECT_EQ(base64_encode_value(0, false), 'A');
    // 64 is past the alphabet and gives the padding character.
    EXPECT_EQ(base64_encode_value(64, true), '=');
}

TEST(EncryptionBase64, LineBreaksFollowEvery72CharactersAndTheEnd) {
    // 54 bytes are exactly 18 groups: 72 characters, the line break, then blockend's newline.
    const std::string text54 = encodeInPieces(randomBytes(54, 8), {54}, false, true);
    EXPECT_EQ(text54.size(), 74u);
    EXPECT_EQ(text54.substr(72), "\n\n");

    // 57 bytes are 19 groups, so 76 characters plus two newlines; pieces of 10 and 3 split groups
    // across calls.
    const std::string text57 = encodeInPieces(randomBytes(57, 9), {10, 3}, true, true);
    ASSERT_EQ(text57.size(), 78u);
    EXPECT_EQ(text57[72], '\n');
    EXPECT_EQ(text57.find('\n'), 72u);
    EXPECT_EQ(text57.back(), '\n');

    // Without line breaks the group count still wraps, so nothing but the text differs.
    const std::string bytes = randomBytes(200, 10);
    std::string joined = encodeInPieces(bytes, {200}, true, true);
    joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
    EXPECT_EQ(joined, encodeInPieces(bytes, {200}, true, false));
}

TEST(EncryptionBase64, UnknownStepWritesNothing) {
    base64_encodestate state;
    base64_init_encodestate(&state);
    // 7 matches no case of the switch.
    state.step = static_cast<base64_encodestep>(7);
    char code[16];
    EXPECT_EQ(base64_encode_block("abc", 3, code, &state, false, false), 0);
}

// The text matches coreutils for both alphabets, line-break mode included.
TEST(EncryptionBase64, MatchesCoreutils) {
    const bool haveBasenc = velmora_test::haveTool("basenc");
    const bool haveBase64 = velmora_test::haveTool("base64");
    // The test is skipped rather than failed where coreutils is missing.
    if (!haveBasenc || !haveBase64) GTEST_SKIP() << "coreutils base64/basenc not installed";
    velmora_test::TempFolder folder;
    for (size_t size : {1u, 2u, 3u, 54u, 57u, 1000u, 70001u}) {
        SCOPED_TRACE(size);
        const std::string bytes = randomBytes(size, static_cast<unsigned>(size));
        const std::string input = folder.write("in.bin", bytes);
        // basenc --base64url matches the safe alphabet with padding, and -w0 turns off wrapping.
        ASSERT_EQ(velmora_test::runTool({"basenc", "--base64url", "-w0", input}, folder / "url.txt"), 0);
        ASSERT_EQ(velmora_test::runTool({"base64", "-w0", input}, folder / "std.txt"), 0);
        // -w72 wraps at the same width as the encoder's newline mode.
        ASSERT_EQ(velmora_test::runTool({"base64", "-w72", input}, folder / "lines.txt"), 0);
        EXPECT_EQ(base64(bytes), velmora_test::readFile(folder / "url.txt"));
        EXPECT_EQ(encodeInPieces(bytes, {4096}, true, false), velmora_test::readFile(folder / "std.txt"));
        // coreutils ends with one newline where we add the end's newline after a full line's one.
        std::string ours = encodeInPieces(bytes, {4096}, true, true);
        // Drops the second of two closing newlines, which appear only when the input fills whole
        // lines, as with 54 bytes.
        if (ours.size() >= 2 && ours.substr(ours.size() - 2) == "\n\n") ours.pop_back();
        EXPECT_EQ(ours, velmora_test::readFile(folder / "lines.txt"));
    }
}

}  // namespace
