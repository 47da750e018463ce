#pragma once

// Meshes, their layer elements (normals, UVs, materials), blend shapes and skins.

#include <cstring>
#include <memory>
#include <optional>

#include "ondrel/fbx_sdk/fbxScene.hpp"

namespace ondrel::fbxsdk {

// A growable array of layer-element values with the SDK's accessors, plus bulk access.
template <typename T>
class FbxLayerElementArrayTemplate {
public:
    int Add(const T& value) {
        values_.push_back(value);
        return int(values_.size()) - 1;
    }
    int GetCount() const { return int(values_.size()); }
    T GetAt(int index) const { return index >= 0 && index < GetCount() ? values_[std::size_t(index)] : T(); }
    bool SetAt(int index, const T& value) {
        if (index < 0 || index >= GetCount()) return false;
        values_[std::size_t(index)] = value;
        return true;
    }
    void SetCount(int count) { values_.resize(count > 0 ? std::size_t(count) : 0); }
    void Clear() { values_.clear(); }
    std::vector<T>& values() { return values_; }
    const std::vector<T>& values() const { return values_; }

private:
    std::vector<T> values_;
};

class VELMORA_EXPORT FbxLayerElement {
public:
    enum EType { eUnknown = 0, eNormal = 1, eMaterial = 4, eUV = 6, eTextureDiffuse = 14 };
    enum EMappingMode { eNone = 0, eByControlPoint = 1, eByPolygonVertex = 2, eByPolygon = 3, eByEdge = 4, eAllSame = 5 };
    enum EReferenceMode { eDirect = 0, eIndex = 1, eIndexToDirect = 2 };
    virtual ~FbxLayerElement() = default;

    void SetMappingMode(EMappingMode mode) { mapping_ = mode; }
    EMappingMode GetMappingMode() const { return mapping_; }
    void SetReferenceMode(EReferenceMode mode) { reference_ = mode; }
    EReferenceMode GetReferenceMode() const { return reference_; }
    const char* GetName() const { return name_.c_str(); }
    void SetName(const char* name) { name_ = name != nullptr ? name : ""; }
    FbxLayerElementArrayTemplate<int>& GetIndexArray() { return indices_; }
    const FbxLayerElementArrayTemplate<int>& GetIndexArray() const { return indices_; }

    // Internal to the layer: the "Version" a file gave the element (0: the writer's own) and the
    // records of it the layer does not model ("NormalsW", ...), written back as read.
    int fileVersion = 0;
    std::vector<ondrel::fbx::Record> keptRecords;

private:
    EMappingMode mapping_ = eNone;
    EReferenceMode reference_ = eDirect;
    std::string name_;
    FbxLayerElementArrayTemplate<int> indices_;
};

template <typename T>
class FbxLayerElementTemplate : public FbxLayerElement {
public:
    FbxLayerElementArrayTemplate<T>& GetDirectArray() { return direct_; }
    const FbxLayerElementArrayTemplate<T>& GetDirectArray() const { return direct_; }

private:
    FbxLayerElementArrayTemplate<T> direct_;
};

class VELMORA_EXPORT FbxLayerElementNormal : public FbxLayerElementTemplate<FbxVector4> {};
class VELMORA_EXPORT FbxLayerElementUV : public FbxLayerElementTemplate<FbxVector2> {
public:
    FbxLayerElement::EType textureType = eTextureDiffuse;
};
// Only the index array is used: material index per polygon (or one for all).
class VELMORA_EXPORT FbxLayerElementMaterial : public FbxLayerElement {};

// Control points and layer elements, shared by meshes and blend-shape targets.
class VELMORA_EXPORT FbxGeometryBase : public FbxNodeAttribute {
public:
    // Resizes to `count` points; new points are (0, 0, 0, 0).
    void InitControlPoints(int count);
    int GetControlPointsCount() const { return int(controlPoints_.size()); }
    // Writable array of GetControlPointsCount() points (null when there are none).
    FbxVector4* GetControlPoints() { return controlPoints_.empty() ? nullptr : controlPoints_.data(); }
    // Sets point `index`, growing the array when index is past its end; negative indices are ignored.
    void SetControlPointAt(const FbxVector4& point, int index);
    FbxVector4 GetControlPointAt(int index) const;
    std::vector<FbxVector4>& controlPoints() { return controlPoints_; }
    const std::vector<FbxVector4>& controlPoints() const { return controlPoints_; }

