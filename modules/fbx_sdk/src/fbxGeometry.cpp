/*
 * Holds a geometry's control points and its owned normal, UV and material layer elements, and
 * builds on that meshes, blend shapes and skins. Deformers, blend-shape channels, target shapes,
 * clusters and a cluster's bone are not stored in fields but kept as source connections, then
 * found again by position through `GetSrcObject`. A mesh stores its polygons as one flat list of
 * control-point indices plus the offset where each polygon starts, filled by `BeginPolygon`, then
 * `AddPolygon` for each corner, then `EndPolygon`. Each layer-element creation bumps a counter
 * that the record writer compares with its load-time value.
 */
#include "ondrel/fbx_sdk/fbxGeometry.hpp"

#include <algorithm>

namespace ondrel::fbxsdk {

// ---- FbxGeometryBase ----

void FbxGeometryBase::InitControlPoints(int count) { controlPoints_.assign(count > 0 ? std::size_t(count) : 0, FbxVector4()); }

// A negative index is ignored; an index past the end grows the array and fills the gap with
// default points, so with 2 points, index 4 gives 5 points with slots 2 and 3 default.
void FbxGeometryBase::SetControlPointAt(const FbxVector4& point, int index) {
    if (index < 0) return;
    if (std::size_t(index) >= controlPoints_.size()) controlPoints_.resize(std::size_t(index) + 1);
    controlPoints_[std::size_t(index)] = point;
}

// Out-of-range indices yield a default `FbxVector4` rather than failing.
FbxVector4 FbxGeometryBase::GetControlPointAt(int index) const {
    return index >= 0 && std::size_t(index) < controlPoints_.size() ? controlPoints_[std::size_t(index)] : FbxVector4();
}

// Every creation bumps `layerElementsCreated_`; the writer uses it to tell whether the element set
// changed since load.
FbxLayerElementNormal* FbxGeometryBase::CreateElementNormal() {
    ++layerElementsCreated_;
    normals_.push_back(std::make_unique<FbxLayerElementNormal>());
    // The geometry owns the element; the returned pointer stays valid until `clearGeometry` or
    // `Reset` empties the vector.
    return normals_.back().get();
}

FbxLayerElementNormal* FbxGeometryBase::GetElementNormal(int index) const {
    return index >= 0 && std::size_t(index) < normals_.size() ? normals_[std::size_t(index)].get() : nullptr;
}

FbxLayerElementUV* FbxGeometryBase::CreateElementUV(const char* name, FbxLayerElement::EType type) {
    // Null or empty names, and a name any existing UV set already has, of whatever type, are
    // refused with nullptr and nothing is counted.
    if (name == nullptr || *name == '\0') return nullptr;
    for (const auto& uv : uvs_)
        if (std::string(uv->GetName()) == name) return nullptr;
    ++layerElementsCreated_;
    uvs_.push_back(std::make_unique<FbxLayerElementUV>());
    uvs_.back()->SetName(name);
    uvs_.back()->textureType = type;
    return uvs_.back().get();
}

int FbxGeometryBase::GetElementUVCount(FbxLayerElement::EType type) const {
    // `eUnknown` acts as "any type" and counts every UV set.
    if (type == FbxLayerElement::eUnknown) return int(uvs_.size());
    return int(std::count_if(uvs_.begin(), uvs_.end(), [&](const auto& uv) { return uv->textureType == type; }));
}

// The index counts only sets of the asked type; with sets typed A, B, A, `GetElementUV(1, A)`
// returns the third set. A negative index never reaches zero, so it yields nullptr.
FbxLayerElementUV* FbxGeometryBase::GetElementUV(int index, FbxLayerElement::EType type) const {
    for (const auto& uv : uvs_)
        if (type == FbxLayerElement::eUnknown || uv->textureType == type)
            if (index-- == 0) return uv.get();
    return nullptr;
}

FbxLayerElementMaterial* FbxGeometryBase::CreateElementMaterial() {
    ++layerElementsCreated_;
    materials_.push_back(std::make_unique<FbxLayerElementMaterial>());
    return materials_.back().get();
}

FbxLayerElementMaterial* FbxGeometryBase::GetElementMaterial(int index) const {
    return index >= 0 && std::size_t(index) < materials_.size() ? materials_[std::size_t(index)].get() : nullptr;
}

// The creation counter is left as it is, so it keeps rising across clears.
void FbxGeometryBase::clearGeometry() {
    controlPoints_.clear();
    normals_.clear();
    uvs_.clear();
    materials_.clear();
}

// ---- FbxGeometry ----

int FbxGeometry::AddDeformer(FbxDeformer* deformer) {
    // The deformer is connected first and then searched for, so the result is its position among
    // all deformer sources, or -1 if it is not found there after connecting.
    if (deformer == nullptr) return -1;
    ConnectSrcObject(deformer);
    for (int i = 0; FbxDeformer* d = GetSrcObject<FbxDeformer>(i); ++i)
        if (d == deformer) return i;
    return -1;
}

int FbxGeometry::GetDeformerCount() const { return GetSrcObjectCount<FbxDeformer>(); }

// Counts only deformers whose `GetDeformerType` equals `type`.
int FbxGeometry::GetDeformerCount(int type) const {
    int count = 0;
    for (int i = 0; FbxDeformer* d = GetSrcObject<FbxDeformer>(i); ++i)
        if (d->GetDeformerType() == type) ++count;
    return count;
}

FbxDeformer* FbxGeometry::GetDeformer(int index) const { return index < 0 ? nullptr : GetSrcObject<FbxDeformer>(index); }

// The index counts only deformers of the given type; with skin, blend, skin, `GetDeformer(1,
// skin)` returns the third.
FbxDeformer* FbxGeometry::GetDeformer(int index, int type) const {
    if (index < 0) return nullptr;
    for (int i = 0; FbxDeformer* d = GetSrcObject<FbxDeformer>(i); ++i)
        if (d->GetDeformerType() == type && index-- == 0) return d;
    return nullptr;
}

// ---- FbxMesh ----

FbxMesh* FbxMesh::Create(FbxManager* manager, const char* name) { return createIn<FbxMesh>(manager, nullptr, name); }
FbxMesh* FbxMesh::Create(FbxObject* container, const char* name) { return createIn<FbxMesh>(container, name); }

// Beginning while a polygon is open closes that one first. The new start offset is the current
// corner count. A non-negative material is appended only to material elements mapped by polygon;
// the other parameters are ignored.
void FbxMesh::BeginPolygon(int material, int, int, bool) {
    if (polygonOpen_) EndPolygon();
    polygonStarts_.push_back(int(polygonVertices_.size()));
    polygonOpen_ = true;
    if (material >= 0)
        for (const auto& element : materials_)
            if (element->GetMappingMode() == FbxLayerElement::eByPolygon) element->GetIndexArray().Add(material);
}

void FbxMesh::AddPolygon(int index, int textureUVIndex) {
    // Adding a corner with no open polygon opens one implicitly.
    if (!polygonOpen_) BeginPolygon();
    polygonVertices_.push_back(index);
    // The UV index goes only to UV sets mapped per polygon vertex that use an index array, keeping
    // those arrays one entry per corner.
    if (textureUVIndex >= 0)
        for (const auto& uv : uvs_)
            if (uv->GetMappingMode() == FbxLayerElement::eByPolygonVertex &&
                uv->GetReferenceMode() != FbxLayerElement::eDirect)
                uv->GetIndexArray().Add(textureUVIndex);
}

void FbxMesh::EndPolygon() {
    if (!polygonOpen_) return;
    polygonOpen_ = false;
    // A polygon left without corners is dropped, as if never begun.
    if (polygonStarts_.back() == int(polygonVertices_.size())) polygonStarts_.pop_back();
}

// A polygon ends where the next begins, or at the end of the corner list; with starts {0, 3} and 7
// corners, polygon 1 has 4 corners.
int FbxMesh::GetPolygonSize(int polygon) const {
    if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
    const int end = polygon + 1 < GetPolygonCount() ? polygonStarts_[std::size_t(polygon) + 1]
                                                    : int(polygonVertices_.size());
    return end - polygonStarts_[std::size_t(polygon)];
}

int FbxMesh::GetPolygonVertex(int polygon, int corner) const {
    const int size = GetPolygonSize(polygon);
    // Returns -1 for a bad polygon or corner, matching `GetPolygonSize`.
    if (size < 0 || corner < 0 || corner >= size) return -1;
    return polygonVertices_[std::size_t(polygonStarts_[std::size_t(polygon)] + corner)];
}

void FbxMesh::Reset() {
    clearGeometry();
    polygonVertices_.clear();
    polygonStarts_.clear();
    polygonOpen_ = false;
    // Dropping the loaded `Layer` records makes the writer rebuild layers from the current
    // elements.
    loadedLayers_.clear();
    // Edges and the layer elements the layer does not model (smoothing, colours) describe the
    // old polygons: they go with them.
    auto describesPolygons = [](const ondrel::fbx::Record& r) {
        // `rfind(..., 0) == 0` is a prefix test, so every record whose name starts with
        // "LayerElement" is removed.
        return r.name == "Edges" || r.name == "Layer" || r.name.rfind("LayerElement", 0) == 0;
    };
    keptRecords_.erase(std::remove_if(keptRecords_.begin(), keptRecords_.end(), describesPolygons), keptRecords_.end());
}

// ---- FbxShape ----

FbxShape* FbxShape::Create(FbxManager* manager, const char* name) { return createIn<FbxShape>(manager, nullptr, name); }
FbxShape* FbxShape::Create(FbxObject* container, const char* name) { return createIn<FbxShape>(container, name); }

// ---- FbxBlendShape ----

FbxBlendShape* FbxBlendShape::Create(FbxManager* manager, const char* name) {
    return createIn<FbxBlendShape>(manager, nullptr, name);
}
FbxBlendShape* FbxBlendShape::Create(FbxObject* container, const char* name) {
    return createIn<FbxBlendShape>(container, name);
}

// Channels are held only as source connections, in connection order.
bool FbxBlendShape::AddBlendShapeChannel(FbxBlendShapeChannel* channel) { return ConnectSrcObject(channel); }
int FbxBlendShape::GetBlendShapeChannelCount() const { return GetSrcObjectCount<FbxBlendShapeChannel>(); }
FbxBlendShapeChannel* FbxBlendShape::GetBlendShapeChannel(int index) const {
    return index < 0 ? nullptr : GetSrcObject<FbxBlendShapeChannel>(index);
}

// ---- FbxBlendShapeChannel ----

FbxBlendShapeChannel::FbxBlendShapeChannel(FbxManager& manager, FbxScene* scene, const char* name)
    : FbxSubDeformer(manager, scene, name), DeformPercent(this, "DeformPercent", "Number", "", "A", 0.0) {}

FbxBlendShapeChannel* FbxBlendShapeChannel::Create(FbxManager* manager, const char* name) {
    return createIn<FbxBlendShapeChannel>(manager, nullptr, name);
}
FbxBlendShapeChannel* FbxBlendShapeChannel::Create(FbxObject* container, const char* name) {
    return createIn<FbxBlendShapeChannel>(container, name);
}

// The shape is connected as a source and its full weight remembered; adding the same shape again
// only updates its weight, so no duplicate pair appears.
bool FbxBlendShapeChannel::AddTargetShape(FbxShape* shape, double fullDeformPercent) {
    if (shape == nullptr) return false;
    ConnectSrcObject(shape);
    for (auto& entry : fullWeights_)
        if (entry.first == shape) {
            entry.second = fullDeformPercent;
            return true;
        }
    fullWeights_.emplace_back(shape, fullDeformPercent);
    return true;
}

int FbxBlendShapeChannel::GetTargetShapeCount() const { return GetSrcObjectCount<FbxShape>(); }
FbxShape* FbxBlendShapeChannel::GetTargetShape(int index) const {
    return index < 0 ? nullptr : GetSrcObject<FbxShape>(index);
}

// The lookup order is a weight set through `AddTargetShape`, then a weight read from file at the
// same position, then 100.
double FbxBlendShapeChannel::GetTargetShapeFullWeight(int index) const {
    const FbxShape* shape = GetTargetShape(index);
    for (const auto& entry : fullWeights_)
        if (entry.first == shape) return entry.second;
    if (index >= 0 && std::size_t(index) < loadedFullWeights_.size()) return loadedFullWeights_[std::size_t(index)];
    return 100.0;
}

// ---- FbxSkin and FbxCluster ----

FbxSkin* FbxSkin::Create(FbxManager* manager, const char* name) { return createIn<FbxSkin>(manager, nullptr, name); }
FbxSkin* FbxSkin::Create(FbxObject* container, const char* name) { return createIn<FbxSkin>(container, name); }
bool FbxSkin::AddCluster(FbxCluster* cluster) { return ConnectSrcObject(cluster); }
int FbxSkin::GetClusterCount() const { return GetSrcObjectCount<FbxCluster>(); }
FbxCluster* FbxSkin::GetCluster(int index) const { return index < 0 ? nullptr : GetSrcObject<FbxCluster>(index); }

FbxCluster* FbxCluster::Create(FbxManager* manager, const char* name) {
    return createIn<FbxCluster>(manager, nullptr, name);
}
FbxCluster* FbxCluster::Create(FbxObject* container, const char* name) { return createIn<FbxCluster>(container, name); }

void FbxCluster::SetControlPointIWCount(int count) {
    // Resets both arrays to `count` zeroed entries; zero or negative leaves them empty.
    const std::size_t n = count > 0 ? std::size_t(count) : 0;
    indices_.assign(n, 0);
    weights_.assign(n, 0.0);
}

void FbxCluster::AddControlPointIndex(int index, double weight) {
    // Indices and weights are pushed together, so the two arrays stay the same length.
    indices_.push_back(index);
    weights_.push_back(weight);
}

void FbxCluster::SetLink(FbxNode* bone) {
    while (FbxNode* old = GetSrcObject<FbxNode>()) DisconnectSrcObject(old);
    if (bone != nullptr) ConnectSrcObject(bone);
}

}  // namespace ondrel::fbxsdk
