/*
 * Checks that the strict decoder inverts the standard-alphabet block encoder and refuses any
 * non-canonical text, leaving the output untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondrel/encryption/base64.hpp"
#include "ondrel/encryption/base64Decode.hpp"
#include "utils/test/testSupport.hpp"

namespace {

std::string standardBase64(const std::string& bytes) {
    base64_encodestate state;
    base64_init_encodestate(&state);
    // Ample room, since the encoding takes about 4/3 of the input plus padding.
    std::vector<char> code(2 * bytes.size() + 8);
    int n = base64_encode_block(bytes.data(), static_cast<int>(bytes.size()), code.data(), &state, true, false);
    n += base64_encode_blockend(code.data() + n, &state, true, false);
    return std::string(code.data(), static_cast<size_t>(n));
}

bool decode(const std::string& text, std::string& bytes) {
    return vorlune::base64DecodeStrict(text.data(), text.size(), bytes);
}

TEST(Base64DecodeStrict, InvertsTheStandardEncoderForEveryLengthRemainder) {
    // The sizes cover each remainder of division by 3, plus inputs longer than one group.
    for (size_t size : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 100u, 4097u}) {
        const std::string bytes = velmora_test::randomBytes(size, static_cast<unsigned>(size) + 7);
        // Prefilled to show that success replaces the contents rather than appending to them.
        std::string decoded = "old";
        ASSERT_TRUE(decode(standardBase64(bytes), decoded)) << size;
        EXPECT_EQ(decoded, bytes) << size;
    }
    std::string decoded;
    ASSERT_TRUE(decode("+/+/", decoded));
    // The top alphabet values, 62 and 63, decode: +/+/ is the six-bit run 62, 63, 62, 63, which
    // packs into fb ff bf.
    EXPECT_EQ(decoded, "\xfb\xff\xbf");
}

TEST(Base64DecodeStrict, RefusesEverythingButCanonicalStandardText) {
    const std::vector<std::string> refused = {
        "QQ",        // not a multiple of 4
        "QQ==QQ==",  // padding inside the text
        "Q===",      // three padding characters
        "====",      //
        "QR==",      // dropped bits not zero
        "QUF=",      //
        "QU F",      // white space
        "QUJD\n",    //
        "-_-_",      // safe alphabet
        std::string("QU\0D", 4),
        "QUJ\xc3",
    };
    for (const std::string& text : refused) {
        // A refused text must leave the earlier contents in place.
        std::string bytes = "kept";
        EXPECT_FALSE(decode(text, bytes)) << text;
        EXPECT_EQ(bytes, "kept") << text;
    }
}

}  // namespace