    FbxLayerElementNormal* CreateElementNormal();
    int GetElementNormalCount() const { return int(normals_.size()); }
    FbxLayerElementNormal* GetElementNormal(int index = 0) const;
    // A new UV set of the given texture type; null for an empty name or a name already used.
    FbxLayerElementUV* CreateElementUV(const char* name, FbxLayerElement::EType type = FbxLayerElement::eTextureDiffuse);
    int GetElementUVCount(FbxLayerElement::EType type = FbxLayerElement::eUnknown) const;
    // UV set `index` among those of `type` (eUnknown: any type); null past the end.
    FbxLayerElementUV* GetElementUV(int index = 0, FbxLayerElement::EType type = FbxLayerElement::eUnknown) const;
    FbxLayerElementMaterial* CreateElementMaterial();
    int GetElementMaterialCount() const { return int(materials_.size()); }
    FbxLayerElementMaterial* GetElementMaterial(int index = 0) const;

protected:
    using FbxNodeAttribute::FbxNodeAttribute;
    VELMORA_HIDDEN void clearGeometry();

    std::vector<FbxVector4> controlPoints_;
    // Counts element creations, so a mesh can tell whether its elements are still those it loaded.
    std::size_t layerElementsCreated_ = 0;
    std::vector<std::unique_ptr<FbxLayerElementNormal>> normals_;
    std::vector<std::unique_ptr<FbxLayerElementUV>> uvs_;
    std::vector<std::unique_ptr<FbxLayerElementMaterial>> materials_;
};

class FbxDeformer;

// Geometry that deformers (blend shapes, skins) attach to.
class VELMORA_EXPORT FbxGeometry : public FbxGeometryBase {
public:
    // Attaches `deformer` once; returns its index among the deformers, -1 for null.
    int AddDeformer(FbxDeformer* deformer);
    int GetDeformerCount() const;
    int GetDeformerCount(int type) const;
    // Deformer `index` (of `type` when given); null past the end.
    FbxDeformer* GetDeformer(int index) const;
    FbxDeformer* GetDeformer(int index, int type) const;

    const char* fileRecordName() const override { return "Geometry"; }

protected:
    using FbxGeometryBase::FbxGeometryBase;
};

// A polygon mesh. Polygons are built with BeginPolygon / AddPolygon / EndPolygon; in files the
// last corner of each polygon is stored as -(index + 1).
class VELMORA_EXPORT FbxMesh : public FbxGeometry {
public:
    // A new mesh owned by `manager` (or by the manager of `container`, and a member of its
    // scene); null for a null manager or container.
    static FbxMesh* Create(FbxManager* manager, const char* name);
    static FbxMesh* Create(FbxObject* container, const char* name);

    EType GetAttributeType() const override { return eMesh; }

    // Starts a polygon; a material index >= 0 is recorded in the material element when it maps
    // by polygon. `texture`, `group` and `legacy` are accepted for compatibility.
    void BeginPolygon(int material = -1, int texture = -1, int group = -1, bool legacy = true);
    // Adds a corner, opening a polygon when none is open; the index is not checked against the
    // control points. A UV index >= 0 is recorded in index-to-direct UV sets mapped by corner.
    void AddPolygon(int index, int textureUVIndex = -1);
    // Closes the open polygon; one left without corners is dropped. Without an open polygon it
    // does nothing.
    void EndPolygon();
    int GetPolygonCount() const { return int(polygonStarts_.size()); }
    // Corner count of `polygon`; -1 when out of range.
    int GetPolygonSize(int polygon) const;
    // Control-point index of corner `corner` of polygon `polygon`; -1 when out of range.
    int GetPolygonVertex(int polygon, int corner) const;
    int GetPolygonVertexCount() const { return int(polygonVertices_.size()); }
    int* GetPolygonVertices() { return polygonVertices_.empty() ? nullptr : polygonVertices_.data(); }
    // Drops control points, polygons, edges, every layer element and "Layer" block, read or
    // created; the mesh keeps its id, properties and deformers.
    void Reset();

