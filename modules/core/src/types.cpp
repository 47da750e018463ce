/*
 * Converts the enum values used across the core module to and from their text names, and gives
 * conversion factors between length units. Plain enums map through fixed name tables, with a
 * bounds check on the way out and a linear search on the way back. Device types instead map
 * through groups of several accepted identifiers, built once from a flat identifier array on first
 * use. Out-of-range values log an error and give an empty string, and the reverse lookups fall
 * back to a default instead of failing.
 */
#include "ondrel/core/types.hpp"

#include <algorithm>
#include <mutex>

#include <glog/logging.h>

// One inner vector per device type, filled by initDeviceTypeNameVector; deviceType2string writes
// out the first entry of a group, and string2deviceType accepts any entry.
std::vector<std::vector<std::string>> DeviceTypeName;
// Read inside the one-time initialiser: when other code has already set it, the groups are not
// built again.
bool isDeviceTypeNameVectorWasInitialized = false;

// Indexed by PhysicalUnits; translatePhysicalUnits divides two entries, so only their ratios
// matter.
const float PhysicalUnitsInMeters[6] = {1.0f, 1.0f, 0.001f, 0.01f, 0.0254f, 0.3048f};

namespace {

template <size_t N>
std::string nameOf(const std::string (&table)[N], int value, const char* message) {
    // An out-of-range value logs the message followed by the number, for example 7 against a
    // six-entry table, and returns an empty string instead of reading past the table.
    if (value < 0 || value >= static_cast<int>(N)) {
        LOG(ERROR) << message << value;
        return std::string();
    }
    return table[value];
}

template <size_t N>
int valueOf(const std::string (&table)[N], const std::string& name) {
    // Linear scan where the lowest index wins among duplicate names; an unknown name returns 0 and
    // so cannot be told apart from a match on the first entry.
    for (size_t i = 0; i < N; ++i) {
        if (table[i] == name) return static_cast<int>(i);
    }
    return 0;
}

void ensureDeviceTypeGroups() {
    // The first conversions may come from several threads at once.
    static std::once_flag once;
    std::call_once(once, [] {
        // call_once runs this once per process even when the first conversions race; the flag also
        // skips the build when it was set elsewhere.
        if (!isDeviceTypeNameVectorWasInitialized) {
            initDeviceTypeNameVector();
            isDeviceTypeNameVectorWasInitialized = true;
        }
    });
}

constexpr int kDeviceTypeCount = 20;

}  // namespace

// Gives every field a fixed starting value, so a default-constructed object carries no
// indeterminate members.
PrintingPreparationParams::PrintingPreparationParams()
    : switch1(false),
      switch2(false),
      scale(1.0f),
      targetSize(-1.0f),
      count1(1),
      count2(3),
      switch3(false),
      thickness(0.003f),
      reserved(0),
      maxValue(FLT_MAX),
      switch4(false),
      tolerance(0.0015f),
      limit1(-1.0f),
      limit2(-1.0f),
      index(-1) {}

SimplificationRule::SimplificationRule(size_t first, size_t second, float value1, float value2)
    : first(first), second(second), value1(value1), value2(value2) {}

std::string deviceOrientation2string(DeviceOrientation value) {
    return nameOf(DeviceOrientationName, value, "invalid device orientation: ");
}
std::string scanningType2string(ScanningType value) {
    return nameOf(ScanningTypeName, value, "invalid scanning type: ");
}
std::string pipelineType2string(PipelineType value) {
    return nameOf(PipelineTypeName, value, "invalid pipeline type: ");
}
std::string physicalUnits2string(PhysicalUnits value) {
    return nameOf(PhysicalUnitsName, value, "invalid physical units: ");
}
std::string modelOrientation2string(ModelOrientation value) {
    return nameOf(ModelOrientationName, value, "invalid model orientation: ");
}

