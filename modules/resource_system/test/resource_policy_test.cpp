/*
 * Checks the encrypted resource format against an independent computation and fixes the policies'
 * rules. Helpers here rebuild the sanitising of stored names and the per-name key derivation by
 * hand, and the openssl and gzip tools decrypt and unpack what a policy writes, so the format is
 * pinned from outside the library. Further tests cover the name shapes of both encryptor families,
 * keys from caller-given bases, which names are compressed, round trips and pass-through of bad
 * resources, the inflate and store bounds, the Unity folder rule, image decoding and the error
 * when the key variable is absent.
 */
#include <gtest/gtest.h>

#include <cryptopp/cryptlib.h>
#include <zlib.h>

#include <cstdlib>
#include <random>

#include <opencv2/imgcodecs.hpp>

#include "ondrel/encryption/keySettings.hpp"
#include "ondrel/resource_system/resource_policy.hpp"
#include "ondrel/utils/gzip.hpp"
#include "ondrel/resource_system/resource_utils.hpp"
#include "resourceTestSupport.hpp"

namespace {

using resource_test::TempFolderTest;

// Parses n bytes of hex; a parse failure is recorded as a test failure, and whatever was parsed is
// still returned.
std::vector<unsigned char> bytesOf(const char* hex, size_t n) {
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(vorlune::parseHexKey(hex, n, bytes));
    return bytes;
}

// Two lowercase digits per byte, high nibble first, as openssl's -K option takes them.
std::string hexOf(const std::vector<unsigned char>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) text += std::string{digits[b >> 4], digits[b & 15]};
    return text;
}

// Written from the folder format, not from the library: pieces between "/" and "\".
std::string sanitized(const std::string& name) {
    std::string out, piece;
    int index = 0;
    // Runs one step past the end so the last piece is flushed like one ended by a separator.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            // Empty pieces are dropped and only kept pieces are numbered, so "/a/b/", "a//b" and
            // "a\b" all become "_0_a_1_b".
            if (!piece.empty()) out += "_" + std::to_string(index++) + "_" + piece;
            piece.clear();
        } else {
            piece += name[i];
        }
    }
    return out;
}

// The base key with its last byte replaced by the byte sum of the sanitised name mod 256; for "n",
// "_0_n" sums to 95+48+95+110 = 348, and 348 mod 256 = 92.
std::vector<unsigned char> resourceKey(const std::string& name, const char* baseHex) {
    std::vector<unsigned char> key = bytesOf(baseHex, 32);
    unsigned sum = 0;
    for (unsigned char c : sanitized(name)) sum += c;
    key[31] = static_cast<unsigned char>(sum % 256);
    return key;
}

// Wraps bytes as an in-memory resource with the given status.
std::unique_ptr<vorlune::Resource> memory(const std::string& bytes, bool good = true) {
    return std::make_unique<vorlune::ResourceInMemory>(std::string(bytes), good);
}

class ResourceFolderFormatTest : public TempFolderTest {
protected:
    // Runs openssl with the given arguments and returns what it prints.
    std::string openssl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "openssl");
        return velmora_test::toolOutput(arguments);
    }
};

