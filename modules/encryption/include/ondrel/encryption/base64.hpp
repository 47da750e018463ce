#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "ondrel/utils/export.hpp"

// Base16 and base64 text encodings of byte buffers. The base64 side is a streaming encoder over an
// explicit state record; it takes two switches on every call: the alphabet (standard "+/" or the
// URL- and file-name-safe "-_") and line breaks ("\n" after every 72 characters and at the end).

namespace vorlune {

// Lower-case hexadecimal of `size` bytes at `data`, two digits per byte, high nibble first.
// `data` may be null only when `size` is 0.
VELMORA_EXPORT std::string base16Encode(const void* data, size_t size);

// Base64 of `size` bytes at `data` over the safe alphabet ("-" and "_"), padded with "=" to a
// multiple of 4 characters, without line breaks: 4 * ceil(size / 3) characters. Throws
// std::length_error when the text would not fit in a string.
VELMORA_EXPORT std::string base64Encode(const void* data, size_t size);

}  // namespace vorlune

// Position inside the current 3-byte group.
enum base64_encodestep : int { step_A = 0, step_B = 1, step_C = 2 };

struct base64_encodestate {
    base64_encodestep step;
    signed char result;  // bits already taken from the group's previous byte
    int stepcount;       // 4-character groups written on the current line
};

// Resets `state` to the start of a group and of a line.
VELMORA_EXPORT void base64_init_encodestate(base64_encodestate* state);

// The character for a 6-bit value (standard or safe alphabet); "=" for a value above 63. A negative
// value is outside the contract.
VELMORA_EXPORT char base64_encode_value(char value, bool standard);

// Encodes `length` bytes of `plain`, continuing the partial group held in `state`, into `code`;
// returns the characters written. `code` needs room for 4 per 3 bytes rounded up, plus one per 72
// characters with `newlines`. Pieces of any length (0 included) may follow one another.
VELMORA_EXPORT int base64_encode_block(const char* plain, int length, char* code, base64_encodestate* state,
                                       bool standard, bool newlines);

// Writes the final padded group (at most 4 characters, plus "\n" with `newlines`); returns the
// count written. `state` is left unchanged.
VELMORA_EXPORT int base64_encode_blockend(char* code, base64_encodestate* state, bool standard, bool newlines);

namespace base64 {

// Stream-to-stream base64 encoder; reads its input in chunks of `buffersize` bytes.
struct encoder {
    base64_encodestate _state;
    int _buffersize;
    bool _standard;  // true: "+/" alphabet, false: "-_"
    bool _newlines;

    explicit encoder(int buffersize = 65536, bool standard = false, bool newlines = false)
        : _state(), _buffersize(buffersize > 0 ? buffersize : 65536), _standard(standard), _newlines(newlines) {
        base64_init_encodestate(&_state);
    }

    // Reads `in` to its end and writes its base64 text to `out`.
    void encode(std::istream& in, std::ostream& out) {
        base64_init_encodestate(&_state);
        std::vector<char> plain(static_cast<size_t>(_buffersize));
        std::vector<char> code(2 * static_cast<size_t>(_buffersize) + 8);
        while (true) {
            in.read(plain.data(), _buffersize);
            const int count = static_cast<int>(in.gcount());
            if (count > 0) {
                const int written = base64_encode_block(plain.data(), count, code.data(), &_state, _standard, _newlines);
                out.write(code.data(), written);
            }
            if (count == 0 || !in.good()) break;
        }
        const int written = base64_encode_blockend(code.data(), &_state, _standard, _newlines);
        out.write(code.data(), written);
        base64_init_encodestate(&_state);
    }
};

}  // namespace base64
