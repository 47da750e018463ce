/*
 * Tests the two resource kinds. File-backed resources reread the whole file from its start on
 * every extraction, and report a missing or non-regular path as not good. In-memory resources hand
 * their bytes over on the first extraction, while a stream taken beforehand keeps its own copy.
 * Failures are checked by the exact CheckFailedException text that checkFailureText captures.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ondrel/resource_system/resource.hpp"
#include "ondrel/utils/check.hpp"
#include "resourceTestSupport.hpp"
#include "utils/test/failureText.hpp"

namespace {

using velmora_test::checkFailureText;

using resource_test::TempFolderTest;

class ResourceFileTest : public TempFolderTest {};

TEST_F(ResourceFileTest, ReadsTheWholeFileEveryTime) {
    // The length 8 keeps the embedded '\0' and the 0xff byte, which a C-string constructor would
    // cut off at the first zero.
    const std::string bytes("a\0b\xff tail", 8);
    resource_test::writeFile(path("data.bin"), bytes);
    vorlune::ResourceFilesystem resource(path("data.bin"));
    EXPECT_TRUE(resource.name.empty());
    EXPECT_TRUE(resource.good());
    EXPECT_EQ(resource.getFullPath(), path("data.bin"));
    EXPECT_EQ(resource.extractData(), bytes);
    EXPECT_EQ(resource.extractData(), bytes);
    vorlune::ResourceFilesystem streamed(path("data.bin"));
    std::string head(3, '\0');
    streamed.getStream().read(&head[0], 3);
    EXPECT_EQ(head, bytes.substr(0, 3));
    EXPECT_EQ(streamed.extractData(), bytes);  // from the start, wherever the stream stood

    resource_test::writeFile(path("empty"), "");
    vorlune::ResourceFilesystem empty(path("empty"));
    EXPECT_TRUE(empty.good());
    EXPECT_EQ(empty.extractData(), "");
}

TEST_F(ResourceFileTest, MissingOrNonRegularFilesAreNotGoodAndNameThePath) {
    // A FIFO exists on disk but is not a regular file, and a blocking open for reading would wait
    // for a writer.
    mkfifo(path("pipe").c_str(), 0600);
    for (const std::string& p : {path("missing"), dir_, path("pipe")}) {
        vorlune::ResourceFilesystem resource(p);  // must not block on the pipe
        EXPECT_FALSE(resource.good()) << p;
        // The message names the offending path, so each of the three cases yields its own text.
        const std::string expected = "Check failed: stream.good() Could not open file for reading, file: " + p;
        EXPECT_EQ(checkFailureText([&] { resource.extractData(); }), expected);
        EXPECT_EQ(checkFailureText([&] { resource.getStream(); }), expected);
    }
}

TEST(ResourceMemory, BytesLeaveWithTheFirstExtraction) {
    vorlune::ResourceInMemory resource(std::string("abc"), true);
    EXPECT_TRUE(resource.name.empty());
    EXPECT_EQ(resource.extractData(), "abc");
    // The first extraction moved the bytes out, so later extractions return empty while good()
    // stays true.
    EXPECT_EQ(resource.extractData(), "");
    EXPECT_TRUE(resource.good());
    std::string rest;
    resource.getStream() >> rest;
    EXPECT_EQ(rest, "");  // a stream created after extraction sees nothing

    vorlune::ResourceInMemory streamed(std::vector<char>{'x', 'y', '\0', 'z'}, true);
    std::istream& stream = streamed.getStream();
    // getStream hands back the same stream object on every call, not a new one.
    EXPECT_EQ(&streamed.getStream(), &stream);
    EXPECT_EQ(streamed.extractData(), std::string("xy\0z", 4));
    const std::string fromStream((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    EXPECT_EQ(fromStream, std::string("xy\0z", 4));  // the stream kept its own copy
}

TEST(ResourceMemory, NotGoodRefusesWhateverItHolds) {
    // The false argument makes the resource not good, so both accessors refuse even though bytes
    // are held.
    vorlune::ResourceInMemory resource(std::string("bytes"), false);
    EXPECT_FALSE(resource.good());
    EXPECT_EQ(checkFailureText([&] { resource.extractData(); }), "Check failed: good() Could not read resource");
    EXPECT_EQ(checkFailureText([&] { resource.getStream(); }), "Check failed: good() Could not read resource");
}

}  // namespace
