#pragma once

// The base of our stand-in for the FBX SDK's scene model: value types, objects with typed
// properties and connections, the manager that owns every object, and the I/O settings.
// Classes keep the SDK's names and call forms because the export code is written against them.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ondrel/fbx_sdk/fbxRecordTree.hpp"
#include "ondrel/utils/export.hpp"

namespace ondrel::fbxsdk {

using FbxDouble = double;
using FbxFloat = float;
using FbxBool = bool;
using FbxInt = int;
using FbxLongLong = long long;
using FbxUInt64 = unsigned long long;

// Plain vectors of doubles with the SDK's layout. operator[] reads and writes mData unchecked: the
// index must be below the size (3, 2, 4); == compares exactly (NaN is unequal to itself).
class VELMORA_EXPORT FbxDouble3 {
public:
    FbxDouble3(double x = 0.0, double y = 0.0, double z = 0.0) : mData{x, y, z} {}
    double& operator[](int i) { return mData[i]; }
    double operator[](int i) const { return mData[i]; }
    bool operator==(const FbxDouble3& o) const { return mData[0] == o.mData[0] && mData[1] == o.mData[1] && mData[2] == o.mData[2]; }
    double mData[3];
};

class VELMORA_EXPORT FbxVector2 {
public:
    FbxVector2(double u = 0.0, double v = 0.0) : mData{u, v} {}
    double& operator[](int i) { return mData[i]; }
    double operator[](int i) const { return mData[i]; }
    bool operator==(const FbxVector2& o) const { return mData[0] == o.mData[0] && mData[1] == o.mData[1]; }
    double mData[2];
};

class VELMORA_EXPORT FbxVector4 {
public:
    // All zero by default; a point given by its coordinates has w = 1.
    FbxVector4() : mData{0.0, 0.0, 0.0, 0.0} {}
    FbxVector4(double x, double y, double z, double w = 1.0) : mData{x, y, z, w} {}
    double& operator[](int i) { return mData[i]; }
    double operator[](int i) const { return mData[i]; }
    bool operator==(const FbxVector4& o) const {
        return mData[0] == o.mData[0] && mData[1] == o.mData[1] && mData[2] == o.mData[2] && mData[3] == o.mData[3];
    }
    double mData[4];
};

// A byte string with the SDK's accessors.
class VELMORA_EXPORT FbxString {
public:
    // A null pointer gives the empty string. Bytes after a NUL of a C string are not seen; a
    // std::string keeps them.
    FbxString() = default;
    FbxString(const char* text) : text_(text != nullptr ? text : "") {}
    FbxString(std::string text) : text_(std::move(text)) {}
    // The bytes, NUL-terminated; valid until the string changes or goes.
    const char* Buffer() const { return text_.c_str(); }
    operator const char*() const { return text_.c_str(); }
    const std::string& str() const { return text_; }
    bool operator==(const FbxString& o) const { return text_ == o.text_; }
    bool IsEmpty() const { return text_.empty(); }

private:
    std::string text_;
};

// A point in time in the file's ticks (46 186 158 000 per second).
class VELMORA_EXPORT FbxTime {
public:
    enum EMode {
        eDefaultMode = 0,
        eFrames120 = 1,
        eFrames100 = 2,
        eFrames60 = 3,
        eFrames50 = 4,
        eFrames48 = 5,
        eFrames30 = 6,
        eFrames30Drop = 7,
        eNTSCDropFrame = 8,
        eNTSCFullFrame = 9,
        ePAL = 10,
        eFrames24 = 11,
        eFrames1000 = 12,
        eFilmFullFrame = 13,
        eCustom = 14,
        eFrames96 = 15,
        eFrames72 = 16,
        eFrames59dot94 = 17,
        eFrames119dot88 = 18,
    };
    static constexpr FbxLongLong kTicksPerSecond = 46186158000LL;

