/*
 * Tests the enum-to-string conversions, the device-type identifier table, unit conversion factors
 * and fixed constants from ondrel/core/types.hpp. Each enumeration is described once in an
 * EnumTable row whose names are listed in value order and whose lambdas convert through int, so
 * the same loops cover all five. LogCapture collects glog output within a scope, letting tests
 * assert that an out-of-range value logs one ERROR line while an unknown name logs nothing. The
 * device-type table is a global built on the first lookup; one test inspects it, extends it and
 * then trims it back to its first 20 groups.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ondrel/core/types.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using velmora_test::LogCapture;

// One row per enumeration: its names in value order and the two conversions as int functions.
struct EnumTable {
    const char* label;
    std::vector<std::string> names;
    // Casts the int to the enumeration before converting, so values outside the enum such as -1
    // can be passed.
    std::function<std::string(int)> toName;
    std::function<int(const std::string&)> toValue;
    // Text in front of the offending number in the ERROR line that toName logs.
    std::string errorPrefix;
};

std::vector<EnumTable> enumTables() {
    return {
        {"DeviceOrientation",
         {"unknown", "portrait", "portrait_upside_down", "landscape_left", "landscape_right", "face_up", "face_down"},
         [](int v) { return deviceOrientation2string(static_cast<DeviceOrientation>(v)); },
         [](const std::string& s) { return static_cast<int>(string2deviceOrientation(s)); },
         "invalid device orientation: "},
        {"ScanningType",
         {"unknown", "object_scanning", "face_scanning", "full_body_scanning", "environment_scanning"},
         [](int v) { return scanningType2string(static_cast<ScanningType>(v)); },
         [](const std::string& s) { return static_cast<int>(string2scanningType(s)); },
         "invalid scanning type: "},
        {"PipelineType",
         {"unknown_pipeline", "object_pipeline", "face_pipeline", "full_body_pipeline", "environment_pipeline"},
         [](int v) { return pipelineType2string(static_cast<PipelineType>(v)); },
         [](const std::string& s) { return static_cast<int>(string2pipelineType(s)); },
         "invalid pipeline type: "},
        {"PhysicalUnits",
         {"unknown", "meters", "millimeters", "centimetres", "inches", "foot"},
         [](int v) { return physicalUnits2string(static_cast<PhysicalUnits>(v)); },
         [](const std::string& s) { return static_cast<int>(string2physicalUnits(s)); },
         "invalid physical units: "},
        {"ModelOrientation",
         {"unknown", "default", "X", "Y", "Z"},
         [](int v) { return modelOrientation2string(static_cast<ModelOrientation>(v)); },
         [](const std::string& s) { return static_cast<int>(string2modelOrientation(s)); },
         "invalid model orientation: "},
    };
}

TEST(CoreTypes, EveryNameRoundTripsThroughItsValue) {
    for (const EnumTable& table : enumTables()) {
        SCOPED_TRACE(table.label);
        // Value i must map to names[i] and back, so the list order is the enum order.
        for (size_t value = 0; value < table.names.size(); ++value) {
            EXPECT_EQ(table.toName(static_cast<int>(value)), table.names[value]);
            EXPECT_EQ(table.toValue(table.names[value]), static_cast<int>(value));
        }
    }
    EXPECT_EQ(PhysicalUnitsName[3], "centimetres");
    EXPECT_EQ(DeviceOrientationName[6], "face_down");
}

TEST(CoreTypes, ValuesOutsideATableGiveAnEmptyNameAndOneErrorLine) {
    for (const EnumTable& table : enumTables()) {
        SCOPED_TRACE(table.label);
        // past is one beyond the last valid value, e.g. 7 for DeviceOrientation's seven names; -1
        // is the case below zero.
        const int past = static_cast<int>(table.names.size());
        LogCapture log;
        EXPECT_EQ(table.toName(past), "");
        EXPECT_EQ(table.toName(-1), "");
        // Each call logs exactly one line, in call order, made of the prefix and the decimal
        // value.
        EXPECT_EQ(log.texts(google::GLOG_ERROR),
                  std::vector<std::string>({table.errorPrefix + std::to_string(past), table.errorPrefix + "-1"}));
    }
}

TEST(CoreTypes, UnknownNamesGiveZeroSilently) {
    LogCapture log;
    // Matching is exact: a change of case, a missing letter, or a leading or trailing space each
    // falls back to PHYSICAL_UNITS_UNKNOWN.
    for (const char* name : {"Centimetres", "meter", " meters", "", "meters "})
        EXPECT_EQ(string2physicalUnits(name), PHYSICAL_UNITS_UNKNOWN) << name;
    // "unknown" is not the pipeline's name for value 0, which is "unknown_pipeline", but the
    // fallback is 0 as well.
    EXPECT_EQ(string2pipelineType("unknown"), PIPELINE_TYPE_UNKNOWN);
    EXPECT_EQ(string2modelOrientation("x"), MODEL_ORIENTATION_UNKNOWN);
    EXPECT_TRUE(log.lines().empty());
}

TEST(CoreTypes, DeviceTypesGroupIdentifiers) {
    // Several identifiers share a group, e.g. "iPad3,4" and "iPad3,6" both give 1. Unlisted
    // identifiers, a change of case and the empty string give 0.
    const std::pair<std::string, int> identifiers[] = {
        {"unknown", 0},          {"iPad3,4", 1},  {"iPad3,6", 1},       {"iPad8,3", 14},
        {"iPad7,5", 11},         {"iPad6,11", 11}, {"IntelRealSense SR300", 17}, {"IntelRealSense", 15},
        {"TangoDevice", 19},     {"iPad9,9", 0},  {"ipad3,4", 0},       {"", 0},
    };
    for (const auto& [identifier, group] : identifiers) EXPECT_EQ(string2deviceType(identifier), group) << identifier;

    // deviceType2string returns the first identifier of the group, e.g. group 11 gives "iPad6,11"
    // although "iPad7,5" also maps there.
    const std::pair<int, std::string> firsts[] = {
        {0, "unknown"}, {1, "iPad3,4"}, {8, "iPad11,1"}, {11, "iPad6,11"}, {15, "IntelRealSense"}, {19, "TangoDevice"},
    };
    for (const auto& [value, name] : firsts) EXPECT_EQ(deviceType2string(static_cast<DeviceType>(value)), name);

    LogCapture log;
    // 20 is one past the last group, so it gives an empty name and one ERROR line.
    EXPECT_EQ(deviceType2string(static_cast<DeviceType>(20)), "");
    EXPECT_EQ(log.texts(google::GLOG_ERROR), std::vector<std::string>({"invalid device type: 20"}));
}

TEST(CoreTypes, DeviceTypeGroupingIsBuiltOnceWith43Identifiers) {
    std::vector<std::thread> threads;
    // Four threads race for the first lookup; 20 groups afterwards shows the table was filled
    // once, not once per thread.
    for (int i = 0; i < 4; ++i) threads.emplace_back([] { string2deviceType("iPad8,4"); });
    for (std::thread& t : threads) t.join();
    ASSERT_TRUE(isDeviceTypeNameVectorWasInitialized);
    ASSERT_EQ(DeviceTypeName.size(), 20u);
    size_t identifiers = 0;
    for (const auto& group : DeviceTypeName) identifiers += group.size();
    EXPECT_EQ(identifiers, 43u);
    EXPECT_EQ(DeviceTypeName[11], std::vector<std::string>({"iPad6,11", "iPad6,12", "iPad7,5", "iPad7,6"}));

    // A later lookup neither rebuilds nor extends the table.
    string2deviceType("iPad2,5");
    EXPECT_EQ(DeviceTypeName.size(), 20u);

    // A host's own call appends a second set; the conversions keep using the first 20 groups.
    initDeviceTypeNameVector();
    EXPECT_EQ(DeviceTypeName.size(), 40u);
    EXPECT_EQ(string2deviceType("iPad5,2"), DEVICE_TYPE_IPAD5_1);
    // Trimming back to 20 groups restores the shared global for any later test in the process.
    DeviceTypeName.resize(20);
}

TEST(CoreTypes, TranslatePhysicalUnits) {
    // The result is the factor from the first unit to the second: 1 mm is 0.001 m, 1 foot is 12
    // inches, 1 inch is 2.54 cm.
    EXPECT_FLOAT_EQ(translatePhysicalUnits(PHYSICAL_UNITS_MILLIMETERS, PHYSICAL_UNITS_METERS), 0.001f);
    EXPECT_FLOAT_EQ(translatePhysicalUnits(PHYSICAL_UNITS_FOOT, PHYSICAL_UNITS_INCHES), 12.0f);
    EXPECT_FLOAT_EQ(translatePhysicalUnits(PHYSICAL_UNITS_INCHES, PHYSICAL_UNITS_CENTIMETRES), 2.54f);
    // UNKNOWN on either side gives 1.0. This call runs before LogCapture, so whether it logs is
    // not checked.
    EXPECT_EQ(translatePhysicalUnits(PHYSICAL_UNITS_METERS, PHYSICAL_UNITS_UNKNOWN), 1.0f);

    LogCapture log;
    EXPECT_EQ(translatePhysicalUnits(static_cast<PhysicalUnits>(7), PHYSICAL_UNITS_METERS), 1.0f);
    // With both units invalid, only -2 is logged, so conversion stops at the first invalid unit.
    EXPECT_EQ(translatePhysicalUnits(static_cast<PhysicalUnits>(-2), static_cast<PhysicalUnits>(9)), 1.0f);
    // 6 is one past "foot", the last of the six units.
    EXPECT_EQ(translatePhysicalUnits(PHYSICAL_UNITS_METERS, static_cast<PhysicalUnits>(6)), 1.0f);
    EXPECT_EQ(log.texts(google::GLOG_ERROR),
              std::vector<std::string>(
                  {"invalid physical units: 7", "invalid physical units: -2", "invalid physical units: 6"}));
}

TEST(CoreTypes, ParameterRecordsHoldTheirDefaults) {
    const PrintingPreparationParams p;
    EXPECT_FALSE(p.switch1);
    EXPECT_FALSE(p.switch2);
    EXPECT_EQ(p.scale, 1.0f);
    EXPECT_EQ(p.targetSize, -1.0f);
    EXPECT_EQ(p.count1, 1);
    EXPECT_EQ(p.count2, 3);
    EXPECT_FALSE(p.switch3);
    EXPECT_EQ(p.thickness, 0.003f);
    EXPECT_EQ(p.reserved, 0);
    EXPECT_EQ(p.maxValue, FLT_MAX);
    EXPECT_FALSE(p.switch4);
    EXPECT_EQ(p.tolerance, 0.0015f);
    EXPECT_EQ(p.limit1, -1.0f);
    EXPECT_EQ(p.limit2, -1.0f);
    EXPECT_EQ(p.index, -1);

    // Constructor arguments fill first, second, value1 and value2 in that order.
    const SimplificationRule rule(10, 20, 0.5f, 1.5f);
    EXPECT_EQ(rule.first, 10u);
    EXPECT_EQ(rule.second, 20u);
    EXPECT_EQ(rule.value1, 0.5f);
    EXPECT_EQ(rule.value2, 1.5f);
}

TEST(CoreTypes, FixedSizesAndFileNames) {
    EXPECT_EQ(IMAGE_SIZE_5MP, cv::Size(2592, 1936));
    EXPECT_EQ(IMAGE_SIZE_BORDERED_FHD, cv::Size(1920, 1440));
    EXPECT_EQ(filenames::bgrFirstFaseFilename, "face_00000.yml");
    char name[64];
    // bgrImageFileMask is a printf format taking one int, which it pads with zeros to five digits:
    // 7 becomes "00007".
    std::snprintf(name, sizeof name, filenames::bgrImageFileMask.c_str(), 7);
    EXPECT_STREQ(name, "bgr_image_00007.jpg");
}

}  // namespace