    std::vector<int>& polygonVertices() { return polygonVertices_; }
    const std::vector<int>& polygonVertices() const { return polygonVertices_; }
    std::vector<int>& polygonStarts() { return polygonStarts_; }
    const std::vector<int>& polygonStarts() const { return polygonStarts_; }

    std::string fileSubclass() const override { return "Mesh"; }
    VELMORA_HIDDEN void writeRecords(ondrel::fbx::Record& record, fbxlayer::ExportContext& context) const override;
    VELMORA_HIDDEN void readRecords(const ondrel::fbx::Record& record, fbxlayer::ImportContext& context) override;

protected:
    friend class FbxObject;
    using FbxGeometry::FbxGeometry;

private:
    std::vector<int> polygonVertices_;
    std::vector<int> polygonStarts_;
    bool polygonOpen_ = false;
    // The "Layer" blocks of a loaded mesh, written back while its elements are those it loaded.
    std::vector<ondrel::fbx::Record> loadedLayers_;
    std::size_t layerElementsAtLoad_ = 0;
};

// A blend-shape target in its file form, already encoded: the "Indexes" of the moved control
// points, their "Vertices" deltas and the "Normals" deltas beside them.
struct ShapeFileArrays {
    std::shared_ptr<const ondrel::fbx::EncodedArray> indexes;
    std::shared_ptr<const ondrel::fbx::EncodedArray> vertices;
    std::shared_ptr<const ondrel::fbx::EncodedArray> normals;
};

// A blend-shape target: absolute control-point positions in memory, deltas from the base mesh
// in files.
class VELMORA_EXPORT FbxShape : public FbxGeometryBase {
public:
    // As FbxMesh::Create: null for a null manager or container.
    static FbxShape* Create(FbxManager* manager, const char* name);
    static FbxShape* Create(FbxObject* container, const char* name);

    const char* fileRecordName() const override { return "Geometry"; }
    std::string fileSubclass() const override { return "Shape"; }
    VELMORA_HIDDEN void writeRecords(ondrel::fbx::Record& record, fbxlayer::ExportContext& context) const override;
    VELMORA_HIDDEN void readRecords(const ondrel::fbx::Record& record, fbxlayer::ImportContext& context) override;

    // Internal: a loaded shape's sparse deltas, turned absolute once its base mesh is known.
    std::vector<int> loadedIndexes;
    std::vector<double> loadedDeltas;
    // Internal: the target handed over in its file form by an exporter that never holds its
    // positions (a face rig's fifty dense targets would cost 32 bytes per point each); written
    // as it is while the shape has no control points.
    std::optional<ShapeFileArrays> fileArrays;

protected:
    friend class FbxObject;
    using FbxGeometryBase::FbxGeometryBase;
};

class VELMORA_EXPORT FbxDeformer : public FbxObject {
public:
    enum EDeformerType { eUnknown = 0, eSkin = 1, eBlendShape = 2, eVertexCache = 3 };
    virtual EDeformerType GetDeformerType() const { return eUnknown; }
    const char* fileRecordName() const override { return "Deformer"; }

protected:
    using FbxObject::FbxObject;
};

class VELMORA_EXPORT FbxSubDeformer : public FbxObject {
public:
    const char* fileRecordName() const override { return "Deformer"; }
    const char* fileClassName() const override { return "SubDeformer"; }

protected:
    using FbxObject::FbxObject;
};

class FbxBlendShapeChannel;

class VELMORA_EXPORT FbxBlendShape : public FbxDeformer {
public:
    static FbxBlendShape* Create(FbxManager* manager, const char* name);
    static FbxBlendShape* Create(FbxObject* container, const char* name);
    EDeformerType GetDeformerType() const override { return eBlendShape; }
    // Adds the channel once; false for null.
    bool AddBlendShapeChannel(FbxBlendShapeChannel* channel);
    int GetBlendShapeChannelCount() const;
    // Channel `index`; null when negative or past the end.
    FbxBlendShapeChannel* GetBlendShapeChannel(int index) const;