    // Raw ticks, any value (negative times are before the start).
    FbxTime(FbxLongLong ticks = 0) : ticks_(ticks) {}
    void Set(FbxLongLong ticks) { ticks_ = ticks; }
    FbxLongLong Get() const { return ticks_; }
    // Rounds to the nearest tick; non-finite or out-of-range seconds give time 0.
    void SetSecondDouble(double seconds);
    // Exact to the tick for times within about 2^53 ticks (some 54 hours).
    double GetSecondDouble() const { return double(ticks_) / double(kTicksPerSecond); }
    bool operator<(const FbxTime& o) const { return ticks_ < o.ticks_; }
    bool operator==(const FbxTime& o) const { return ticks_ == o.ticks_; }

private:
    FbxLongLong ticks_;
};

// Outcome of an import or export step. Codes keep the SDK's numbering (5: password, 6: version).
class VELMORA_EXPORT FbxStatus {
public:
    enum EStatusCode {
        eSuccess = 0,
        eFailure = 1,
        eInsufficientMemory = 2,
        eInvalidParameter = 3,
        eIndexOutOfRange = 4,
        ePasswordError = 5,
        eInvalidFileVersion = 6,
        eInvalidFile = 7,
    };
    // eSuccess with an empty message until a step fails; the message says what failed and where.
    EStatusCode GetCode() const { return code_; }
    const char* GetErrorString() const { return message_.c_str(); }
    bool Error() const { return code_ != eSuccess; }
    // Replaces code and message (a later failure overwrites an earlier one).
    void SetCode(EStatusCode code, const std::string& message = "") {
        code_ = code;
        message_ = message;
    }
    void Clear() { SetCode(eSuccess); }

private:
    EStatusCode code_ = eSuccess;
    std::string message_;
};

class FbxManager;
class FbxObject;
class FbxScene;
class FbxAnimLayer;
class FbxAnimCurveNode;
class FbxAnimCurve;

namespace fbxlayer {
struct ExportContext;
struct ImportContext;
}  // namespace fbxlayer

// One "P" entry of an object: name, type strings as files spell them, flags, value(s).
struct VELMORA_EXPORT FbxPropertyEntry {
    std::string name, type, label, flags;
    std::vector<ondrel::fbx::Property> values;
    // False for a class default that a loaded object's file left out and nothing set since: it is
    // not written, so the file's own defaults keep applying.
    bool assigned = true;
};

// A handle on a named property of an object; invalid when default-constructed or not found.
class VELMORA_EXPORT FbxProperty {
public:
    FbxProperty() = default;
    FbxProperty(FbxObject* owner, std::string name) : owner_(owner), name_(std::move(name)) {}

    // True when the owner is set and its property table has an entry of this name. Every other
    // call on an invalid property does nothing and answers 0, null or false.
    bool IsValid() const;
    const char* GetName() const { return name_.c_str(); }
    FbxObject* GetFbxObject() const { return owner_; }

    // Connects `object` as a source of this property (e.g. a texture into a material's colour).
    // False for a null object, the owner itself or a property without owner; connecting twice is a no-op.
    bool ConnectSrcObject(FbxObject* object);
    // The objects connected to this property, in connection order (only those of type T for the
    // templates); null when `index` is out of range.
    int GetSrcObjectCount() const;
    FbxObject* GetSrcObject(int index = 0) const;
    template <class T>
    T* GetSrcObject(int index = 0) const;
    template <class T>
    int GetSrcObjectCount() const;

    // The curve node that animates this property in `layer`; created (with one channel per
    // component) when missing and `create` is set, else null.
    FbxAnimCurveNode* GetCurveNode(FbxAnimLayer* layer, bool create = false);
    // The curve of channel `channel` ("X", "Y", "Z", or the property's own name for a single
    // value) in `layer`; created with its curve node when missing and `create` is set.
    // Null for a null layer or an invalid property, and when missing without `create`.
    FbxAnimCurve* GetCurve(FbxAnimLayer* layer, const char* channel, bool create = false);
    // As above for the property `propertyName` of the same object (null when it has none).
    FbxAnimCurve* GetCurve(FbxAnimLayer* layer, const char* propertyName, const char* channel, bool create);

protected:
    FbxPropertyEntry* entry() const;

