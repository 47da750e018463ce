// How materials, textures and their media write themselves into, and read themselves from, their records.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "fbxSceneContexts.hpp"
#include "ondrel/utils/fileBytes.hpp"

namespace ondrel::fbxsdk {

using namespace fbxlayer;

// ---- materials and textures ----

namespace {
std::string lowercase(std::string text) {
    // The cast to unsigned char keeps bytes above 127 out of std::tolower's undefined range.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
}  // namespace

void FbxSurfaceMaterial::writeRecords(Record& record, ExportContext&) const {
    // Each generated record yields to a kept one; the shading model is lowercased, so "Phong" is
    // written as "phong".
    addUnlessKept(*this, record, "Version", Property::int32(102));
    addUnlessKept(*this, record, "ShadingModel", Property::string(lowercase(ShadingModel.Get().str())));
    addUnlessKept(*this, record, "MultiLayer", Property::int32(0));
    // ShadingModel is left out of the block because it is written as its own record above.
    writeProperties70(*this, record, {"ShadingModel"});
    // Readers differ on the shininess name: give both.
    Record& properties = record.children.back();
    // findEntry is called through const_cast because it is reached on a non-const object only.
    const bool hasExponent = const_cast<FbxSurfaceMaterial*>(this)->findEntry("ShininessExponent") != nullptr;
    const bool hasShininess = const_cast<FbxSurfaceMaterial*>(this)->findEntry("Shininess") != nullptr;
    // A Shininess copy is added only when the exponent exists and Shininess does not; a default
    // Phong gets Shininess 20.
    if (hasExponent && !hasShininess)
        properties.add("P", {Property::string("Shininess"), Property::string("double"), Property::string("Number"),
                             Property::string(""), Property::float64(getValue("ShininessExponent", 0.0))});
    appendKept(*this, record);
}

void FbxSurfaceMaterial::readRecords(const Record& record, ImportContext&) {
    // Nothing is consumed, so ShadingModel, Version and MultiLayer stay kept, and addUnlessKept
    // skips its own on write; a ShadingModel that is not a string throws FormatError in toText.
    keepOtherChildren(*this, record, {});
    if (const Record* r = record.find("ShadingModel"); r && !r->properties.empty())
        ShadingModel.Set(FbxString(r->properties[0].toText()));
}

void FbxFileTexture::writeRecords(Record& record, ExportContext& context) const {
    // These records are always generated; readRecords consumes the same names, so kept copies
    // never double them.
    record.add("Type", {Property::string("TextureVideoClip")});
    record.add("Version", {Property::int32(202)});
    record.add("TextureName", {Property::string(objectName(GetName(), "Texture"))});
    writeProperties70(*this, record);
    const FbxVideo* video = GetSrcObject<FbxVideo>();
    // The media name is the connected video's name, or the texture's own when no video is
    // connected.
    const std::string videoName = video != nullptr ? video->GetName() : GetName();
    record.add("Media", {Property::string(objectName(videoName, "Video"))});
    record.add("FileName", {Property::string(fileName_)});
    record.add("RelativeFilename", {Property::string(relativeFileName_)});
    record.add("ModelUVTranslation", {Property::float64(0.0), Property::float64(0.0)});
    record.add("ModelUVScaling", {Property::float64(1.0), Property::float64(1.0)});
    record.add("Texture_Alpha_Source", {Property::string("None")});
    record.add("Cropping", {Property::int32(0), Property::int32(0), Property::int32(0), Property::int32(0)});
    appendKept(*this, record);

    if (video != nullptr) return;
    // Readers find the image through a clip connected to the texture; write one of the same path.
    const FbxUInt64 videoId = context.manager.nextId();
    Record clip("Video", {Property::int64(std::int64_t(videoId)), Property::string(objectName(videoName, "Video")),
                          Property::string("Clip")});
    clip.add("Type", {Property::string("Clip")});
    clip.add("Properties70")
        .add("P", {Property::string("Path"), Property::string("KString"), Property::string("XRefUrl"),
                   Property::string(""), Property::string(fileName_)});
    clip.add("UseMipMap", {Property::int32(0)});
    clip.add("Filename", {Property::string(fileName_)});
    clip.add("RelativeFilename", {Property::string(relativeFileName_)});
    if (context.embedMedia) {
        // An image that cannot be read, or that a raw property's 32-bit length cannot hold, stays
        // referenced by name only.
        std::string bytes;
        try {
            vorlune::readWholeFile(fileName_, bytes, std::numeric_limits<std::uint32_t>::max());
            clip.add("Content", {Property::raw(std::move(bytes))});
        } catch (const std::runtime_error&) {
        }
    }
    context.addedObjects.push_back(std::move(clip));
    context.addedConnections.push_back(Record("C", {Property::string("OO"), Property::int64(std::int64_t(videoId)),
                                                    Property::int64(std::int64_t(context.idOf(this)))}));
}

// Only FileName and RelativeFilename are read back; the other consumed records are regenerated on
// write.
void FbxFileTexture::readRecords(const Record& record, ImportContext&) {
    keepOtherChildren(*this, record,
                      {"Type", "Version", "TextureName", "Media", "FileName", "RelativeFilename", "ModelUVTranslation",
                       "ModelUVScaling", "Texture_Alpha_Source", "Cropping"});
    if (const Record* r = record.find("FileName"); r && !r->properties.empty()) fileName_ = r->properties[0].toText();
    if (const Record* r = record.find("RelativeFilename"); r && !r->properties.empty())
        relativeFileName_ = r->properties[0].toText();
}

void FbxVideo::writeRecords(Record& record, ExportContext&) const {
    record.add("Type", {Property::string("Clip")});
    writeProperties70(*this, record);
    record.add("UseMipMap", {Property::int32(0)});
    record.add("Filename", {Property::string(fileName)});
    record.add("RelativeFilename", {Property::string(relativeFileName)});
    // Content is written only when it holds bytes.
    if (!content.empty()) record.add("Content", {Property::raw(content)});
    appendKept(*this, record);
}

void FbxVideo::readRecords(const Record& record, ImportContext&) {
    keepOtherChildren(*this, record, {"Type", "UseMipMap", "Filename", "RelativeFilename", "Content"});
    if (const Record* r = record.find("Filename"); r && !r->properties.empty()) fileName = r->properties[0].toText();
    if (const Record* r = record.find("RelativeFilename"); r && !r->properties.empty())
        relativeFileName = r->properties[0].toText();
    // A Content record that is not Raw is neither read nor kept, since its name is consumed, so it
    // is not written back.
    if (const Record* r = record.find("Content"); r && !r->properties.empty() &&
                                                  r->properties[0].type() == ondrel::fbx::PropertyType::Raw)
        content = r->properties[0].toText();
}

}  // namespace ondrel::fbxsdk
