/*
 * Converts between an in-memory FbxScene object graph and the record tree of an FBX document, and
 * drives file export and import through FbxExporter and FbxImporter. On export, documentFromScene
 * picks the objects with exportedObjects, writes one Objects record per object plus header,
 * settings, connections, per-type definitions and takes, and writeFbxDocument stores the result.
 * On import, Initialize parses the whole file and lists its takes, then Import checks the
 * encryption flag and calls loadDocumentIntoScene, which creates one object per Objects record,
 * wires the connections and turns shape deltas into absolute points. Top-level records, connection
 * kinds and property templates the layer does not rebuild are stored on the scene when read and
 * appended again on export. Initialize must succeed before Export or Import is called.
 */
#include "ondrel/fbx_sdk/fbxFileIO.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "fbxBinaryLayout.hpp"
#include "fbxSceneContexts.hpp"
#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"
#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"
#include "ondrel/fbx_sdk/fbxSceneDocument.hpp"
#include "ondrel/utils/fileBytes.hpp"

namespace ondrel::fbxsdk {

using namespace fbxlayer;

namespace {

// Property path that Export reads from the IO settings to decide whether media is embedded; a
// missing property reads as false.
const char* const kEmbedSetting = "Export|AdvOptGrp|Fbx|EMBEDDED";

// Framework objects (IO settings, importer or exporter, the scene itself, global settings) that
// never get their own Objects record; global settings are written separately under GlobalSettings.
bool isLayerInternal(const FbxObject* object) {
    return dynamic_cast<const FbxIOSettings*>(object) != nullptr || dynamic_cast<const FbxIOBase*>(object) != nullptr ||
           dynamic_cast<const FbxScene*>(object) != nullptr || dynamic_cast<const FbxGlobalSettings*>(object) != nullptr;
}

// The scene's objects in a stable order: its members, then anything connected to them that was
// created outside the scene (depth-first, in connection order).
std::vector<const FbxObject*> exportedObjects(const FbxScene& scene) {
    std::vector<const FbxObject*> order;
    // The root node is put in seen up front, so visit never lists it or walks through it;
    // connections to it are still written by documentFromScene.
    std::set<const FbxObject*> seen{scene.GetRootNode()};
    std::vector<const FbxObject*> pending;
    auto visit = [&](const FbxObject* o) {
        // seen.insert doubles as the duplicate check: its second member is false when the object
        // was already reached, so each object is listed once.
        if (o == nullptr || isLayerInternal(o) || !seen.insert(o).second) return;
        order.push_back(o);
        pending.push_back(o);
    };
    // The root's direct children are seeded before the scene members, so they can be reached even
    // when they are not members.
    for (const FbxObject::Link& l : scene.GetRootNode()->sourceLinks()) visit(l.object);
    for (const FbxObject* member : scene.members()) visit(member);
    // pending is used as a stack, so the walk is depth-first, and both source and destination
    // links are followed, so anything linked in either direction to a listed object is included.
    while (!pending.empty()) {
        const FbxObject* o = pending.back();
        pending.pop_back();
        for (const FbxObject::Link& l : o->sourceLinks()) visit(l.object);
        for (const FbxObject::Link& l : o->destinationLinks()) visit(l.object);
    }
    // Members first in creation order, then the rest as found.
    std::vector<const FbxObject*> sorted;
    // Example: members [A, B] with A linked to an external object X give the result [A, B, X].
    std::set<const FbxObject*> inScene(scene.members().begin(), scene.members().end());
    for (const FbxObject* m : scene.members())
        if (seen.count(m) && !isLayerInternal(m)) sorted.push_back(m);
    for (const FbxObject* o : order)
        if (!inScene.count(o)) sorted.push_back(o);
    return sorted;
}

}  // namespace

// Records are appended in the order header, kept top-level records, GlobalSettings, Documents,
// References, Definitions, Objects, Connections, Takes. Definitions is added before Objects and
// Connections are pushed, even though its counts are only known after all objects are written.
ondrel::fbx::Document documentFromScene(const FbxScene& scene, std::uint32_t version, bool embedMedia) {
    // The context is passed to every writeRecords call; the extra object and connection records it
    // collects there are appended after the regular ones.
    ExportContext context{*scene.GetFbxManager(), embedMedia, {}, {}, scene.GetRootNode(), {}};
    ondrel::fbx::Document document;
    document.version = version;

    Record& header = document.add("FBXHeaderExtension");
    header.add("FBXHeaderVersion", {Property::int32(1003)});
    header.add("FBXVersion", {Property::int32(int(version))});
    header.add("EncryptionType", {Property::int32(0)});
    header.add("Creator", {Property::string("velmora_core FBX layer")});
    // keptTopLevel is only reachable through a non-const scene; its records are copied in
    // unchanged, directly after the header.
    auto& kept = const_cast<FbxScene&>(scene).keptTopLevel();
    document.records.insert(document.records.end(), kept.begin(), kept.end());

    Record& settings = document.add("GlobalSettings");
    settings.add("Version", {Property::int32(1000)});
    writeProperties70(scene.GetGlobalSettings(), settings);

    const std::vector<const FbxObject*> objects = exportedObjects(scene);
    std::set<const FbxObject*> exported(objects.begin(), objects.end());

    Record& documents = document.add("Documents");
    documents.add("Count", {Property::int32(1)});
    // The Document record carries the scene's unique ID and name.
    Record& doc = documents.add("Document", {Property::int64(std::int64_t(scene.GetUniqueID())),
                                             Property::string(scene.GetName()), Property::string("Scene")});
    doc.add("Properties70");
    // Root id 0 matches the loader, which treats a connection destination of 0 as the root node.
    doc.add("RootNode", {Property::int64(0)});
    document.add("References");

    // Objects and Connections are built apart and pushed only after Definitions, because
    // Definitions needs the per-type counts gathered while writing objects.
    Record objectsRecord("Objects");
    Record connections("Connections");
    // Keyed by record name; std::map makes the ObjectType entries come out in alphabetical order.
    std::map<std::string, int> counts;
    // Links in the order they were made (a loaded file's own order), so that every object keeps
    // the order of its children, clusters and deformers when the file is read again.
    std::vector<std::pair<std::uint64_t, Record>> links;
    for (const FbxObject* object : objects) {
        Record record(object->fileRecordName(),
                      {Property::int64(std::int64_t(object->GetUniqueID())),
                       Property::string(objectName(object->GetName(), object->fileClassName())),
                       Property::string(object->fileSubclass())});
        // restoreFileRecordOrder follows writeRecords so that a loaded object's child records come
        // back in the order rememberFileRecordOrder saw on import.
        object->writeRecords(record, context);
        object->restoreFileRecordOrder(record);
        objectsRecord.children.push_back(std::move(record));
        ++counts[object->fileRecordName()];
        // Connections are written from the child side: the object is the source and each
        // destination link the target, as "OO" for object links or "OP" plus the property name for
        // property links.
        for (const FbxObject::Link& l : object->destinationLinks()) {
            // Links to objects outside the export set are dropped, except links to the root node,
            // which is never in that set.
            if (l.object != scene.GetRootNode() && !exported.count(l.object)) continue;
            // The layer-to-property link of animated properties has no file form.
            if (!l.property.empty() && dynamic_cast<const FbxAnimLayer*>(object) != nullptr) continue;
            Record c("C", {Property::string(l.property.empty() ? "OO" : "OP"),
                           Property::int64(std::int64_t(context.idOf(object))),
                           Property::int64(std::int64_t(context.idOf(l.object)))});
            if (!l.property.empty()) c.properties.push_back(Property::string(l.property));
            links.emplace_back(l.sequence, std::move(c));
        }
    }
    // stable_sort keeps links with equal sequence numbers in the order they were found.
    std::stable_sort(links.begin(), links.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& link : links) connections.children.push_back(std::move(link.second));
    // Records that objects added through the context are counted with their record name so
    // Definitions includes them.
    for (Record& added : context.addedObjects) {
        ++counts[added.name];
        objectsRecord.children.push_back(std::move(added));
    }
    for (Record& added : context.addedConnections) connections.children.push_back(std::move(added));
    // Connections of kinds the loader did not model go last, exactly as read.
    auto& keptConnections = const_cast<FbxScene&>(scene).keptConnections();
    connections.children.insert(connections.children.end(), keptConnections.begin(), keptConnections.end());

    Record& definitions = document.add("Definitions");
    definitions.add("Version", {Property::int32(100)});
    // Starts at 1 for the GlobalSettings ObjectType. Example: counts {Geometry: 1, Model: 2} give
    // a total of 4.
    int total = 1;
    for (const auto& entry : counts) total += entry.second;
    definitions.add("Count", {Property::int32(total)});
    definitions.add("ObjectType", {Property::string("GlobalSettings")}).add("Count", {Property::int32(1)});
    const auto& templates = scene.keptPropertyTemplates();
    for (const auto& entry : counts) {
        Record& type = definitions.add("ObjectType", {Property::string(entry.first)});
        type.add("Count", {Property::int32(entry.second)});
        // A loaded file's defaults for the properties its objects omit.
        if (const auto found = templates.find(entry.first); found != templates.end())
            type.children.insert(type.children.end(), found->second.begin(), found->second.end());
    }

    document.records.push_back(std::move(objectsRecord));
    document.records.push_back(std::move(connections));

    Record& takes = document.add("Takes");
    std::string current = scene.currentTakeName;
    std::vector<const FbxAnimStack*> stacks;
    for (const FbxObject* o : objects)
        if (const auto* stack = dynamic_cast<const FbxAnimStack*>(o)) stacks.push_back(stack);
    // Falls back to the first animation stack in export order; with no stacks the current take
    // stays empty.
    if (current.empty() && !stacks.empty()) current = stacks.front()->GetName();
    takes.add("Current", {Property::string(current)});
    for (const FbxAnimStack* stack : stacks) {
        Record& take = takes.add("Take", {Property::string(stack->GetName())});
        take.add("FileName", {Property::string(std::string(stack->GetName()) + ".tak")});
        // Times are written as the raw int64 values of the stacks' FbxTime properties.
        take.add("LocalTime", {Property::int64(stack->LocalStart.Get().Get()), Property::int64(stack->LocalStop.Get().Get())});
        take.add("ReferenceTime",
                 {Property::int64(stack->ReferenceStart.Get().Get()), Property::int64(stack->ReferenceStop.Get().Get())});
    }
    return document;
}

namespace {

// Returns {name, class}. The binary form is "name\0\1class", and the text form puts the class
// first: "Model::Cube" gives {"Cube", "Model"}, and a name with neither separator gives {name,
// ""}. The two-character separator needs the explicit length because it holds a null byte.
std::pair<std::string, std::string> splitObjectName(const std::string& stored) {
    const auto separator = stored.find(std::string("\0\1", 2));
    if (separator != std::string::npos) return {stored.substr(0, separator), stored.substr(separator + 2)};
    const auto colons = stored.find("::");
    if (colons != std::string::npos) return {stored.substr(colons + 2), stored.substr(0, colons)};
    return {stored, ""};
}

// An object of a kind the layer does not model: every record kept, written back as read.
class FbxKeptObject : public FbxObject {
public:
    // Returns the record and class names set at load, so export writes the object back under the
    // names it was read with.
    const char* fileRecordName() const override { return recordName_.c_str(); }
    const char* fileClassName() const override { return className_.c_str(); }
    // Called right after Create in createForRecord.
    void setFileNames(std::string record, std::string objectClass) {
        recordName_ = std::move(record);
        className_ = std::move(objectClass);
    }
    static FbxKeptObject* Create(FbxObject* container, const char* name) { return createIn<FbxKeptObject>(container, name); }

protected:
    friend class FbxObject;
    using FbxObject::FbxObject;

private:
    std::string recordName_, className_;
};

// An object of a kind the layer models only by its base class (a node attribute, a deformer),
// written back with its file's subclass.
template <class Base>
class FbxKeptKind : public Base {
public:
    // Creates the object in the given container with the requested concrete type.
    static FbxKeptKind* Create(FbxObject* container, const char* name) {
        return FbxObject::createIn<FbxKeptKind>(container, name);
    }

protected:
    friend class FbxObject;
    using Base::Base;
};
using FbxKeptAttribute = FbxKeptKind<FbxNodeAttribute>;
using FbxKeptDeformer = FbxKeptKind<FbxDeformer>;

// Maps a record's name, class and subclass to the type that models it. Specific deformer
// subclasses are tested before the kept-deformer fallback, and anything unmatched becomes an
// FbxKeptObject.
FbxObject* createForRecord(FbxScene* scene, const Record& record, const std::string& name, const std::string& objectClass,
                           const std::string& subclass) {
    const std::string& kind = record.name;
    const char* n = name.c_str();
    if (kind == "Model") return FbxNode::Create(scene, n);
    if (kind == "Geometry" && subclass == "Mesh") return FbxMesh::Create(scene, n);
    if (kind == "Geometry" && subclass == "Shape") return FbxShape::Create(scene, n);
    if (kind == "Material") {
        const Record* model = record.find("ShadingModel");
        // Phong is the default; Lambert is chosen only when ShadingModel's first property is a
        // string exactly equal to "lambert", so "Lambert" or a missing record gives Phong.
        const bool phong = model == nullptr || model->properties.empty() ||
                           model->properties[0].type() != ondrel::fbx::PropertyType::String ||
                           model->properties[0].toText() != "lambert";
        if (phong) return FbxSurfacePhong::Create(scene, n);
        return FbxSurfaceLambert::Create(scene, n);
    }
    if (kind == "Texture") return FbxFileTexture::Create(scene, n);
    if (kind == "Video") return FbxVideo::Create(scene, n);
    if (kind == "Deformer" && subclass == "Skin") return FbxSkin::Create(scene, n);
    if (kind == "Deformer" && subclass == "BlendShape") return FbxBlendShape::Create(scene, n);
    if (kind == "Deformer" && subclass == "Cluster") return FbxCluster::Create(scene, n);
    if (kind == "Deformer" && subclass == "BlendShapeChannel") return FbxBlendShapeChannel::Create(scene, n);
    // An unknown deformer subclass is kept as a deformer only when its class is not SubDeformer;
    // such a SubDeformer falls through to the generic kept object.
    if (kind == "Deformer" && objectClass != "SubDeformer") {
        // A deformer of a kind the layer does not model still counts among its geometry's deformers.
        FbxKeptDeformer* deformer = FbxKeptDeformer::Create(scene, n);
        deformer->setKeptSubclass(subclass);
        return deformer;
    }
    if (kind == "AnimationStack") return FbxAnimStack::Create(scene, n);
    if (kind == "AnimationLayer") return FbxAnimLayer::Create(scene, n);
    if (kind == "AnimationCurveNode") return FbxAnimCurveNode::Create(scene, n);
    if (kind == "AnimationCurve") return FbxAnimCurve::Create(scene, n);
    // Every NodeAttribute becomes a kept attribute whatever its subclass, and the subclass is
    // stored for export.
    if (kind == "NodeAttribute") {
        FbxKeptAttribute* attribute = FbxKeptAttribute::Create(scene, n);
        attribute->setKeptSubclass(subclass);
        return attribute;
    }
    FbxKeptObject* kept = FbxKeptObject::Create(scene, n);
    // An empty class, from a name with no separator, falls back to the record name.
    kept->setFileNames(kind, objectClass.empty() ? kind : objectClass);
    return kept;
}

// Throws FormatError naming the record and index instead of reading past the property list.
std::int64_t integerAt(const Record& record, std::size_t index) {
    if (index >= record.properties.size())
        throw ondrel::fbx::FormatError("record '" + record.name + "' lacks property " + std::to_string(index));
    return record.properties[index].toInteger();
}

// The returned reference points into the record, so it lives only as long as the document does.
const std::string& textAt(const Record& record, std::size_t index) {
    if (index >= record.properties.size())
        throw ondrel::fbx::FormatError("record '" + record.name + "' lacks property " + std::to_string(index));
    return record.properties[index].toText();
}

}  // namespace

// Steps run in a fixed order: kept records and templates, scene name and settings, every object,
// then connections, which look objects up by id, then the shape conversion, which walks the links
// those connections create, then the current take. A FormatError thrown partway leaves whatever
// was already created or kept in the scene.
void loadDocumentIntoScene(const ondrel::fbx::Document& document, FbxScene& scene) {
    FbxManager& manager = *scene.GetFbxManager();
    ImportContext context;
    // Top-level records that documentFromScene writes itself; any other top-level record is kept
    // verbatim and written back after the header.
    static const std::set<std::string> regenerated = {"FBXHeaderExtension", "GlobalSettings", "Documents",
                                                      "References",         "Definitions",    "Objects",
                                                      "Connections",        "Takes"};
    for (const Record& top : document.records)
        if (!regenerated.count(top.name)) scene.keptTopLevel().push_back(top);
    // Only PropertyTemplate children of ObjectType records whose first property is a string are
    // kept, grouped under that type name.
    if (const Record* definitions = document.find("Definitions"))
        for (const Record& type : definitions->children) {
            if (type.name != "ObjectType" || type.properties.empty() ||
                type.properties[0].type() != ondrel::fbx::PropertyType::String)
                continue;
            for (const Record& child : type.children)
                if (child.name == "PropertyTemplate")
                    scene.keptPropertyTemplates()[type.properties[0].toText()].push_back(child);
        }

    if (const Record* documents = document.find("Documents"))
        if (const Record* doc = documents->find("Document"); doc && doc->properties.size() > 1 &&
                                                          doc->properties[1].type() == ondrel::fbx::PropertyType::String)
            if (*scene.GetName() == '\0') scene.SetName(doc->properties[1].toText().c_str());
    if (const Record* settings = document.find("GlobalSettings"))
        if (const Record* properties = settings->find("Properties70"))
            readProperties70(scene.GetGlobalSettings(), *properties);

    if (const Record* objects = document.find("Objects")) {
        for (const Record& record : objects->children) {
            const std::int64_t id = integerAt(record, 0);
            // Ids must be positive; 0 already stands for the root node as a connection
            // destination.
            if (id <= 0)
                throw ondrel::fbx::FormatError("object '" + record.name + "' has the invalid id " + std::to_string(id));
            if (context.objects.count(FbxUInt64(id)))
                throw ondrel::fbx::FormatError("two objects share the id " + std::to_string(id));
            const auto [name, objectClass] = splitObjectName(textAt(record, 1));
            const std::string subclass = record.properties.size() > 2 ? textAt(record, 2) : std::string();
            FbxObject* object = createForRecord(&scene, record, name, objectClass, subclass);
            // Every property entry's assigned flag is reset before readRecords fills the object
            // from the record.
            for (FbxPropertyEntry& entry : object->propertyTable()) entry.assigned = false;
            object->setUniqueId(FbxUInt64(id));
            manager.reserveId(FbxUInt64(id));
            // Nodes and kept objects get their subclass here; kept attributes and deformers
            // already got it in createForRecord.
            if (dynamic_cast<FbxNode*>(object) != nullptr || dynamic_cast<FbxKeptObject*>(object) != nullptr)
                object->setKeptSubclass(subclass);
            // The record's child order is saved before reading so export can restore it with
            // restoreFileRecordOrder.
            object->rememberFileRecordOrder(record);
            object->readRecords(record, context);
            // Registering only after reading, under the same id, is what the duplicate-id check
            // above tests against.
            context.objects[FbxUInt64(id)] = object;
        }
    }

    if (const Record* connections = document.find("Connections")) {
        for (const Record& c : connections->children) {
            // Records that are not "C" or have fewer than three properties are skipped.
            if (c.name != "C" || c.properties.size() < 3) continue;
            const std::string& type = textAt(c, 0);
            // Connection kinds other than "OO" and "OP" are kept verbatim and appended last on
            // export.
            if (type != "OO" && type != "OP") {
                scene.keptConnections().push_back(c);
                continue;
            }
            const auto src = context.objects.find(FbxUInt64(integerAt(c, 1)));
            const std::int64_t dstId = integerAt(c, 2);
            // Destination id 0 means the scene's root node.
            FbxObject* dst = dstId == 0 ? scene.GetRootNode() : nullptr;
            if (dstId != 0) {
                const auto it = context.objects.find(FbxUInt64(dstId));
                if (it != context.objects.end()) dst = it->second;
            }
            // A connection naming an unknown source or destination id is dropped without error.
            if (src == context.objects.end() || dst == nullptr) continue;
            if (type == "OO") {
                // Node links go through AddChild so a hostile file cannot make a parent cycle.
                auto* parentNode = dynamic_cast<FbxNode*>(dst);
                auto* childNode = dynamic_cast<FbxNode*>(src->second);
                if (parentNode != nullptr && childNode != nullptr) {
                    // A false return from AddChild is treated as a hierarchy loop and aborts the
                    // whole load with FormatError.
                    if (!parentNode->AddChild(childNode))
                        throw ondrel::fbx::FormatError("model '" + std::string(childNode->GetName()) +
                                                       "' cannot be a child of '" + parentNode->GetName() +
                                                       "': the hierarchy would be a loop");
                } else
                    dst->ConnectSrcObject(src->second);
            } else if (c.properties.size() >= 4) {
                dst->connectPropertySource(src->second, textAt(c, 3));
            }
        }
    }

    // Shapes hold deltas in files and absolute positions in memory.
    for (const auto& entry : context.objects) {
        // The chain goes shape, blend shape channel, blend shape, geometry, taking the destination
        // of each type that GetDstObject finds.
        auto* shape = dynamic_cast<FbxShape*>(entry.second);
        if (shape == nullptr) continue;
        const auto* channel = shape->GetDstObject<FbxBlendShapeChannel>();
        const auto* blendShape = channel ? channel->GetDstObject<FbxBlendShape>() : nullptr;
        const auto* base = blendShape ? blendShape->GetDstObject<FbxGeometry>() : nullptr;
        // A shape that deforms no mesh keeps its deltas as read.
        if (base == nullptr) continue;
        // The file holds three delta values per index; any other ratio is rejected.
        if (shape->loadedDeltas.size() != 3 * shape->loadedIndexes.size())
            throw ondrel::fbx::FormatError("shape '" + std::string(shape->GetName()) + "' has " +
                                           std::to_string(shape->loadedIndexes.size()) + " indexes but " +
                                           std::to_string(shape->loadedDeltas.size()) + " delta values");
        // The shape starts as a full copy of the base control points, and only the indexed points
        // are moved. Example: base point (1, 2, 3) with delta (0.5, 0, -1) becomes (1.5, 2, 2, 1).
        shape->controlPoints() = base->controlPoints();
        for (std::size_t i = 0; i < shape->loadedIndexes.size(); ++i) {
            const int index = shape->loadedIndexes[i];
            // Negative or too-large indexes are rejected before any point is read.
            if (index < 0 || index >= base->GetControlPointsCount())
                throw ondrel::fbx::FormatError("shape '" + std::string(shape->GetName()) + "' moves control point " +
                                               std::to_string(index) + " outside its mesh");
            FbxVector4 point = shape->GetControlPointAt(index);
            for (int k = 0; k < 3; ++k) point[k] += shape->loadedDeltas[3 * i + std::size_t(k)];
            // w is forced to 1 whatever the base point held.
            point[3] = 1.0;
            shape->SetControlPointAt(point, index);
        }
        // The file-form buffers are emptied once converted; shapes skipped above keep theirs.
        shape->loadedIndexes.clear();
        shape->loadedDeltas.clear();
    }

    if (const Record* takes = document.find("Takes"))
        if (const Record* current = takes->find("Current"); current && !current->properties.empty())
            scene.currentTakeName = textAt(*current, 0);
}

namespace {

// Bool counts as an integer, so an EncryptionType stored as false is accepted as zero.
bool isIntegerProperty(const Property& p) {
    using ondrel::fbx::PropertyType;
    return p.type() == PropertyType::Int16 || p.type() == PropertyType::Bool || p.type() == PropertyType::Int32 ||
           p.type() == PropertyType::Int64;
}

// True when stat can find anything at the path, whether a file, directory or device.
bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// ---- FbxExporter ----

FbxExporter* FbxExporter::Create(FbxManager* manager, const char* name) {
    return createIn<FbxExporter>(manager, nullptr, name);
}

// Validates the path and format, probes that the path can be written, and records path and
// settings. Only formats -1 and 0 are accepted. initialized_ is cleared first, so a failed call
// leaves Export refusing to run.
bool FbxExporter::Initialize(const char* path, int fileFormat, FbxIOSettings* settings) {
    initialized_ = false;
    status_.Clear();
    if (path == nullptr || *path == '\0') {
        status_.SetCode(FbxStatus::eInvalidParameter, "no file name given");
        return false;
    }
    if (fileFormat != -1 && fileFormat != 0) {
        status_.SetCode(FbxStatus::eInvalidParameter, "unknown file format " + std::to_string(fileFormat));
        return false;
    }
    // A device or FIFO at the path is refused before the probe below could open (and wait on) it.
    try {
        // checkReplaceable signals a refusal by throwing runtime_error; its message becomes the
        // status text.
        vorlune::checkReplaceable(path);
    } catch (const std::runtime_error& e) {
        status_.SetCode(FbxStatus::eFailure, e.what());
        return false;
    }
    const bool existed = fileExists(path);
    // Append mode creates a missing file but never truncates an existing one, so an existing file
    // keeps its contents until Export.
    std::FILE* probe = std::fopen(path, "ab");
    if (probe == nullptr) {
        status_.SetCode(FbxStatus::eFailure, std::string("cannot open '") + path + "' for writing: " + std::strerror(errno));
        return false;
    }
    std::fclose(probe);
    // A file that only the probe created is removed again, so Initialize alone leaves nothing
    // behind.
    if (!existed) std::remove(path);
    path_ = path;
    settings_ = settings;
    initialized_ = true;
    return true;
}

// Maps FBX201400 to 7400 and the 2016, 2018 and 2019 strings to 7500; any other string returns
// false and leaves version_ unchanged.
bool FbxExporter::SetFileExportVersion(const FbxString& version) {
    if (version.str() == "FBX201400") {
        version_ = 7400;
        return true;
    }
    if (version.str() == "FBX201600" || version.str() == "FBX201800" || version.str() == "FBX201900") {
        version_ = 7500;
        return true;
    }
    return false;
}

bool FbxExporter::Export(FbxDocument* document, bool) {
    status_.Clear();
    auto* scene = dynamic_cast<FbxScene*>(document);
    if (!initialized_ || scene == nullptr) {
        status_.SetCode(FbxStatus::eInvalidParameter, initialized_ ? "no scene to export" : "exporter not initialized");
        return false;
    }
    // Settings given to Initialize take precedence over the manager's.
    const FbxIOSettings* settings = settings_ != nullptr ? settings_ : GetFbxManager()->GetIOSettings();
    const bool embed = settings != nullptr && settings->GetBoolProp(kEmbedSetting, false);
    // Any exception from building or writing the document becomes an eFailure status.
    try {
        ondrel::fbx::writeFbxDocument(documentFromScene(*scene, version_, embed), path_);
    } catch (const std::exception& e) {
        status_.SetCode(FbxStatus::eFailure, e.what());
        return false;
    }
    return true;
}

// ---- FbxImporter ----

FbxImporter* FbxImporter::Create(FbxManager* manager, const char* name) {
    return createIn<FbxImporter>(manager, nullptr, name);
}

// All state from an earlier call is cleared first, so a failed Initialize leaves no stale document
// or takes for Import to use.
bool FbxImporter::Initialize(const char* path, int fileFormat, FbxIOSettings*) {
    initialized_ = false;
    fileVersion_ = 0;
    document_.reset();
    takes_.clear();
    currentTake_.clear();
    status_.Clear();
    if (path == nullptr || (fileFormat != -1 && fileFormat != 0)) {
        status_.SetCode(FbxStatus::eInvalidParameter, path == nullptr ? "no file name given" : "unknown file format");
        return false;
    }
    path_ = path;
    try {
        std::vector<unsigned char> bytes;
        // The whole file is read into memory, up to the layout's kMaxFileBytes limit.
        vorlune::readWholeFile(path, bytes, ondrel::fbx::layout::kMaxFileBytes);
        // The version is read first so an unsupported one gets its own status.
        if (bytes.size() >= 27 && std::memcmp(bytes.data(), "Kaydara FBX Binary", 18) == 0) {
            std::memcpy(&fileVersion_, bytes.data() + 23, 4);
            // The accepted range is 7100 to 7700 inclusive.
            if (fileVersion_ < 7100 || fileVersion_ > 7700) {
                status_.SetCode(FbxStatus::eInvalidFileVersion,
                                "Unsupported file version " + std::to_string(fileVersion_) + " (7100 to 7700 are read)");
                return false;
            }
        }
        document_ = std::make_shared<ondrel::fbx::Document>(ondrel::fbx::parseFbxDocument(bytes.data(), bytes.size(), path));
    } catch (const std::exception& e) {
        status_.SetCode(FbxStatus::eInvalidFile, e.what());
        return false;
    }
    // The parsed version replaces the header value, which also covers files that skipped the
    // binary check.
    fileVersion_ = document_->version;
    // Takes are listed from AnimationStack records in Objects order, using only the name part of
    // the stored name.
    if (const Record* objects = document_->find("Objects"))
        for (const Record& o : objects->children)
            if (o.name == "AnimationStack" && o.properties.size() > 1 &&
                o.properties[1].type() == ondrel::fbx::PropertyType::String) {
                FbxTakeInfo info;
                info.mName = splitObjectName(o.properties[1].toText()).first;
                info.mImportName = info.mName;
                takes_.push_back(info);
            }
    if (const Record* takes = document_->find("Takes"))
        if (const Record* current = takes->find("Current");
            current && !current->properties.empty() && current->properties[0].type() == ondrel::fbx::PropertyType::String)
            currentTake_ = current->properties[0].toText();
    // With no Current record, the first listed stack becomes the current take.
    if (currentTake_.empty() && !takes_.empty()) currentTake_ = takes_.front().mName.str();
    initialized_ = true;
    return true;
}

// Example: 7400 gives 7, 4, 0; 7510 gives 7, 5, 10, because revision is the last two digits.
void FbxImporter::GetFileVersion(int& major, int& minor, int& revision) const {
    major = int(fileVersion_ / 1000);
    minor = int(fileVersion_ % 1000 / 100);
    revision = int(fileVersion_ % 100);
}

FbxTakeInfo* FbxImporter::GetTakeInfo(int index) {
    // Out-of-range indexes return nullptr; the pointer stays valid until the next Initialize
    // clears takes_.
    return index >= 0 && std::size_t(index) < takes_.size() ? &takes_[std::size_t(index)] : nullptr;
}

bool FbxImporter::Import(FbxDocument* document, bool) {
    status_.Clear();
    auto* scene = dynamic_cast<FbxScene*>(document);
    if (!initialized_ || scene == nullptr) {
        status_.SetCode(FbxStatus::eInvalidParameter, initialized_ ? "no scene to import into" : "importer not initialized");
        return false;
    }
    // This reader has no decryption: a file that declares itself encrypted (password-protected)
    // is refused rather than read as garbage.
    if (const Record* header = document_->find("FBXHeaderExtension"))
        if (const Record* encryption = header->find("EncryptionType");
            encryption != nullptr && !encryption->properties.empty() &&
            !(isIntegerProperty(encryption->properties[0]) && encryption->properties[0].toInteger() == 0)) {
            status_.SetCode(FbxStatus::ePasswordError, path_ + ": the file is password-protected");
            return false;
        }
    try {
        // Load errors become eInvalidFile with the path prepended.
        loadDocumentIntoScene(*document_, *scene);
    } catch (const std::exception& e) {
        status_.SetCode(FbxStatus::eInvalidFile, path_ + ": " + e.what());
        return false;
    }
    return true;
}

}  // namespace ondrel::fbxsdk
