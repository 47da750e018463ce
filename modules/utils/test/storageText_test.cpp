/*
 * Tests checkStorageText, the screen run over storage text before OpenCV parses it, and
 * openStorageForReading, which opens a file only after its text passes that screen. Accepted texts
 * must also open in cv::FileStorage. Refused texts must raise cv::Exception whose message names
 * the line and the reason. Most cases start from what cv::FileStorage writes in YAML, XML or JSON
 * and are then edited by insertion, so the only fault in a text is the one under test. Binary-data
 * cases are assembled from fixed base64 pieces by yamlBinary, xmlBinary and jsonBinary.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "ondrel/core/pinholeCamera.hpp"
#include "ondrel/utils/gzip.hpp"
#include "ondrel/utils/storageText.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using velmora_test::TempFolder;

// What the library's own writers produce: nested maps, a matrix, a string and a sequence.
std::string writtenByOpenCV(const std::string& extension) {
    // WRITE | MEMORY keeps the output in memory, and the extension passed as the name picks the
    // format.
    cv::FileStorage out(extension, cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    out << "camera" << "{";
    out << "K" << cv::Mat(cv::Matx33d(100, 0, 50, 0, 100, 40, 0, 0, 1));
    // A string holding "#" shows that text inside a string is not taken for a YAML comment.
    out << "name" << "head # not a comment";
    out << "sizes" << "[" << 1 << 2 << 3 << "]";
    out << "}";
    return out.releaseAndGetString();
}

// A literal with embedded NUL bytes, whole.
template <std::size_t N>
std::string withNul(const char (&literal)[N]) {
    // N counts the literal's terminating NUL, so taking N - 1 bytes keeps the embedded NULs that a
    // plain C-string constructor would stop at.
    return std::string(literal, N - 1);
}

// Parameterised by file extension, so one body runs for YAML, XML and JSON.
class StorageTextWritten : public ::testing::TestWithParam<const char*> {};

TEST_P(StorageTextWritten, PassesTheScreenAndReadsBackFromAFile) {
    const std::string text = writtenByOpenCV(GetParam());
    EXPECT_NO_THROW(vorlune::checkStorageText(text));

    TempFolder folder;
    const std::string path = folder.write(std::string("camera") + GetParam(), text);
    cv::FileStorage storage;
    // The reads that follow show the text was parsed, not just accepted: K's (0, 2) entry, the
    // string with "#", and the three-element sequence.
    ASSERT_TRUE(vorlune::openStorageForReading(path, storage));
    cv::Mat k;
    storage["camera"]["K"] >> k;
    EXPECT_EQ(k.at<double>(0, 2), 50.0);
    EXPECT_EQ(std::string(storage["camera"]["name"]), "head # not a comment");
    EXPECT_EQ(storage["camera"]["sizes"].size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Formats, StorageTextWritten, ::testing::Values(".yml", ".xml", ".json"));

TEST(StorageTextScreen, AcceptsHandWrittenVariants) {
    // Hand-written forms that must pass: a byte-order mark, CRLF and lone CR line ends, comments,
    // document markers, top-level sequences and flow collections, quotes holding closing brackets,
    // and an XML attribute value on the next line.
    const std::vector<std::string> accepted = {
        "%YAML:1.0\n---\na: 1\n",
        "\xEF\xBB\xBF%YAML:1.0\r\n---\r\na: 1\r\n",
        "%YAML 1.0\n# a comment\n\na:\n   b: 2\nc: [ 1, 2 ]\n",
        "%YAML:1.0\na: 1\n...\n\n# trailing comment\n",
        "%YAML:1.0\n- 1\n- 2\n",
        "%YAML:1.0\n  a: 1\n  b:\n     c: 2\n",
        "%YAML:1.0\n---\n  a: 1\n...\n",
        "%YAML:1.0\n--- a: 1\n",
        "%YAML:1.0\n{ a: 1, b: [ 1, 2 ] }\n",
        "%YAML:1.0\n---\n{ a: \"x}\\\"\", b: 'y]''' } # closes here\n\n",
        "%YAML:1.0\n---\n{ a: [ 1,\n 2 ], b: { c: 'd' } }\n",
        "%YAML:1.0\n[ 1, 2 ]\n",
        "%YAML:1.0\na: 1\r b: 2\nc: 3\n",
        "%YAML:1.0\na: b=\n",
        "<?xml version = \"1.0\"?>\r\n<opencv_storage>\r\n<a type_id=\r\n  \"seq\">1 2</a>\r\n</opencv_storage>\r\n"
        "<!-- ends = -->\r\n\r\n",
    };
    // Each text must pass the screen and also open in the parser, so the screen is shown not to
    // refuse these readable forms.
    for (const std::string& text : accepted) {
        EXPECT_NO_THROW(vorlune::checkStorageText(text)) << text;
        cv::FileStorage storage(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
        EXPECT_TRUE(storage.isOpened()) << text;
    }
}

// Each of these crashes or hangs OpenCV 4.6's parser when handed to it unscreened.
TEST(StorageTextScreen, RefusesTextTheParserCannotSurvive) {
    struct Case {
        const char* what;
        std::string text;
    };
    // Each text reaches one fault, named by its label: control bytes, content after the first
    // collection, an unclosed flow, or XML ending after an "=".
    const std::vector<Case> refused = {
        {"NUL bytes in the XML declaration", withNul("<?xml version=\0\0\0\"1.0\"?>\n<opencv_storage/>\n")},
        {"NUL byte in YAML", withNul("%YAML:1.\0\1-\r-\ncamera: 1\n")},
        {"bell byte in JSON", "{ \"a\": \a1 }"},
        {"content after an indented first collection", "%YAML:1.\n s:3\nncv-\n "},
        {"content after an indented first collection after ---", "%YAML:1.0\n---\n  a: 1\n-\n"},
        {"content less indented than the first collection", "%YAML:1.0\n    a: 1\n  b-\n"},
        {"content after the collection on the --- line", "%YAML:1.0\n--- a: 1\nb: 2\n"},
        {"content after a flow collection", "%YAML:1.0\n{ a: 1 }\n-\n"},
        {"content after a flow collection on its line", "%YAML:1.0\n---\n[ 1, \"]\" ] -\n"},
        {"content after a flow collection with quotes inside a plain value",
         "%YAML:1.0<?zml\n---\n{\xf6"
         "'''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''!a: 1 }L:3\n-\n"},
        {"a quote after a colon inside a plain value", "%YAML:1.0\n---\n{ a: x:'}abc-' }\n"},
        {"a flow collection that never closes", "%YAML:1.0\n---\n{ a: [ 1, 2 }\n-\n"},
        {"content after a tagged first collection", "%YAML:1.0\n---\n!!opencv-matrix rows: 1\nYAM\n-x"},
        {"content after an anchored first collection", "%YAML:1.0\n&a\n  b: 1\n-\n"},
        {"content after ...", "%YAML:1.0\na: 1\n...\n-\n"},
        {"content after an indented ...", "%YAML:1.0\n  a: 1\n  ...\n-\n"},
        {"content on the ... line", "%YAML:1.0\na: 1\n... -\n"},
        {"content after ... before any collection", "%YAML:1.0\n...\n-\n"},
        {"a line whose content stands after a carriage return", "%YAML:1.0\n\rYA:LM1.\n---\n!!ox rows: 1\nYAM\n-\xf8"},
        {"content after a carriage return on the first collection's line", "%YAML:1.0\n\r a: 1\n  b: 2\nYAM\n-x"},
        {"XML ending after an attribute's =", "<?xml version=\"1.0\"?>\n<opencv_storage>\n<Animation type_id=\n"},
        {"XML ending after the declaration's =", "<?xml version= \r\n\n"},
        {"XML whose attribute value stands after a carriage return",
         "<?xml version=\"1.0\"?>\n<opencv_storage>\n<a b=\r\"c\">\n"},
    };
    // Every refusal must come as cv::Exception; any other type escapes the catch and fails the
    // test.
    for (const Case& c : refused) {
        try {
            vorlune::checkStorageText(c.text);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const cv::Exception& e) {
            // Each refusal is a parse error whose message carries the line number.
            EXPECT_EQ(e.code, cv::Error::StsParseError) << c.what;
            EXPECT_NE(e.err.find("storage text refused at line "), std::string::npos) << e.err;
        }
    }
}

// The header of OpenCV's binary data: element format "1f", padded with spaces to 24 bytes.
constexpr const char* kFloatHeader = "MWYgICAgICAgICAgICAgICAgICAgICAg";
// Headers whose format names no element type: all spaces, and a count with no type ("12").
constexpr const char* kSpacesHeader = "ICAgICAgICAgICAgICAgICAgICAgICAg";
constexpr const char* kCountOnlyHeader = "MTIgICAgICAgICAgICAgICAgICAgICAg";
// Two floats, 0.5 and 1, after the header.
constexpr const char* kTwoFloats = "AAAAPwAAgD8=";

std::string yamlBinary(const std::string& rows, const std::string& tag = "!!binary |") {
    return "%YAML:1.0\n---\nw: " + tag + "\n" + rows + "\n";
}

// The XML counterpart; the attributes default to the binary type_id and can be replaced to test
// how the screen finds it among others.
std::string xmlBinary(const std::string& rows, const std::string& attributes = " type_id=\"binary\"") {
    return "<?xml version=\"1.0\"?>\n<opencv_storage>\n<w" + attributes + ">\n" + rows + "\n</w>\n</opencv_storage>\n";
}

// JSON marks binary data by the $base64$ prefix at the start of a string value.
std::string jsonBinary(const std::string& data) { return "{\n    \"w\": \"$base64$" + data + "\"\n}\n"; }

class StorageTextBinaryWritten : public ::testing::TestWithParam<const char*> {};

// What OpenCV writes in its base64 mode passes the screen and reads back.
TEST_P(StorageTextBinaryWritten, PassesTheScreenAndReadsBack) {
    // BASE64 makes the writer store the matrix as binary data rather than as numbers.
    cv::FileStorage out(GetParam(), cv::FileStorage::WRITE | cv::FileStorage::MEMORY | cv::FileStorage::BASE64);
    const cv::Mat written = (cv::Mat_<float>(3, 4) << 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11.5f);
    out << "weights" << written;
    const std::string text = out.releaseAndGetString();
    // find gives npos when a marker is absent. npos + npos equals 2 * npos only when both are
    // absent, since a found position p gives p + npos, i.e. p - 1 after wrapping. So the assertion
    // requires at least one marker.
    ASSERT_NE(text.find("binary") + text.find("$base64$"), 2 * std::string::npos) << text;
    EXPECT_NO_THROW(vorlune::checkStorageText(text)) << text;

    TempFolder folder;
    cv::FileStorage storage;
    ASSERT_TRUE(vorlune::openStorageForReading(folder.write(std::string("weights") + GetParam(), text), storage));
    cv::Mat read;
    storage["weights"] >> read;
    // Binary storage is lossless, so the matrix must come back exactly.
    EXPECT_EQ(cv::norm(read, written, cv::NORM_INF), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, StorageTextBinaryWritten, ::testing::Values(".yml", ".xml", ".json"));

TEST(StorageTextBinary, AcceptsHandWrittenBinaryData) {
    const std::string header = kFloatHeader;
    // Layouts that must pass: a header split over two rows, a comment and a blank line among rows,
    // the long tag form, CRLF in XML, other attributes around type_id (one holding ">"), and JSON.
    for (const std::string& text : {
             yamlBinary("   " + header + kTwoFloats),
             yamlBinary("   MWYg\n   " + header.substr(4) + kTwoFloats),  // a header over two rows
             yamlBinary("   " + header + "\n   # a comment\n\n   " + kTwoFloats),
             yamlBinary("   " + header + kTwoFloats, "!<tag:yaml.org,2002:binary> |"),
             xmlBinary("  " + header + "\r\n  " + kTwoFloats),
             xmlBinary(header + kTwoFloats, " a=\">\" type_id=\"binary\" b='x'"),
             jsonBinary(header + kTwoFloats),
         }) {
        EXPECT_NO_THROW(vorlune::checkStorageText(text)) << text;
        cv::FileStorage storage(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
        // The header is followed by two floats, so two elements show the header was read as a type
        // and not taken for data.
        EXPECT_EQ(storage["w"].size(), 2u) << text;
    }
}

// Each of these keeps OpenCV 4.6's parser spinning forever when handed to it unscreened.
TEST(StorageTextBinary, RefusesHeadersThatNameNoElementType) {
    const std::string spaces = kSpacesHeader;
    const std::string data = spaces + kTwoFloats;
    struct Case {
        const char* what;
        std::string text;
        int line;
    };
    const std::vector<Case> refused = {
        {"YAML, a header of spaces", yamlBinary("   " + data), 4},
        {"YAML, a count with no type", yamlBinary("   " + std::string(kCountOnlyHeader) + kTwoFloats), 4},
        {"YAML, a first row too short to decode a byte", yamlBinary("   MW\n   " + std::string(kFloatHeader).substr(2) + kTwoFloats), 4},
        {"YAML, the long tag form", yamlBinary("   " + data, "!<tag:yaml.org,2002:binary> |"), 4},
        {"YAML, rows after a comment line", yamlBinary("   # rows follow\n   " + data), 5},
        {"XML, a header of spaces", xmlBinary("  " + data), 4},
        {"XML, a '>' in a later attribute value", xmlBinary("  " + data, " type_id='binary' b=\"x>\""), 4},
        {"XML, the value after a carriage return", xmlBinary("  " + data, " type_id=\r junk\n \"binary\""), 5},
        {"JSON, a header of spaces", jsonBinary(data), 2},
    };
    for (const Case& c : refused) {
        try {
            vorlune::checkStorageText(c.text);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const cv::Exception& e) {
            // The line named is where the binary data begins, not the line of the tag.
            EXPECT_NE(e.err.find("at line " + std::to_string(c.line) + ": binary data whose header names no element type"),
                      std::string::npos)
                << c.what << ": " << e.err;
        }
    }
}

// The parser steps one character past a YAML binary tag's line; at the line's end that character is
// whatever an earlier line left in its buffer.
TEST(StorageTextBinary, RefusesAYamlBinaryTagThatEndsItsLine) {
    // One form ends the tag's line with the data on the next line; the other ends the whole text
    // with spaces after the tag.
    for (const std::string text :
         {"%YAML:1.0\nw: !!binary\n   MWYgICAgICAgICAgICAgICAgICAgICAgAAAAPwAAgD8=\n", "%YAML:1.0\nw: !!binary  "}) {
        EXPECT_THROW(vorlune::checkStorageText(text), cv::Exception) << text;
    }
}

// A camera file as OpenCV writes it, with `extra` written inside the camera map after K.
template <typename Extra>
std::string cameraText(const std::string& extension, Extra extra) {
    // extra is called with the open storage between K and width, so a test can add a comment or
    // string inside the camera map at a known place.
    cv::FileStorage out(extension, cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    out << "camera" << "{";
    out << "K" << cv::Mat(cv::Matx33d(100, 0, 50, 0, 100, 40, 0, 0, 1));
    extra(out);
    out << "width" << 640 << "height" << 480;
    out << "}";
    return out.releaseAndGetString();
}

// The plain camera file, with nothing added.
std::string cameraText(const std::string& extension) {
    return cameraText(extension, [](cv::FileStorage&) {});
}

// `text` with `insert` put before the first occurrence of `before`.
std::string inserted(std::string text, const std::string& before, const std::string& insert) {
    // If before is absent, find returns npos and insert throws std::out_of_range, so every anchor
    // must appear in the text.
    return text.insert(text.find(before), insert);
}

// Binary data counts only where the parser starts it; the same words in comments, strings and
// other attributes are text, whether OpenCV wrote them or a hand did.
TEST(StorageTextBinary, ReadsTextThatOnlyMentionsBinaryData) {
    // What follows each mention is data whose header names no type, were it data.
    const std::string spaces = std::string("$base64$") + kSpacesHeader + kTwoFloats;
    // One character placed ahead of the spaces header, used after a !!binary mention inside a
    // string or key.
    const std::string afterOne = std::string("x") + kSpacesHeader;
    struct Case {
        const char* what;
        const char* extension;
        std::string text;
    };
    // Each case mentions binary data where the parser reads text: comments, strings, keys and
    // other attribute values, added either by insertion or by the writer through extra.
    const std::vector<Case> valid = {
        {"YAML, a comment line ending in the binary tag", ".yml",
         inserted(cameraText(".yml"), "   K:", "   # K follows, not !!binary\n")},
        {"YAML, a comment after a matrix's data", ".yml",
         inserted(cameraText(".yml"), "\n   width", " # !!binary")},
        {"YAML, a comment OpenCV writes", ".yml",
         cameraText(".yml", [](cv::FileStorage& out) { out.writeComment("!!binary", false); })},
        {"YAML, a string OpenCV writes", ".yml",
         cameraText(".yml", [&](cv::FileStorage& out) { out << "note" << "!!binary " + afterOne; })},
        {"YAML, a key", ".yml", inserted(cameraText(".yml"), "   width", "   note !!binary " + afterOne + ": 1\n")},
        {"XML, a comment naming the binary type", ".xml",
         inserted(cameraText(".xml"), "<width>", std::string("<!-- <w type_id=\"binary\">") + kSpacesHeader + " -->\n")},
        {"XML, a comment OpenCV writes", ".xml",
         cameraText(".xml",
                    [](cv::FileStorage& out) { out.writeComment(std::string("type_id=\"binary\">") + kSpacesHeader, false); })},
        {"XML, another attribute's value", ".xml",
         inserted(cameraText(".xml"), "<width>", std::string("<note a='\"binary\">") + kSpacesHeader + "'>1</note>\n")},
        {"JSON, a string OpenCV writes", ".json",
         cameraText(".json", [&](cv::FileStorage& out) { out << "note" << "say \"" + spaces + "\""; })},
        {"JSON, a comment", ".json", inserted(cameraText(".json"), "\"width\"", "// \"" + spaces + "\"\n    ")},
    };
    TempFolder folder;
    for (const Case& c : valid) {
        EXPECT_NO_THROW(vorlune::checkStorageText(c.text)) << c.what << ":\n" << c.text;
        PinholeCamera camera{cv::Mat(), cv::Mat(), PoseRT(), cv::Size()};
        // The file goes through PinholeCamera::read; K's (0, 2) entry of 50 shows the camera
        // matrix was read despite the mention.
        EXPECT_NO_THROW(camera.read(folder.write(std::string("camera") + c.extension, c.text))) << c.what;
        EXPECT_EQ(camera.cameraMatrix.at<double>(0, 2), 50.0) << c.what;
    }
}

// The XML parser reads a quoted attribute value through a carriage return, and past an
// attribute's "=" skips blanks, line ends and what follows a carriage return: when the text ends
// there it follows a null line.
TEST(StorageTextScreen, RefusesAnXmlAttributeThatRunsOffTheText) {
    // The first attribute already holds a carriage return inside its quotes; each rest then ends
    // the text in or just after a second attribute's "=".
    const std::string tag = "<?xml version=\"1.0\"?>\n<opencv_storage>\n<camera a=\"x\ry\" ";
    for (const std::string rest : {"b=", "b=\r>content", "b=\n  \n", "b=  \r \"c\">\n", "\n b =\t\n"}) {
        try {
            vorlune::checkStorageText(tag + rest);
            ADD_FAILURE() << "accepted: " << rest;
        } catch (const cv::Exception& e) {
            EXPECT_NE(e.err.find("the parser follows a null line"), std::string::npos) << e.err;
        }
    }
}

// Layouts the parser refuses by itself go through the screen: the parser's own error is the answer.
TEST(StorageTextScreen, LeavesToTheParserWhatItRefusesItself) {
    // These are a quoted key, a top-level flow map over several lines, and a second document. The
    // screen passes them, so the parser's own exception is what reaches the caller.
    for (const std::string text :
         {"%YAML:1.0\n\"a\": 1\n", "%YAML:1.0\n{\n a: 1,\n b: 2\n}\n", "%YAML:1.0\na: 1\n---\nb: 2\n"}) {
        EXPECT_NO_THROW(vorlune::checkStorageText(text)) << text;
        EXPECT_THROW(cv::FileStorage(text, cv::FileStorage::READ | cv::FileStorage::MEMORY), cv::Exception) << text;
    }
}

TEST(StorageTextScreen, NamesTheLineOfTheFault) {
    try {
        vorlune::checkStorageText("%YAML:1.0\na: 1\nb: \x01\n");
        FAIL() << "a control byte was accepted";
    } catch (const cv::Exception& e) {
        EXPECT_NE(e.err.find("at line 3: control byte 1"), std::string::npos) << e.err;
    }
}

TEST(StorageTextOpen, ReportsUnreadableFilesAndReadsGzip) {
    TempFolder folder;
    cv::FileStorage storage;
    // A missing file and a folder both give false rather than an exception, and the storage stays
    // closed.
    EXPECT_FALSE(vorlune::openStorageForReading(folder / "missing.yml", storage));
    EXPECT_FALSE(vorlune::openStorageForReading(folder.path(), storage));
    EXPECT_FALSE(storage.isOpened());

    std::string compressed;
    // A .gz name is read through gzip, so the deflated text opens and reads like the plain one.
    ASSERT_TRUE(vorlune::gzipDeflate(writtenByOpenCV(".yml"), compressed));
    ASSERT_TRUE(vorlune::openStorageForReading(folder.write("camera.yml.gz", compressed), storage));
    EXPECT_EQ(storage["camera"]["sizes"].size(), 3u);

    // Halving the compressed data makes decompression fail, which gives false and a closed
    // storage.
    compressed.resize(compressed.size() / 2);
    EXPECT_FALSE(vorlune::openStorageForReading(folder.write("damaged.yml.gz", compressed), storage));
    EXPECT_FALSE(storage.isOpened());

    // Text the screen refuses throws instead of returning false.
    const std::string hostile = folder.write("hostile.yml", "%YAML:1.\n s:3\nncv-\n ");
    EXPECT_THROW(vorlune::openStorageForReading(hostile, storage), cv::Exception);
    EXPECT_FALSE(storage.isOpened());

    // The parser throws std::length_error on this text: it reaches the caller as a parse error.
    const std::string stringType = folder.write(
        "stringType.xml", "<?xml version=\"1.0\"?>\n<opencv_storage>\n<x type_id=\"str\">abc</x>\n</opencv_storage>\n");
    try {
        vorlune::openStorageForReading(stringType, storage);
        ADD_FAILURE() << "a string element with a type_id was read";
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsParseError) << e.err;
    }
    // Even when parsing throws part-way, the storage is left closed.
    EXPECT_FALSE(storage.isOpened());
}

}  // namespace
