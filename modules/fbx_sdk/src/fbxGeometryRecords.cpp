// How meshes, shapes and deformers write themselves into, and read themselves from, their records.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "fbxSceneContexts.hpp"

namespace ondrel::fbxsdk {

using namespace fbxlayer;

namespace {

// Writes the file spelling of a mapping mode; `eNone` and any unlisted mode become
// "NoMappingInformation".
const char* mappingName(FbxLayerElement::EMappingMode mode) {
    switch (mode) {
        case FbxLayerElement::eByControlPoint:
            return "ByVertice";
        case FbxLayerElement::eByPolygonVertex:
            return "ByPolygonVertex";
        case FbxLayerElement::eByPolygon:
            return "ByPolygon";
        case FbxLayerElement::eByEdge:
            return "ByEdge";
        case FbxLayerElement::eAllSame:
            return "AllSame";
        default:
            return "NoMappingInformation";
    }
}

FbxLayerElement::EMappingMode mappingMode(const std::string& name) {
    // Three spellings read as control-point mapping, though only "ByVertice" is written; unknown
    // names give `eNone`.
    if (name == "ByVertice" || name == "ByVertex" || name == "ByControlPoint") return FbxLayerElement::eByControlPoint;
    if (name == "ByPolygonVertex") return FbxLayerElement::eByPolygonVertex;
    if (name == "ByPolygon") return FbxLayerElement::eByPolygon;
    if (name == "ByEdge") return FbxLayerElement::eByEdge;
    if (name == "AllSame") return FbxLayerElement::eAllSame;
    return FbxLayerElement::eNone;
}

const char* referenceName(FbxLayerElement::EReferenceMode mode) {
    switch (mode) {
        case FbxLayerElement::eIndex:
            return "Index";
        case FbxLayerElement::eIndexToDirect:
            return "IndexToDirect";
        default:
            // `eDirect` and any other mode are written as "Direct".
            return "Direct";
    }
}

FbxLayerElement::EReferenceMode referenceMode(const std::string& name) {
    if (name == "IndexToDirect") return FbxLayerElement::eIndexToDirect;
    if (name == "Index") return FbxLayerElement::eIndex;
    // Unknown names read as `eDirect`.
    return FbxLayerElement::eDirect;
}

Record& layerElementRecord(Record& geometry, const char* recordName, int index, int version, const FbxLayerElement& e) {
    Record& r = geometry.add(recordName, {Property::int32(index)});
    // An element read from file keeps its own version; new elements get the default the caller
    // passes (102 for normals, 101 for UVs and materials).
    r.add("Version", {Property::int32(e.fileVersion != 0 ? e.fileVersion : version)});
    r.add("Name", {Property::string(e.GetName())});
    r.add("MappingInformationType", {Property::string(mappingName(e.GetMappingMode()))});
    r.add("ReferenceInformationType", {Property::string(referenceName(e.GetReferenceMode()))});
    return r;
}

// Reads what every layer element holds and keeps the children that are not in `data`.
void readLayerElementHeader(const Record& r, FbxLayerElement& e, const std::vector<std::string>& data) {
    // A `Version` child is read only when its first property is Int32; a `Version` of any other
    // type is neither read nor kept. Children outside the header and outside `data` go to
    // `keptRecords`, which the writer appends after the element's data.
    for (const Record& child : r.children) {
        if (child.name == "Version" && !child.properties.empty() && child.properties[0].type() == ondrel::fbx::PropertyType::Int32)
            e.fileVersion = child.properties[0].get<std::int32_t>();
        else if (child.name != "Version" && child.name != "Name" && child.name != "MappingInformationType" &&
                 child.name != "ReferenceInformationType" && std::find(data.begin(), data.end(), child.name) == data.end())
            e.keptRecords.push_back(child);
    }
    // Name and both modes come from the first matching child; absent ones leave the element's
    // current values.
    if (const Record* name = r.find("Name"); name && !name->properties.empty()) e.SetName(name->properties[0].toText().c_str());
    if (const Record* m = r.find("MappingInformationType"); m && !m->properties.empty())
        e.SetMappingMode(mappingMode(m->properties[0].toText()));
    if (const Record* m = r.find("ReferenceInformationType"); m && !m->properties.empty())
        e.SetReferenceMode(referenceMode(m->properties[0].toText()));
}

// The mesh a shape deforms: shape -> channel -> blend shape -> geometry.
const FbxGeometryBase* baseGeometryOf(const FbxShape& shape) {
    // Follows destination connections one step at a time; any missing link gives nullptr.
    const auto* channel = shape.GetDstObject<FbxBlendShapeChannel>();
    const auto* blendShape = channel ? channel->GetDstObject<FbxBlendShape>() : nullptr;
    return blendShape ? blendShape->GetDstObject<FbxGeometry>() : nullptr;
}

}  // namespace

// ---- FbxMesh ----

void FbxMesh::writeRecords(Record& record, ExportContext&) const {
    if (writesPropertyBlock()) writeProperties70(*this, record);
    addUnlessKept(*this, record, "GeometryVersion", Property::int32(124));
    // Points are flattened to x, y, z triples; w is not written.
    std::vector<double> vertices(controlPoints_.size() * 3);
    for (std::size_t i = 0; i < controlPoints_.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) vertices[3 * i + k] = controlPoints_[i][int(k)];
    record.add("Vertices", {Property::doubleArray(std::move(vertices))});

    std::vector<std::int32_t> corners(polygonVertices_.begin(), polygonVertices_.end());
    // The last corner of each polygon is stored bitwise-complemented to mark the polygon's end, so
    // polygon {0, 1, 2} is written as 0, 1, -3.
    for (std::size_t p = 0; p < polygonStarts_.size(); ++p) {
        const std::size_t end = p + 1 < polygonStarts_.size() ? std::size_t(polygonStarts_[p + 1]) : corners.size();
        if (end > 0) corners[end - 1] = ~corners[end - 1];
    }
    record.add("PolygonVertexIndex", {Property::int32Array(std::move(corners))});

    for (std::size_t i = 0; i < normals_.size(); ++i) {
        const FbxLayerElementNormal& e = *normals_[i];
        Record& r = layerElementRecord(record, "LayerElementNormal", int(i), 102, e);

        const auto& direct = e.GetDirectArray().values();
        std::vector<double> xyz(direct.size() * 3);
        for (std::size_t j = 0; j < direct.size(); ++j) {
            // A component that is NaN or infinite makes the whole normal be written as (0, 0, 1).
            const bool finite = std::isfinite(direct[j][0]) && std::isfinite(direct[j][1]) && std::isfinite(direct[j][2]);
            // Importers cannot use a NaN normal; an unused vertex gets the neutral +Z instead.
            for (std::size_t k = 0; k < 3; ++k) xyz[3 * j + k] = finite ? direct[j][int(k)] : (k == 2 ? 1.0 : 0.0);
        }
        r.add("Normals", {Property::doubleArray(std::move(xyz))});
        // The index array is written only for modes that use one; direct elements carry values
        // alone.
        if (e.GetReferenceMode() != FbxLayerElement::eDirect)
            r.add("NormalsIndex", {Property::int32Array(e.GetIndexArray().values())});
        // Children that were read but not understood are put back after the element's own data.
        r.children.insert(r.children.end(), e.keptRecords.begin(), e.keptRecords.end());
    }
    for (std::size_t i = 0; i < uvs_.size(); ++i) {
        const FbxLayerElementUV& e = *uvs_[i];
        Record& r = layerElementRecord(record, "LayerElementUV", int(i), 101, e);
        const auto& direct = e.GetDirectArray().values();
        std::vector<double> uv(direct.size() * 2);
        for (std::size_t j = 0; j < direct.size(); ++j) {
            uv[2 * j] = direct[j][0];
            uv[2 * j + 1] = direct[j][1];
        }
        r.add("UV", {Property::doubleArray(std::move(uv))});
        if (e.GetReferenceMode() != FbxLayerElement::eDirect)
            r.add("UVIndex", {Property::int32Array(e.GetIndexArray().values())});
        r.children.insert(r.children.end(), e.keptRecords.begin(), e.keptRecords.end());
    }
    for (std::size_t i = 0; i < materials_.size(); ++i) {
        const FbxLayerElementMaterial& e = *materials_[i];
        Record& r = layerElementRecord(record, "LayerElementMaterial", int(i), 101, e);
        r.add("Materials", {Property::int32Array(e.GetIndexArray().values())});
        r.children.insert(r.children.end(), e.keptRecords.begin(), e.keptRecords.end());
    }
    // Loaded `Layer` records are reused verbatim only while no element has been created since
    // load; otherwise they could name elements that do not match, and layers are rebuilt below.
    if (!loadedLayers_.empty() && layerElementsCreated_ == layerElementsAtLoad_) {
        record.children.insert(record.children.end(), loadedLayers_.begin(), loadedLayers_.end());
        appendKept(*this, record);
        return;
    }
    // One layer per position up to the largest element count; with 2 normals, 1 UV and no
    // materials, layer 0 references a normal and a UV, layer 1 only a normal.
    const std::size_t layers = std::max({normals_.size(), uvs_.size(), materials_.size()});
    for (std::size_t i = 0; i < layers; ++i) {
        Record& layer = record.add("Layer", {Property::int32(int(i))});
        layer.add("Version", {Property::int32(100)});
        auto element = [&](const char* type) {
            Record& le = layer.add("LayerElement");
            le.add("Type", {Property::string(type)});
            le.add("TypedIndex", {Property::int32(int(i))});
        };
        if (i < normals_.size()) element("LayerElementNormal");
        if (i < materials_.size()) element("LayerElementMaterial");
        if (i < uvs_.size()) element("LayerElementUV");
    }
    appendKept(*this, record);
}

void FbxMesh::readRecords(const Record& record, ImportContext&) {
    keepOtherChildren(*this, record,
                      {"Vertices", "PolygonVertexIndex", "LayerElementNormal", "LayerElementUV", "LayerElementMaterial",
                       "Layer"});
    if (const Record* v = record.find("Vertices")) {
        const auto& xyz = doubles(*v, "Vertices");
        // Trailing values that do not make a full triple are dropped; w is set to 1.
        controlPoints_.resize(xyz.size() / 3);
        for (std::size_t i = 0; i < controlPoints_.size(); ++i)
            controlPoints_[i] = FbxVector4(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], 1.0);
    }
    if (const Record* p = record.find("PolygonVertexIndex")) {
        const auto& corners = ints(*p, "PolygonVertexIndex");
        polygonVertices_.assign(corners.begin(), corners.end());
        polygonStarts_.clear();
        // A negative value marks the last corner of its polygon and the next corner starts a new
        // one: 0, 1, -3, 2, 3, 4, -6 gives starts {0, 3} and corners 0, 1, 2, 2, 3, 4, 5.
        bool starting = true;
        for (std::size_t i = 0; i < polygonVertices_.size(); ++i) {
            if (starting) polygonStarts_.push_back(int(i));
            starting = polygonVertices_[i] < 0;
            if (starting) polygonVertices_[i] = ~polygonVertices_[i];
        }
    }
    // Elements read here are appended to any the mesh already has.
    for (const Record& child : record.children) {
        if (child.name == "LayerElementNormal") {
            FbxLayerElementNormal* e = CreateElementNormal();
            readLayerElementHeader(child, *e, {"Normals", "NormalsIndex"});
            if (const Record* n = child.find("Normals")) {
                const auto& xyz = doubles(*n, "Normals");
                auto& direct = e->GetDirectArray().values();
                direct.resize(xyz.size() / 3);
                for (std::size_t i = 0; i < direct.size(); ++i)
                    direct[i] = FbxVector4(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], 1.0);
            }
            if (const Record* n = child.find("NormalsIndex")) e->GetIndexArray().values() = ints(*n, "NormalsIndex");
        } else if (child.name == "LayerElementUV") {
            // A file's UV sets keep their names as read, even empty or repeated ones.
            ++layerElementsCreated_;
            // This bypasses `CreateElementUV`, which would refuse empty or repeated names, while
            // still bumping the counter like the other creations.
            uvs_.push_back(std::make_unique<FbxLayerElementUV>());
            FbxLayerElementUV* e = uvs_.back().get();
            readLayerElementHeader(child, *e, {"UV", "UVIndex"});
            if (const Record* n = child.find("UV")) {
                const auto& uv = doubles(*n, "UV");
                auto& direct = e->GetDirectArray().values();
                direct.resize(uv.size() / 2);
                for (std::size_t i = 0; i < direct.size(); ++i) direct[i] = FbxVector2(uv[2 * i], uv[2 * i + 1]);
            }
            if (const Record* n = child.find("UVIndex")) e->GetIndexArray().values() = ints(*n, "UVIndex");
        } else if (child.name == "LayerElementMaterial") {
            FbxLayerElementMaterial* e = CreateElementMaterial();
            readLayerElementHeader(child, *e, {"Materials"});
            if (const Record* n = child.find("Materials")) e->GetIndexArray().values() = ints(*n, "Materials");
        } else if (child.name == "Layer") {
            // `Layer` records are stored unchanged for the writer to reuse.
            loadedLayers_.push_back(child);
        }
    }
    // This snapshot lets the writer detect elements created after loading.
    layerElementsAtLoad_ = layerElementsCreated_;
}

