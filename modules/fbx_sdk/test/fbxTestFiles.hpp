#pragma once

// Helpers shared by the FBX layer's tests: a byte-level file builder for documents the writer
// would never produce (other versions, odd null records, bad fields).

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fbxtest {

// Assembles a binary FBX file field by field. Offsets of interest are returned so tests can
// corrupt exactly one field.
class RawFbxBuilder {
public:
    explicit RawFbxBuilder(std::uint32_t version, bool wide) : wide_(wide) {
        bytes.append("Kaydara FBX Binary  ", 20);
        bytes.push_back('\0');
        bytes.push_back('\x1A');
        bytes.push_back('\0');
        put<std::uint32_t>(version);
    }

    // Opens a record; returns the offset of its header. Properties follow through the prop* calls.
    std::size_t begin(const std::string& name) {
        const std::size_t at = bytes.size();
        if (!open_.empty() && open_.back().propertiesEnd == 0) open_.back().propertiesEnd = at;
        open_.push_back({at, 0});
        bytes.append(3 * field(), '\0');
        bytes.push_back(char(name.size()));
        bytes += name;
        open_.back().propertiesStart = bytes.size();
        return at;
    }
    void propInt32(std::int32_t v) { prop('I', &v, 4); }
    void propInt64(std::int64_t v) { prop('L', &v, 8); }
    void propBool(char stored) { prop('C', &stored, 1); }
    void propString(const std::string& s, char code = 'S') {
        bytes.push_back(code);
        put<std::uint32_t>(std::uint32_t(s.size()));
        bytes += s;
        ++open_.back().count;
    }
    // An array with the given encoding; zlib level 9 so the stream differs from the writer's.
    template <typename T>
    void propArray(char code, const std::vector<T>& values, bool compressed) {
        bytes.push_back(code);
        put<std::uint32_t>(std::uint32_t(values.size()));
        put<std::uint32_t>(compressed ? 1 : 0);
        std::string payload(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
        if (compressed) {
            uLongf length = compressBound(uLong(payload.size()));
            std::string packed(length, '\0');
            compress2(reinterpret_cast<Bytef*>(&packed[0]), &length,
                      reinterpret_cast<const Bytef*>(payload.data()), uLong(payload.size()), 9);
            packed.resize(length);
            payload = packed;
        }
        put<std::uint32_t>(std::uint32_t(payload.size()));
        bytes += payload;
        ++open_.back().count;
    }
    // An array property whose header fields and payload are given as they are, however little
    // the payload agrees with them.
    void propArrayFields(char code, std::uint32_t count, std::uint32_t encoding, const std::string& payload) {
        bytes.push_back(code);
        put<std::uint32_t>(count);
        put<std::uint32_t>(encoding);
        put<std::uint32_t>(std::uint32_t(payload.size()));
        bytes += payload;
        ++open_.back().count;
    }
    // Closes the innermost record, optionally with a null record after its children.
    void end(bool nullRecord) {
        Open record = open_.back();
        open_.pop_back();
        if (record.propertiesEnd == 0) record.propertiesEnd = bytes.size();
        patchField(record.at + field(), record.count);
        patchField(record.at + 2 * field(), record.propertiesEnd - record.propertiesStart);
        if (nullRecord) bytes.append(headerSize(), '\0');
        patchField(record.at, bytes.size());
    }
    void nullRecord() { bytes.append(headerSize(), '\0'); }
    void footer() {
        bytes.append(16, '\x11');
        bytes.append((16 - bytes.size() % 16) % 16, '\0');
        bytes.append(144, '\0');
    }

    std::size_t field() const { return wide_ ? 8 : 4; }
    std::size_t headerSize() const { return 3 * field() + 1; }
    void patchField(std::size_t at, std::uint64_t value) {
        if (wide_)
            std::memcpy(&bytes[at], &value, 8);
        else {
            const auto narrow = std::uint32_t(value);
            std::memcpy(&bytes[at], &narrow, 4);
        }
    }
    template <typename T>
    void put(T value) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
    }

    std::string bytes;

private:
    struct Open {
        std::size_t at;
        std::uint64_t count;
        std::size_t propertiesStart = 0;
        std::size_t propertiesEnd = 0;
    };
    void prop(char code, const void* value, std::size_t size) {
        bytes.push_back(code);
        bytes.append(static_cast<const char*>(value), size);
        ++open_.back().count;
    }
    bool wide_;
    std::vector<Open> open_;
};

}  // namespace fbxtest
