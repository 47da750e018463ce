// How animation stacks, curve nodes and curves write themselves into, and read themselves from, their records.

#include <algorithm>
#include <cstdint>
#include <string>

#include "fbxSceneContexts.hpp"

namespace ondrel::fbxsdk {

using namespace fbxlayer;

// ---- animation ----

void FbxAnimStack::writeRecords(Record& record, ExportContext& context) const {
    // Without explicit times the stack spans the keys of its curves.
    FbxLongLong first = 0, last = 0;
    bool any = false;
    // The span runs over every channel of every curve node of every layer; a curve's first and
    // last keys are its earliest and latest because keys_ is kept sorted by time.
    for (int l = 0; const FbxAnimLayer* layer = GetMember<FbxAnimLayer>(l); ++l)
        for (int n = 0; const FbxAnimCurveNode* node = layer->GetMember<FbxAnimCurveNode>(n); ++n)
            for (unsigned c = 0; c < node->GetChannelsCount(); ++c)
                if (const FbxAnimCurve* curve = node->GetCurve(c); curve && curve->KeyGetCount() > 0) {
                    const FbxLongLong a = curve->keys().front().time, b = curve->keys().back().time;
                    first = any ? std::min(first, a) : a;
                    last = any ? std::max(last, b) : b;
                    any = true;
                }
    // The base records are written first, so only their time values are overwritten below.
    FbxObject::writeRecords(record, context);
    // Only filled in when some curve has keys and both LocalStart and LocalStop are still 0.
    // Example: curves with keys from 5 to 40 and from 10 to 80 give start 5 and stop 80 for both
    // the Local and Reference pairs.
    if (!any || LocalStart.Get().Get() != 0 || LocalStop.Get().Get() != 0) return;
    // The first child record holds one record per property, whose first value is the property's
    // name and whose last value is its value.
    for (Record& p : record.children.front().children) {
        const std::string& name = p.properties[0].toText();
        if (name == "LocalStart" || name == "ReferenceStart") p.properties.back() = Property::int64(first);
        if (name == "LocalStop" || name == "ReferenceStop") p.properties.back() = Property::int64(last);
    }
}

void FbxAnimCurve::writeRecords(Record& record, ExportContext&) const {
    std::vector<std::int64_t> times;
    std::vector<float> values;
    std::vector<std::int32_t> flags, refCounts;
    std::vector<float> data;
    // Consecutive keys with the same flags and the same four data floats share one attribute
    // entry, and refCounts holds the length of each run. Example: keys with attributes A, A, B
    // give flags [A, B], refCounts [2, 1] and eight data floats.
    for (const Key& key : keys_) {
        times.push_back(key.time);
        values.push_back(key.value);
        const bool sameAsLast = !flags.empty() && flags.back() == key.flags &&
                                std::equal(key.data.begin(), key.data.end(), data.end() - 4);
        if (sameAsLast) {
            ++refCounts.back();
        } else {
            flags.push_back(key.flags);
            data.insert(data.end(), key.data.begin(), key.data.end());
            refCounts.push_back(1);
        }
    }
    // Default is the first key's value, or 0 for a curve without keys.
    record.add("Default", {Property::float64(keys_.empty() ? 0.0 : double(keys_.front().value))});
    record.add("KeyVer", {Property::int32(4008)});
    record.add("KeyTime", {Property::int64Array(std::move(times))});
    record.add("KeyValueFloat", {Property::floatArray(std::move(values))});
    record.add("KeyAttrFlags", {Property::int32Array(std::move(flags))});
    record.add("KeyAttrDataFloat", {Property::floatArray(std::move(data))});
    record.add("KeyAttrRefCount", {Property::int32Array(std::move(refCounts))});
    // Child records kept on import (those not in readRecords' list) are written back after the
    // curve's own records.
    appendKept(*this, record);
}

void FbxAnimCurve::readRecords(const Record& record, ImportContext&) {
    // Every child except the seven curve records is kept so that it can be written out again.
    keepOtherChildren(*this, record,
                      {"Default", "KeyVer", "KeyTime", "KeyValueFloat", "KeyAttrFlags", "KeyAttrDataFloat",
                       "KeyAttrRefCount"});
    const Record* timeRecord = record.find("KeyTime");
    const Record* valueRecord = record.find("KeyValueFloat");
    // Without both a time array and a value array the keys are left as they were.
    if (timeRecord == nullptr || valueRecord == nullptr || timeRecord->properties.empty() ||
        valueRecord->properties.empty())
        return;
    const auto& times = timeRecord->properties[0].get<std::vector<std::int64_t>>();
    std::vector<double> values;
    if (valueRecord->properties[0].type() == ondrel::fbx::PropertyType::FloatArray) {
        const auto& f = valueRecord->properties[0].get<std::vector<float>>();
        values.assign(f.begin(), f.end());
    } else {
        values = valueRecord->properties[0].get<std::vector<double>>();
    }
    // Times and values must pair one to one; any mismatch throws instead of guessing.
    if (times.size() != values.size())
        throw ondrel::fbx::FormatError("curve '" + std::string(GetName()) + "' has " + std::to_string(times.size()) +
                                       " key times but " + std::to_string(values.size()) + " values");
    std::vector<std::int32_t> flags, refCounts;
    std::vector<float> data;
    if (const Record* r = record.find("KeyAttrFlags"); r && !r->properties.empty()) flags = ints(*r, "KeyAttrFlags");
    if (const Record* r = record.find("KeyAttrRefCount"); r && !r->properties.empty())
        refCounts = ints(*r, "KeyAttrRefCount");
    if (const Record* r = record.find("KeyAttrDataFloat"); r && !r->properties.empty())
        data = r->properties[0].get<std::vector<float>>();
    // The run-length attributes are expanded back: `attribute` moves on once `used` keys have
    // taken the current entry, and a negative count is treated as 0. Example: refCounts [2, 1]
    // over four keys gives attributes 0, 0, 1, then 2; with only two flags the fourth key keeps
    // the flags and data it already had. With no refCounts every key takes entry 0.
    keys_.resize(times.size());
    std::size_t attribute = 0, used = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        while (attribute < refCounts.size() && used >= std::size_t(std::max(refCounts[attribute], 0))) {
            ++attribute;
            used = 0;
        }
        Key& key = keys_[i];
        key.time = times[i];
        key.value = float(values[i]);
        if (attribute < flags.size()) key.flags = flags[attribute];
        for (std::size_t k = 0; k < 4 && 4 * attribute + k < data.size(); ++k) key.data[k] = data[4 * attribute + k];
        ++used;
    }
    // Files may list keys out of order; keys with equal times stay in file order and are not
    // merged as KeyAdd would merge them.
    std::stable_sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
}

void FbxAnimCurveNode::readRecords(const Record& record, ImportContext& context) {
    // Channels are rebuilt from every "d|" property after the base class has read the property
    // table, in table order.
    FbxObject::readRecords(record, context);
    for (const FbxPropertyEntry& e : propertyTable())
        if (e.name.rfind("d|", 0) == 0) channels_.push_back(e.name.substr(2));
}

}  // namespace ondrel::fbxsdk
