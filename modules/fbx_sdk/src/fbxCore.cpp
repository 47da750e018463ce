/*
 * The core object model: tick-based FbxTime, the fbxlayer conversions between typed values and a
 * file's property lists, FbxProperty as an (owner, name) handle resolved on each use, FbxObject
 * with named property entries and two-sided links, FbxManager owning the objects, and
 * FbxIOSettings name-to-value lists. Each link is stored on both ends, in the source's
 * destinations_ and the destination's sources_, with the same property string and sequence number,
 * and connect, disconnect and Destroy update both ends. An empty property string links object to
 * object; otherwise it names the destination's property. The manager hands out object ids and link
 * sequence numbers and deletes an object when it is released.
 */
#include "ondrel/fbx_sdk/fbxCore.hpp"

#include <algorithm>
#include <cmath>


namespace ondrel::fbxsdk {

using ondrel::fbx::Property;
using ondrel::fbx::PropertyType;

void FbxTime::SetSecondDouble(double seconds) {
    // The seconds are rounded to the nearest tick; a value that is not finite or out of range
    // stores 0.
    const double ticks = std::round(seconds * double(kTicksPerSecond));
    // Beyond +-2^62 ticks (about 3 000 years) the conversion would overflow.
    ticks_ = std::isfinite(ticks) && std::fabs(ticks) < 4.6e18 ? FbxLongLong(ticks) : 0;
}

namespace fbxlayer {

// Every value becomes one property per component: bool as int32 0 or 1, time as int64 ticks, a
// triple as three doubles.
std::vector<Property> toValues(double value) { return {Property::float64(value)}; }
std::vector<Property> toValues(const FbxDouble3& value) {
    return {Property::float64(value[0]), Property::float64(value[1]), Property::float64(value[2])};
}
std::vector<Property> toValues(int value) { return {Property::int32(value)}; }
std::vector<Property> toValues(bool value) { return {Property::int32(value ? 1 : 0)}; }
std::vector<Property> toValues(const FbxString& value) { return {Property::string(value.str())}; }
std::vector<Property> toValues(const FbxTime& value) { return {Property::int64(value.Get())}; }

namespace {
// Bool counts as a number; strings, raw data and arrays do not.
bool isNumber(const Property& p) {
    switch (p.type()) {
        case PropertyType::Int16:
        case PropertyType::Bool:
        case PropertyType::Int32:
        case PropertyType::Int64:
        case PropertyType::Float:
        case PropertyType::Double:
            return true;
        default:
            return false;
    }
}
}  // namespace

// Each fromValues leaves `out` untouched when the first value has the wrong type, so the caller's
// default survives.
void fromValues(const std::vector<Property>& values, double& out) {
    if (!values.empty() && isNumber(values[0])) out = values[0].toNumber();
}
void fromValues(const std::vector<Property>& values, FbxDouble3& out) {
    // With fewer than three values only those present are set, and a non-numeric component keeps
    // its old value.
    for (std::size_t i = 0; i < 3 && i < values.size(); ++i)
        if (isNumber(values[i])) out[int(i)] = values[i].toNumber();
}
void fromValues(const std::vector<Property>& values, int& out) {
    if (!values.empty() && isNumber(values[0])) {
        const double v = values[0].toNumber();
        // A value outside the int range becomes 0 instead of a conversion the language leaves
        // undefined.
        out = v >= -2147483648.0 && v <= 2147483647.0 ? int(v) : 0;
    }
}
void fromValues(const std::vector<Property>& values, bool& out) {
    if (!values.empty() && isNumber(values[0])) out = values[0].toNumber() != 0.0;
}
void fromValues(const std::vector<Property>& values, FbxString& out) {
    if (!values.empty() && (values[0].type() == PropertyType::String || values[0].type() == PropertyType::Raw))
        out = FbxString(values[0].toText());
}
void fromValues(const std::vector<Property>& values, FbxTime& out) {
    // Float and Double are refused, so only integer kinds (and Bool) set a time, read through
    // toInteger.
    if (!values.empty() && values[0].type() != PropertyType::Float && values[0].type() != PropertyType::Double &&
        isNumber(values[0]))
        out.Set(values[0].toInteger());
}

}  // namespace fbxlayer

// ---- FbxProperty ----

FbxPropertyEntry* FbxProperty::entry() const { return owner_ != nullptr ? owner_->findEntry(name_) : nullptr; }

// Valid only while the owner has an entry with this name; the handle itself stores just the owner
// and the name.
bool FbxProperty::IsValid() const { return entry() != nullptr; }

// The link carries this property's name, so it is kept apart from object-level links to the same
// object.
bool FbxProperty::ConnectSrcObject(FbxObject* object) {
    if (owner_ == nullptr || object == nullptr) return false;
    return owner_->connectPropertySource(object, name_);
}

int FbxProperty::GetSrcObjectCount() const { return GetSrcObjectCount<FbxObject>(); }
FbxObject* FbxProperty::GetSrcObject(int index) const { return GetSrcObject<FbxObject>(index); }

// ---- FbxObject ----

FbxObject::FbxObject(FbxManager& manager, FbxScene* scene, const char* name)
    : manager_(&manager), scene_(scene), name_(name != nullptr ? name : ""), id_(manager.nextId()) {}

FbxObject::~FbxObject() = default;

namespace {
void eraseLinksTo(std::vector<FbxObject::Link>& links, const FbxObject* target) {
    links.erase(std::remove_if(links.begin(), links.end(), [&](const FbxObject::Link& l) { return l.object == target; }),
                links.end());
}
}  // namespace

// Owned objects go first, then this object is removed from the other end of each of its links and
// leaves its member list. The release at the end deletes the object, so it must not be touched
// after Destroy returns.
void FbxObject::Destroy() {
    destroyOwned();
    for (const Link& l : sources_) eraseLinksTo(l.object->destinations_, this);
    for (const Link& l : destinations_) eraseLinksTo(l.object->sources_, this);
    sources_.clear();
    destinations_.clear();
    if (memberOf_ != nullptr) memberOf_->forgetMember(this);
    manager_->release(this);
}

bool FbxObject::ConnectSrcObject(FbxObject* source) { return connectPropertySource(source, ""); }

bool FbxObject::connectPropertySource(FbxObject* source, const std::string& property) {
    // Null and self links are refused; a link that already exists with the same source and
    // property returns true without a second copy, while the same source may still link under
    // other properties.
    if (source == nullptr || source == this) return false;
    for (const Link& l : sources_)
        if (l.object == source && l.property == property) return true;
    // Both ends record the same sequence number, giving each link one position in creation order.
    const std::uint64_t sequence = manager_->nextLinkSequence();
    sources_.push_back({source, property, sequence});
    source->destinations_.push_back({this, property, sequence});
    return true;
}

bool FbxObject::ConnectDstObject(FbxObject* destination) {
    // The link is stored on the destination's side, so it is the same as
    // destination->ConnectSrcObject(this).
    return destination != nullptr && destination->ConnectSrcObject(this);
}

bool FbxObject::DisconnectSrcObject(FbxObject* source) { return disconnectPropertySource(source, ""); }

// Removes every matching link and returns false when there were none, in which case the source's
// side is left alone.
bool FbxObject::disconnectPropertySource(FbxObject* source, const std::string& property) {
    const auto before = sources_.size();
    sources_.erase(std::remove_if(sources_.begin(), sources_.end(),
                                  [&](const Link& l) { return l.object == source && l.property == property; }),
                   sources_.end());
    if (sources_.size() == before) return false;
    auto& back = source->destinations_;
    back.erase(std::remove_if(back.begin(), back.end(),
                              [&](const Link& l) { return l.object == this && l.property == property; }),
               back.end());
    return true;
}

// Only object-level links (empty property) are listed; property links are left out.
std::vector<FbxObject*> FbxObject::sourceObjects() const {
    std::vector<FbxObject*> objects;
    for (const Link& l : sources_)
        if (l.property.empty()) objects.push_back(l.object);
    return objects;
}

int FbxObject::GetSrcObjectCount() const { return GetSrcObjectCount<FbxObject>(); }
FbxObject* FbxObject::GetSrcObject(int index) const { return GetSrcObject<FbxObject>(index); }
int FbxObject::GetDstObjectCount() const { return GetDstObjectCount<FbxObject>(); }
FbxObject* FbxObject::GetDstObject(int index) const { return GetDstObject<FbxObject>(index); }

FbxProperty FbxObject::FindProperty(const char* name) const {
    if (name == nullptr) return FbxProperty();
    // The handle needs a non-const owner; an unknown name gives an empty, invalid handle.
    auto* self = const_cast<FbxObject*>(this);
    return self->findEntry(name) != nullptr ? FbxProperty(self, name) : FbxProperty();
}

bool FbxObject::keepsRecord(const char* name) const {
    return std::any_of(keptRecords_.begin(), keptRecords_.end(),
                       [&](const ondrel::fbx::Record& r) { return r.name == name; });
}

FbxPropertyEntry* FbxObject::findEntry(const std::string& name) {
    for (FbxPropertyEntry& e : properties_)
        if (e.name == name) return &e;
    return nullptr;
}

// For an existing name only the values are replaced and `assigned` is set; the type, label and
// flags given first are kept.
FbxPropertyEntry& FbxObject::addEntry(const char* name, const char* type, const char* label, const char* flags,
                                      std::vector<Property> values) {
    if (FbxPropertyEntry* existing = findEntry(name)) {
        existing->values = std::move(values);
        existing->assigned = true;
        return *existing;
    }
    properties_.push_back({name, type, label, flags, std::move(values)});
    return properties_.back();
}

// ---- FbxManager ----

FbxManager* FbxManager::Create() { return new FbxManager(); }

void FbxManager::Destroy() { delete this; }

FbxManager::~FbxManager() {
    // Objects point at each other; drop the links first so no destructor follows a dead pointer.
    objects_.clear();
}

// Always reports version 7.5.0.
void FbxManager::GetFileFormatVersion(int& major, int& minor, int& revision) {
    major = 7;
    minor = 5;
    revision = 0;
}

// A released settings object also clears ioSettings_, so the manager keeps no pointer to it.
// Erasing the unique_ptr deletes the object; an object the manager does not own is ignored.
void FbxManager::release(FbxObject* object) {
    if (object == ioSettings_) ioSettings_ = nullptr;
    auto it = std::find_if(objects_.begin(), objects_.end(),
                           [&](const std::unique_ptr<FbxObject>& o) { return o.get() == object; });
    if (it != objects_.end()) objects_.erase(it);
}

// ---- FbxIOSettings ----

FbxIOSettings* FbxIOSettings::Create(FbxManager* manager, const char* name) {
    return createIn<FbxIOSettings>(manager, nullptr, name);
}

// Linear search by name: an existing entry has its value replaced, otherwise a new one is
// appended; a null name is ignored.
void FbxIOSettings::SetBoolProp(const char* name, bool value) {
    if (name == nullptr) return;
    for (auto& entry : bools_)
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    bools_.emplace_back(name, value);
}

// A null name or one never set gives defaultValue.
bool FbxIOSettings::GetBoolProp(const char* name, bool defaultValue) const {
    if (name == nullptr) return defaultValue;
    for (const auto& entry : bools_)
        if (entry.first == name) return entry.second;
    return defaultValue;
}

// Same rules as SetBoolProp; the text is stored as a std::string.
void FbxIOSettings::SetStringProp(const char* name, const FbxString& value) {
    if (name == nullptr) return;
    for (auto& entry : strings_)
        if (entry.first == name) {
            entry.second = value.str();
            return;
        }
    strings_.emplace_back(name, value.str());
}

// Returns a fresh FbxString built from the stored text, or defaultValue when the name is null or
// was never set.
FbxString FbxIOSettings::GetStringProp(const char* name, const FbxString& defaultValue) const {
    if (name == nullptr) return defaultValue;
    for (const auto& entry : strings_)
        if (entry.first == name) return FbxString(entry.second);
    return defaultValue;
}

}  // namespace ondrel::fbxsdk