// ---- FbxShape ----

void FbxShape::writeRecords(Record& record, ExportContext& context) const {
    auto writeArrays = [&](const ShapeFileArrays& arrays) {
        record.add("Version", {Property::int32(100)});
        record.add("Indexes", Property::encodedArray(arrays.indexes));
        record.add("Vertices", Property::encodedArray(arrays.vertices));
        record.add("Normals", Property::encodedArray(arrays.normals));
        appendKept(*this, record);
    };
    // Output prefers untouched file arrays, then the raw indexes and deltas read from file, and
    // only then encodes the shape's own control points; setting control points overrides both
    // stored forms.
    if (controlPoints_.empty() && fileArrays) {
        writeArrays(*fileArrays);
        return;
    }
    if (controlPoints_.empty() && !loadedIndexes.empty()) {
        record.add("Version", {Property::int32(100)});
        record.add("Indexes", {Property::int32Array(loadedIndexes)});
        record.add("Vertices", {Property::doubleArray(loadedDeltas)});
        appendKept(*this, record);
        return;
    }
    const FbxGeometryBase* base = baseGeometryOf(*this);
    // A shape with more points than its base mesh would index past the mesh's points, so a
    // `FormatError` is thrown instead.
    if (base != nullptr && base->GetControlPointsCount() < GetControlPointsCount())
        throw ondrel::fbx::FormatError(std::string("shape '") + GetName() + "' has " +
                                       std::to_string(GetControlPointsCount()) + " control points, its mesh only " +
                                       std::to_string(base->GetControlPointsCount()));
    // Without a base mesh every delta is the absolute position, measured from zero.
    const FbxVector4* origins = base != nullptr ? base->controlPoints().data() : nullptr;
    writeArrays(context.shapeDeltas.encode(controlPoints_.size(), [&](std::size_t i, double* delta) {
        // Each delta is the shape point minus the mesh point at the same index, for x, y and z
        // only.
        for (int k = 0; k < 3; ++k) delta[k] = controlPoints_[i][k] - (origins != nullptr ? origins[i][k] : 0.0);
    }));
}

