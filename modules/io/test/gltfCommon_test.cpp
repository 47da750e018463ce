/*
 * Tests vorlune's glTF helpers: GetValByIndex, which reads the element at an index of a typed
 * array and widens it to int64_t, and the string constants used as glTF keys.
 */
#include <gtest/gtest.h>

#include "ondrel/io/gltfCommon.hpp"
#include "utils/test/testSupport.hpp"

namespace {

TEST(GltfCommon, GetValByIndexWidensEachIntegerType) {
    const unsigned char bytes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x80};
    struct Case {
        vorlune::ComponentType type;
        int index;
        int64_t expected;
    };
    const Case cases[] = {
        {vorlune::GLTF_BYTE, 0, -1},
        {vorlune::GLTF_UNSIGNED_BYTE, 0, 255},
        {vorlune::GLTF_SHORT, 0, -1},
        {vorlune::GLTF_UNSIGNED_SHORT, 1, 65535},
        {vorlune::GLTF_SHORT, 3, -32768},
        {vorlune::GLTF_UNSIGNED_INT, 0, 4294967295LL},
        {vorlune::GLTF_UNSIGNED_INT, 1, 2147483649LL},
    };
    // The index counts elements of the component type, not bytes. Signed types come back negative
    // where their top bit is set, as the expected values show.
    for (const Case& c : cases)
        EXPECT_EQ(vorlune::GetValByIndex(bytes, c.index, c.type), c.expected) << c.type << " at " << c.index;
}

TEST(GltfCommon, GetValByIndexRefusesFloatAndUnknownTypes) {
    const float value = 1.0f;
    velmora_test::LogCapture log(google::GLOG_ERROR);
    // Float and unknown types return -1 and log their numeric type, so GLTF_FLOAT shows as 5126.
    EXPECT_EQ(vorlune::GetValByIndex(&value, 0, vorlune::GLTF_FLOAT), -1);
    EXPECT_EQ(vorlune::GetValByIndex(&value, 0, static_cast<vorlune::ComponentType>(7)), -1);
    EXPECT_EQ(log.count(google::GLOG_ERROR, "Unsupported component type: 5126"), 1u);
    EXPECT_EQ(log.count(google::GLOG_ERROR, "Unsupported component type: 7"), 1u);
}

TEST(GltfCommon, KeyConstantsHoldTheirOwnNames) {
    // Each constant must equal the key it stands for in a glTF document.
    EXPECT_EQ(vorlune::GltfNodeNames::bufferViews, "bufferViews");
    EXPECT_EQ(vorlune::GltfNodeNames::TEXCOORD_0, "TEXCOORD_0");
    EXPECT_EQ(vorlune::GltfNodeNames::inverseBindMatrices, "inverseBindMatrices");
    EXPECT_EQ(vorlune::GLTFType::MAT4, "MAT4");
    EXPECT_EQ(vorlune::GltfAnimatedProperty::weights, "weights");
}

}  // namespace
