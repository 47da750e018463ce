/*
 * Checks the vorlune symmetric encryption helpers, the in-place file encryption routines, the MD5
 * helper and default-key resolution. The fixture resets the process-wide key manager before and
 * after every test, so a setKey in one test cannot change the key another test sees. The manager
 * takes its deployment key from VORLUNE_DEFAULT_KEY and VORLUNE_DEFAULT_IV, which this file sets
 * during static initialisation. Results are compared with openssl's AES-256-CBC and with md5sum,
 * file tests run in a temporary folder, and tests that change process limits or need a freshly
 * created key manager run in death-test child processes.
 */
#include <gtest/gtest.h>

#include <cryptopp/cryptlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ondrel/encryption/encryption.hpp"
#include "ondrel/encryption/keySettings.hpp"
#include "utils/test/outputPathCases.hpp"
#include "utils/test/testSupport.hpp"

namespace {

// The deployment key the tests run under; set before anything reads the environment (the key
// manager reads it once, on first use). A value already in the environment wins.
const char* const kDefaultKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const char* const kDefaultIvHex = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
// The lambda runs during static initialisation of this file, before any test body, and SetUp
// asserts on its result.
const bool kEnvironmentPrepared = [] {
    setenv("VORLUNE_DEFAULT_KEY", kDefaultKeyHex, 0);
    setenv("VORLUNE_DEFAULT_IV", kDefaultIvHex, 0);
    return true;
}();

// A second key and IV, 32 and 16 bytes like the deployment pair, used where a test needs a key
// other than the manager's current one.
const unsigned char kOtherKey[32] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4,
                                     3, 2, 1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8};
const unsigned char kOtherIv[16] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 121, 98, 219};

// Lower-case hex, two digits per byte, high nibble first: byte 0x3c gives "3c". The output has 2*n
// characters and no separators, the form openssl's -K and -iv options take.
std::string hex(const unsigned char* bytes, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

using velmora_test::randomBytes;

using velmora_test::readFile;
using velmora_test::toolOutput;
using velmora_test::writeFile;

// Every test using this fixture starts and ends with the manager on its default key, and gets its
// own temporary folder.
class EncryptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kEnvironmentPrepared);
        manager()->resetToDefault();
    }
    void TearDown() override { manager()->resetToDefault(); }
    static vorlune::EncryptionKeyManager* manager() { return vorlune::EncryptionKeyManager::getInstance(); }
    // Raw pointers into the manager's current key; they are read afresh on each call, so they
    // follow setKey and resetToDefault.
    unsigned char* key() { return manager()->getKey().getKey(); }
    unsigned char* iv() { return manager()->getKey().getIv(); }
    std::string path(const std::string& name) const { return folder_ / name; }

    const velmora_test::TempFolder folder_;
    // Initialised from folder_, so it must stay declared after it: members are built in
    // declaration order.
    const std::string dir_ = folder_.path();
};

// Returns the InvalidCiphertext message decryption raised, or "" when decryption succeeded; other
// exception types pass through to the caller.
std::string cipherMessage(const std::string& cipher, const unsigned char* key, const unsigned char* iv) {
    try {
        std::string plain;
        vorlune::decryptSymmetric(cipher.data(), static_cast<int>(cipher.size()), plain, key, iv);
    } catch (const CryptoPP::InvalidCiphertext& e) {
        return e.what();
    }
    return "";
}

TEST_F(EncryptionTest, CipherTextMatchesOpensslBothWays) {
    ASSERT_TRUE(manager()->hasKey());
    const std::string keyHex = hex(key(), 32), ivHex = hex(iv(), 16);
    // Sizes cover the empty input, one short of a block, exactly one block, one past it, and 1
    // MiB; each size also seeds its own random bytes.
    for (size_t size : {size_t(0), size_t(15), size_t(16), size_t(17), size_t(1) << 20}) {
        SCOPED_TRACE(size);
        const std::string plain = randomBytes(size, static_cast<unsigned>(size));
        std::vector<unsigned char> ours;
        vorlune::encryptSymmetric(plain.data(), static_cast<int>(plain.size()), ours);
        // PKCS #7 always adds 1 to 16 bytes, so the cipher text is the next whole block: 0 gives
        // 16, 15 gives 16, 16 gives 32, 17 gives 32.
        EXPECT_EQ(ours.size(), 16 * (size / 16 + 1));

        writeFile(path("plain"), plain);
        // With -K and -iv given as hex, openssl derives no key and writes no salt header, so its
        // output can be compared byte for byte.
        velmora_test::runTool(
            {"openssl", "enc", "-aes-256-cbc", "-K", keyHex, "-iv", ivHex, "-in", path("plain"), "-out", path("theirs")});
        EXPECT_EQ(readFile(path("theirs")), std::string(ours.begin(), ours.end()));

        writeFile(path("ours"), std::string(ours.begin(), ours.end()));
        velmora_test::runTool({"openssl", "enc", "-d", "-aes-256-cbc", "-K", keyHex, "-iv", ivHex, "-in", path("ours"),
                               "-out", path("back")});
        EXPECT_EQ(readFile(path("back")), plain);

        std::string decrypted;
        // The overload without key and IV uses the manager's current key, here the default one
        // that was handed to openssl.
        vorlune::decryptSymmetric(ours.data(), static_cast<int>(ours.size()), decrypted);
        EXPECT_EQ(decrypted, plain);
    }
}