void FbxShape::readRecords(const Record& record, ImportContext&) {
    // Indexes and deltas are kept raw rather than turned back into control points, so an unchanged
    // shape is written back through the second branch.
    keepOtherChildren(*this, record, {"Version", "Indexes", "Vertices", "Normals"});
    if (const Record* r = record.find("Indexes")) loadedIndexes = ints(*r, "Indexes");
    if (const Record* r = record.find("Vertices")) loadedDeltas = doubles(*r, "Vertices");
}

// ---- deformers ----

void FbxBlendShape::writeRecords(Record& record, ExportContext& context) const {
    addUnlessKept(*this, record, "Version", Property::int32(100));
    FbxObject::writeRecords(record, context);
}

void FbxBlendShape::readRecords(const Record& record, ImportContext&) { keepOtherChildren(*this, record, {}); }

void FbxBlendShapeChannel::writeRecords(Record& record, ExportContext&) const {
    record.add("Version", {Property::int32(100)});
    writeProperties70(*this, record);
    // `DeformPercent` is written as its own record from the property's current value.
    record.add("DeformPercent", {Property::float64(DeformPercent.Get())});
    std::vector<double> weights;
    // One full weight per target shape in connection order, using the same fallbacks as
    // `GetTargetShapeFullWeight`.
    for (int i = 0; i < GetTargetShapeCount(); ++i) weights.push_back(GetTargetShapeFullWeight(i));
    record.add("FullWeights", {Property::doubleArray(std::move(weights))});
    appendKept(*this, record);
}

