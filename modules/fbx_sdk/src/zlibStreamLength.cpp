#include "zlibStreamLength.hpp"

#include <algorithm>
#include <array>

// The deflate format (RFC 1950 and 1951) walked symbol by symbol, adding up what each produces.

namespace ondrel::fbx {
namespace {

constexpr int kMaxCodeBits = 15;

// Stops the walk: the stream is damaged, truncated, longer than the limit, or of a form the
// walk leaves to the inflater.
struct Unknown {};

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The next `count` bits (at most 32) without consuming them; past the end they read as zeros.
    std::uint32_t peek(int count) {
        while (held_ <= 56 && next_ < size_) {
            buffer_ |= std::uint64_t(data_[next_++]) << held_;
            held_ += 8;
        }
        return std::uint32_t(buffer_ & ((std::uint64_t(1) << count) - 1));
    }

    void consume(int count) {
        if (count > held_) throw Unknown();
        buffer_ >>= count;
        held_ -= count;
    }

    // `count` bits, the first read the least significant.
    std::uint32_t bits(int count) {
        const std::uint32_t value = peek(count);
        consume(count);
        return value;
    }

    void skipToByte() { consume(held_ % 8); }
    std::uint64_t bytesLeft() const { return std::uint64_t(held_ / 8) + (size_ - next_); }

    // After skipToByte, with at least `count` bytes left.
    void skipBytes(std::uint64_t count) {
        if (count * 8 <= std::uint64_t(held_)) {
            consume(int(count * 8));
            return;
        }
        next_ += std::size_t(count - std::uint64_t(held_ / 8));
        buffer_ = 0;
        held_ = 0;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
    std::uint64_t buffer_ = 0;
    int held_ = 0;
};

// A canonical Huffman code: codes of up to kFastBits bits are looked up at once, longer ones are
// read bit by bit from the counts of each length and the symbols in code order. The lookup table
// spans only the longest code's bits when that is fewer: a block's codes are built anew for each
// block, and a stream of tiny blocks must not cost a full table per block.
struct Code {
    static constexpr int kFastBits = 10;
    struct Entry {
        std::uint16_t symbol = 0;
        std::uint8_t length = 0;  // 0: no code of at most kFastBits bits starts so
    };
    std::array<std::uint16_t, kMaxCodeBits + 1> counts{};
    std::array<std::uint16_t, 288> symbols{};  // the most any code has
    std::array<Entry, 1u << kFastBits> fast{};
    int fastBits = 0;  // the lookup table's span: its first 1 << fastBits entries

    // Over-subscribed lengths are damage. An incomplete code is followed only in the two forms
    // every inflater takes (no code at all, or a single one-bit code); any other is left to it.
    void build(const std::uint8_t* lengths, int symbolCount) {
        counts.fill(0);
        for (int s = 0; s < symbolCount; ++s) ++counts[lengths[s]];
        const int used = symbolCount - counts[0];
        counts[0] = 0;
        int left = 1;
        for (int length = 1; length <= kMaxCodeBits; ++length) {
            left = 2 * left - counts[length];
            if (left < 0) throw Unknown();
        }
        if (left > 0 && used != 0 && !(used == 1 && counts[1] == 1)) throw Unknown();
        std::array<std::uint16_t, kMaxCodeBits + 2> offsets{};
        std::array<std::uint32_t, kMaxCodeBits + 1> nextCode{};
        for (int length = 1; length <= kMaxCodeBits; ++length) {
            offsets[length + 1] = offsets[length] + counts[length];
            if (length < kMaxCodeBits) nextCode[length + 1] = (nextCode[length] + counts[length]) << 1;
        }
        fastBits = 0;
        for (int length = 1; length <= kFastBits; ++length)
            if (counts[length] != 0) fastBits = length;
        if (used != 0 && offsets[kMaxCodeBits + 1] > offsets[kFastBits + 1]) fastBits = kFastBits;
        std::fill_n(fast.begin(), std::size_t(1) << fastBits, Entry());
        for (int s = 0; s < symbolCount; ++s) {
            const int length = lengths[s];
            if (length == 0) continue;
            symbols[offsets[length]++] = std::uint16_t(s);
            const std::uint32_t code = nextCode[length]++;
            if (length > kFastBits) continue;
            std::uint32_t reversed = 0;  // codes are stored first bit first, the reverse of their value
            for (int b = 0; b < length; ++b) reversed |= ((code >> b) & 1u) << (length - 1 - b);
            for (std::uint32_t i = reversed; i < (1u << fastBits); i += 1u << length)
                fast[i] = {std::uint16_t(s), std::uint8_t(length)};
        }
    }