    FbxObject* owner_ = nullptr;
    std::string name_;
};

namespace fbxlayer {
// Conversions between typed property values and the stored record values. fromValues leaves
// `out` unchanged when the values do not hold that type (too few, or strings for numbers).
VELMORA_EXPORT std::vector<ondrel::fbx::Property> toValues(double value);
VELMORA_EXPORT std::vector<ondrel::fbx::Property> toValues(const FbxDouble3& value);
VELMORA_EXPORT std::vector<ondrel::fbx::Property> toValues(int value);
VELMORA_EXPORT std::vector<ondrel::fbx::Property> toValues(bool value);
VELMORA_EXPORT std::vector<ondrel::fbx::Property> toValues(const FbxString& value);
VELMORA_EXPORT std::vector<ondrel::fbx::Property> toValues(const FbxTime& value);
VELMORA_EXPORT void fromValues(const std::vector<ondrel::fbx::Property>& values, double& out);
VELMORA_EXPORT void fromValues(const std::vector<ondrel::fbx::Property>& values, FbxDouble3& out);
VELMORA_EXPORT void fromValues(const std::vector<ondrel::fbx::Property>& values, int& out);
VELMORA_EXPORT void fromValues(const std::vector<ondrel::fbx::Property>& values, bool& out);
VELMORA_EXPORT void fromValues(const std::vector<ondrel::fbx::Property>& values, FbxString& out);
VELMORA_EXPORT void fromValues(const std::vector<ondrel::fbx::Property>& values, FbxTime& out);
}  // namespace fbxlayer

// A property of a known value type. Declared as a member of its object, it registers itself in
// the object's property table with the type strings importers expect.
template <typename T>
class FbxPropertyT : public FbxProperty {
public:
    FbxPropertyT(FbxObject* owner, const char* name, const char* type, const char* label, const char* flags,
                 const T& initial);
    // Stores the value; returns false when the property is not valid.
    bool Set(const T& value) {
        FbxPropertyEntry* e = entry();
        if (e == nullptr) return false;
        e->values = fbxlayer::toValues(value);
        e->assigned = true;
        return true;
    }
    // The stored value; a value of another shape (e.g. from a foreign file) gives T's default.
    T Get() const {
        T value{};
        if (const FbxPropertyEntry* e = entry()) fbxlayer::fromValues(e->values, value);
        return value;
    }
};

// Base of every scene object: name, unique id, typed properties, and connections to other
// objects or to their properties. Created by each class's Create; owned by the manager.
class VELMORA_EXPORT FbxObject {
public:
    FbxObject(const FbxObject&) = delete;
    FbxObject& operator=(const FbxObject&) = delete;
    virtual ~FbxObject();

    // The name without the file's "\0\1Class" part; a null name sets the empty one.
    const char* GetName() const { return name_.c_str(); }
    void SetName(const char* name) { name_ = name != nullptr ? name : ""; }
    // Unique within the manager; a loaded object keeps its file's id.
    FbxUInt64 GetUniqueID() const { return id_; }
    // Never null. GetScene is the scene the object was created in, null for one created in a manager.
    FbxManager* GetFbxManager() const { return manager_; }
    FbxScene* GetScene() const { return scene_; }

    // Disconnects the object from everything and frees it; the pointer is dead afterwards.
    void Destroy();

    // Object-to-object connections: `source` feeds this object. Connecting twice is a no-op.
    // False for null or self. Disconnecting an object that is no source returns false.
    bool ConnectSrcObject(FbxObject* source);
    bool ConnectDstObject(FbxObject* destination);
    bool DisconnectSrcObject(FbxObject* source);
    // Objects connected to this object itself (not to one of its properties), in connection order;
    // the templates count and index only those of type T. Null when `index` is out of range.
    int GetSrcObjectCount() const;
    FbxObject* GetSrcObject(int index = 0) const;
    int GetDstObjectCount() const;
    FbxObject* GetDstObject(int index = 0) const;
    template <class T>
    int GetSrcObjectCount() const {
        int count = 0;
        for (FbxObject* o : sourceObjects())
            if (dynamic_cast<T*>(o) != nullptr) ++count;
        return count;
    }
    template <class T>
    T* GetSrcObject(int index = 0) const {
        for (FbxObject* o : sourceObjects())
            if (T* t = dynamic_cast<T*>(o))
                if (index-- == 0) return t;
        return nullptr;
    }
    template <class T>
    int GetDstObjectCount() const {
        int count = 0;
        for (const Link& l : destinations_)
            if (l.property.empty() && dynamic_cast<T*>(l.object) != nullptr) ++count;
        return count;
    }
    template <class T>
    T* GetDstObject(int index = 0) const {
        for (const Link& l : destinations_)
            if (T* t = l.property.empty() ? dynamic_cast<T*>(l.object) : nullptr)
                if (index-- == 0) return t;
        return nullptr;
    }

