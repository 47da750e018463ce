#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

#include <glog/logging.h>
#include <json/reader.h>
#include <json/writer.h>

#include "gltfAccessorReading.hpp"
#include "gltfExtraction.hpp"
#include "gltfJsonFields.hpp"
#include "gltfReaderFault.hpp"
#include "gltfUri.hpp"
#include "ondrel/io/gltfReader.hpp"
#include "ondrel/utils/imageBuffer.hpp"
#include "ondrel/utils/fileSystem.hpp"
#include "ondrel/utils/pathJoin.hpp"

namespace vorlune {

using namespace gltfjson;
namespace keys = GltfNodeNames;

namespace {

std::string at(const char* section, Json::ArrayIndex index) {
    return std::string(section) + "[" + std::to_string(index) + "]";
}

// The section `key` of the document, null when absent. A host may have set `root` to any value.
const Json::Value& sectionOf(const Json::Value& root, const std::string& key) {
    if (!root.isObject() && !root.isNull()) throw GltfReaderError("the document root is not a JSON object");
    return member(root, key);
}

// The section `key` of the document when it is an array; otherwise the ERROR line of the section
// steps and null.
const Json::Value* sectionArray(const Json::Value& root, const std::string& key, const char* word) {
    const Json::Value& value = sectionOf(root, key);
    if (value.isArray()) return &value;
    LOG(ERROR) << "Unable to parse " << word << ": " << value.toStyledString();
    return nullptr;
}

bool isRegularFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The whole of `stream` from its start: sized by seeking when it can seek, read through otherwise.
bool readWholeStream(std::istream& stream, std::vector<char>& bytes) {
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    if (size >= 0) {
        stream.seekg(0, std::ios::beg);
        bytes.resize(static_cast<size_t>(size));
        stream.read(bytes.data(), size);
        return stream.gcount() == size;
    }
    stream.clear();
    bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    return !stream.bad();
}

// Where the uris of a reader lead: files beside its document, or the streams it was made from
// (none once the constructor has returned).
struct UriPlaces {
    const std::string& baseDirectory;
    bool fromStreams;
    const std::map<std::string, std::istream*>* streams;
};

// Where a uri's bytes come from. `key` names a file or stream, the same for every uri that reaches
// it (a file by its device and inode, a stream by its address), so that it is read once.
struct UriSource {
    std::string key;
    std::string_view data;  // a "data:" uri
    std::istream* stream = nullptr;
    std::string path;  // a file beside the document
};

std::string locateUri(std::string_view uriText, const UriPlaces& places, UriSource& source) {
    if (gltfuri::isDataUri(uriText)) {
        source.data = uriText;  // no key: its bytes are in the document text already
        return "";
    }
    const std::string uri(uriText);
    std::string name;
    std::string fault = gltfuri::relativeName(uri, name);
    if (!fault.empty()) return fault;
    if (places.fromStreams) {
        // A reader over streams never falls back to the disk, and the streams may be gone once
        // the constructor has returned.
        if (places.streams == nullptr) return "no stream is read once the constructor has returned: " + uri;
        auto it = places.streams->find(uri);
        if (it == places.streams->end()) it = places.streams->find(name);
        if (it == places.streams->end()) return "no stream named " + uri;
        if (it->second == nullptr || !it->second->good()) return "the stream " + uri + " is null or not good";
        source.stream = it->second;
        source.key = "stream " + std::to_string(reinterpret_cast<std::uintptr_t>(source.stream));
        return "";
    }
    source.path = pathJoin(places.baseDirectory, name);
    struct stat status;
    if (stat(source.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return "no regular file " + source.path;
    source.key = "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    return "";
}

std::string readSource(const UriSource& source, std::vector<char>& bytes) {
    if (!source.data.empty()) return gltfuri::decodeDataUri(source.data, bytes);
    if (source.stream != nullptr)
        return readWholeStream(*source.stream, bytes) ? "" : "a stream named by a uri could not be read";
    std::ifstream file(source.path, std::ios::binary);
    if (!file.is_open() || !readWholeStream(file, bytes)) return "cannot read " + source.path;
    return "";
}

// Names the source of an image's bytes in `key`: its buffer view, its data uri, or the file or
// stream its uri reaches. Returns why it has none (the image is then left empty); a view index or
// range outside the data is the document's error. The view's index and its buffer's count from the
// records `firstView` and `firstBuffer` on, where the latest readings of those sections begin.
std::string imageSource(const GltfReader& reader, const UriPlaces& places, const Json::Value& image,
                        const std::string& where, size_t firstView, size_t firstBuffer, std::string& key) {
    const int view = readInt(image, keys::bufferView, -1, where);
    if (view >= 0) {
        const char* begin = nullptr;
        size_t length = 0;
        const std::string viewFault = gltfaccessor::viewBytes(reader, view, &begin, &length, firstView, firstBuffer);
        if (!viewFault.empty()) throw GltfReaderError(where + ": " + viewFault);
        if (!member(image, keys::uri).isNull()) return "both a uri and a buffer view";
        key = "view " + std::to_string(view);
        return "";
    }
    const std::string_view uri = readStringView(image, keys::uri, where);
    UriSource source;
    const std::string fault = locateUri(uri, places, source);
    if (!fault.empty()) return fault;
    key = source.data.empty() ? source.key : "data " + std::string(uri);
    return "";
}

ComponentType componentTypeAt(const Json::Value& object, const std::string& key, const std::string& where) {
    const int code = readInt(object, key, 0, where);
    switch (code) {
        case GLTF_BYTE:
        case GLTF_UNSIGNED_BYTE:
        case GLTF_SHORT:
        case GLTF_UNSIGNED_SHORT:
        case GLTF_UNSIGNED_INT:
        case GLTF_FLOAT: return static_cast<ComponentType>(code);
        default: break;
    }
    throw GltfReaderError(where + " has the unknown component type " + std::to_string(code));
}

// Runs a section step that appends to `records`, naming `document` in what it throws, and sets
// `*reading` (when given) to where the records it appended begin. A refused section leaves the
// records as they were: a host that runs a step again keeps what it had.
template <typename Records, typename Step>
int appendingSection(const std::string& document, Records& records, Step&& step, size_t* reading = nullptr) {
    const size_t before = records.size();
    return namingDocument(document, [&] {
        try {
            const int result = step();
            if (reading != nullptr) *reading = before;
            return result;
        } catch (...) {
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(before), records.end());
            throw;
        }
    });
}

}  // namespace

[[noreturn]] void rethrowNamingDocument(const std::string& document) {
    try {
        throw;
    } catch (const GltfReaderError& error) {
        // One step that calls another: the document is named once.
        if (std::string(error.what()).rfind(document + ": ", 0) == 0) throw;
        throw GltfReaderError(document + ": " + error.what());
    } catch (const std::bad_alloc&) {
        throw GltfReaderError(document + ": out of memory");
    } catch (const std::exception& error) {
        throw GltfReaderError(document + ": " + error.what());
    }
}

GltfReader::GltfReader(const std::string& path) : baseDirectory(getDirectory(path)), document_(path) {
    // Only regular files: a FIFO or a device would block the open or never end.
    std::ifstream stream;
    if (isRegularFile(path)) stream.open(path, std::ios::binary);
    if (!stream.is_open() || !stream.good()) {
        LOG(ERROR) << "Can't open gltf file!";
        return;
    }
    try {
        init(stream);
    } catch (...) {
        rethrowNamingDocument(document_);
    }
}

GltfReader::GltfReader(const std::string& path, std::map<std::string, std::istream*>& streams)
    : namesStreams(streams), document_(path), fromStreams_(true) {
    try {
        const auto it = namesStreams.find(path);
        if (it == namesStreams.end()) throw GltfReaderError("no stream holds the document");
        if (it->second == nullptr) throw GltfReaderError("the document stream is null");
        streamsInUse_ = &namesStreams;
        init(*it->second);
        streamsInUse_ = nullptr;
    } catch (...) {
        streamsInUse_ = nullptr;
        rethrowNamingDocument(document_);
    }
}

GltfReader::~GltfReader() = default;

void GltfReader::init(std::istream& stream) {
    try {
        if (!stream.good()) throw GltfReaderError("the document stream is not good");
        // A reader given a second document starts afresh: records of two documents would index
        // each other's data.
        root = Json::Value();
        buffers.clear();
        bufferViews.clear();
        accessors.clear();
        meshes.clear();
        skins.clear();
        nodes.clear();
        animations.clear();
        textures.clear();
        documentBuffers_ = documentViews_ = documentNodes_ = 0;
        documentBytes_ = 0;
        repeatedBufferBytes_ = 0;
        std::vector<char> text;
        if (!readWholeStream(stream, text)) throw GltfReaderError("the document stream could not be read");
        if (text.size() >= 4 && std::string(text.data(), 4) == "glTF") {
            LOG(ERROR) << "Could not parse gltf file! Binary glTF (GLB) is not supported: " << document_;
            return;
        }
        Json::CharReaderBuilder builder;  // depth limit 1000: deeper nesting fails the parse
        builder["collectComments"] = true;
        const std::unique_ptr<Json::CharReader> parser(builder.newCharReader());
        Json::Value parsed;
        std::string errors;
        bool parsedWell = false;
        try {
            parsedWell = parser->parse(text.data(), text.data() + text.size(), &parsed, &errors);
        } catch (const Json::Exception& error) {
            errors = error.what();
        }
        if (!parsedWell || !parsed.isObject()) {
            LOG(ERROR) << "Could not parse gltf file!";
            return;
        }
        root.swap(parsed);
        documentBytes_ = text.size();
        readSections();
    } catch (...) {
        rethrowNamingDocument(document_);
    }
}

void GltfReader::readSections() {
    const Json::Value& required = member(root, "extensionsRequired");
    if (!required.isNull() && !required.isArray()) throw GltfReaderError("\"extensionsRequired\" is not an array");
    if (!required.empty()) {
        std::string names;
        for (const Json::Value& name : required) names += (names.empty() ? "" : ", ") + name.toStyledString();
        throw GltfReaderError("required extensions are not supported: " + names);
    }
    ReadBuffers();
    ParseBufferViews();
    ParseAccessors();
    ParseNodes();
    ParseMeshes();
    ParseSkins();
    ParseAnimations();
    checkReferences();
    ParseTextures();
}

std::string GltfReader::readUri(std::string_view uri, std::vector<char>& bytes) const {
    UriSource source;
    const std::string fault = locateUri(uri, UriPlaces{baseDirectory, fromStreams_, streamsInUse_}, source);
    return fault.empty() ? readSource(source, bytes) : fault;
}

int GltfReader::ReadBuffers() {
    return appendingSection(document_, buffers, [&] {
        const Json::Value* section = sectionArray(root, keys::buffers, "buffers");
        if (!section) return -1;
        // Each source is read once. An entry naming one again gets a copy (a host may write into
        // either). Valid documents do repeat a file a few times, a small one a few dozen times;
        // the copies may take kRepeatedPerSourceByte times the distinct buffers' bytes or the
        // output budget's floor, whichever is larger, so that repeating one uri hundreds of times
        // cannot multiply the memory. Every distinct source is read before the copies are charged,
        // so the verdict does not depend on the order the entries come in, and no copy is made
        // before it.
        constexpr size_t kRepeatedPerSourceByte = 8;
        constexpr size_t kRepeatedFloor = OutputBudget::kFloor;
        constexpr size_t kFirstEntry = std::numeric_limits<size_t>::max();
        std::map<std::string, size_t> firstEntry;  // source key -> index of its first entry
        std::vector<size_t> copyOf(section->size(), kFirstEntry);
        std::vector<std::vector<char>> read(section->size());
        const UriPlaces places{baseDirectory, fromStreams_, streamsInUse_};
        size_t sourceBytes = 0;
        for (Json::ArrayIndex i = 0; i < section->size(); ++i) {
            const std::string where = at("buffers", i);
            const std::string_view uri = readStringView(objectElement(*section, i, where), keys::uri, where);
            UriSource source;
            std::string fault = locateUri(uri, places, source);
            if (!fault.empty()) throw GltfReaderError(where + ": " + fault);
            if (const auto seen = firstEntry.find(source.key); seen != firstEntry.end()) {
                copyOf[i] = seen->second;
                continue;
            }
            fault = readSource(source, read[i]);
            if (!fault.empty()) throw GltfReaderError(where + ": " + fault);
            sourceBytes += read[i].size();
            // Data uris are not looked up: the document text pays for each of them.
            if (source.data.empty()) firstEntry.emplace(std::move(source.key), i);
        }
        const size_t bound =
            sourceBytes > kRepeatedFloor / kRepeatedPerSourceByte ? sourceBytes * kRepeatedPerSourceByte : kRepeatedFloor;
        size_t repeatedBytes = 0;
        for (Json::ArrayIndex i = 0; i < section->size(); ++i) {
            if (copyOf[i] == kFirstEntry) continue;
            repeatedBytes += read[copyOf[i]].size();
            if (repeatedBytes > bound) {
                const std::string where = at("buffers", i);
                const std::string_view uri = readStringView((*section)[i], keys::uri, where);
                throw GltfReaderError(where + " names " + std::string(uri.substr(0, 256)) +
                                      " again: repeated buffers would take more than " + std::to_string(bound) +
                                      " bytes");
            }
        }
        // The entries go after the buffers of earlier readings: a copy is of its source's first
        // entry in this reading, which comes before it and is in `buffers` by then.
        const size_t first = buffers.size();
        buffers.reserve(first + read.size());
        for (size_t i = 0; i < read.size(); ++i)
            buffers.push_back(copyOf[i] == kFirstEntry ? std::move(read[i]) : buffers[first + copyOf[i]]);
        repeatedBufferBytes_ += repeatedBytes;
        return 0;
    }, &documentBuffers_);
}

int GltfReader::ParseBufferViews() {
    return appendingSection(document_, bufferViews, [&] {
        const Json::Value* section = sectionArray(root, keys::bufferViews, "bufferViews");
        if (!section) return -1;
        for (Json::ArrayIndex i = 0; i < section->size(); ++i) {
            const std::string where = at("bufferViews", i);
            const Json::Value& entry = objectElement(*section, i, where);
            GltfBufferView view;
            view.buffer = readInt(entry, keys::buffer, -1, where);
            view.byteOffset = readInt(entry, keys::byteOffset, 0, where);
            view.byteLength = readInt(entry, keys::byteLength, 0, where);
            view.byteStride = readInt(entry, keys::byteStride, 0, where);
            const int target = readInt(entry, keys::target, 0, where);
            if (target != GLTF_NO_TARGET && target != GLTF_ARRAY_BUFFER && target != GLTF_ELEMENT_ARRAY_BUFFER)
                throw GltfReaderError(where + " has the unknown target " + std::to_string(target));
            view.target = static_cast<BufferViewTarget>(target);
            bufferViews.push_back(view);
        }
        return 0;
    }, &documentViews_);
}

int GltfReader::ParseAccessors() {
    return appendingSection(document_, accessors, [&] {
        const Json::Value* section = sectionArray(root, keys::accessors, "acessors");
        if (!section) return -1;
        for (Json::ArrayIndex i = 0; i < section->size(); ++i) {
            const std::string where = at("accessors", i);
            const Json::Value& entry = objectElement(*section, i, where);
            GltfAccessor accessor;
            accessor.bufferView = readInt(entry, keys::bufferView, -1, where);
            accessor.byteOffset = readInt(entry, keys::byteOffset, 0, where);
            accessor.componentType = componentTypeAt(entry, keys::componentType, where);
            accessor.count = readInt(entry, keys::count, 0, where);
            accessor.type = readString(entry, keys::type, "", where);
            accessor.normalized = readBool(entry, "normalized", false, where);
            const Json::Value& sparse = readObject(entry, "sparse", where);
            if (!sparse.isNull()) {
                const std::string sparseWhere = where + ".sparse";
                accessor.sparse.count = readInt(sparse, keys::count, 0, sparseWhere);
                const Json::Value& indices = readObject(sparse, keys::indices, sparseWhere);
                const Json::Value& values = readObject(sparse, "values", sparseWhere);
                if (indices.isNull() || values.isNull() || accessor.sparse.count == 0)
                    throw GltfReaderError(sparseWhere + " lacks a count, indices or values");
                accessor.sparse.indicesBufferView = readInt(indices, keys::bufferView, -1, sparseWhere);
                accessor.sparse.indicesByteOffset = readInt(indices, keys::byteOffset, 0, sparseWhere);
                accessor.sparse.indicesComponentType = componentTypeAt(indices, keys::componentType, sparseWhere);
                accessor.sparse.valuesBufferView = readInt(values, keys::bufferView, -1, sparseWhere);
                accessor.sparse.valuesByteOffset = readInt(values, keys::byteOffset, 0, sparseWhere);
            }
            accessors.push_back(std::move(accessor));
        }
        return 0;
    });
}

int GltfReader::ParseNodes() {
    return appendingSection(document_, nodes, [&] {
        const size_t first = nodes.size();
        const Json::Value* section = sectionArray(root, keys::nodes, "nodes");
        if (!section) return -1;
        for (Json::ArrayIndex i = 0; i < section->size(); ++i) {
            const std::string where = at("nodes", i);
            const Json::Value& entry = objectElement(*section, i, where);
            GltfNode node;
            node.name = readString(entry, keys::name, "", where);
            node.mesh = readInt(entry, keys::mesh, -1, where);
            node.skin = readInt(entry, keys::skin, -1, where);
            node.matrix = readFloatArray(entry, keys::matrix, 16, where);
            node.translation = readFloatArray(entry, keys::translation, 3, where);
            node.rotation = readFloatArray(entry, keys::rotation, 4, where);
            node.scale = readFloatArray(entry, keys::scale, 3, where);
            node.children = readIndexArray(entry, keys::children, where);
            nodes.push_back(std::move(node));
        }
        // Children and parents are positions in this reading's section, whatever came before it.
        for (size_t i = 0; i < section->size(); ++i)
            for (const int child : nodes[first + i].children) {
                if (static_cast<size_t>(child) >= section->size())
                    throw GltfReaderError(at("nodes", static_cast<Json::ArrayIndex>(i)) + " has the child " +
                                          std::to_string(child) + " out of range");
                nodes[first + static_cast<size_t>(child)].parent = static_cast<int>(i);
            }
        return 0;
    }, &documentNodes_);
}

int GltfReader::ParseMeshes() {
    return appendingSection(document_, meshes, [&] {
        const size_t first = meshes.size();
        const Json::Value* section = sectionArray(root, keys::meshes, "meshes");
        if (!section) return -1;
        for (Json::ArrayIndex i = 0; i < section->size(); ++i) {
            const std::string where = at("meshes", i);
            const Json::Value& primitives = member(objectElement(*section, i, where), keys::primitives);
            if (!primitives.isArray()) {
                std::ostringstream text;
                text << primitives;
                LOG(ERROR) << "Unable to parse primitives: " << text.str();
                return -1;
            }
            if (primitives.size() > 1) LOG(WARNING) << "Mesh contains several primitives. The first will be used";
            GltfMesh mesh;
            if (!primitives.empty()) {
                const std::string primitiveWhere = where + ".primitives[0]";
                const Json::Value& primitive = objectElement(primitives, 0, primitiveWhere);
                mesh.indices = readInt(primitive, keys::indices, -1, primitiveWhere);
                mesh.mode = readInt(primitive, "mode", 4, primitiveWhere);
                const Json::Value& attributes = readObject(primitive, keys::attributes, primitiveWhere);
                if (!attributes.isNull()) {
                    mesh.position = readInt(attributes, keys::POSITION, -1, primitiveWhere);
                    mesh.joints = readInt(attributes, keys::JOINTS_0, -1, primitiveWhere);
                    mesh.weights = readInt(attributes, keys::WEIGHTS_0, -1, primitiveWhere);
                    mesh.texcoord = readInt(attributes, keys::TEXCOORD_0, -1, primitiveWhere);
                }
                const Json::Value& targets = member(primitive, "targets");
                if (!targets.isNull() && !targets.isArray())
                    throw GltfReaderError(primitiveWhere + " \"targets\" is not an array");
                for (Json::ArrayIndex t = 0; t < targets.size(); ++t) {
                    const std::string targetWhere = primitiveWhere + ".targets[" + std::to_string(t) + "]";
                    mesh.targets.push_back(
                        readInt(objectElement(targets, t, targetWhere), keys::POSITION, -1, targetWhere));
                }
            }
            meshes.push_back(std::move(mesh));
        }
        // The skins come from the nodes of the latest nodes reading, whose mesh indices are
        // positions in this reading's section: nodes read before them belong to an earlier document.
        const size_t documentNodes = std::min(documentNodes_, nodes.size());
        for (size_t i = documentNodes; i < nodes.size(); ++i) {
            const GltfNode& node = nodes[i];
            if (node.mesh < 0) continue;
            if (static_cast<size_t>(node.mesh) >= section->size())
                throw GltfReaderError(at("nodes", static_cast<Json::ArrayIndex>(i - documentNodes)) + " has the mesh " +
                                      std::to_string(node.mesh) + " out of range");
            meshes[first + static_cast<size_t>(node.mesh)].skin = node.skin;
        }
        return 0;
    });
}

int GltfReader::ParseSkins() {
    return appendingSection(document_, skins, [&] {
        const Json::Value* section = sectionArray(root, keys::skins, "skins");
        if (!section) return -1;
        for (Json::ArrayIndex i = 0; i < section->size(); ++i) {
            const std::string where = at("skins", i);
            const Json::Value& entry = objectElement(*section, i, where);
            GltfSkin skin;
            skin.inverseBindMatrices = readInt(entry, keys::inverseBindMatrices, -1, where);
            skin.skeleton = readInt(entry, keys::skeleton, -1, where);
            skin.joints = readIndexArray(entry, keys::joints, where);
            skins.push_back(std::move(skin));
        }
        return 0;
    });
}

int GltfReader::ParseAnimations() {
    return appendingSection(document_, animations, [&] {
        const Json::Value& section = sectionOf(root, keys::animations);
        if (!section.isArray()) return -1;
        for (Json::ArrayIndex i = 0; i < section.size(); ++i) {
            const std::string where = at("animations", i);
            const Json::Value& entry = objectElement(section, i, where);
            GltfAnimation animation;
            animation.name = readString(entry, keys::name, "", where);
            const Json::Value& channels = member(entry, keys::channels);
            const Json::Value& samplers = member(entry, keys::samplers);
            if (!channels.isNull() && !channels.isArray())
                throw GltfReaderError(where + " \"channels\" is not an array");
            if (!samplers.isNull() && !samplers.isArray())
                throw GltfReaderError(where + " \"samplers\" is not an array");
            for (Json::ArrayIndex c = 0; c < channels.size(); ++c) {
                const std::string channelWhere = where + ".channels[" + std::to_string(c) + "]";
                const Json::Value& channel = objectElement(channels, c, channelWhere);
                const int samplerIndex = readInt(channel, keys::sampler, -1, channelWhere);
                if (samplerIndex < 0 || static_cast<Json::ArrayIndex>(samplerIndex) >= samplers.size())
                    throw GltfReaderError(channelWhere + " has the sampler " + std::to_string(samplerIndex) +
                                          " out of range");
                const std::string samplerWhere = where + ".samplers[" + std::to_string(samplerIndex) + "]";
                const Json::Value& sampler =
                    objectElement(samplers, static_cast<Json::ArrayIndex>(samplerIndex), samplerWhere);
                const Json::Value& target = readObject(channel, keys::target, channelWhere);
                GltfAnimationTarget animationTarget;
                if (!target.isNull()) {
                    animationTarget.node = readInt(target, keys::node, -1, channelWhere);
                    animationTarget.path = readString(target, keys::path, "", channelWhere);
                }
                animationTarget.input = readInt(sampler, keys::input, -1, samplerWhere);
                animationTarget.output = readInt(sampler, keys::output, -1, samplerWhere);
                // glTF's default interpolation.
                animationTarget.interpolation = readString(sampler, keys::interpolation, keys::LINEAR, samplerWhere);
                animation.targets.push_back(std::move(animationTarget));
            }
            animations.push_back(std::move(animation));
        }
        return -1;
    });
}

int GltfReader::ParseTextures() {
    return appendingSection(document_, textures, [&] {
        const Json::Value& section = sectionOf(root, keys::images);
        if (!section.isArray()) return -1;
        // Entries naming one source share its pixels (decoded once): twenty entries naming one
        // small PNG of a large image would otherwise hold twenty copies of it.
        std::map<std::string, std::pair<cv::Mat, std::string>> decoded;  // source -> image, fault
        const UriPlaces places{baseDirectory, fromStreams_, streamsInUse_};
        // Views in images are positions in the latest reading of the views, theirs in the latest
        // reading of the buffers.
        const size_t firstView = std::min(documentViews_, bufferViews.size());
        const size_t firstBuffer = std::min(documentBuffers_, buffers.size());
        for (Json::ArrayIndex i = 0; i < section.size(); ++i) {
            const std::string where = at("images", i);
            const Json::Value& entry = objectElement(section, i, where);
            const std::string name = readString(entry, keys::name, "", where);
            std::string key;
            std::string fault = imageSource(*this, places, entry, where, firstView, firstBuffer, key);
            cv::Mat image;
            const auto known = fault.empty() ? decoded.find(key) : decoded.end();
            if (known != decoded.end()) {
                image = known->second.first;
                fault = known->second.second;
            } else if (fault.empty()) {
                std::string bytes;
                fault = imageBytes(entry, where, bytes);
                try {
                    if (fault.empty()) image = bufferToImage(name, bytes, -1 /* as stored */);
                    if (fault.empty() && image.empty()) fault = "no image decoder accepts its bytes";
                } catch (const cv::Exception& error) {
                    fault = error.what();
                }
                decoded.emplace(std::move(key), std::make_pair(image, fault));
            }
            if (!fault.empty()) LOG(WARNING) << "Image " << i << " of " << document_ << " not read: " << fault;
            textures.emplace_back(name, image);
        }
        return -1;
    });
}

// The encoded bytes of an image whose source imageSource named (its view in the latest readings, as
// ParseTextures gave it). Returns why there are none.
std::string GltfReader::imageBytes(const Json::Value& image, const std::string& where, std::string& bytes) const {
    const int view = readInt(image, keys::bufferView, -1, where);
    if (view >= 0) {
        const char* begin = nullptr;
        size_t length = 0;
        gltfaccessor::viewBytes(*this, view, &begin, &length, std::min(documentViews_, bufferViews.size()),
                                std::min(documentBuffers_, buffers.size()));
        bytes.assign(begin, length);
    } else {
        std::vector<char> read;
        const std::string fault = readUri(readStringView(image, keys::uri, where), read);
        if (!fault.empty()) return fault;
        bytes.assign(read.begin(), read.end());
    }
    return bytes.empty() ? "no bytes" : "";
}

namespace {

// Records a host may have edited: no offset, length, count or stride below 0 and no index below -1
// (the records' "none"), which casts to sizes would let through.
void checkSigns(const GltfReader& reader) {
    const auto refuse = [](const char* section, size_t i) {
        throw GltfReaderError(at(section, static_cast<Json::ArrayIndex>(i)) +
                              " has a negative offset, length, count or stride or an index below -1");
    };
    for (size_t i = 0; i < reader.bufferViews.size(); ++i) {
        const GltfBufferView& view = reader.bufferViews[i];
        if (view.buffer < -1 || view.byteOffset < 0 || view.byteLength < 0 || view.byteStride < 0)
            refuse("bufferViews", i);
    }
    for (size_t i = 0; i < reader.accessors.size(); ++i) {
        const GltfAccessor& accessor = reader.accessors[i];
        const GltfSparse& sparse = accessor.sparse;
        if (accessor.bufferView < -1 || accessor.byteOffset < 0 || accessor.count < 0 || sparse.count < 0 ||
            sparse.indicesBufferView < -1 || sparse.indicesByteOffset < 0 || sparse.valuesBufferView < -1 ||
            sparse.valuesByteOffset < 0)
            refuse("accessors", i);
    }
    for (size_t i = 0; i < reader.meshes.size(); ++i)
        checkMeshRecord(reader.meshes[i], at("meshes", static_cast<Json::ArrayIndex>(i)));
    for (size_t i = 0; i < reader.skins.size(); ++i)
        if (reader.skins[i].inverseBindMatrices < -1 || reader.skins[i].skeleton < -1) refuse("skins", i);
    for (size_t i = 0; i < reader.nodes.size(); ++i)
        if (reader.nodes[i].mesh < -1 || reader.nodes[i].skin < -1 || reader.nodes[i].parent < -1) refuse("nodes", i);
    for (size_t i = 0; i < reader.animations.size(); ++i)
        for (const GltfAnimationTarget& target : reader.animations[i].targets)
            if (target.node < -1 || target.input < -1 || target.output < -1) refuse("animations", i);
}

}  // namespace

// Indices that the extraction follows without further checks: every node, mesh and skin index
// in range, and no node among its own descendants.
void GltfReader::checkReferences() const {
    checkSigns(*this);
    const auto nodeInRange = [this](int node) { return node >= 0 && static_cast<size_t>(node) < nodes.size(); };
    for (size_t i = 0; i < nodes.size(); ++i) {
        const GltfNode& node = nodes[i];
        const std::string where = at("nodes", static_cast<Json::ArrayIndex>(i));
        for (const int child : node.children)
            if (!nodeInRange(child))
                throw GltfReaderError(where + " has the child " + std::to_string(child) + " out of range");
        if ((!node.matrix.empty() && node.matrix.size() != 16) ||
            (!node.translation.empty() && node.translation.size() != 3) ||
            (!node.rotation.empty() && node.rotation.size() != 4) || (!node.scale.empty() && node.scale.size() != 3))
            throw GltfReaderError(where + " has a matrix, translation, rotation or scale of another size");
        if (nodes[i].skin >= 0 && static_cast<size_t>(nodes[i].skin) >= skins.size())
            throw GltfReaderError(at("nodes", static_cast<Json::ArrayIndex>(i)) + " has the skin " +
                                  std::to_string(nodes[i].skin) + " out of range");
        // Also when the meshes section was cut short and its own check did not run.
        if (nodes[i].mesh >= 0 && static_cast<size_t>(nodes[i].mesh) >= meshes.size())
            throw GltfReaderError(at("nodes", static_cast<Json::ArrayIndex>(i)) + " has the mesh " +
                                  std::to_string(nodes[i].mesh) + " out of range");
    }
    for (size_t i = 0; i < meshes.size(); ++i)
        if (meshes[i].skin >= 0 && static_cast<size_t>(meshes[i].skin) >= skins.size())
            throw GltfReaderError(at("meshes", static_cast<Json::ArrayIndex>(i)) + " has the skin " +
                                  std::to_string(meshes[i].skin) + " out of range");
    for (size_t i = 0; i < skins.size(); ++i)
        for (const int joint : skins[i].joints)
            if (!nodeInRange(joint))
                throw GltfReaderError(at("skins", static_cast<Json::ArrayIndex>(i)) + " has the joint " +
                                      std::to_string(joint) + " out of range");
    for (size_t i = 0; i < animations.size(); ++i)
        for (const GltfAnimationTarget& target : animations[i].targets)
            if (target.node >= 0 && !nodeInRange(target.node))
                throw GltfReaderError(at("animations", static_cast<Json::ArrayIndex>(i)) + " animates the node " +
                                      std::to_string(target.node) + " out of range");
    // Depth-first walk without recursion: 0 unseen, 1 on the current path, 2 finished.
    std::vector<char> state(nodes.size(), 0);
    std::vector<std::pair<size_t, size_t>> stack;  // node, next child position
    for (size_t start = 0; start < nodes.size(); ++start) {
        if (state[start] != 0) continue;
        stack.emplace_back(start, 0);
        state[start] = 1;
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next == nodes[node].children.size()) {
                state[node] = 2;
                stack.pop_back();
                continue;
            }
            const size_t child = static_cast<size_t>(nodes[node].children[next++]);
            if (state[child] == 1)
                throw GltfReaderError("the node " + std::to_string(child) + " is among its own descendants");
            if (state[child] == 0) {
                state[child] = 1;
                stack.emplace_back(child, 0);
            }
        }
    }
}

}  // namespace vorlune
