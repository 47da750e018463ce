#pragma once

// State shared by the scene-to-document and document-to-scene conversions.

#include <map>
#include <string>
#include <vector>

#include "ondrel/fbx_sdk/fbxShapeDeltas.hpp"
#include "ondrel/fbx_sdk/fbxsdk.hpp"

namespace ondrel::fbxsdk::fbxlayer {

using ondrel::fbx::Property;
using ondrel::fbx::Record;

// "Name\0\1Class", the binary files' object name.
inline std::string objectName(const std::string& name, const std::string& objectClass) {
    return name + std::string("\0\1", 2) + objectClass;
}

struct ExportContext {
    FbxManager& manager;
    bool embedMedia = false;
    // Objects the export adds on its own (a Video per file texture) and their connections.
    std::vector<Record> addedObjects;
    std::vector<Record> addedConnections;

    FbxUInt64 idOf(const FbxObject* object) const {
        return object == rootNode ? 0 : object->GetUniqueID();
    }
    const FbxObject* rootNode = nullptr;
    // Every shape of the export compresses its deltas through this one encoder.
    ShapeDeltaEncoder shapeDeltas;
};

struct ImportContext {
    std::map<FbxUInt64, FbxObject*> objects;
};

// Writes the object's property table as "Properties70" (skipping names in `skip`).
void writeProperties70(const FbxObject& object, Record& record, const std::vector<std::string>& skip = {});
// Merges a "Properties70" record into the object's table: known names take the file's values
// (and type strings), unknown ones are appended.
void readProperties70(FbxObject& object, const Record& properties70);
// Keeps every child of `record` whose name is not in `consumed` (and is not Properties70).
void keepOtherChildren(FbxObject& object, const Record& record, const std::vector<std::string>& consumed);

// Appends the records an object kept from the file it was read from (none for a new object).
void appendKept(const FbxObject& object, Record& record);
// Adds a record the writer generates, unless the object kept its own from the file it was read from.
void addUnlessKept(const FbxObject& object, Record& record, const char* name, Property value);

// Array contents, refusing a wrong type with FormatError.
const std::vector<double>& doubles(const Record& record, const char* what);
const std::vector<std::int32_t>& ints(const Record& record, const char* what);

}  // namespace ondrel::fbxsdk::fbxlayer