DeviceOrientation string2deviceOrientation(const std::string& name) {
    return static_cast<DeviceOrientation>(valueOf(DeviceOrientationName, name));
}
ScanningType string2scanningType(const std::string& name) {
    return static_cast<ScanningType>(valueOf(ScanningTypeName, name));
}
PipelineType string2pipelineType(const std::string& name) {
    return static_cast<PipelineType>(valueOf(PipelineTypeName, name));
}
PhysicalUnits string2physicalUnits(const std::string& name) {
    return static_cast<PhysicalUnits>(valueOf(PhysicalUnitsName, name));
}
ModelOrientation string2modelOrientation(const std::string& name) {
    return static_cast<ModelOrientation>(valueOf(ModelOrientationName, name));
}

void initDeviceTypeNameVector() {
    // Consecutive runs of deviceStringsArr belong to one device type each: type 0 takes entry 0,
    // type 1 entries 1 to 3, type 2 entries 4 to 6, and so on, 43 entries in all.
    static const int kGroupSizes[kDeviceTypeCount] = {1, 3, 3, 2, 3, 3, 3, 2, 2, 2, 2, 4, 2, 2, 4, 1, 1, 1, 1, 1};
    size_t next = 0;
    for (int size : kGroupSizes) {
        // Appends to whatever DeviceTypeName already holds, which is why ensureDeviceTypeGroups
        // guards the call.
        DeviceTypeName.emplace_back(deviceStringsArr + next, deviceStringsArr + next + size);
        next += static_cast<size_t>(size);
    }
}

std::string deviceType2string(DeviceType value) {
    ensureDeviceTypeGroups();
    // Checked before any table access because DeviceTypeName may hold fewer than 20 groups.
    if (value < 0 || value >= kDeviceTypeCount) {
        LOG(ERROR) << "invalid device type: " << static_cast<int>(value);
        return std::string();
    }
    // A host may have emptied the exported grouping; answer from the identifiers then.
    if (static_cast<size_t>(value) >= DeviceTypeName.size() || DeviceTypeName[value].empty()) {
        // Each entry is the running sum of the group sizes above (0, 1, 4, 7, …), so this gives
        // the same identifier the intact group would have put first.
        static const int kFirstIdentifier[kDeviceTypeCount] = {0,  1,  4,  7,  9,  12, 15, 18, 20, 22,
                                                               24, 26, 30, 32, 34, 38, 39, 40, 41, 42};
        return deviceStringsArr[kFirstIdentifier[value]];
    }
    return DeviceTypeName[value].front();
}

DeviceType string2deviceType(const std::string& identifier) {
    ensureDeviceTypeGroups();
    // Capped at the vector's real size so that a shortened grouping is never read past its end;
    // groups are searched in order, and the first one holding the identifier wins.
    const int groups = std::min<int>(kDeviceTypeCount, static_cast<int>(DeviceTypeName.size()));
    for (int group = 0; group < groups; ++group) {
        for (const std::string& candidate : DeviceTypeName[group]) {
            if (candidate == identifier) return static_cast<DeviceType>(group);
        }
    }
    // An unmatched identifier gives DEVICE_TYPE_UNKNOWN, unlike the other reverse lookups, which
    // fall back to index 0.
    return DEVICE_TYPE_UNKNOWN;
}

float translatePhysicalUnits(PhysicalUnits source, PhysicalUnits target) {
    // Both indices are checked before either table entry is read; an invalid one logs an error and
    // gives 1.0, which leaves values unchanged.
    for (int unit : {static_cast<int>(source), static_cast<int>(target)}) {
        if (unit < 0 || unit > PHYSICAL_UNITS_FOOT) {
            LOG(ERROR) << "invalid physical units: " << unit;
            return 1.0f;
        }
    }
    // The factor that turns a length in source units into target units: source index 5 and target
    // index 2 give 0.3048 / 0.001 = 304.8.
    return PhysicalUnitsInMeters[source] / PhysicalUnitsInMeters[target];
}
