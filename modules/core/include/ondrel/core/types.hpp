#pragma once

#include <cfloat>
#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ondrel/core/poseRT.hpp"
#include "ondrel/utils/export.hpp"

// Enumerations that describe a capture and a model, their name tables, the length of each unit in
// metres, the grouping of capture-device identifiers into device types, fixed image sizes, the
// file names of a scan dataset and small parameter records. Value-to-name conversions log at ERROR
// and return "" for values outside a table; name-to-value conversions return 0 (unknown) silently
// for names they do not know.

enum DeviceOrientation : int {
    DEVICE_ORIENTATION_UNKNOWN = 0,
    DEVICE_ORIENTATION_PORTRAIT = 1,
    DEVICE_ORIENTATION_PORTRAIT_UPSIDE_DOWN = 2,
    DEVICE_ORIENTATION_LANDSCAPE_LEFT = 3,
    DEVICE_ORIENTATION_LANDSCAPE_RIGHT = 4,
    DEVICE_ORIENTATION_FACE_UP = 5,
    DEVICE_ORIENTATION_FACE_DOWN = 6,
};

enum ScanningType : int {
    SCANNING_TYPE_UNKNOWN = 0,
    SCANNING_TYPE_OBJECT = 1,
    SCANNING_TYPE_FACE = 2,
    SCANNING_TYPE_FULL_BODY = 3,
    SCANNING_TYPE_ENVIRONMENT = 4,
};

enum PipelineType : int {
    PIPELINE_TYPE_UNKNOWN = 0,
    PIPELINE_TYPE_OBJECT = 1,
    PIPELINE_TYPE_FACE = 2,
    PIPELINE_TYPE_FULL_BODY = 3,
    PIPELINE_TYPE_ENVIRONMENT = 4,
};

enum PhysicalUnits : int {
    PHYSICAL_UNITS_UNKNOWN = 0,
    PHYSICAL_UNITS_METERS = 1,
    PHYSICAL_UNITS_MILLIMETERS = 2,
    PHYSICAL_UNITS_CENTIMETRES = 3,
    PHYSICAL_UNITS_INCHES = 4,
    PHYSICAL_UNITS_FOOT = 5,
};

enum ModelOrientation : int {
    MODEL_ORIENTATION_UNKNOWN = 0,
    MODEL_ORIENTATION_DEFAULT = 1,
    MODEL_ORIENTATION_X = 2,
    MODEL_ORIENTATION_Y = 3,
    MODEL_ORIENTATION_Z = 4,
};

// One value per group of capture-device identifiers; each is named after its group's first one.
enum DeviceType : int {
    DEVICE_TYPE_UNKNOWN = 0,
    DEVICE_TYPE_IPAD3_4 = 1,
    DEVICE_TYPE_IPAD4_1 = 2,
    DEVICE_TYPE_IPAD5_3 = 3,
    DEVICE_TYPE_IPAD2_5 = 4,
    DEVICE_TYPE_IPAD4_4 = 5,
    DEVICE_TYPE_IPAD4_7 = 6,
    DEVICE_TYPE_IPAD5_1 = 7,
    DEVICE_TYPE_IPAD11_1 = 8,
    DEVICE_TYPE_IPAD6_7 = 9,
    DEVICE_TYPE_IPAD6_3 = 10,
    DEVICE_TYPE_IPAD6_11 = 11,
    DEVICE_TYPE_IPAD7_1 = 12,
    DEVICE_TYPE_IPAD7_3 = 13,
    DEVICE_TYPE_IPAD8_1 = 14,
    DEVICE_TYPE_INTEL_REALSENSE = 15,
    DEVICE_TYPE_INTEL_REALSENSE_D415 = 16,
    DEVICE_TYPE_INTEL_REALSENSE_SR300 = 17,
    DEVICE_TYPE_SAMSUNG_UNKNOWN = 18,
    DEVICE_TYPE_TANGO = 19,
};

// Name tables, indexed by the enumeration value.
static const std::string DeviceOrientationName[7] = {"unknown",        "portrait",        "portrait_upside_down",
                                                     "landscape_left", "landscape_right", "face_up",
                                                     "face_down"};
static const std::string ScanningTypeName[5] = {"unknown", "object_scanning", "face_scanning", "full_body_scanning",
                                                "environment_scanning"};
static const std::string PipelineTypeName[5] = {"unknown_pipeline", "object_pipeline", "face_pipeline",
                                                "full_body_pipeline", "environment_pipeline"};
