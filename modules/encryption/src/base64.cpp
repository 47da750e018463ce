/*
 * Encodes bytes as base64 through a resumable block interface, and as lower-case hex.
 * base64_encode_block takes any number of bytes and records in the state which part of a 3-byte
 * group it stopped in, and the bits left over, so calls may split the input anywhere.
 * base64_encode_blockend then flushes those bits with '=' padding. Callers init the state, make
 * their block calls, then call blockend once. base64Encode drives the same pair over the caller's
 * buffer in 65536-byte slices, with the URL-safe alphabet and no line breaks.
 */
#include "ondrel/encryption/base64.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace {

const char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// One group is 3 input bytes and 4 output characters, so with newlines on a line break follows
// every 18 groups.
constexpr int kGroupsPerLine = 18;  // 72 characters

inline char encodeValue(unsigned value, bool standard) {
    // Values above 63 are not base64 digits and map to the padding character; for example, 64
    // gives '='.
    if (value > 63) return '=';
    return standard ? kStandardAlphabet[value] : kSafeAlphabet[value];
}

}  // namespace

void base64_init_encodestate(base64_encodestate* state) {
    state->step = step_A;
    state->result = 0;
    state->stepcount = 0;
}

char base64_encode_value(char value, bool standard) {
    return encodeValue(static_cast<unsigned char>(value), standard);
}

int base64_encode_block(const char* plain, int length, char* code, base64_encodestate* state, bool standard,
                        bool newlines) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(plain);
    const unsigned char* const end = in + (length > 0 ? length : 0);
    char* out = code;
    // state->result keeps the leftover bits in a char; going through unsigned char recovers the
    // small value whatever the signedness of char.
    unsigned pending = static_cast<unsigned char>(state->result);
    // The switch jumps into the middle of the loop at the step where the last call stopped, and
    // each case returns with its step and bits saved when input runs out. Example: encoding "f"
    // (0x66) writes 'Z' (25) at step_A and stops at step_B with pending 32.
    switch (state->step) {
        while (true) {
            case step_A:
                if (in == end) {
                    state->step = step_A;
                    state->result = static_cast<signed char>(pending);
                    return static_cast<int>(out - code);
                }
                *out++ = encodeValue(*in >> 2, standard);
                pending = (*in++ & 0x03u) << 4;
                [[fallthrough]];
            case step_B:
                if (in == end) {
                    state->step = step_B;
                    state->result = static_cast<signed char>(pending);
                    return static_cast<int>(out - code);
                }
                *out++ = encodeValue(pending | (*in >> 4), standard);
                pending = (*in++ & 0x0fu) << 2;
                [[fallthrough]];
            case step_C:
                if (in == end) {
                    state->step = step_C;
                    state->result = static_cast<signed char>(pending);
                    return static_cast<int>(out - code);
                }
                *out++ = encodeValue(pending | (*in >> 6), standard);
                *out++ = encodeValue(*in++ & 0x3fu, standard);
                // The group counter wraps even without newlines, so newline mode only decides
                // whether the '\n' is written.
                if (++state->stepcount == kGroupsPerLine) {
                    if (newlines) *out++ = '\n';
                    state->stepcount = 0;
                }
        }
    }
    // Reached only when the state's step matches no case, in which case nothing is written.
    return 0;
}

int base64_encode_blockend(char* code, base64_encodestate* state, bool standard, bool newlines) {
    char* out = code;
    const unsigned pending = static_cast<unsigned char>(state->result);
    // step_B holds 4 bits of one trailing byte and step_C holds 2 bits after two trailing bytes.
    // Continuing the "f" example, pending 32 becomes 'g' and the text ends "Zg==".
    switch (state->step) {
        case step_B:
            *out++ = encodeValue(pending, standard);
            *out++ = '=';
            *out++ = '=';
            break;
        case step_C:
            *out++ = encodeValue(pending, standard);
            *out++ = '=';
            break;
        case step_A:
            break;
    }
    // This newline is written even right after a full line's break, which gives two in a row when
    // the input is a multiple of 54 bytes.
    if (newlines) *out++ = '\n';
    return static_cast<int>(out - code);
}

namespace vorlune {

std::string base16Encode(const void* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return text;
}

std::string base64Encode(const void* data, size_t size) {
    if (size == 0) return std::string();
    // Keeps 4 * ((size + 2) / 3) below from overflowing.
    if (size / 3 >= std::string().max_size() / 4) throw std::length_error("base64Encode: input too large");
    // Encodes straight from the caller's bytes, slice by slice, into a string of the final size:
    // the same text as streaming through base64::encoder, without copying the input.
    constexpr size_t kChunk = 65536;  // a multiple of 3 is not needed: the state carries the group
    std::string text;
    // Final length including padding: for example, 100000 bytes give 4 * 33334 = 133336
    // characters, and the block writes never go past it.
    text.resize(4 * ((size + 2) / 3));
    base64_encodestate state;
    base64_init_encodestate(&state);
    const char* in = static_cast<const char*>(data);
    size_t written = 0;
    for (size_t done = 0; done < size; done += kChunk) {
        const int piece = static_cast<int>(std::min(kChunk, size - done));
        written += static_cast<size_t>(base64_encode_block(in + done, piece, &text[written], &state, false, false));
    }
    written += static_cast<size_t>(base64_encode_blockend(&text[written], &state, false, false));
    text.resize(written);
    return text;
}

}  // namespace vorlune