    std::string fileSubclass() const override { return "BlendShape"; }
    VELMORA_HIDDEN void writeRecords(ondrel::fbx::Record& record, fbxlayer::ExportContext& context) const override;
    VELMORA_HIDDEN void readRecords(const ondrel::fbx::Record& record, fbxlayer::ImportContext& context) override;

protected:
    friend class FbxObject;
    using FbxDeformer::FbxDeformer;
};

class VELMORA_EXPORT FbxBlendShapeChannel : public FbxSubDeformer {
public:
    static FbxBlendShapeChannel* Create(FbxManager* manager, const char* name);
    static FbxBlendShapeChannel* Create(FbxObject* container, const char* name);
    // Adds `shape` as a target reached at `fullDeformPercent`; adding the same shape again only
    // updates its percentage. False for null.
    bool AddTargetShape(FbxShape* shape, double fullDeformPercent = 100.0);
    int GetTargetShapeCount() const;
    FbxShape* GetTargetShape(int index) const;
    double GetTargetShapeFullWeight(int index) const;

    FbxPropertyT<FbxDouble> DeformPercent;

    std::string fileSubclass() const override { return "BlendShapeChannel"; }
    VELMORA_HIDDEN void writeRecords(ondrel::fbx::Record& record, fbxlayer::ExportContext& context) const override;
    VELMORA_HIDDEN void readRecords(const ondrel::fbx::Record& record, fbxlayer::ImportContext& context) override;

protected:
    friend class FbxObject;
    FbxBlendShapeChannel(FbxManager& manager, FbxScene* scene, const char* name);

private:
    std::vector<std::pair<FbxShape*, double>> fullWeights_;
    std::vector<double> loadedFullWeights_;
};

class FbxCluster;

class VELMORA_EXPORT FbxSkin : public FbxDeformer {
public:
    static FbxSkin* Create(FbxManager* manager, const char* name);
    static FbxSkin* Create(FbxObject* container, const char* name);
    EDeformerType GetDeformerType() const override { return eSkin; }
    bool AddCluster(FbxCluster* cluster);
    int GetClusterCount() const;
    FbxCluster* GetCluster(int index) const;

    std::string fileSubclass() const override { return "Skin"; }
    VELMORA_HIDDEN void writeRecords(ondrel::fbx::Record& record, fbxlayer::ExportContext& context) const override;
    VELMORA_HIDDEN void readRecords(const ondrel::fbx::Record& record, fbxlayer::ImportContext& context) override;

protected:
    friend class FbxObject;
    using FbxDeformer::FbxDeformer;
};

// The influence of one bone: control-point indices and weights, bind matrices (column-major).
class VELMORA_EXPORT FbxCluster : public FbxSubDeformer {
public:
    static FbxCluster* Create(FbxManager* manager, const char* name);
    static FbxCluster* Create(FbxObject* container, const char* name);
    // Resizes both arrays to `count` (negative: 0); new entries are index 0, weight 0.
    void SetControlPointIWCount(int count);
    void AddControlPointIndex(int index, double weight);
    int GetControlPointIndicesCount() const { return int(indices_.size()); }
    int* GetControlPointIndices() { return indices_.empty() ? nullptr : indices_.data(); }
    double* GetControlPointWeights() { return weights_.empty() ? nullptr : weights_.data(); }
    // The bone node (the node connected to this cluster).
    void SetLink(FbxNode* bone);
    FbxNode* GetLink() const { return GetSrcObject<FbxNode>(); }
    std::array<double, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<double, 16> transformLink{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    std::string fileSubclass() const override { return "Cluster"; }
    VELMORA_HIDDEN void writeRecords(ondrel::fbx::Record& record, fbxlayer::ExportContext& context) const override;
    VELMORA_HIDDEN void readRecords(const ondrel::fbx::Record& record, fbxlayer::ImportContext& context) override;

protected:
    friend class FbxObject;
    using FbxSubDeformer::FbxSubDeformer;

private:
    std::vector<int> indices_;
    std::vector<double> weights_;
};

}  // namespace ondrel::fbxsdk