TEST_F(EncryptionTest, SameInputSameKeyGivesSameCipherText) {
    const std::string plain = "identical plain text";
    std::vector<unsigned char> first, second;
    vorlune::encryptSymmetric(plain.data(), static_cast<int>(plain.size()), first, kOtherKey, kOtherIv);
    // Pre-filled with junk, so the check shows the vector overload replaces its contents instead
    // of appending.
    second = {1, 2, 3};  // earlier contents are replaced, not appended to
    vorlune::encryptSymmetric(plain.data(), static_cast<int>(plain.size()), second, kOtherKey, kOtherIv);
    EXPECT_EQ(first, second);
}

TEST_F(EncryptionTest, DecryptionAppendsAfterExistingText) {
    const std::string plain = randomBytes(40, 7);
    std::vector<unsigned char> cipher;
    vorlune::encryptSymmetric(plain.data(), 40, cipher, kOtherKey, kOtherIv);
    // Unlike the vector overload, decrypting into a string keeps existing text and appends the
    // plain text after it.
    std::string out = "prefix:";
    vorlune::decryptSymmetric(cipher.data(), static_cast<int>(cipher.size()), out, kOtherKey, kOtherIv);
    EXPECT_EQ(out, "prefix:" + plain);
}

TEST_F(EncryptionTest, BadCipherTextRaisesInvalidCiphertextWithItsMessage) {
    const std::string lengthMessage = "StreamTransformationFilter: ciphertext length is not a multiple of block size";
    EXPECT_EQ(cipherMessage("", kOtherKey, kOtherIv), lengthMessage);
    // 17 bytes is one byte past a block; the empty input produces the same length message.
    EXPECT_EQ(cipherMessage(std::string(17, 'x'), kOtherKey, kOtherIv), lengthMessage);

    // A wrong key almost always breaks the padding; these inputs are fixed so the outcome is too.
    std::vector<unsigned char> cipher;
    const std::string plain = "some plain text that spans two blocks";
    // 37 bytes of plain text give 48 bytes of cipher text, which is then decrypted under the
    // manager's default key instead of kOtherKey.
    vorlune::encryptSymmetric(plain.data(), static_cast<int>(plain.size()), cipher, kOtherKey, kOtherIv);
    EXPECT_EQ(cipherMessage(std::string(cipher.begin(), cipher.end()), key(), iv()),
              "StreamTransformationFilter: invalid PKCS #7 block padding found");
}

TEST_F(EncryptionTest, VectorOverloadLeavesOutputUntouchedOnFailure) {
    // Two blocks of a fixed byte, which the test requires to fail decryption under kOtherKey.
    const std::vector<unsigned char> damaged(32, 0x55);
    std::vector<unsigned char> out = {42};
    EXPECT_THROW(vorlune::decryptSymmetric(damaged, out, kOtherKey, kOtherIv), CryptoPP::InvalidCiphertext);
    EXPECT_EQ(out, std::vector<unsigned char>{42});

    std::vector<unsigned char> cipher;
    vorlune::encryptSymmetric("abc", 3, cipher, kOtherKey, kOtherIv);
    // On success the vector overload replaces the earlier {42} with the plain text rather than
    // appending to it.
    vorlune::decryptSymmetric(cipher, out, kOtherKey, kOtherIv);
    EXPECT_EQ(out, (std::vector<unsigned char>{'a', 'b', 'c'}));
}