    // The named property, invalid when the object has none of that name.
    FbxProperty FindProperty(const char* name) const;
    // Typed access to the property table by name (internal to the layer). Setting a name the
    // table lacks does nothing; reading one gives `fallback`.
    template <class T>
    void setValue(const char* name, const T& value) {
        if (FbxPropertyEntry* e = findEntry(name)) {
            e->values = fbxlayer::toValues(value);
            e->assigned = true;
        }
    }
    template <class T>
    T getValue(const char* name, T fallback) const {
        if (const FbxPropertyEntry* e = const_cast<FbxObject*>(this)->findEntry(name)) fbxlayer::fromValues(e->values, fallback);
        return fallback;
    }

    // Internal to the layer: the property table and links, read by export and import.
    struct Link {
        FbxObject* object;
        std::string property;  // empty: connection to the object itself
        // When the link was made among all links of the manager: files list connections in this
        // order, so every object keeps the order of its sources and of its destinations.
        std::uint64_t sequence = 0;
    };
    std::vector<FbxPropertyEntry>& propertyTable() { return properties_; }
    const std::vector<FbxPropertyEntry>& propertyTable() const { return properties_; }
    FbxPropertyEntry* findEntry(const std::string& name);
    FbxPropertyEntry& addEntry(const char* name, const char* type, const char* label, const char* flags,
                               std::vector<ondrel::fbx::Property> values);
    const std::vector<Link>& sourceLinks() const { return sources_; }
    const std::vector<Link>& destinationLinks() const { return destinations_; }
    bool connectPropertySource(FbxObject* source, const std::string& property);
    bool disconnectPropertySource(FbxObject* source, const std::string& property);
    void setUniqueId(FbxUInt64 id) { id_ = id; }

    // How the object appears in a file: record name ("Model"), class part of its name ("Model"),
    // subclass ("Mesh"). Objects read from a file keep the records the layer does not model.
    virtual const char* fileRecordName() const { return "Object"; }
    virtual const char* fileClassName() const { return fileRecordName(); }
    virtual std::string fileSubclass() const { return keptSubclass_; }
    VELMORA_HIDDEN virtual void writeRecords(ondrel::fbx::Record& record, fbxlayer::ExportContext& context) const;
    VELMORA_HIDDEN virtual void readRecords(const ondrel::fbx::Record& record, fbxlayer::ImportContext& context);
    std::vector<ondrel::fbx::Record>& keptRecords() { return keptRecords_; }
    void setKeptSubclass(std::string subclass) { keptSubclass_ = std::move(subclass); }
    // Whether a kept record of that name stands in for the one the writer would generate.
    bool keepsRecord(const char* name) const;
    // A loaded object's records are written back in the order its file had them (names the
    // file did not have follow).
    void rememberFileRecordOrder(const ondrel::fbx::Record& record);
    void restoreFileRecordOrder(ondrel::fbx::Record& record) const;
    // A "Properties70" block read from a file is written back even when it is empty.
    void keepPropertyBlock() { keptPropertyBlock_ = true; }
    bool writesPropertyBlock() const { return keptPropertyBlock_ || !properties_.empty(); }

protected:
    FbxObject(FbxManager& manager, FbxScene* scene, const char* name);
    VELMORA_HIDDEN virtual std::vector<FbxObject*> sourceObjects() const;
    // Frees what the object owns before it goes (a scene its members).
    virtual void destroyOwned() {}
    // A collection that lists its members drops `member`, which is being destroyed. The object
    // model tells its owner through this hook, so it needs nothing of the scene classes above it.
    virtual void forgetMember(FbxObject* /*member*/) {}

    // Creates a T owned by the container's manager and, for scene containers, a member of that scene.
    template <class T>
    static T* createIn(FbxManager* manager, FbxScene* scene, const char* name);
    template <class T>
    static T* createIn(FbxObject* container, const char* name);