static const std::string PhysicalUnitsName[6] = {"unknown", "meters", "millimeters", "centimetres", "inches", "foot"};
static const std::string ModelOrientationName[5] = {"unknown", "default", "X", "Y", "Z"};

// Capture-device identifiers; DeviceTypeName groups consecutive runs of them by DeviceType.
static const std::string deviceStringsArr[43] = {
    "unknown",
    "iPad3,4", "iPad3,5", "iPad3,6",
    "iPad4,1", "iPad4,2", "iPad4,3",
    "iPad5,3", "iPad5,4",
    "iPad2,5", "iPad2,6", "iPad2,7",
    "iPad4,4", "iPad4,5", "iPad4,6",
    "iPad4,7", "iPad4,8", "iPad4,9",
    "iPad5,1", "iPad5,2",
    "iPad11,1", "iPad11,2",
    "iPad6,7", "iPad6,8",
    "iPad6,3", "iPad6,4",
    "iPad6,11", "iPad6,12", "iPad7,5", "iPad7,6",
    "iPad7,1", "iPad7,2",
    "iPad7,3", "iPad7,4",
    "iPad8,1", "iPad8,2", "iPad8,3", "iPad8,4",
    "IntelRealSense",
    "IntelRealSense D415",
    "IntelRealSense SR300",
    "SamsungUnknownDevice",
    "TangoDevice",
};

// The identifier groups, one per DeviceType value; empty until the first device-type conversion
// (or initDeviceTypeNameVector) fills it.
VELMORA_EXPORT extern std::vector<std::vector<std::string>> DeviceTypeName;
// Set once the first device-type conversion has filled DeviceTypeName.
VELMORA_EXPORT extern bool isDeviceTypeNameVectorWasInitialized;

// Length of one unit in metres, indexed by PhysicalUnits (unknown counts as metres).
VELMORA_EXPORT extern const float PhysicalUnitsInMeters[6];

static const cv::Size IMAGE_SIZE_QVGA(320, 240);
static const cv::Size IMAGE_SIZE_VGA(640, 480);
static const cv::Size IMAGE_SIZE_QXGA(2048, 1536);
static const cv::Size IMAGE_SIZE_QSXGA(2560, 1920);
static const cv::Size IMAGE_SIZE_5MP(2592, 1936);
static const cv::Size IMAGE_SIZE_8MP(3264, 2448);
static const cv::Size IMAGE_SIZE_12MP(4032, 3024);
static const cv::Size IMAGE_SIZE_BORDERED_FHD(1920, 1440);
static const cv::Size IMAGE_SIZE_FHD(1920, 1080);

// File names of a scan dataset; the masks take a five-digit frame number ("%05d").
namespace filenames {
inline const std::string bundleInfoFilename = "bundle_info.json";
inline const std::string clientInfoFilename = "client_info.json";
inline const std::string resultInfoFilename = "result_information.json";
inline const std::string miscellaneousDataFilename = "miscellaneous_data.json";
inline const std::string intrinsicsBgrFilename = "intrinsics_ios.yml";
inline const std::string intrinsicsDepthFilename = "intrinsics_depth.yml";
inline const std::string extrinsicsDepth2bgrFilename = "extrinsics_depth2bgr.yml";
inline const std::string poseCube2firstDepthFilename = "pose_cube2firstDepth.xml";
inline const std::string volumeSizeFilename = "volume_size.yml";
inline const std::string onlineFaceFilename = "online_face.yml";
inline const std::string planeCoeffsFilename = "planeCoeffs.yml";
inline const std::string bgrImageFileMask = "bgr_image_%05d.jpg";
inline const std::string originalBgrImageFileMask = "ios_image_%05d.jpg";
inline const std::string brgImageFilePrefix = "ios_image_";
inline const std::string depthImageFileMask = "depth_%05d.png";
inline const std::string depthImageFilePrefix = "depth_";
inline const std::string depthMaskObjsectFileMask = "mask_object_%05d.png";
inline const std::string depthMaskSupportPlaneFileMask = "mask_support_plane_%05d.png";
inline const std::string bgrMaskObjsectFileMask = "ios_mask_object_%05d.png";
inline const std::string bgrPoseFileMask = "pose_%05d.xml";
inline const std::string bgrPoseFilePrefix = "pose_";
inline const std::string depthPlaneCoeffsFileMask = "planeCoeffs_%05d.yml";
inline const std::string bgrFaseFileMask = "face_%05d.yml";
inline const std::string detectedFacesFileMask = "faces_%05d.yml";
inline const std::string bgrFirstFaseFilename = "face_00000.yml";
inline const std::string depthMaskVolumeFileMask = "mask_volume_%05d.png";
inline const std::string depthMaskNearBottomFileMask = "mask_near_bottom_%05d.png";
inline const std::string onlineSuperresolutionMeshFilename = "onlineMesh.ply";
inline const std::string lowResOnlineMeshFilename = "lowResOnlineMesh.ply";
inline const std::string poseOnlineSuperresolutionMesh2firstBgrFilename = "pose_onlineMesh2firstBgr.xml";
inline const std::string highResMeshFilename = "highResMesh.ply";
inline const std::string modelMeshFilename = "model_mesh.ply";
inline const std::string modelTextureFilename = "model_texture.jpg";
inline const std::string poseModel2firstBgrFilename = "pose_model2firstBgr.xml";
inline const std::string archiveFilename = "archive.zip";
inline const std::string additionalServerInfoFilename = "additional_server_info.json";
inline const std::string testImagesFilename = "testImages.txt";
inline const std::string previewFilename = "model_preview.png";
inline const std::string scanningParamsFilename = "scanning_params.json";
}  // namespace filenames