TEST_F(ResourceFolderFormatTest, StoredNamesKeysAndBytesMatchAnIndependentComputation) {
    const std::string iv = resource_test::kResourceIvHex;
    // Includes a backslash separator, a name with no folder, and the empty name.
    const std::string names[] = {"/haircuts/short/model.ply", "a\\b", "face_model.pb", "textures/skin.png", ""};
    // The policy gets its own encryptor; the separate one checks keys and names directly.
    vorlune::ResourcePolicyEncrypted policy(true, new vorlune::ResourceEncryptor());
    vorlune::ResourceEncryptor encryptor;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::vector<unsigned char> key = resourceKey(name, resource_test::kResourceKeyHex);
        EXPECT_EQ(encryptor.encryptionKeyForResource(name), key);

        // Stored name: AES of the sanitised name by openssl, the hash here, base64 by openssl.
        resource_test::writeFile(path("sanitized"), sanitized(name));
        openssl({"enc", "-aes-256-cbc", "-K", hexOf(key), "-iv", iv, "-in", path("sanitized"), "-out", path("E")});
        const std::string e = resource_test::readFile(path("E"));
        // openssl pads to whole 16-byte blocks and always adds at least one byte: an empty name
        // gives 16 bytes, 16 characters give 32.
        ASSERT_EQ(e.size(), 16 * (sanitized(name).size() / 16 + 1));
        // Starts at 7193 and takes h*33 plus each cipher byte, wrapping mod 2^64; the eight hash
        // bytes are then written low byte first.
        uint64_t h = 7193;
        for (unsigned char b : e) h = h * 33 + b;
        std::string hashBytes;
        for (int i = 0; i < 8; ++i) hashBytes += static_cast<char>(h >> (8 * i));
        resource_test::writeFile(path("hash"), hashBytes);
        std::string encoded = openssl({"base64", "-A", "-in", path("hash")});
        // Turns standard base64 into the URL-safe alphabet; "=" padding is kept.
        for (char& c : encoded) c = c == '+' ? '-' : c == '/' ? '_' : c;
        EXPECT_EQ(policy.mangleName(name), "res_" + encoded + ".bytes");

        resource_test::writeFile(path("E"), e);
        // The long form encodes the whole ciphertext instead of its hash.
        std::string longForm = openssl({"base64", "-A", "-in", path("E")});
        for (char& c : longForm) c = c == '+' ? '-' : c == '/' ? '_' : c;
        EXPECT_EQ(encryptor.mangleResourceName(name, false), "res_" + longForm + ".bytes");

        // Stored bytes: openssl decrypts them and gzip (where the name calls for it) unpacks them.
        const std::string content = "content of " + name + std::string(300, 'z');
        std::unique_ptr<vorlune::Resource> resource = memory(content);
        // Replaces the resource with the bytes a folder would store for this name.
        policy.convertToDeformResource(name, resource);
        resource_test::writeFile(path("stored"), resource->extractData());
        const bool compressed = policy.isCompressedResource(name);
        // Decrypts with the same key and IV; openssl strips the padding.
        std::string plain = openssl({"enc", "-d", "-aes-256-cbc", "-K", hexOf(key), "-iv", iv, "-in", path("stored")});
        if (compressed) {
            resource_test::writeFile(path("stored.gz"), plain);
            plain = velmora_test::toolOutput({"gzip", "-dc", path("stored.gz")});
        }
        EXPECT_EQ(plain, content);
    }
}

TEST(ResourceEncryptorNames, SanitisedTwinsShareKeyAndStoredName) {
    vorlune::ResourceEncryptor encryptor;
    // Twins differ only in separators, so they sanitise to the same "_0_a_1_b".
    const std::string stored = encryptor.mangleResourceName("a/b");
    for (const char* twin : {"/a/b/", "a\\b", "a//b"}) {
        EXPECT_EQ(encryptor.mangleResourceName(twin), stored) << twin;
        EXPECT_EQ(encryptor.encryptionKeyForResource(twin), encryptor.encryptionKeyForResource("a/b")) << twin;
    }
}