TEST_F(EncryptionTest, RefusesNegativeSizeAndNullPointers) {
    std::vector<unsigned char> cipher;
    std::string plain;
    // A negative length, and null data, key or IV, are rejected with std::invalid_argument before
    // any encryption runs.
    EXPECT_THROW(vorlune::encryptSymmetric("abc", -1, cipher, kOtherKey, kOtherIv), std::invalid_argument);
    EXPECT_THROW(vorlune::encryptSymmetric(nullptr, 3, cipher, kOtherKey, kOtherIv), std::invalid_argument);
    EXPECT_THROW(vorlune::encryptSymmetric("abc", 3, cipher, nullptr, kOtherIv), std::invalid_argument);
    EXPECT_THROW(vorlune::decryptSymmetric("abc", -16, plain, kOtherKey, kOtherIv), std::invalid_argument);
    EXPECT_THROW(vorlune::decryptSymmetric("abc", 16, plain, kOtherKey, nullptr), std::invalid_argument);
    // Null data is fine when there is nothing to read.
    vorlune::encryptSymmetric(nullptr, 0, cipher, kOtherKey, kOtherIv);
    // Encrypting zero bytes still yields a single full block of padding.
    EXPECT_EQ(cipher.size(), 16u);
}

TEST_F(EncryptionTest, KeyManagerSetKeyAndResetToDefault) {
    // getInstance always hands out the same manager, the one the fixture resets.
    EXPECT_EQ(vorlune::EncryptionKeyManager::getInstance(), manager());
    EXPECT_EQ(hex(key(), 32), kDefaultKeyHex);
    EXPECT_EQ(hex(iv(), 16), kDefaultIvHex);

    const std::string plain = "model file bytes";
    writeFile(path("model"), plain);
    vorlune::encryptFileSymmetric(path("model"));  // under the default key

    manager()->setKey(kOtherKey, kOtherIv);
    std::vector<unsigned char> underOther, expected;
    vorlune::encryptSymmetric(plain.data(), static_cast<int>(plain.size()), underOther);
    vorlune::encryptSymmetric(plain.data(), static_cast<int>(plain.size()), expected, kOtherKey, kOtherIv);
    EXPECT_EQ(underOther, expected);
    // The file was encrypted under the default key, so decrypting it with kOtherKey must fail the
    // padding check.
    EXPECT_THROW(vorlune::getDecryptedFileContent(path("model")), CryptoPP::InvalidCiphertext);

    manager()->resetToDefault();
    const std::vector<unsigned char> content = vorlune::getDecryptedFileContent(path("model"));
    EXPECT_EQ(std::string(content.begin(), content.end()), plain);
}