    std::vector<ondrel::fbx::Record> keptRecords_;
    std::string keptSubclass_;
    bool keptPropertyBlock_ = false;
    std::vector<std::string> fileRecordOrder_;

private:
    friend class FbxManager;
    friend class FbxScene;  // sets memberOf_ when it lists an object
    FbxManager* manager_;
    FbxScene* scene_;
    FbxObject* memberOf_ = nullptr;
    std::string name_;
    FbxUInt64 id_;
    std::vector<FbxPropertyEntry> properties_;
    std::vector<Link> sources_;
    std::vector<Link> destinations_;
};

// Owns every object created under it; Destroy frees them all.
class VELMORA_EXPORT FbxManager {
public:
    // Never null; the manager is freed by Destroy.
    static FbxManager* Create();
    void Destroy();
    // The FBX version our writer produces by default: 7.5.0.
    static void GetFileFormatVersion(int& major, int& minor, int& revision);
    // The settings exporters and importers of this manager read; null until set.
    void SetIOSettings(class FbxIOSettings* settings) { ioSettings_ = settings; }
    class FbxIOSettings* GetIOSettings() const { return ioSettings_; }

    // Internal: adopts a new object and gives it a fresh id; ids of loaded objects are reserved.
    template <class T>
    T* adopt(std::unique_ptr<T> object) {
        T* raw = object.get();
        objects_.push_back(std::move(object));
        return raw;
    }
    FbxUInt64 nextId() { return nextId_++; }
    std::uint64_t nextLinkSequence() { return nextLinkSequence_++; }
    void reserveId(FbxUInt64 id) {
        if (id >= nextId_) nextId_ = id + 1;
    }
    void release(FbxObject* object);
    std::size_t objectCount() const { return objects_.size(); }

private:
    FbxManager() = default;
    ~FbxManager();
    std::vector<std::unique_ptr<FbxObject>> objects_;
    class FbxIOSettings* ioSettings_ = nullptr;
    FbxUInt64 nextId_ = 1000;
    std::uint64_t nextLinkSequence_ = 1;
};

template <class T>
T* FbxObject::createIn(FbxManager* manager, FbxScene* scene, const char* name) {
    if (manager == nullptr) return nullptr;
    return manager->adopt(std::unique_ptr<T>(new T(*manager, scene, name)));
}

// Named export and import switches ("Export|AdvOptGrp|Fbx|EMBEDDED", ...).
class VELMORA_EXPORT FbxIOSettings : public FbxObject {
public:
    // Null for a null manager.
    static FbxIOSettings* Create(FbxManager* manager, const char* name);
    // Any name is accepted; a later set replaces the value. A null name sets nothing and reads as
    // `defaultValue`, as does a name never set.
    void SetBoolProp(const char* name, bool value);
    bool GetBoolProp(const char* name, bool defaultValue) const;
    void SetStringProp(const char* name, const FbxString& value);
    FbxString GetStringProp(const char* name, const FbxString& defaultValue) const;

protected:
    friend class FbxObject;
    using FbxObject::FbxObject;

private:
    std::vector<std::pair<std::string, bool>> bools_;
    std::vector<std::pair<std::string, std::string>> strings_;
};

// An object that gathers members (an animation stack holds its layers).
class VELMORA_EXPORT FbxCollection : public FbxObject {
public:
    // Members are the collection's source objects: false for null or self; null past the end.
    bool AddMember(FbxObject* member) { return ConnectSrcObject(member); }
    int GetMemberCount() const { return GetSrcObjectCount(); }
    FbxObject* GetMember(int index = 0) const { return GetSrcObject(index); }
    template <class T>
    int GetMemberCount() const {
        return GetSrcObjectCount<T>();
    }
    template <class T>
    T* GetMember(int index = 0) const {
        return GetSrcObject<T>(index);
    }

protected:
    using FbxObject::FbxObject;
};

template <class T>
T* FbxProperty::GetSrcObject(int index) const {
    if (owner_ == nullptr) return nullptr;
    for (const FbxObject::Link& l : owner_->sourceLinks())
        if (l.property == name_)
            if (T* t = dynamic_cast<T*>(l.object))
                if (index-- == 0) return t;
    return nullptr;
}
template <class T>
int FbxProperty::GetSrcObjectCount() const {
    int count = 0;
    if (owner_ != nullptr)
        for (const FbxObject::Link& l : owner_->sourceLinks())
            if (l.property == name_ && dynamic_cast<T*>(l.object) != nullptr) ++count;
    return count;
}

template <typename T>
FbxPropertyT<T>::FbxPropertyT(FbxObject* owner, const char* name, const char* type, const char* label,
                              const char* flags, const T& initial)
    : FbxProperty(owner, name) {
    owner->addEntry(name, type, label, flags, fbxlayer::toValues(initial));
}

}  // namespace ondrel::fbxsdk