TEST(ResourceEncryptorNames, ShortNamesHaveTheirFixedShape) {
    vorlune::ResourceEncryptor encryptor;
    std::mt19937 generator(1);
    for (int i = 0; i < 50; ++i) {
        std::string name = "/dir" + std::to_string(generator() % 1000) + "/file" + std::to_string(i) + ".json";
        const std::string stored = encryptor.mangleResourceName(name);
        // 22 = "res_" (4) + 12 base64 characters for the 8 hash bytes, ending in one "=", +
        // ".bytes" (6).
        ASSERT_EQ(stored.size(), 22u) << stored;
        EXPECT_EQ(stored.substr(0, 4), "res_");
        EXPECT_EQ(stored.substr(16), ".bytes");
        EXPECT_EQ(stored[15], '=');
        EXPECT_EQ(stored.substr(4, 11).find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        // The same name always gives the same stored name.
        EXPECT_EQ(encryptor.mangleResourceName(name), stored);
    }
}

TEST(ResourceEncryptorNames, AnimationFamilyUsesItsKeyAndLongNames) {
    vorlune::AnimationResourceEncryptor animation;
    for (const std::string& name : {std::string("/anim/walk.bin"), std::string(40, 'q')}) {
        EXPECT_EQ(animation.encryptionKeyForResource(name), resourceKey(name, resource_test::kAnimationKeyHex));
        const std::string stored = animation.mangleResourceName(name);
        const size_t cipherBytes = 16 * (sanitized(name).size() / 16 + 1);
        // For "/anim/walk.bin" the sanitised 18 bytes encrypt to 32, base64 to 44, so 4 + 44 + 4 =
        // 52; forty q's give 43, then 48, 64 and 72.
        EXPECT_EQ(stored.size(), 4 + 4 * ((cipherBytes + 2) / 3) + 4) << stored;
        EXPECT_EQ(stored.substr(stored.size() - 4), ".bin");
    }
    // Contents under one family do not decrypt under the other.
    vorlune::ResourceEncryptor plainFamily;
    const std::string cipher = animation.encryptResource("x.json", "animation bytes");
    EXPECT_EQ(animation.decryptResource("x.json", cipher), "animation bytes");
    // The other family's key fails the padding check, which throws instead of returning garbage.
    EXPECT_THROW(plainFamily.decryptResource("x.json", cipher), CryptoPP::InvalidCiphertext);
}

TEST(ResourceEncryptorKeys, CacheAnswersOnlyForTheSameDerivation) {
    vorlune::ResourceEncryptor encryptor;
    // A fresh encryptor derives even for the empty name (last byte 0).
    std::vector<unsigned char> expected = bytesOf(resource_test::kResourceKeyHex, 32);
    expected[31] = 0;
    EXPECT_EQ(encryptor.encryptionKeyForResource(""), expected);

    const unsigned char baseA[4] = {1, 2, 3, 4}, baseB[4] = {9, 9, 9, 9};
    // The same 92 worked above: "n" sanitises to "_0_n".
    const unsigned sum = ('_' + '0' + '_' + 'n') % 256;
    EXPECT_EQ(encryptor.encryptionKeyForResource("n", baseA, 4), (std::vector<unsigned char>{1, 2, 3, (unsigned char)sum}));
    EXPECT_EQ(encryptor.encryptionKeyForResource("n", baseB, 4), (std::vector<unsigned char>{9, 9, 9, (unsigned char)sum}));
    // A shorter base keeps its first length-1 bytes and replaces the last; with length 1 only the
    // sum remains.
    EXPECT_EQ(encryptor.encryptionKeyForResource("n", baseB, 2), (std::vector<unsigned char>{9, (unsigned char)sum}));
    EXPECT_EQ(encryptor.encryptionKeyForResource("n", baseB, 1), (std::vector<unsigned char>{(unsigned char)sum}));
    // Zero length or a null base is rejected with invalid_argument.
    EXPECT_THROW(encryptor.encryptionKeyForResource("n", baseB, 0), std::invalid_argument);
    EXPECT_THROW(encryptor.encryptionKeyForResource("n", nullptr, 4), std::invalid_argument);
}

TEST(ResourcePolicyRules, CompressionDependsOnTheRequestedName) {
    vorlune::ResourcePolicyEncrypted on(true), off(false);
    struct Case {
        const char* name;
        bool compressed;
    };
    // Lowercase .pb, .png and .jpg are stored as they are; any other ending, even ".PNG" or
    // ".jpg.gz", is compressed, so the test is case-sensitive and looks only at the final ending.
    for (const Case& c : {Case{"face_model.pb", false}, Case{"a.png", false}, Case{"b.jpg", false},
                          Case{"c.PNG", true}, Case{"d.json", true}, Case{"x.jpg.gz", true}}) {
        EXPECT_EQ(on.isCompressedResource(c.name), c.compressed) << c.name;
        EXPECT_FALSE(off.isCompressedResource(c.name)) << c.name;
        EXPECT_TRUE(on.isEncryptedResource(c.name));
    }
}

TEST(ResourcePolicyRules, WriteThenReadGivesTheBytesBack) {
    vorlune::ResourcePolicyEncrypted compressing(true), storing(false);
    // Empty, binary with NUL and 0xff, and 100000 bytes, under a compressed and an uncompressed
    // name.
    const std::string samples[] = {"", std::string("\0\x01\xff", 3), std::string(100000, 'r')};
    for (vorlune::ResourcePolicyEncrypted* policy : {&compressing, &storing})
        for (const char* name : {"/data/config.json", "/textures/skin.png"})
            for (const std::string& bytes : samples) {
                std::unique_ptr<vorlune::Resource> resource = memory(bytes);
                policy->convertToDeformResource(name, resource);
                ASSERT_TRUE(resource->good());
                policy->convertToPlainResource(name, resource);
                ASSERT_TRUE(resource->good());
                EXPECT_EQ(resource->extractData(), bytes) << name << " " << bytes.size();
            }
    // Bad resources pass through untouched in both directions.
    std::unique_ptr<vorlune::Resource> bad = memory("zzz", false);
    vorlune::Resource* before = bad.get();
    compressing.convertToPlainResource("a.json", bad);
    compressing.convertToDeformResource("a.json", bad);
    // A not-good resource is neither decrypted nor encrypted: the same object comes back.
    EXPECT_EQ(bad.get(), before);
}

TEST(ResourcePolicyRules, BytesThatDecryptButDoNotInflateAreNotGood) {
    vorlune::ResourceEncryptor encryptor;
    vorlune::ResourcePolicyEncrypted policy(true);
    resource_test::LogCapture log(google::INFO);
    // Valid ciphertext whose plain bytes are not gzip, so decryption works and inflating fails.
    std::unique_ptr<vorlune::Resource> resource = memory(encryptor.encryptResource("a.json", "not a gzip stream"));
    policy.convertToPlainResource("a.json", resource);
    EXPECT_FALSE(resource->good());
    EXPECT_EQ(log.count("Could not unzip the resource"), 1u);

    std::unique_ptr<vorlune::Resource> garbage = memory(std::string(48, '\x5a'));
    // Bytes that fail decryption throw rather than become a not-good resource.
    EXPECT_THROW(policy.convertToPlainResource("a.json", garbage), CryptoPP::InvalidCiphertext);
}

// Four bytes, low byte first, as a gzip trailer stores its CRC and length.
std::string littleEndian(uLong value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[size_t(i)] = char((value >> (8 * i)) & 0xff);
    return bytes;
}

// A gzip stream of `mebibytes` MiB of zero bytes, about 1 KB per MiB: one compressed MiB repeated
// (any back reference reads zeros, whatever precedes it), then the last block and a trailer whose
// CRC and length are set for the whole. Only two MiB are ever compressed.
std::string gzipOfZeroMebibytes(size_t mebibytes) {
    const std::string zeros(size_t(1) << 20, '\0');
    z_stream stream{};
    // Window bits 15 + 16 ask zlib for a gzip header and trailer instead of a zlib wrapper.
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    auto run = [&](const std::string& input, int flush) {
        // deflateBound plus slack leaves room for the flush markers, the header and the trailer.
        std::string out(deflateBound(&stream, uLong(input.size())) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream.avail_in = uInt(input.size());
        stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
        stream.avail_out = uInt(out.size());
        deflate(&stream, flush);
        out.resize(out.size() - stream.avail_out);
        return out;
    };
    std::string gzip = run(zeros, Z_FULL_FLUSH);  // the header and the first MiB
    // After a full flush the second MiB compresses with no reference into earlier output, so this
    // slice can be repeated.
    const std::string slice = run(zeros, Z_FULL_FLUSH);
    // Finishing on empty input gives the final block and the 8-byte trailer.
    std::string last = run("", Z_FINISH);
    deflateEnd(&stream);
    const uLong sliceCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
    uLong crc = sliceCrc;
    for (size_t i = 1; i < mebibytes; ++i) {
        gzip += slice;
        // crc32_combine extends the checksum by one more MiB of zeros without recomputing the
        // whole.
        crc = crc32_combine(crc, sliceCrc, z_off_t(zeros.size()));
    }
    // The trailer's CRC and length are overwritten for the whole stream; 1024 MiB gives a length
    // of 2^30.
    last.replace(last.size() - 8, 8, littleEndian(crc) + littleEndian(uLong(mebibytes << 20)));
    return gzip + last;
}

// About 1 MB stored that inflates to 1 GiB: a resource that is not good, refused at the bound
// while holding no more than it (the unbounded decoding peaked at 2.6 GB).
TEST(ResourcePolicyRules, InflatesNoFurtherThanItsBound) {
    vorlune::ResourceEncryptor encryptor;
    // 1024 MiB of zeros, encrypted under a name that is compressed.
    const std::string stored = encryptor.encryptResource("a.json", gzipOfZeroMebibytes(1024));
    ASSERT_LT(stored.size(), size_t(2) << 20);
    std::string plain;
    // Checks the generator: 3 MiB, below the bound, inflates to exactly 3 MiB of zeros.
    ASSERT_TRUE(vorlune::gzipInflate(gzipOfZeroMebibytes(3), plain));
    ASSERT_EQ(plain, std::string(size_t(3) << 20, '\0'));
    // Runs in a child whose memory growth is measured; it returns 0 for not good, 1 for good and 2
    // for a throw.
    const velmora_test::ChildMemory child = velmora_test::peakMemoryGrowthInChild([&] {
        vorlune::ResourcePolicyEncrypted policy(true);
        std::unique_ptr<vorlune::Resource> resource = memory(stored);
        try {
            policy.convertToPlainResource("a.json", resource);
        } catch (...) {
            return 2;
        }
        return resource->good() ? 1 : 0;
    }, 60);
    ASSERT_TRUE(child.result.exited);
    // Status 0: the policy gave a not-good resource without throwing.
    EXPECT_EQ(child.result.status, 0);
    EXPECT_LT(child.peakGrowthKb, 640 * 1024);  // the bound's buffer, with room for ASan
}

// What the read direction would refuse is refused when it is stored: nothing is kept that cannot
// be given back.
TEST(ResourcePolicyRules, StoresNoResourceLargerThanItsReadingInflates) {
    vorlune::ResourcePolicyEncrypted policy(true);
    resource_test::LogCapture log(google::ERROR);
    std::unique_ptr<vorlune::Resource> resource = std::make_unique<vorlune::ResourceInMemory>(
        std::string(vorlune::ResourcePolicyEncrypted::maxUncompressedBytes + 1, 'r'), true);
    policy.convertToDeformResource("/data/huge.json", resource);
    EXPECT_FALSE(resource->good());
    // Exactly one error line, and it names the resource.
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(log.count(google::GLOG_ERROR, "/data/huge.json"), 1u);
}

TEST(ResourcePolicyRules, UnityKeepsTheFolderOfHaircutsAndBlendshapes) {
    vorlune::UnityResourcePolicyEncrypted unity(true);
    vorlune::ResourceEncryptor encryptor;
    // Names under "/blendshapes/" and "/haircuts/" keep their folders in front of the stored name.
    EXPECT_EQ(unity.mangleName("/blendshapes/smile.bin"), "/blendshapes/" + encryptor.mangleResourceName("/blendshapes/smile.bin"));
    EXPECT_EQ(unity.mangleName("/haircuts/short/model.ply"),
              "/haircuts/short/" + encryptor.mangleResourceName("/haircuts/short/model.ply"));
    // The prefix match has no trailing slash, so "/haircutsX/" also keeps its folder.
    EXPECT_EQ(unity.mangleName("/haircutsX/a"), "/haircutsX/" + encryptor.mangleResourceName("/haircutsX/a"));
    EXPECT_EQ(unity.mangleName("/textures/skin.png"), encryptor.mangleResourceName("/textures/skin.png"));
    // Without the leading slash no folder is kept.
    EXPECT_EQ(unity.mangleName("haircuts/a"), encryptor.mangleResourceName("haircuts/a"));
}

TEST_F(ResourceFolderFormatTest, EncryptingToAPathReportsFailedWrites) {
    vorlune::ResourceEncryptor encryptor;
    resource_test::LogCapture log(google::ERROR);
    // Writes the encrypted bytes to a file and reports success; the file decrypts back to "ab".
    EXPECT_TRUE(encryptor.encryptResource("n.json", path("out.bytes"), std::vector<char>{'a', 'b'}));
    EXPECT_EQ(encryptor.decryptResource("n.json", resource_test::readFile(path("out.bytes"))), "ab");
    EXPECT_FALSE(encryptor.encryptResource("n.json", path("missing/out.bytes"), std::string("ab")));
    // Only the failed write logs.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(ResourceImage, DecodesTheResourceBytes) {
    std::vector<uchar> png;
    cv::imencode(".png", cv::Mat(3, 4, CV_8UC4, cv::Scalar(1, 2, 3, 4)), png);
    vorlune::ResourceInMemory resource(std::vector<char>(png.begin(), png.end()), true);
    // Flags -1 read the image unchanged, keeping all four channels.
    EXPECT_EQ(vorlune::resourceToImage(resource, -1).type(), CV_8UC4);
    vorlune::ResourceInMemory drained(std::string(), true);
    // An empty buffer throws, while bytes that are no image give an empty matrix.
    EXPECT_THROW(vorlune::resourceToImage(drained, -1), cv::Exception);
    vorlune::ResourceInMemory text(std::string("no image"), true);
    EXPECT_TRUE(vorlune::resourceToImage(text, -1).empty());
}

TEST(ResourceKeysDeathTest, MissingResourceKeysAreAClearError) {
    // The threadsafe style starts the test binary again for the child, so the unset variable stays
    // in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the child the header's setup sets the key again at start-up, and unsetting it here still
    // comes before anything reads it.
    EXPECT_EXIT(
        {
            unsetenv("VORLUNE_RESOURCE_KEY");
            vorlune::ResourcePolicyEncrypted policy(true);
            try {
                policy.mangleName("a.json");
            } catch (const std::runtime_error& e) {
                // Exits 0 only if the error names the missing variable, 2 if it names something
                // else, and 1 if nothing was thrown.
                std::exit(std::string(e.what()).find("VORLUNE_RESOURCE_KEY") != std::string::npos ? 0 : 2);
            }
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
