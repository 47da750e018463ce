/*
 * Tests makeJsonArray, which builds a JSON array of strings, and addJsonMembers. addJsonMembers
 * copies each top-level member of a source object into a receiver, replacing a member of the same
 * name whole rather than merging it. A null receiver becomes an object and a null source adds
 * nothing. Non-object operands raise std::runtime_error carrying jsoncpp's own messages.
 */
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "ondrel/utils/jsonValue.hpp"

namespace {

// Uses the default CharReaderBuilder settings; a parse error is recorded as a test failure along
// with the reader's message.
Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

TEST(UtilsJson, ArrayFromStringsKeepsOrderAndDuplicates) {
    const Json::Value array = vorlune::makeJsonArray({"a", "b", "a"});
    ASSERT_TRUE(array.isArray());
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array[0].asString(), "a");
    EXPECT_EQ(array[1].asString(), "b");
    EXPECT_EQ(array[2].asString(), "a");

    const Json::Value empty = vorlune::makeJsonArray({});
    // An empty list still yields an array, not a null value.
    EXPECT_EQ(empty.type(), Json::arrayValue);
    EXPECT_EQ(empty.size(), 0u);
}

TEST(UtilsJson, AddReplacesMembersWholeAndKeepsTheOthers) {
    Json::Value receiver = parse(R"({"y": {"w": 3}, "v": true})");
    vorlune::addJsonMembers(receiver, parse(R"({"x": 1, "y": {"z": 2}})"));
    // "y" is replaced, so its old "w" member is gone, while "v" stays.
    EXPECT_EQ(receiver, parse(R"({"x": 1, "y": {"z": 2}, "v": true})"));

    Json::Value null;
    vorlune::addJsonMembers(null, parse(R"({"k": [1, 2]})"));
    EXPECT_EQ(null, parse(R"({"k": [1, 2]})"));

    Json::Value self = parse(R"({"a": 1})");
    // Adding an object to itself leaves it unchanged.
    vorlune::addJsonMembers(self, self);
    EXPECT_EQ(self, parse(R"({"a": 1})"));
}

TEST(UtilsJson, AddRefusesNonObjectsAsRuntimeErrorsWithJsoncppMessages) {
    Json::Value array = parse("[1, 2]");
    // A null source is accepted even by an array receiver, which stays as it was.
    EXPECT_NO_THROW(vorlune::addJsonMembers(array, Json::Value()));
    EXPECT_EQ(array, parse("[1, 2]"));

    try {
        vorlune::addJsonMembers(array, parse(R"({"a": 1})"));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "in Json::Value::resolveReference(): requires objectValue");
    }
    Json::Value object = parse(R"({"a": 1})");
    try {
        vorlune::addJsonMembers(object, parse("[1]"));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "in Json::Value::getMemberNames(), value must be objectValue");
    }
    // An array is refused even when it is both receiver and source.
    EXPECT_THROW(vorlune::addJsonMembers(array, array), std::runtime_error);
}

}  // namespace