void FbxBlendShapeChannel::readRecords(const Record& record, ImportContext&) {
    keepOtherChildren(*this, record, {"Version", "DeformPercent", "FullWeights"});
    // Any numeric property type is accepted through `toNumber`.
    if (const Record* r = record.find("DeformPercent"); r && !r->properties.empty())
        DeformPercent.Set(r->properties[0].toNumber());
    // File weights are stored by position and used only for shapes without a weight set through
    // `AddTargetShape`.
    if (const Record* r = record.find("FullWeights")) loadedFullWeights_ = doubles(*r, "FullWeights");
}

void FbxSkin::writeRecords(Record& record, ExportContext& context) const {
    addUnlessKept(*this, record, "Version", Property::int32(101));
    addUnlessKept(*this, record, "Link_DeformAcuracy", Property::float64(50.0));
    FbxObject::writeRecords(record, context);
}

void FbxSkin::readRecords(const Record& record, ImportContext&) { keepOtherChildren(*this, record, {}); }

void FbxCluster::writeRecords(Record& record, ExportContext&) const {
    addUnlessKept(*this, record, "Version", Property::int32(100));
    if (writesPropertyBlock()) writeProperties70(*this, record);
    // Indexes and weights are written only together and only when there are any.
    if (!indices_.empty()) {
        record.add("Indexes", {Property::int32Array(indices_)});
        record.add("Weights", {Property::doubleArray(weights_)});
    }
    // Both matrices are always written, all 16 values each.
    record.add("Transform", {Property::doubleArray(std::vector<double>(transform.begin(), transform.end()))});
    record.add("TransformLink", {Property::doubleArray(std::vector<double>(transformLink.begin(), transformLink.end()))});
    appendKept(*this, record);
}