TEST_F(EncryptionTest, FileRoundTripRestoresBytesAndKeepsMode) {
    for (size_t size : {size_t(0), size_t(1), size_t(16), size_t(100000)}) {
        SCOPED_TRACE(size);
        const std::string plain = randomBytes(size, 3);
        writeFile(path("file.ply"), plain);
        // A non-default mode, so the check after decryption shows the file's permissions survive
        // both rewrites.
        chmod(path("file.ply").c_str(), 0640);
        vorlune::encryptFileSymmetric(path("file.ply"));
        const std::string cipher = readFile(path("file.ply"));
        EXPECT_EQ(cipher.size(), 16 * (size / 16 + 1));
        if (size > 0) {
            // Only the first plain.size() bytes are compared, so the extra padding block cannot
            // make the check pass by itself.
            EXPECT_NE(cipher.substr(0, plain.size()), plain);
        }
        vorlune::decryptFileSymmetric(path("file.ply"));
        EXPECT_EQ(readFile(path("file.ply")), plain);
        struct stat info {};
        ASSERT_EQ(stat(path("file.ply").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);
    }
    // No temporary files are left behind.
    EXPECT_EQ(toolOutput({"ls", dir_}), "file.ply\n");
}

// Encrypting through a link encrypts the real file; special files are refused and never opened.
TEST_F(EncryptionTest, FileHelpersReplaceOnlyRegularFilesAndFollowLinks) {
    std::vector<unsigned char> cipher;
    const std::string plain = "plain model bytes";
    vorlune::encryptSymmetric(plain.data(), static_cast<int>(plain.size()), cipher);
    const std::string cipherText(cipher.begin(), cipher.end());
    // Turns a runtime_error from the file helpers into false, the success flag
    // expectSafeReplacement's callback returns.
    const auto succeeds = [](const std::function<void()>& call) {
        try {
            call();
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    };
    velmora_test::expectSafeReplacement(folder_, "model.ply", plain, [&](const std::string& p) {
        return succeeds([&] { vorlune::encryptFileSymmetric(p); });
    });
    // The cipher text was made under the default key, so decryptFileSymmetric can restore it.
    velmora_test::expectSafeReplacement(folder_, "model.obj", cipherText, [&](const std::string& p) {
        return succeeds([&] { vorlune::decryptFileSymmetric(p); });
    });
}

TEST_F(EncryptionTest, FileHelpersRefuseUnreadableInputAndKeepTheOriginal) {
    EXPECT_THROW(vorlune::encryptFileSymmetric(path("missing")), std::runtime_error);
    // access returns nonzero when the path does not exist, so a failed encryption must not leave
    // an empty file behind.
    EXPECT_NE(access(path("missing").c_str(), F_OK), 0);  // nothing was created
    EXPECT_THROW(vorlune::encryptFileSymmetric(dir_), std::runtime_error);
    EXPECT_THROW(vorlune::getDecryptedFileContent(path("missing")), std::runtime_error);

    writeFile(path("plain.obj"), "not cipher text at all!");
    // 23 bytes is not a whole number of blocks, so decryption fails and the file must keep its
    // plain text.
    EXPECT_THROW(vorlune::decryptFileSymmetric(path("plain.obj")), CryptoPP::InvalidCiphertext);
    EXPECT_EQ(readFile(path("plain.obj")), "not cipher text at all!");
}

TEST_F(EncryptionTest, FailedWriteLeavesOriginalIntact) {
    // The threadsafe style re-runs the test binary for the child, so the file-size limit and the
    // ignored signal stay in the child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    writeFile(path("locked"), "original");
    // A file-size limit below the cipher text's 16 bytes makes the write fail, even for root.
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {};
            limit.rlim_cur = limit.rlim_max = 8;
            setrlimit(RLIMIT_FSIZE, &limit);
            try {
                // The original is 8 bytes, within the limit, but its cipher text is 16 bytes; with
                // SIGXFSZ ignored the oversized write fails instead of killing the process, and
                // exit code 3 shows it surfaced as a runtime_error.
                vorlune::encryptFileSymmetric(path("locked"));
            } catch (const std::runtime_error&) {
                std::exit(3);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(readFile(path("locked")), "original");
    // After the failed write only the original file may remain, with no temporary copy left in the
    // folder.
    EXPECT_EQ(toolOutput({"ls", dir_}), "locked\n");
}

TEST_F(EncryptionTest, Md5MatchesMd5sum) {
    // The three-byte string with an embedded NUL checks that the full length is hashed and not
    // just the bytes up to the first NUL.
    for (const std::string& text : {std::string(), std::string("abc"), std::string("a\0b", 3), randomBytes(5000, 11)}) {
        writeFile(path("md5input"), text);
        // md5sum prints 32 lower-case hex digits then the file name; getMD5 is expected in upper
        // case, hence the conversion.
        std::string expected = toolOutput({"md5sum", path("md5input")}).substr(0, 32);
        for (char& c : expected) c = static_cast<char>(toupper(c));
        EXPECT_EQ(vorlune::getMD5(text), expected);
    }
    EXPECT_EQ(vorlune::getMD5(""), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(EncryptionKeySettings, ParsesExactHexOnly) {
    std::vector<unsigned char> bytes = {7};
    // Upper- and lower-case digits are both accepted: "00Ff7a" gives 0x00, 0xff, 0x7a, and the
    // output is replaced, not appended.
    EXPECT_TRUE(vorlune::parseHexKey("00Ff7a", 3, bytes));
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0x00, 0xff, 0x7a}));
    // Rejected: a digit short, too many digits for 3 bytes, a non-hex character, empty text and
    // null; each must leave the output vector as it was.
    for (const char* bad : {"00ff7", "00ff7a00", "00fg7a", "", static_cast<const char*>(nullptr)}) {
        std::vector<unsigned char> untouched = {7};
        EXPECT_FALSE(vorlune::parseHexKey(bad, 3, untouched)) << (bad ? bad : "null");
        EXPECT_EQ(untouched, std::vector<unsigned char>{7});
    }
}

// Restores an environment variable when it goes out of scope.
class EnvironmentSetting {
public:
    // A null value unsets the variable for the object's lifetime; the destructor puts back the
    // earlier value, or unsets it when there was none.
    EnvironmentSetting(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        if (old) saved_ = old;
        hadValue_ = old != nullptr;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentSetting() {
        if (hadValue_)
            setenv(name_, saved_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is stored, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::string saved_;
    bool hadValue_ = false;
};

TEST(EncryptionKeySettings, TheEnvironmentOverridesTheBuiltInDefaultKey) {
    const std::string builtKey(64, 'a'), builtIv(32, 'b'), envKey(64, 'c'), envIv(32, 'd');
    const struct {
        const char* name;
        const char* envKey;
        const char* envIv;
        const char* builtKey;
        const char* builtIv;
        // 64 'a' digits parse to 32 bytes of 0xaa and 64 'c' digits to 32 bytes of 0xcc.
        unsigned char expectedKey;  // every byte; 0 when no key results
    } cases[] = {
        {"built-in only", nullptr, nullptr, builtKey.c_str(), builtIv.c_str(), 0xaa},
        {"environment only", envKey.c_str(), envIv.c_str(), nullptr, nullptr, 0xcc},
        {"environment over built-in", envKey.c_str(), envIv.c_str(), builtKey.c_str(), builtIv.c_str(), 0xcc},
        {"half an environment pair", envKey.c_str(), nullptr, builtKey.c_str(), builtIv.c_str(), 0xaa},
        {"ill-formed environment", "xyz", envIv.c_str(), builtKey.c_str(), builtIv.c_str(), 0xaa},
        {"neither", nullptr, nullptr, nullptr, nullptr, 0},
    };
    // The environment pair is used only when both variables are present and well-formed; otherwise
    // the built-in pair is used, and with neither nothing resolves.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnvironmentSetting key("VORLUNE_DEFAULT_KEY", c.envKey), iv("VORLUNE_DEFAULT_IV", c.envIv);
        std::vector<unsigned char> resolvedKey = {1}, resolvedIv = {1};
        const bool resolved = vorlune::resolveDefaultKey(c.builtKey, c.builtIv, 32, 16, resolvedKey, resolvedIv);
        EXPECT_EQ(resolved, c.expectedKey != 0);
        if (resolved) {
            EXPECT_EQ(resolvedKey, std::vector<unsigned char>(32, c.expectedKey));
            // The IV strings use the next letter, so each IV byte is the key byte plus 0x11: 0xaa
            // gives 0xbb, 0xcc gives 0xdd.
            EXPECT_EQ(resolvedIv, std::vector<unsigned char>(16, static_cast<unsigned char>(c.expectedKey + 0x11)));
        } else {
            // When resolution fails, the output vectors must still hold their earlier contents.
            EXPECT_EQ(resolvedKey, std::vector<unsigned char>{1});
        }
    }
}

#ifdef VELMORA_TEST_BUILT_IN_KEY
// Built with a default key: without the environment's, the key manager starts from it.
TEST(EncryptionKeySettingsDeathTest, TheBuiltInKeyServesKeylessCalls) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit status bits: 1 when the manager has no key, 2 when the built-in hex does not parse, 4
    // when the manager's key or IV differs from it; 0 means every check passed.
    EXPECT_EXIT(
        {
            unsetenv("VORLUNE_DEFAULT_KEY");
            unsetenv("VORLUNE_DEFAULT_IV");
            vorlune::EncryptionKeyManager* manager = vorlune::EncryptionKeyManager::getInstance();
            std::vector<unsigned char> key, iv;
            int result = manager->hasKey() ? 0 : 1;
            if (!vorlune::parseHexKey(VELMORA_TEST_BUILT_IN_KEY, 32, key) ||
                !vorlune::parseHexKey(VELMORA_TEST_BUILT_IN_IV, 16, iv))
                result |= 2;
            else if (manager->hasKey()) {
                vorlune::EncryptionKey& current = manager->getKey();
                if (std::vector<unsigned char>(current.getKey(), current.getKey() + 32) != key ||
                    std::vector<unsigned char>(current.getIv(), current.getIv() + 16) != iv)
                    result |= 4;
            }
            std::exit(result);
        },
        ::testing::ExitedWithCode(0), "");
}
#else
// Expects no built-in key, so with the key variable unset and an unparsable IV the manager starts
// without a key.
TEST(EncryptionKeySettingsDeathTest, NoConfiguredKeyIsAClearError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in a fresh process, so the key manager is created after the variables are gone.
    EXPECT_EXIT(
        {
            unsetenv("VORLUNE_DEFAULT_KEY");
            setenv("VORLUNE_DEFAULT_IV", "not hex", 1);
            vorlune::EncryptionKeyManager* manager = vorlune::EncryptionKeyManager::getInstance();
            int result = manager->hasKey() ? 1 : 0;
            std::vector<unsigned char> out;
            try {
                // A keyless call must throw a runtime_error naming the missing key; bits 2 and 4
                // record that it did not throw, or threw with another message.
                vorlune::encryptSymmetric("x", 1, out);
                result |= 2;
            } catch (const std::runtime_error& e) {
                if (std::string(e.what()).find("No encryption key configured") == std::string::npos) result |= 4;
            }
            manager->setKey(kOtherKey, kOtherIv);
            vorlune::encryptSymmetric("x", 1, out);
            manager->resetToDefault();
            if (manager->hasKey()) result |= 8;
            std::exit(result);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
