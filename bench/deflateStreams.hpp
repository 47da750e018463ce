#pragma once

// zlib streams of zeros written block by block, in the shapes that cost a reader most per byte
// of output: many tiny dynamic blocks, each with a code as long as deflate allows, and one block
// whose every match is spelled with 15-bit codes. Both inflate beyond 64 to 1.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora_bench {

class DeflateBits {
public:
    // `count` bits, the least significant first.
    void put(std::uint32_t value, int count) {
        buffer_ |= std::uint64_t(value) << held_;
        held_ += count;
        for (; held_ >= 8; held_ -= 8, buffer_ >>= 8) bytes_.push_back(char(buffer_ & 0xFF));
    }
    // A Huffman code, which the stream holds most significant bit first.
    void putCode(std::uint32_t code, int length) {
        std::uint32_t reversed = 0;
        for (int b = 0; b < length; ++b) reversed |= ((code >> b) & 1u) << (length - 1 - b);
        put(reversed, length);
    }
    std::string finish() {
        if (held_ > 0) put(0, 8 - held_);
        return bytes_;
    }

private:
    std::string bytes_;
    std::uint64_t buffer_ = 0;
    int held_ = 0;
};

// A canonical code from its lengths (0: the symbol has none).
struct DeflateCode {
    std::vector<int> lengths;
    std::vector<std::uint32_t> codes;

    explicit DeflateCode(std::vector<int> l) : lengths(std::move(l)), codes(lengths.size()) {
        std::array<std::uint32_t, 17> count{}, next{};
        for (int length : lengths) ++count[std::size_t(length)];
        count[0] = 0;
        for (int length = 1; length <= 16; ++length) next[length] = (next[length - 1] + count[length - 1]) << 1;
        for (std::size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] != 0) codes[s] = next[std::size_t(lengths[s])]++;
    }
    void put(DeflateBits& bits, int symbol) const {
        bits.putCode(codes[std::size_t(symbol)], lengths[std::size_t(symbol)]);
    }
};

// The literal/length code (literal 0, end of block, length 258) and the distance code (distance 1)
// a block of zeros uses; `longCodes` gives each symbol it spells a 15-bit code.
struct ZeroBlockCodes {
    DeflateCode literals, distances;
    static constexpr int kZero = 0, kEnd = 256, kLongest = 285, kDistanceOne = 0;
    using Order = std::array<int, 16>;

    // Lengths 1, 2, ..., 15, 15 over `symbols`, in that order: a complete code of 16 symbols.
    static std::vector<int> chain(std::vector<int> lengths, const Order& symbols) {
        for (int i = 0; i < 16; ++i) lengths[std::size_t(symbols[std::size_t(i)])] = i < 15 ? i + 1 : 15;
        return lengths;
    }
    explicit ZeroBlockCodes(bool longCodes)
        : literals(chain(std::vector<int>(286, 0), longCodes ? kLongLiterals : kShortLiterals)),
          distances(chain(std::vector<int>(30, 0), longCodes ? kLongDistances : kShortDistances)) {}

    // The symbols in order of code length: those a block of zeros spells get 15-bit codes or the
    // shortest ones.
    static constexpr Order kLongLiterals{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, kZero, kEnd, kLongest};
    static constexpr Order kShortLiterals{kLongest, kZero, kEnd, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    static constexpr Order kLongDistances{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, kDistanceOne};
    static constexpr Order kShortDistances{kDistanceOne, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

    // The block header: the two codes' lengths, through a code-length code of 13 4-bit and 6
    // 5-bit codes, with runs of zeros as runs.
    void putHeader(DeflateBits& bits, bool last) const {
        bits.put(last ? 1 : 0, 1);
        bits.put(2, 2);
        bits.put(286 - 257, 5);
        bits.put(30 - 1, 5);
        bits.put(19 - 4, 4);
        std::vector<int> lengthLengths(19);
        for (int s = 0; s < 19; ++s) lengthLengths[std::size_t(s)] = s < 13 ? 4 : 5;
        static constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        for (int s : kOrder) bits.put(std::uint32_t(lengthLengths[std::size_t(s)]), 3);
        const DeflateCode lengthCode(lengthLengths);
        std::vector<int> all = literals.lengths;
        all.insert(all.end(), distances.lengths.begin(), distances.lengths.end());
        for (std::size_t s = 0; s < all.size();) {
            std::size_t run = 0;
            while (s + run < all.size() && all[s + run] == 0 && run < 138) ++run;
            if (run >= 11) {
                lengthCode.put(bits, 18);
                bits.put(std::uint32_t(run - 11), 7);
            } else if (run >= 3) {
                lengthCode.put(bits, 17);
                bits.put(std::uint32_t(run - 3), 3);
            } else {
                lengthCode.put(bits, all[s]);
                run = 1;
            }
            s += run;
        }
    }
};

// `size` zeros as a zlib stream of dynamic blocks of `matchesPerBlock` 258-byte matches each
// (0: one block), `longCodes` as ZeroBlockCodes takes it.
inline std::vector<std::uint8_t> zeroStreamOfBlocks(std::size_t size, std::size_t matchesPerBlock, bool longCodes) {
    const ZeroBlockCodes codes(longCodes);
    DeflateBits bits;
    bits.put(0x78, 8);
    bits.put(0x01, 8);
    std::size_t left = size;
    bool first = true;
    for (bool last = false; !last; first = false) {
        // A first literal gives the matches a byte to copy; the last block spells out the tail.
        std::size_t literals = first && left > 0 ? 1 : 0;
        std::size_t matches = (left - literals) / 258;
        if (matchesPerBlock != 0 && matches > matchesPerBlock) matches = matchesPerBlock;
        else literals = left - 258 * matches;
        last = literals + 258 * matches == left;
        codes.putHeader(bits, last);
        for (std::size_t i = 0; i < literals; ++i) codes.literals.put(bits, ZeroBlockCodes::kZero);
        for (std::size_t i = 0; i < matches; ++i) {
            codes.literals.put(bits, ZeroBlockCodes::kLongest);
            codes.distances.put(bits, ZeroBlockCodes::kDistanceOne);
        }
        codes.literals.put(bits, ZeroBlockCodes::kEnd);
        left -= literals + 258 * matches;
    }
    std::string bytes = bits.finish();
    const std::vector<Bytef> zeros(size);
    const uLong adler = adler32(adler32(0, nullptr, 0), zeros.data(), uInt(size));
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char((adler >> shift) & 0xFF));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace velmora_bench