void FbxCluster::readRecords(const Record& record, ImportContext&) {
    keepOtherChildren(*this, record, {"Indexes", "Weights", "Transform", "TransformLink"});
    const Record* indexes = record.find("Indexes");
    const Record* weights = record.find("Weights");
    // Importers take both or neither; one alone would be dropped on the next save.
    if ((indexes == nullptr) != (weights == nullptr))
        throw ondrel::fbx::FormatError("cluster '" + std::string(GetName()) + "' has " +
                                       (indexes != nullptr ? "indexes without weights" : "weights without indexes"));
    // The index and weight arrays replace the cluster's own arrays, and their lengths must match
    // or a `FormatError` is thrown.
    if (indexes != nullptr && weights != nullptr) {
        indices_ = ints(*indexes, "Indexes");
        weights_ = doubles(*weights, "Weights");
        if (indices_.size() != weights_.size())
            throw ondrel::fbx::FormatError("cluster '" + std::string(GetName()) + "' has " +
                                           std::to_string(indices_.size()) + " indexes but " +
                                           std::to_string(weights_.size()) + " weights");
    }
    // A matrix record must hold exactly 16 values; a missing record leaves the current matrix
    // untouched.
    auto matrix = [&](const char* name, std::array<double, 16>& out) {
        if (const Record* r = record.find(name)) {
            const auto& values = doubles(*r, name);
            if (values.size() != 16) throw ondrel::fbx::FormatError(std::string("cluster matrix '") + name + "' is not 4x4");
            std::copy(values.begin(), values.end(), out.begin());
        }
    };
    matrix("Transform", transform);
    matrix("TransformLink", transformLink);
}

}  // namespace ondrel::fbxsdk
