// What the storage-text screen bounds besides the parser's faults: nesting (the parser recurses once
// per level), empty YAML keys (the parser reads before its buffer) and the cost of texts on one line.

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "ondrel/core/pinholeCamera.hpp"
#include "ondrel/core/pose.hpp"
#include "ondrel/core/poseRT.hpp"
#include "ondrel/utils/storageText.hpp"
#include "utils/src/storageParserFault.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using velmora_test::TempFolder;
using vorlune::detail::StorageSyntax;

// Runs `body` on a thread with a stack of `bytes`, as a host's worker thread may have.
void runOnStack(std::size_t bytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

std::string repeat(const std::string& piece, std::size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// A camera file as OpenCV writes it, with a node `levels` deep beside the camera (the storage's
// root counted as one level, so the whole text nests `levels` deep).
struct NestingLayout {
    const char* name;
    const char* extension;
    std::function<std::string(std::size_t levels)> text;
};

std::string cameraText(const std::string& extension) {
    cv::FileStorage out(extension, cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    out << "camera" << "{" << "K" << cv::Mat(cv::Matx33d(100, 0, 50, 0, 100, 40, 0, 0, 1)) << "}";
    return out.releaseAndGetString();
}

std::string yamlWith(const std::string& node) { return cameraText(".yml") + "x: " + node + "\n"; }

std::string xmlWith(const std::string& node) {
    std::string text = cameraText(".xml");
    return text.insert(text.rfind("</opencv_storage>"), node + "\n");
}

std::string jsonWith(const std::string& node) {
    std::string text = cameraText(".json");
    return text.insert(text.rfind('}'), ",\n    \"x\": " + node + "\n");
}

const std::vector<NestingLayout>& nestingLayouts() {
    static const std::vector<NestingLayout> layouts = {
        {"YAML flow sequences", ".yml", [](std::size_t n) { return yamlWith(repeat("[", n - 1) + repeat("]", n - 1)); }},
        {"YAML flow maps", ".yml", [](std::size_t n) { return yamlWith(repeat("{a: ", n - 1) + "1" + repeat("}", n - 1)); }},
        {"YAML block sequences on one line", ".yml", [](std::size_t n) { return yamlWith("\n  " + repeat("- ", n - 1) + "1"); }},
        {"YAML block maps on one line", ".yml", [](std::size_t n) { return yamlWith(repeat("a: ", n - 1) + "1"); }},
        {"YAML block maps indented", ".yml",
         [](std::size_t n) {
             std::string node;
             for (std::size_t level = 2; level < n; ++level) node += "\n" + std::string(level, ' ') + "a:";
             return yamlWith(node + "\n" + std::string(n, ' ') + "b: 1");
         }},
        {"YAML block maps holding flow sequences", ".yml",
         [](std::size_t n) { return yamlWith("\n  a:\n     b: " + repeat("[", n - 3) + repeat("]", n - 3)); }},
        {"XML elements", ".xml", [](std::size_t n) { return xmlWith(repeat("<a>", n - 1) + "1" + repeat("</a>", n - 1)); }},
        {"XML elements on lines of their own", ".xml",
         [](std::size_t n) { return xmlWith(repeat("<a>\n", n - 1) + "1\n" + repeat("</a>\n", n - 1)); }},
        {"JSON sequences", ".json", [](std::size_t n) { return jsonWith(repeat("[", n - 1) + repeat("]", n - 1)); }},
        {"JSON maps", ".json",
         [](std::size_t n) { return jsonWith(repeat("{\"a\": ", n - 1) + "1" + repeat("}", n - 1)); }},
    };
    return layouts;
}

// The parser recurses once per level of nesting: on a host's worker thread with a small stack a
// deeply nested text would end the process. Up to the limit it reads there; past it the screen
// refuses it before the parser sees it.
TEST(StorageTextNesting, ReadsUpToTheLimitAndRefusesDeeperTextOnASmallStack) {
    TempFolder folder;
    for (const NestingLayout& layout : nestingLayouts()) {
        SCOPED_TRACE(layout.name);
        const std::string deepest = folder.write(std::string("deepest") + layout.extension,
                                                 layout.text(vorlune::maxStorageNesting));
        ASSERT_NO_THROW(vorlune::checkStorageText(layout.text(vorlune::maxStorageNesting)));
        std::vector<std::string> tooDeep;
        for (const std::size_t levels : {vorlune::maxStorageNesting + 1, std::size_t(20000)}) {
            if (levels > 2000 && std::string(layout.name) == "YAML block maps indented") continue;  // square in size
            const std::string text = layout.text(levels);
            try {
                vorlune::checkStorageText(text);
                ADD_FAILURE() << levels << " levels were accepted";
                continue;  // the parser would exhaust the small stack below
            } catch (const cv::Exception& e) {
                EXPECT_NE(e.err.find("nested more than 256 deep"), std::string::npos) << e.err;
            }
            tooDeep.push_back(folder.write("deep" + std::to_string(levels) + layout.extension, text));
        }
        runOnStack(512 << 10, [&] {
            PinholeCamera camera{cv::Mat(), cv::Mat(), PoseRT(), cv::Size()};
            EXPECT_NO_THROW(camera.read(deepest));
            EXPECT_EQ(camera.cameraMatrix.at<double>(0, 2), 50.0);
            for (const std::string& path : tooDeep) {
                PinholeCamera refused{cv::Mat(), cv::Mat(), PoseRT(), cv::Size()};
                EXPECT_THROW(refused.read(path), cv::Exception) << path;
                EXPECT_TRUE(refused.cameraMatrix.empty());
                PoseRT rigid;
                EXPECT_THROW(rigid.read(path), cv::Exception) << path;
                Pose pose{PoseRT()};
                EXPECT_THROW(pose.read(path), cv::Exception) << path;
            }
        });
    }
}

// The parser looks for the end of an empty key backwards from its ":", over the spaces before it
// and, at the start of a line, before its buffer.
TEST(StorageTextKeys, RefusesAnEmptyYamlKey) {
    const std::string head = "%YAML:1.0\n---\n";
    for (const std::string body : {"a: 1\n: 2\n", "a:\n   b: 1\n   : 2\n", "a: {: 1}\n", "a: { b: 1,  : 2 }\n",
                                   "a: {b: 1,\n : 2}\n", "a:\n   - : 1\n"}) {
        try {
            vorlune::checkStorageText(head + body);
            ADD_FAILURE() << "accepted: " << body;
        } catch (const cv::Exception& e) {
            EXPECT_NE(e.err.find("an empty key"), std::string::npos) << e.err;
        }
    }
    // Keys that only look empty, and empty keys of the other syntaxes, which their parsers refuse
    // without reading astray.
    for (const std::string& text : {head + "a : 1\n", head + "\"\": 1\n", head + "'': 1\n", std::string("{\n\"\": 1\n}\n"),
                                   std::string("<?xml version=\"1.0\"?>\n<opencv_storage>\n<>1</>\n</opencv_storage>\n")}) {
        EXPECT_NO_THROW(vorlune::checkStorageText(text)) << text;
    }
}

// Texts on one line: the walk searches for the end of that line once, not once per token.
TEST(StorageTextCost, SearchesEachLineOnceWhateverItsLength) {
    const std::size_t count = 4000;
    struct Case {
        const char* what;
        StorageSyntax syntax;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"XML matrix data", StorageSyntax::xml,
         "<?xml version=\"1.0\"?><opencv_storage><m type_id=\"opencv-matrix\"><rows>1</rows><cols>4000</cols>"
         "<dt>d</dt><data>" + repeat("0.125 ", count) + "</data></m></opencv_storage>\n"},
        {"XML elements with attributes", StorageSyntax::xml,
         "<?xml version=\"1.0\"?><opencv_storage><s>" + repeat("<_ type_id=\"opencv-matrix\"><rows>1</rows></_>", count) +
             "</s></opencv_storage>\n"},
        {"XML strings with entities", StorageSyntax::xml,
         "<?xml version=\"1.0\"?><opencv_storage><s>" + repeat("\"a&amp;b\" ", count) + "</s></opencv_storage>\n"},
        {"YAML quoted strings in a flow", StorageSyntax::yaml,
         "%YAML:1.0\n---\ns: [" + repeat("\"a\\x41\", 'b''c', ", count) + "1]\n"},
        {"JSON strings", StorageSyntax::json, "{\"s\": [" + repeat("\"a\\\"b\", ", count) + "1]}\n"},
    };
    for (const Case& c : cases) {
        const vorlune::detail::ParserFault fault = vorlune::detail::findParserFault(c.text, c.syntax);
        EXPECT_EQ(fault.at, std::string_view::npos) << c.what << ": " << fault.why;
        EXPECT_LE(fault.lineBytesSearched, c.text.size()) << c.what;
        EXPECT_NO_THROW(vorlune::checkStorageText(c.text)) << c.what;
    }
}

}  // namespace
