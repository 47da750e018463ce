#pragma once

// Internal: the steps every PLY reader takes, whatever outputs it fills: reading the file (and
// decrypting it), parsing the header, decoding the body, and the header's units and texture name.

#include <cstddef>
#include <string>

#include "modelFileBytes.hpp"
#include "ondrel/core/types.hpp"
#include "plyLayout.hpp"

namespace ondrel {
namespace detail {

// A whole PLY file in memory: as read from disk, or its decrypted bytes.
class PlyFileBytes {
public:
    // Reads the file at `path`, decrypting it when `encrypted`. False when the file cannot be read
    // (see readFileBytes); cipher errors propagate.
    bool read(const std::string& path, bool encrypted);
    const char* data() const { return plain_.empty() ? file_.data() : plain_.data(); }
    std::size_t size() const { return plain_.empty() ? file_.size : plain_.size(); }
    void release();

private:
    FileBytes file_;
    std::string plain_;
};

// Parses the header of the PLY held in `data`. False, after one ERROR line naming `source`, when
// the header is refused.
bool readPlyHeader(const char* data, std::size_t size, const std::string& source, ply::Header& header);

// Decodes the body after the parsed header into `body`. On a fault logs one ERROR line naming
// `source` and returns it (`body` then holds partial values).
ply::DecodeFault readPlyBody(const char* data, std::size_t size, const std::string& source, const ply::Header& header,
                             const ply::Request& request, ply::Body& body);

// The units the header's comment names, PhysicalUnits(0) without one.
PhysicalUnits plyUnits(const ply::Header& header);

// The first texture name of the header, empty without one.
std::string firstTextureName(const ply::Header& header);

}  // namespace detail
}  // namespace ondrel