    // A bit pattern no symbol has ends the walk.
    int decode(BitReader& in) const {
        const Entry entry = fast[in.peek(fastBits)];
        if (entry.length != 0) {
            in.consume(entry.length);
            return entry.symbol;
        }
        int code = 0, first = 0, index = 0;
        for (int length = 1; length <= kMaxCodeBits; ++length) {
            code |= int(in.bits(1));
            const int count = counts[length];
            if (code - first < count) return symbols[index + code - first];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        throw Unknown();
    }
};

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                             33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class Walk {
public:
    Walk(const std::uint8_t* data, std::size_t size, std::uint64_t limit) : in_(data, size), limit_(limit) {}

    std::uint64_t produced() const { return produced_; }

    std::uint64_t run() {
        const unsigned method = in_.bits(8), flags = in_.bits(8);
        if ((method & 15) != 8 || (method >> 4) > 7 || (method * 256 + flags) % 31 != 0 || (flags & 0x20) != 0)
            throw Unknown();
        bool last = false;
        while (!last) {
            last = in_.bits(1) != 0;
            switch (in_.bits(2)) {
                case 0:
                    stored();
                    break;
                case 1:
                    fixedCodes();
                    codes();
                    break;
                case 2:
                    dynamicCodes();
                    codes();
                    break;
                default:
                    throw Unknown();
            }
        }
        in_.skipToByte();
        if (in_.bytesLeft() < 4) throw Unknown();  // the checksum
        return produced_;
    }

private:
    void produce(std::uint64_t count) {
        produced_ += count;
        if (produced_ > limit_) throw Unknown();
    }

    void stored() {
        in_.skipToByte();
        const unsigned length = in_.bits(16), complement = in_.bits(16);
        if ((length ^ complement) != 0xFFFF || in_.bytesLeft() < length) throw Unknown();
        in_.skipBytes(length);
        produce(length);
    }

    // The fixed codes are built once: a stream of many small fixed blocks must not cost a table
    // per block, as it costs the inflater nothing of the kind.
    void fixedCodes() {
        static const std::array<Code, 2> fixed = [] {
            // 32 distance codes, of which the last two are never valid, make the code complete.
            std::uint8_t lengths[288 + 32];
            for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            for (int s = 0; s < 32; ++s) lengths[288 + s] = 5;
            std::array<Code, 2> codes;
            codes[0].build(lengths, 288);
            codes[1].build(lengths + 288, 32);
            return codes;
        }();
        literals_ = &fixed[0];
        distances_ = &fixed[1];
    }

    void dynamicCodes() {
        static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        const int literalCount = int(in_.bits(5)) + 257, distanceCount = int(in_.bits(5)) + 1;
        const int lengthCodeCount = int(in_.bits(4)) + 4;
        if (literalCount > 286 || distanceCount > 30) throw Unknown();
        std::uint8_t lengths[286 + 30] = {};
        for (int i = 0; i < lengthCodeCount; ++i) lengths[kOrder[i]] = std::uint8_t(in_.bits(3));
        Code lengthCode;
        lengthCode.build(lengths, 19);
        const int total = literalCount + distanceCount;
        for (int s = 0; s < total;) {
            const int symbol = lengthCode.decode(in_);
            if (symbol < 16) {
                lengths[s++] = std::uint8_t(symbol);
                continue;
            }
            std::uint8_t value = 0;
            int repeat;
            if (symbol == 16) {
                if (s == 0) throw Unknown();
                value = lengths[s - 1];
                repeat = 3 + int(in_.bits(2));
            } else if (symbol == 17) {
                repeat = 3 + int(in_.bits(3));
            } else {
                repeat = 11 + int(in_.bits(7));
            }
            if (s + repeat > total) throw Unknown();
            while (repeat-- > 0) lengths[s++] = value;
        }
        if (lengths[256] == 0) throw Unknown();  // no end of block
        dynamicLiterals_.build(lengths, literalCount);
        dynamicDistances_.build(lengths + literalCount, distanceCount);
        literals_ = &dynamicLiterals_;
        distances_ = &dynamicDistances_;
    }

    void codes() {
        for (;;) {
            const int symbol = literals_->decode(in_);
            if (symbol < 256) {
                produce(1);
                continue;
            }
            if (symbol == 256) return;
            if (symbol > 285) throw Unknown();
            const std::uint64_t length = kLengthBase[symbol - 257] + in_.bits(kLengthExtra[symbol - 257]);
            const int code = distances_->decode(in_);
            if (code > 29) throw Unknown();
            const std::uint64_t distance = kDistanceBase[code] + in_.bits(kDistanceExtra[code]);
            if (distance > produced_) throw Unknown();
            produce(length);
        }
    }

    BitReader in_;
    std::uint64_t limit_;
    std::uint64_t produced_ = 0;
    Code dynamicLiterals_, dynamicDistances_;
    const Code* literals_ = nullptr;  // the current block's codes
    const Code* distances_ = nullptr;
};

}  // namespace

std::int64_t zlibStreamLength(const std::uint8_t* data, std::size_t size, std::uint64_t limit, std::uint64_t* reached) {
    Walk walk(data, size, limit);
    std::int64_t length = -1;
    try {
        length = std::int64_t(walk.run());
    } catch (const Unknown&) {
    }
    if (reached != nullptr) *reached = walk.produced();
    return length;
}

}  // namespace ondrel::fbx