// Settings of a print preparation, carried for hosts; the library reads none of them.
struct VELMORA_EXPORT PrintingPreparationParams {
    bool switch1;
    bool switch2;
    float scale;
    float targetSize;
    int count1;
    int count2;
    bool switch3;
    float thickness;
    int reserved;
    float maxValue;
    bool switch4;
    float tolerance;
    float limit1;
    float limit2;
    int index;

    // false, false, 1, -1, 1, 3, false, 0.003, 0, FLT_MAX, false, 0.0015, -1, -1, -1.
    PrintingPreparationParams();
};

// One mesh simplification step, carried for hosts; the library reads none of it.
struct VELMORA_EXPORT SimplificationRule {
    size_t first;
    size_t second;
    float value1;
    float value2;

    // Stores the four values in this order.
    SimplificationRule(size_t first, size_t second, float value1, float value2);
};

// Capture details carried for hosts with a pose; the library reads none of them.
struct VELMORA_EXPORT MiscellaneousData {
    bool flag;
    float value1;
    float value2;
    cv::Point3f point;
    PoseRT pose;

    // Stores the four values in this order; the pose starts as the identity.
    MiscellaneousData(bool flag, float value1, float value2, cv::Point3f point);
};

// Name of a value: a copy of the table entry; "" and an ERROR line ("invalid device orientation: "
// and the value, and so on) for a value outside the table.
VELMORA_EXPORT std::string deviceOrientation2string(DeviceOrientation value);
VELMORA_EXPORT std::string scanningType2string(ScanningType value);
VELMORA_EXPORT std::string pipelineType2string(PipelineType value);
VELMORA_EXPORT std::string physicalUnits2string(PhysicalUnits value);
VELMORA_EXPORT std::string modelOrientation2string(ModelOrientation value);
// The first identifier of the value's group ("iPad3,4" for 1); "" and an ERROR line for others.
VELMORA_EXPORT std::string deviceType2string(DeviceType value);

// Value of a name: the first table entry equal to it byte for byte; 0 (unknown) when none is,
// without a log line.
VELMORA_EXPORT DeviceOrientation string2deviceOrientation(const std::string& name);
VELMORA_EXPORT ScanningType string2scanningType(const std::string& name);
VELMORA_EXPORT PipelineType string2pipelineType(const std::string& name);
VELMORA_EXPORT PhysicalUnits string2physicalUnits(const std::string& name);
VELMORA_EXPORT ModelOrientation string2modelOrientation(const std::string& name);
// The group holding the identifier ("iPad7,5" gives 11); 0 when no group does.
VELMORA_EXPORT DeviceType string2deviceType(const std::string& identifier);

// Factor that turns a length in `source` units into `target` units (millimeters to meters: 0.001).
// A unit outside the table logs "invalid physical units: <value>" at ERROR and gives 1.
VELMORA_EXPORT float translatePhysicalUnits(PhysicalUnits source, PhysicalUnits target);

// Appends the 20 identifier groups to DeviceTypeName (without clearing it). The conversions call it
// once themselves; a further call adds a second set that they ignore.
VELMORA_EXPORT void initDeviceTypeNameVector();
