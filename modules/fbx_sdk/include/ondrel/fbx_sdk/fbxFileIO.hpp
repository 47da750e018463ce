#pragma once

// Writing a scene to an FBX file and reading one back.

#include "ondrel/fbx_sdk/fbxScene.hpp"

namespace ondrel::fbxsdk {

// What exporters and importers share: the status of their last step.
class VELMORA_EXPORT FbxIOBase : public FbxObject {
public:
    // Cleared at the start of each Initialize, Export and Import; says why the last one failed.
    FbxStatus& GetStatus() { return status_; }

protected:
    using FbxObject::FbxObject;
    FbxStatus status_;
    std::string path_;
};

// Writes scenes as binary FBX: 7500 unless SetFileExportVersion asks for "FBX201400" (7400).
class VELMORA_EXPORT FbxExporter : public FbxIOBase {
public:
    // Null for a null manager.
    static FbxExporter* Create(FbxManager* manager, const char* name);
    // Checks that `path` can be written (a file it had to create is removed again); `fileFormat`
    // -1 or 0 is binary FBX. False with the status set otherwise.
    bool Initialize(const char* path, int fileFormat = -1, FbxIOSettings* settings = nullptr);
    // "FBX201400" selects 7400; any other value the default 7500. False for an unknown value.
    bool SetFileExportVersion(const FbxString& version);
    // Encodes and writes `document` (a scene); false with the status set when that fails.
    bool Export(FbxDocument* document, bool nonBlocking = false);

protected:
    friend class FbxObject;
    using FbxIOBase::FbxIOBase;

private:
    FbxIOSettings* settings_ = nullptr;
    std::uint32_t version_ = 7500;
    bool initialized_ = false;
};

// A take (animation stack) named in a file's "Takes" section.
struct VELMORA_EXPORT FbxTakeInfo {
    FbxString mName;
    FbxString mDescription;
    FbxString mImportName;
    bool mSelect = true;
};

// Reads binary FBX 7100-7700 files into scenes. Objects and records the layer does not model
// are kept and written back unchanged; loaded objects keep their ids.
class VELMORA_EXPORT FbxImporter : public FbxIOBase {
public:
    // Null for a null manager.
    static FbxImporter* Create(FbxManager* manager, const char* name);
    // Reads and decodes the file; false with the status set when it cannot (eInvalidFileVersion
    // for a version this reader refuses, eInvalidFile otherwise).
    bool Initialize(const char* path, int fileFormat = -1, FbxIOSettings* settings = nullptr);
    // The version of the file the last Initialize read (7400 gives 7, 4, 0), also when it refused
    // that version; all zero when it read none.
    void GetFileVersion(int& major, int& minor, int& revision) const;
    // True once Initialize succeeded.
    bool IsFBX() const { return initialized_; }
    // The file's takes and its "Takes/Current" (empty when it names none); GetTakeInfo is null
    // when `index` is out of range and stays valid until the next Initialize.
    int GetAnimStackCount() const { return int(takes_.size()); }
    FbxString GetActiveAnimStackName() const { return FbxString(currentTake_); }
    FbxTakeInfo* GetTakeInfo(int index);
    // Builds the file's objects into `document` (a scene); false with the status set otherwise.
    bool Import(FbxDocument* document, bool nonBlocking = false);

protected:
    friend class FbxObject;
    using FbxIOBase::FbxIOBase;

private:
    bool initialized_ = false;
    std::uint32_t fileVersion_ = 0;
    std::shared_ptr<ondrel::fbx::Document> document_;
    std::vector<FbxTakeInfo> takes_;
    std::string currentTake_;
};

}  // namespace ondrel::fbxsdk
