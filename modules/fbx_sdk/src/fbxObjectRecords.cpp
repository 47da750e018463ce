// The record helpers every scene class shares, and the records of objects with no data of their
// own (generic objects, nodes). Each other family writes itself in its own file:
// fbxGeometryRecords.cpp, fbxSurfaceRecords.cpp, fbxAnimationRecords.cpp.

#include <algorithm>
#include <cstdint>
#include <string>

#include "fbxSceneContexts.hpp"

namespace ondrel::fbxsdk {

using namespace fbxlayer;

namespace fbxlayer {

// Each assigned entry becomes one "P" child: name, type, label and flags as four strings, then the
// entry's value properties. Unassigned entries and names in skip are left out, but the
// Properties70 record is added even when no entry qualifies.
void writeProperties70(const FbxObject& object, Record& record, const std::vector<std::string>& skip) {
    Record& properties = record.add("Properties70");
    for (const FbxPropertyEntry& e : object.propertyTable()) {
        if (!e.assigned || std::find(skip.begin(), skip.end(), e.name) != skip.end()) continue;
        Record& p = properties.add("P", {Property::string(e.name), Property::string(e.type), Property::string(e.label),
                                         Property::string(e.flags)});
        p.properties.insert(p.properties.end(), e.values.begin(), e.values.end());
    }
}

// A "P" record with fewer than four properties, or with a non-string among its first four, is
// ignored. Each accepted name drops the same-named class default from the table and any earlier
// same-named entry of this block, so a repeated name keeps only its last occurrence, moved to the
// end: file order A, B, A gives B, A.
void readProperties70(FbxObject& object, const Record& properties70) {
    // The file's entries come first and in the file's order, so they are written back as read;
    // the class's defaults the file left out follow.
    std::vector<FbxPropertyEntry> read;
    std::vector<FbxPropertyEntry>& table = object.propertyTable();
    for (const Record& p : properties70.children) {
        if (p.name != "P" || p.properties.size() < 4) continue;
        bool named = true;
        for (int i = 0; i < 4; ++i) named = named && p.properties[std::size_t(i)].type() == ondrel::fbx::PropertyType::String;
        if (!named) continue;
        const std::string& name = p.properties[0].toText();
        const auto known = std::find_if(table.begin(), table.end(), [&](const FbxPropertyEntry& e) { return e.name == name; });
        if (known != table.end()) table.erase(known);
        read.erase(std::remove_if(read.begin(), read.end(), [&](const FbxPropertyEntry& e) { return e.name == name; }),
                   read.end());
        read.push_back({name, p.properties[1].toText(), p.properties[2].toText(), p.properties[3].toText(),
                        std::vector<Property>(p.properties.begin() + 4, p.properties.end())});
    }
    // The file's entries go in front, and the defaults the file left out stay after them.
    table.insert(table.begin(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
}

// Every Properties70 child is merged into the table and marks the block as kept; every other child
// whose name is not in consumed is copied into the kept records in file order.
void keepOtherChildren(FbxObject& object, const Record& record, const std::vector<std::string>& consumed) {
    for (const Record& child : record.children) {
        if (child.name == "Properties70") {
            readProperties70(object, child);
            object.keepPropertyBlock();
            continue;
        }
        if (std::find(consumed.begin(), consumed.end(), child.name) == consumed.end())
            object.keptRecords().push_back(child);
    }
}

// An empty record throws FormatError here; a first property of another type is left to
// Property::get.
const std::vector<double>& doubles(const Record& record, const char* what) {
    if (record.properties.empty()) throw ondrel::fbx::FormatError(std::string("record '") + what + "' holds no array");
    return record.properties[0].get<std::vector<double>>();
}

const std::vector<std::int32_t>& ints(const Record& record, const char* what) {
    if (record.properties.empty()) throw ondrel::fbx::FormatError(std::string("record '") + what + "' holds no array");
    return record.properties[0].get<std::vector<std::int32_t>>();
}

void appendKept(const FbxObject& object, Record& record) {
    // const_cast reaches the kept list through a const object; the kept copies go after whatever
    // the writer has already added, so they always come last.
    auto& kept = const_cast<FbxObject&>(object).keptRecords();
    record.children.insert(record.children.end(), kept.begin(), kept.end());
}

void addUnlessKept(const FbxObject& object, Record& record, const char* name, Property value) {
    // When the object kept a record of this name, that copy arrives later through appendKept, so
    // the name is not written twice.
    if (!object.keepsRecord(name)) record.add(name, {std::move(value)});
}

}  // namespace fbxlayer

// ---- generic objects: every child kept as it was ----

void FbxObject::rememberFileRecordOrder(const Record& record) {
    // Each distinct child name is stored once, at its first occurrence.
    fileRecordOrder_.clear();
    for (const Record& child : record.children)
        if (std::find(fileRecordOrder_.begin(), fileRecordOrder_.end(), child.name) == fileRecordOrder_.end())
            fileRecordOrder_.push_back(child.name);
}

void FbxObject::restoreFileRecordOrder(Record& record) const {
    if (fileRecordOrder_.empty()) return;
    // A name missing from the list ranks as the list's size and sorts after every known name; the
    // stable sort keeps the order within each rank. With the order Version, Properties70, the
    // children Properties70, Shading, Version become Version, Properties70, Shading.
    auto rank = [this](const Record& r) {
        return std::size_t(std::find(fileRecordOrder_.begin(), fileRecordOrder_.end(), r.name) - fileRecordOrder_.begin());
    };
    std::stable_sort(record.children.begin(), record.children.end(),
                     [&](const Record& a, const Record& b) { return rank(a) < rank(b); });
}

void FbxObject::writeRecords(Record& record, ExportContext&) const {
    // A generic object writes a property block only when writesPropertyBlock says so.
    if (writesPropertyBlock()) writeProperties70(*this, record);
    appendKept(*this, record);
}

// With nothing consumed, every child other than Properties70 is kept verbatim.
void FbxObject::readRecords(const Record& record, ImportContext&) { keepOtherChildren(*this, record, {}); }

// ---- FbxNode ----

void FbxNode::writeRecords(Record& record, ExportContext&) const {
    // Unlike the generic writer, a node always writes its property block, between the generated
    // Version and Shading records.
    addUnlessKept(*this, record, "Version", Property::int32(232));
    writeProperties70(*this, record);
    addUnlessKept(*this, record, "Shading", Property::booleanByte('T'));
    addUnlessKept(*this, record, "Culling", Property::string("CullingOff"));
    appendKept(*this, record);
}

void FbxNode::readRecords(const Record& record, ImportContext&) { keepOtherChildren(*this, record, {}); }

}  // namespace ondrel::fbxsdk
