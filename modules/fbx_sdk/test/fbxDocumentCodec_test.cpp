/*
 * Tests the binary FBX codec. Trees are serialized with serializeFbxDocument and checked against
 * the byte layout, then read back through parse and parseError. Foreign, damaged, truncated or
 * oversized inputs are assembled with RawFbxBuilder and must fail with a FormatError that names
 * the file and the record. The memory and address-space tests run the parse in a child process
 * through the testSupport helpers, with TBB held to one thread there. zlib builds the reference
 * streams, and zlibStreamLength is probed directly to show that a stream the walk declines still
 * loads.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tbb/global_control.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numeric>
#include <type_traits>

#include "fbx_sdk/src/zlibStreamLength.hpp"
#include "fbx_sdk/test/fbxTestFiles.hpp"
#include "ondrel/fbx_sdk/fbxRecordTree.hpp"
#include "ondrel/fbx_sdk/fbxDocumentReader.hpp"
#include "ondrel/fbx_sdk/fbxArrayStream.hpp"
#include "ondrel/fbx_sdk/fbxDocumentWriter.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using ondrel::fbx::Document;
using ondrel::fbx::EncodedArray;
using ondrel::fbx::encodeArray;
using ondrel::fbx::FormatError;
using ondrel::fbx::parseFbxDocument;
using ondrel::fbx::Property;
using ondrel::fbx::PropertyType;
using ondrel::fbx::Record;
using ondrel::fbx::serializeFbxDocument;

// Renders bytes as uppercase two-digit hex separated by single spaces, so expected encodings can
// be written as readable literals; an empty string gives "".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// Every parse is named "test.fbx", the prefix each error message is later checked to start with.
Document parse(const std::string& bytes) { return parseFbxDocument(bytes.data(), bytes.size(), "test.fbx"); }

// Returns the FormatError message, or "<parsed>" when parsing succeeds; any other exception, such
// as std::bad_alloc, passes through to the caller.
std::string parseError(const std::string& bytes) {
    try {
        parse(bytes);
    } catch (const FormatError& e) {
        return e.what();
    }
    return "<parsed>";
}

// The encoded bytes of one property: a document with a single top-level record "P" holding it.
std::string encodedProperty(const Property& property, std::uint32_t version) {
    Document document;
    document.version = version;
    document.add("P", {property});
    const std::string file = serializeFbxDocument(document);
    // From 7500 record header fields are 8 bytes wide, before it 4.
    const std::size_t field = version >= 7500 ? 8 : 4;
    std::uint64_t length = 0;
    // After the 27-byte file header comes record P's header: end offset, property count, property
    // list length. The length therefore sits two fields in, at byte 35 for 7400 and 43 for 7500.
    std::memcpy(&length, file.data() + 27 + 2 * field, field);
    // The properties start after the three fields, the name-length byte and the one-byte name "P":
    // byte 41 at 7400, 53 at 7500.
    return file.substr(27 + 3 * field + 2, length);
}

// One expected encoding: label names the case in failure output, and bytes is the text hex() must
// produce.
struct EncodingCase {
    const char* label;
    Property property;
    const char* bytes;
};

TEST(FbxDocumentCodec, PropertyEncodingsMatchTheBinaryLayoutInBothVersions) {
    // Each expectation starts with the type code byte. Scalars follow little endian, and strings
    // and raw data follow a 4-byte length. Arrays carry three 4-byte fields first: count, encoding
    // (0 plain) and stored byte length. Every array here is small enough to stay plain.
    const std::vector<EncodingCase> cases = {
        {"int16", Property::int16(-2), "59 FE FF"},
        {"bool", Property::boolean(true), "43 01"},
        {"bool kept as stored", Property::booleanByte('T'), "43 54"},
        {"int32", Property::int32(0x01020304), "49 04 03 02 01"},
        {"float", Property::float32(1.0f), "46 00 00 80 3F"},
        {"double", Property::float64(-2.0), "44 00 00 00 00 00 00 00 C0"},
        {"int64", Property::int64(-1), "4C FF FF FF FF FF FF FF FF"},
        {"string with NUL", Property::string(std::string("a\0\1b", 4)), "53 04 00 00 00 61 00 01 62"},
        {"raw", Property::raw("\x7F\x80"), "52 02 00 00 00 7F 80"},
        {"float array", Property::floatArray({1.5f}), "66 01 00 00 00 00 00 00 00 04 00 00 00 00 00 C0 3F"},
        {"empty double array", Property::doubleArray({}), "64 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"int64 array", Property::int64Array({2}),
         "6C 01 00 00 00 00 00 00 00 08 00 00 00 02 00 00 00 00 00 00 00"},
        {"int32 array", Property::int32Array({-1, 7}),
         "69 02 00 00 00 00 00 00 00 08 00 00 00 FF FF FF FF 07 00 00 00"},
        {"bool array", Property::boolArray({1, 0}), "62 02 00 00 00 00 00 00 00 02 00 00 00 01 00"},
        {"byte array", Property::byteArray({9}), "63 01 00 00 00 00 00 00 00 01 00 00 00 09"},
    };
    // The same property bytes are expected at both versions: only record headers change width.
    for (std::uint32_t version : {7400u, 7500u})
        for (const auto& c : cases) {
            EXPECT_EQ(hex(encodedProperty(c.property, version)), c.bytes) << c.label << " in " << version;
            Document document;
            document.version = version;
            document.add("P", {c.property});
            // Each case must also read back equal to the property it was written from.
            EXPECT_EQ(parse(serializeFbxDocument(document)).records.at(0).properties.at(0), c.property) << c.label;
        }
}

TEST(FbxDocumentCodec, LargeArraysAreZlibStreamsSmallOnesPlain) {
    std::vector<double> values(1000);
    std::iota(values.begin(), values.end(), 0.5);
    // 1000 doubles are 8000 bytes, far above the 128-byte plain limit checked below, so this array
    // is compressed.
    const std::string bytes = encodedProperty(Property::doubleArray(values), 7400);
    std::uint32_t count, encoding, stored;
    // The fields follow the type code byte: count at 1, encoding at 5, stored length at 9, payload
    // from 13.
    std::memcpy(&count, bytes.data() + 1, 4);
    std::memcpy(&encoding, bytes.data() + 5, 4);
    std::memcpy(&stored, bytes.data() + 9, 4);
    EXPECT_EQ(count, 1000u);
    ASSERT_EQ(encoding, 1u);
    // The stored length must cover exactly the rest of the property, with nothing after the zlib
    // stream.
    ASSERT_EQ(stored, bytes.size() - 13);
    // A zlib (RFC 1950) stream, not raw deflate: uncompress checks the header and the Adler-32.
    std::vector<double> inflated(1000);
    // uncompress takes the output capacity in bytes, and here it must fill all 8000 of them.
    uLongf length = sizeof(double) * 1000;
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &length,
                         reinterpret_cast<const Bytef*>(bytes.data() + 13), stored),
              Z_OK);
    EXPECT_EQ(inflated, values);

    // 16 doubles = 128 bytes is the largest plain payload.
    std::uint32_t plainEncoding;
    // Only the encoding field is read: 16 doubles stay plain (0), and 17 doubles, 136 bytes, are
    // compressed (1).
    std::memcpy(&plainEncoding, encodedProperty(Property::doubleArray(std::vector<double>(16)), 7400).data() + 5, 4);
    EXPECT_EQ(plainEncoding, 0u);
    std::memcpy(&plainEncoding, encodedProperty(Property::doubleArray(std::vector<double>(17)), 7400).data() + 5, 4);
    EXPECT_EQ(plainEncoding, 1u);
}

// Files must not grow past what zlib's fastest level made of the arrays a face-rig export writes.
TEST(FbxDocumentCodec, ArraysCompressNoWorseThanZlibsFastestLevel) {
    // 120 by 120 vertices give 43 200 position doubles, as many delta doubles, 28 800 texture
    // coordinates and 86 400 corner indices.
    constexpr int kSide = 120;
    std::vector<double> positions, deltas, uvs;
    std::vector<std::int32_t> corners;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Heights pass through float, so each delta is the double difference of two float
            // values.
            const float z = 0.02f * float(std::sin(x * 0.2 + y * 0.1));
            positions.insert(positions.end(), {x * 0.01, y * 0.01, double(z)});
            const float moved = z + 0.004f * float(std::cos((x + kSide * y) * 0.01));
            deltas.insert(deltas.end(), {0.0, 0.0, double(moved) - double(z)});
            uvs.insert(uvs.end(), {x / double(kSide - 1), y / double(kSide - 1)});
            const int a = y * kSide + x;
            // Two triangles per cell. The last corner of each is stored bitwise complemented, the
            // form that closes a polygon in an index list (~2 is -3).
            corners.insert(corners.end(), {a, a + 1, ~(a + kSide + 1), a, a + kSide + 1, ~(a + kSide)});
        }
    struct Case {
        const char* label;
        PropertyType type;
        const void* values;
        // bytes is the raw size handed to zlib: 8 per double, 4 per int32.
        std::size_t count, bytes;
    };
    const std::vector<Case> cases = {
        {"positions", PropertyType::DoubleArray, positions.data(), positions.size(), 8 * positions.size()},
        {"shape deltas", PropertyType::DoubleArray, deltas.data(), deltas.size(), 8 * deltas.size()},
        {"texture coordinates", PropertyType::DoubleArray, uvs.data(), uvs.size(), 8 * uvs.size()},
        {"polygon corners", PropertyType::Int32Array, corners.data(), corners.size(), 4 * corners.size()},
    };
    for (const Case& c : cases) {
        // compressBound leaves room for any result. compress2 then lowers zlibSize to what level 1
        // actually produced, which is the bar encodeArray must meet or beat.
        uLongf zlibSize = compressBound(uLong(c.bytes));
        std::vector<Bytef> zlibStream(zlibSize);
        ASSERT_EQ(compress2(zlibStream.data(), &zlibSize, static_cast<const Bytef*>(c.values), uLong(c.bytes), 1), Z_OK);
        // Only encodeArray's payload bytes are compared with the complete zlib stream.
        EXPECT_LE(encodeArray(c.type, c.values, c.count)->bytes.size(), zlibSize) << c.label;
    }
}

// Record "A" (one int32) holding a childless, property-less "B": offsets as the format defines
// them, 32-bit before 7500 and 64-bit from 7500, then the footer.
TEST(FbxDocumentCodec, RecordHeadersNullRecordsAndFooterFollowTheLayout) {
    struct Layout {
        std::uint32_t version;
        std::size_t field;
    };
    for (const Layout& layout : {Layout{7400, 4}, Layout{7500, 8}}) {
        Document document;
        document.version = layout.version;
        document.add("A", {Property::int32(7)}).add("B");
        const std::string file = serializeFbxDocument(document);
        // A record header is three fields plus the name-length byte: 13 bytes at 7400, 25 at 7500.
        // A null record is that many zero bytes.
        const std::size_t header = 3 * layout.field + 1;
        auto fieldAt = [&](std::size_t at) {
            std::uint64_t value = 0;
            std::memcpy(&value, file.data() + at, layout.field);
            return value;
        };
        // B starts after A's header, A's one name byte and its 5-byte int32 property: byte 46 at
        // 7400, 58 at 7500.
        const std::size_t a = 27, b = a + header + 1 + 5;
        // B's end adds its header, its name and the null record closing its empty child list. A's
        // null record follows, then the top-level one; at 7400 this gives 73, 86 and 99.
        const std::size_t bEnd = b + header + 1 + header, aEnd = bEnd + header, listEnd = aEnd + header;
        SCOPED_TRACE(layout.version);
        EXPECT_EQ(file.substr(0, 23), std::string("Kaydara FBX Binary  \0\x1A\0", 23));
        // At 7500 the read spans 8 bytes, so the mask keeps the 4-byte version and drops the start
        // of A's header.
        EXPECT_EQ(fieldAt(23) & 0xFFFFFFFF, layout.version);
        // End offsets are absolute: A's points past its own closing null record.
        EXPECT_EQ(fieldAt(a), aEnd);
        EXPECT_EQ(fieldAt(a + layout.field), 1u);
        EXPECT_EQ(fieldAt(a + 2 * layout.field), 5u);
        EXPECT_EQ(fieldAt(b), bEnd);
        EXPECT_EQ(fieldAt(b + layout.field), 0u);
        EXPECT_EQ(file.substr(bEnd - header, header), std::string(header, '\0')) << "null record ends B";
        EXPECT_EQ(file.substr(aEnd - header, 2 * header), std::string(2 * header, '\0'))
            << "null records end A's children and the top-level list";

        // The 16-byte footer id follows the list end, then zeros up to a multiple of 16. At 7400,
        // 99 + 16 = 115 rounds up to 128; at 7500, 175 rounds up to 176.
        const std::size_t padded = (listEnd + 16 + 15) / 16 * 16;
        // From the padded end come 4 zero bytes, the 4-byte version, 120 zeros and 16 fixed bytes:
        // 144 in all.
        ASSERT_EQ(file.size(), padded + 144);
        EXPECT_EQ(0, std::memcmp(file.data() + listEnd, ondrel::fbx::kDefaultFooterId.data(), 16));
        EXPECT_EQ(file.substr(listEnd + 16, padded - listEnd - 16), std::string(padded - listEnd - 16, '\0'));
        // Masked as in the header, since at 7500 fieldAt reads 8 bytes.
        EXPECT_EQ(fieldAt(padded) & 0xFFFFFFFF, 0u);
        EXPECT_EQ(fieldAt(padded + 4) & 0xFFFFFFFF, layout.version);
        EXPECT_EQ(file.substr(padded + 8, 120), std::string(120, '\0'));
        // The closing 16 bytes are the same fixed sequence at both versions.
        EXPECT_EQ(hex(file.substr(padded + 128)), "F8 5A 8C 6A DE F5 D9 7E EC E9 0C E3 75 8F 29 0B");
    }
}

TEST(FbxDocumentCodec, NullRecordsFollowChildListsEmptyRecordsAndEveryObject) {
    Document document;
    // No version is set; the arithmetic below depends on 13-byte headers and 4-byte end offsets.
    Record& objects = document.add("Objects");
    objects.add("AnimationLayer", {Property::int64(5), Property::string("L"), Property::string("")});
    document.add("Leaf", {Property::int32(1)});
    document.add("Empty");
    const std::string file = serializeFbxDocument(document);
    // Objects: 13 + 7; layer: 13 + 14 + (9 + 6 + 5) properties + null 13; Objects' null 13.
    const std::size_t layerEnd = 27 + 20 + 27 + 20 + 13;
    std::uint32_t end;
    std::memcpy(&end, file.data() + 27 + 20, 4);
    EXPECT_EQ(end, layerEnd) << "a childless object still gets its null record";
    // Leaf starts after Objects' own closing null record.
    const std::size_t leaf = layerEnd + 13;
    std::memcpy(&end, file.data() + leaf, 4);
    EXPECT_EQ(end, leaf + 13 + 4 + 5) << "a leaf with a value gets none";
    // Leaf's end offset is also where Empty's header starts. Empty is its 13-byte header, its
    // 5-byte name and one null record.
    std::memcpy(&end, file.data() + end, 4);
    EXPECT_EQ(end, leaf + 13 + 4 + 5 + 13 + 5 + 13) << "a record without properties gets one";
}

// Covers every scalar type with edge values (1e300, 2^53, strings holding NUL bytes), a chain of
// childless records, empty arrays and arrays large enough to compress. Its footer id differs from
// the default.
Document sampleDocument(std::uint32_t version) {
    Document document;
    document.version = version;
    // A footer id unlike the default, so dropping or replacing it on read shows in the equality
    // checks.
    document.footerId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Record& header = document.add("FBXHeaderExtension");
    header.add("FBXVersion", {Property::int32(int(version))});
    header.add("Creator", {Property::string("velmora")});
    Record& values = document.add("Values", {Property::int16(3), Property::boolean(false), Property::int32(-4),
                                             Property::float32(0.25f), Property::float64(1e300),
                                             Property::int64(1LL << 53), Property::string(std::string("n\0\1C", 4)),
                                             Property::raw(std::string("\0\xFF", 2))});
    values.add("Nested").add("Deeper").add("Deepest");
    std::vector<double> big(5000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = std::sin(double(i));
    std::vector<std::int32_t> indices(3000);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = (i % 3 == 2) ? ~int(i) : int(i);
    // 300 booleans are 300 bytes, above the plain limit, so the bool array is compressed too; the
    // float and byte arrays are empty.
    document.add("Arrays", {Property::doubleArray(big), Property::int32Array(indices), Property::floatArray({}),
                            Property::int64Array({1, 2}), Property::boolArray(std::vector<std::uint8_t>(300, 1)),
                            Property::byteArray({})});
    document.add("References");
    return document;
}

TEST(FbxDocumentCodec, OwnFilesRoundTripToIdenticalBytes) {
    for (std::uint32_t version : {7400u, 7500u}) {
        const Document original = sampleDocument(version);
        const std::string first = serializeFbxDocument(original);
        const Document read = parse(first);
        EXPECT_EQ(read, original) << version;
        // The second serialization must match byte for byte, so layout, compression and footer
        // follow from the tree alone.
        EXPECT_EQ(serializeFbxDocument(read), first) << version;
    }
}

TEST(FbxDocumentCodec, FilesOnDiskRoundTripThroughReadAndWrite) {
    const velmora_test::TempFolder scratch;
    const std::string& folder = scratch.path();
    const Document original = sampleDocument(7500);
    ondrel::fbx::writeFbxDocument(original, folder + "/a.fbx");
    EXPECT_EQ(ondrel::fbx::readFbxDocument(folder + "/a.fbx"), original);

    // A path in a folder that does not exist, a file that does not exist and a folder given as a
    // file each throw std::runtime_error.
    EXPECT_THROW(ondrel::fbx::writeFbxDocument(original, folder + "/missing/a.fbx"), std::runtime_error);
    EXPECT_THROW(ondrel::fbx::readFbxDocument(folder + "/none.fbx"), std::runtime_error);
    EXPECT_THROW(ondrel::fbx::readFbxDocument(folder), std::runtime_error);
}

// What other exporters do and ours does not: version 7300, a null record after a leaf with a
// value, a small array compressed at another level, 'Y' booleans, a bare top-level null record
// with no footer. The tree survives a rewrite as 7400.
TEST(FbxDocumentCodec, ForeignFilesKeepTheirTreeWhenRewritten) {
    // The second argument selects 64-bit offsets; false gives 7300 its 4-byte layout.
    fbxtest::RawFbxBuilder raw(7300, false);
    raw.begin("Objects");
    raw.begin("Geometry");
    raw.propInt64(42);
    raw.propString(std::string("Box\0\1Geometry", 13));
    raw.propString("Mesh");
    raw.begin("Vertices");
    // A 9-double array, 72 bytes, written compressed although the writer would keep it plain.
    raw.propArray<double>('d', {0, 0, 0, 1, 0, 0, 0, 1, 0}, true);
    // end(true) closes Vertices with a null record although it has no children, the
    // leaf-with-value form the writer never produces.
    raw.end(true);
    raw.begin("Smooth");
    raw.propBool('Y');
    raw.propArray<std::uint8_t>('b', {1, 0}, false);
    raw.end(false);
    raw.end(true);
    raw.end(true);
    // The top-level null record ends the file; no footer follows.
    raw.nullRecord();

    Document read = parse(raw.bytes);
    EXPECT_EQ(read.version, 7300u);
    // With no footer in the file, the reader reports kDefaultFooterId.
    EXPECT_EQ(read.footerId, ondrel::fbx::kDefaultFooterId);
    ASSERT_EQ(read.records.size(), 1u);
    const Record& geometry = read.records[0].children.at(0);
    EXPECT_EQ(geometry.properties.at(1).toText(), std::string("Box\0\1Geometry", 13));
    EXPECT_EQ(geometry.find("Vertices")->properties.at(0).get<std::vector<double>>(),
              (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    // The null record after Vertices must not become a child.
    EXPECT_TRUE(geometry.find("Vertices")->children.empty());
    // The 'Y' boolean keeps its byte value.
    EXPECT_EQ(geometry.find("Smooth")->properties.at(0).toInteger(), 'Y');

    // The writer refuses 7300 (see WriterRefusesWhatTheFormatCannotHold), so the tree is rewritten
    // as 7400 and only the records are compared.
    read.version = 7400;
    const Document rewritten = parse(serializeFbxDocument(read));
    EXPECT_EQ(rewritten.records, read.records);
}

TEST(FbxDocumentCodec, ReadsEveryVersionFrom7100To7700InItsOffsetWidth) {
    for (std::uint32_t version : {7100u, 7200u, 7300u, 7400u, 7500u, 7600u, 7700u}) {
        // Versions from 7500 are built with 64-bit offsets, the width the reader must switch to.
        fbxtest::RawFbxBuilder raw(version, version >= 7500);
        raw.begin("Creator");
        raw.propString("x");
        raw.end(false);
        raw.nullRecord();
        raw.footer();
        const Document read = parse(raw.bytes);
        EXPECT_EQ(read.version, version);
        ASSERT_EQ(read.records.size(), 1u) << version;
        EXPECT_EQ(read.records[0].properties.at(0).toText(), "x");
        // The footer id comes from the bytes raw.footer() wrote, at every version.
        EXPECT_EQ(read.footerId[0], 0x11);
    }
}

TEST(FbxDocumentCodec, RefusesOtherFormatsAndVersionsWithAClearMessage) {
    struct Case {
        const char* label;
        std::string bytes;
        const char* message;
    };
    // A valid header with the given version followed only by a null record, so the version check
    // is the sole failure.
    auto withVersion = [](std::uint32_t version) {
        fbxtest::RawFbxBuilder raw(version, false);
        raw.nullRecord();
        return raw.bytes;
    };
    // Each message must appear somewhere in the error. ASCII files are recognised with or without
    // a UTF-8 byte order mark. A file shorter than the 27-byte header reports how many bytes it
    // had.
    const std::vector<Case> cases = {
        {"ASCII", "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n}\n", "ASCII FBX is not supported"},
        {"ASCII with BOM", "\xEF\xBB\xBF\r\nFBXHeaderExtension:  {", "ASCII FBX is not supported"},
        {"empty", "", "not a binary FBX file"},
        {"other format", "PK\x03\x04 zip archive", "not a binary FBX file"},
        {"6100", withVersion(6100), "FBX version 6100 is older than 7100 and not supported"},
        {"7800", withVersion(7800), "FBX version 7800 is newer than 7700 and not supported"},
        {"short header", std::string("Kaydara FBX Binary  \0\x1A", 22), "binary FBX header needs 27 bytes, 22 left"},
    };
    // The error is computed again only so that a mismatch prints the whole message.
    for (const auto& c : cases) EXPECT_NE(parseError(c.bytes).find(c.message), std::string::npos) << c.label << ": "
                                                                                                 << parseError(c.bytes);
}

TEST(FbxDocumentCodec, RefusesEveryTruncationBeforeTheTopLevelNullRecord) {
    for (std::uint32_t version : {7400u, 7500u}) {
        const std::string file = serializeFbxDocument(sampleDocument(version));
        // file.size() - 144 is the padded end; rounding down and taking 16 off lands at or past
        // the list end. The loop stops 16 bytes lower, so every cut loses at least the last byte
        // of the top-level null record.
        const std::size_t footer = (file.size() - 144) / 16 * 16 - 16;  // at or before the list end
        for (std::size_t length = 0; length < footer - 16; ++length) {
            const std::string cut = file.substr(0, length);
            // Covers length 0 and every cut inside the header, the records, the properties and the
            // array payloads.
            EXPECT_THROW(parse(cut), FormatError) << "length " << length << " of " << version;
        }
    }
}

// One small file, one corrupted field per case: each fault is reported with the record and a
// reason, not a crash or a guess.
TEST(FbxDocumentCodec, RefusesCorruptedFieldsNamingTheRecord) {
    struct Offsets {
        std::string bytes;
        std::size_t outer, array, arrayProperty;
    };
    // Builds Outer holding Vertices with one double array, plain or compressed. It returns the
    // offsets of Outer's header, Vertices' header and the array's type code, so that single fields
    // can be overwritten.
    auto build = [](bool compressed, std::size_t count = 40) {
        fbxtest::RawFbxBuilder raw(7400, false);
        Offsets o;
        o.outer = raw.begin("Outer");
        o.array = raw.begin("Vertices");
        // Taken before propArray writes anything, so this is the array property's type code byte.
        o.arrayProperty = raw.bytes.size();
        raw.propArray<double>('d', std::vector<double>(count, 1.0), compressed);
        raw.end(false);
        raw.end(true);
        raw.nullRecord();
        raw.footer();
        o.bytes = raw.bytes;
        return o;
    };
    // Takes the bytes by value and returns a patched copy, so the built files stay intact for the
    // next case.
    auto put32 = [](std::string bytes, std::size_t at, std::uint32_t value) {
        std::memcpy(&bytes[at], &value, 4);
        return bytes;
    };
    // 40 doubles are 320 bytes, the size every corruption below is measured against.
    const Offsets plain = build(false), packed = build(true);
    // One value repeated: a stream that inflates far beyond what curved meshes compress to.
    const Offsets run = build(true, 20000);
    ASSERT_EQ(parseError(plain.bytes), "<parsed>");
    ASSERT_EQ(parseError(packed.bytes), "<parsed>");
    ASSERT_EQ(parseError(run.bytes), "<parsed>");
    const std::string vertices = "test.fbx: record 'Vertices' at byte " + std::to_string(plain.array) + ": ";
    // The array fields follow the type code: count, then encoding 4 bytes later, then stored
    // length 8 bytes later. plain's offsets serve packed too, because both files share their
    // layout up to the payload.
    const std::size_t count = plain.arrayProperty + 1, encoding = count + 4, stored = count + 8;

    struct Case {
        const char* label;
        std::string bytes;
        std::string message;
    };
    std::string deepZlib = packed.bytes;
    // The payload starts 13 bytes past the type code; byte 5 lies inside the deflate data, past
    // the 2-byte zlib header.
    deepZlib[packed.arrayProperty + 13 + 5] ^= 0x55;
    std::uint32_t packedLength;
    std::memcpy(&packedLength, &packed.bytes[stored], 4);
    std::string badChecksum = packed.bytes;  // the Adler-32 is the stream's last four bytes
    // This is the last byte of the stored stream, the low byte of the big-endian Adler-32.
    badChecksum[packed.arrayProperty + 13 + packedLength - 1] ^= 0x01;
    std::uint32_t runLength;
    // The run's stored length is read separately, because its stream is longer than packed's.
    std::memcpy(&runLength, &run.bytes[run.arrayProperty + 9], 4);
    std::string deepRun = run.bytes, badRunChecksum = run.bytes;
    deepRun[run.arrayProperty + 13 + 5] ^= 0x55;
    badRunChecksum[run.arrayProperty + 13 + runLength - 1] ^= 0x01;
    std::string unknownType = plain.bytes;
    unknownType[plain.arrayProperty] = 'x';
    // In the 7400 layout a header keeps end offset, property count and list length at +0, +4 and
    // +8. 13 + 320 - 1 leaves the list one byte short of the array property. 41 plain doubles need
    // 328 bytes, 39 or 41 declared make the stream's 320 bytes too many or too few, and 0xFFFFFFFF
    // doubles cannot come from a payload this small.
    const std::vector<Case> cases = {
        {"end offset past the file", put32(plain.bytes, plain.outer, 1u << 30), "lies outside the enclosing range"},
        {"child end past its parent", put32(plain.bytes, plain.array, plain.bytes.size() - 100),
         "lies outside the enclosing range"},
        {"end offset before the name", put32(plain.bytes, plain.array, plain.array + 3),
         "lies outside the enclosing range"},
        {"property length past the record", put32(plain.bytes, plain.array + 8, 100000), "runs past the record end"},
        {"property length too long", put32(plain.bytes, plain.array + 8, 13 + 320 - 1),
         "array payload needs 320 bytes, 319 left"},
        {"more properties than bytes", put32(plain.bytes, plain.array + 4, 1000), "1000 properties cannot fit"},
        {"property list longer than its properties", put32(plain.bytes, plain.array + 4, 0), "unused"},
        {"unknown type", unknownType, vertices + "property 0 has the unknown type code 0x78"},
        {"unknown encoding", put32(plain.bytes, encoding, 2), "encoding 2, neither 0 (plain) nor 1 (zlib)"},
        {"plain size mismatch", put32(plain.bytes, count, 41), "plain array of 41 doubles must hold 328 bytes"},
        {"stored length past the record", put32(packed.bytes, stored, 0xFFFFFFF0u), "array payload needs"},
        {"compressed count too small", put32(packed.bytes, count, 39), "inflates to more than the declared 312"},
        {"compressed count too large", put32(packed.bytes, count, 41), "inflates to 320 bytes instead of 328"},
        {"impossible inflation ratio", put32(packed.bytes, count, 0xFFFFFFFFu), "cannot come from"},
        {"damaged zlib data", deepZlib, "damaged or truncated zlib data"},
        {"wrong zlib checksum", badChecksum, "damaged or truncated zlib data"},
        {"run count too small", put32(run.bytes, run.arrayProperty + 1, 19999),
         "inflates to more than the declared 159992"},
        {"run count too large", put32(run.bytes, run.arrayProperty + 1, 20001), "inflates to 160000 bytes instead of"},
        {"damaged run", deepRun, "damaged or truncated zlib data"},
        {"wrong run checksum", badRunChecksum, "damaged or truncated zlib data"},
        {"no null record after children", plain.bytes.substr(0, plain.bytes.size() - 144 - 16 - 13 - 13) +
                                              std::string(13, '\0'),
         "not closed by a null record"},
    };
    for (const auto& c : cases) {
        const std::string error = parseError(c.bytes);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.label << ": " << error;
        // Every message must also start with the file name; rfind at position 0 tests only the
        // prefix.
        EXPECT_EQ(error.rfind("test.fbx: ", 0), 0u) << c.label << ": " << error;
    }
}

// Arrays are inflated after the tree is read; the error still names the array's own record, and
// the first fault in file order wins over damaged arrays and broken records after it.
TEST(FbxDocumentCodec, ReportsTheFirstFaultInFileOrderWhenArraysInflateLater) {
    struct Built {
        std::string bytes;
        std::vector<std::size_t> records, payloads;
    };
    auto build = [] {
        fbxtest::RawFbxBuilder raw(7400, false);
        Built b;
        for (const char* name : {"First", "Second", "Third"}) {
            b.records.push_back(raw.begin(name));
            // The payload offset lies past the type code and the three 4-byte array fields.
            b.payloads.push_back(raw.bytes.size() + 13);
            raw.propArray<double>('d', std::vector<double>(40, 2.0), true);
            // end(false): each of the three records is a leaf with one value and no null record of
            // its own.
            raw.end(false);
        }
        raw.nullRecord();
        raw.footer();
        b.bytes = raw.bytes;
        return b;
    };
    const Built good = build();
    ASSERT_EQ(parseError(good.bytes), "<parsed>");
    auto damaged = [&](std::initializer_list<std::size_t> arrays, bool breakThirdRecord) {
        std::string bytes = good.bytes;
        // Flips one byte inside each chosen array's deflate data.
        for (std::size_t a : arrays) bytes[good.payloads[a] + 5] ^= 0x55;
        if (breakThirdRecord) {
            // An end offset far past the file on the third record, a fault the tree reading finds
            // before any array is inflated.
            const std::uint32_t pastTheFile = 1u << 30;
            std::memcpy(&bytes[good.records[2]], &pastTheFile, 4);
        }
        return bytes;
    };
    auto zlibError = [&](std::size_t a) {
        static const char* names[] = {"First", "Second", "Third"};
        return "test.fbx: record '" + std::string(names[a]) + "' at byte " + std::to_string(good.records[a]) +
               ": compressed array of 40 doubles holds damaged or truncated zlib data";
    };
    EXPECT_EQ(parseError(damaged({1}, false)), zlibError(1));
    // The arrays are damaged in the order 2, 0, 1, yet First is named: file order decides.
    EXPECT_EQ(parseError(damaged({2, 0, 1}, false)), zlibError(0));
    // Second's zlib fault lies before Third's broken header in the file, so it is reported
    // although the header fault is found first.
    EXPECT_EQ(parseError(damaged({1}, true)), zlibError(1));
    // With no damaged arrays the broken header is reported, naming its record.
    EXPECT_NE(parseError(damaged({}, true)).find("record 'Third'"), std::string::npos);
    EXPECT_NE(parseError(damaged({}, true)).find("lies outside the enclosing range"), std::string::npos);
}

// A compressed array's declared size is only a claim: a payload that is no zlib data, or a stream
// that ends long before the declared size, must be refused at the cost of the file and of what
// the stream really holds, not of the sizes its arrays declare (here 1 GiB in all).
TEST(FbxDocumentCodec, ArraysDeclaringFarMoreThanTheyHoldCostOnlyWhatTheyHold) {
    // 1 MiB of zeros at level 9 makes a small stream. The 256 KiB of zeros appended after it make
    // the stored payload far larger than the stream.
    std::string shortStream(compressBound(1 << 20), '\0');
    {
        const std::string zeros(1 << 20, '\0');
        uLongf length = shortStream.size();
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(&shortStream[0]), &length,
                            reinterpret_cast<const Bytef*>(zeros.data()), zeros.size(), 9),
                  Z_OK);
        shortStream.resize(length);
        shortStream.append(256 << 10, '\0');  // bytes after the end of the stream count as stored
    }
    struct Case {
        const char* label;
        std::string payload;
        std::size_t ratio;  // of the declared size to the stored bytes
        const char* error;
    };
    // Each array declares ratio times its payload: about 256 MiB per array at ratio 1000, with
    // four arrays per file.
    const Case cases[] = {
        {"no zlib data", std::string(256 << 10, '\x55'), 1000, "holds damaged or truncated zlib data"},
        {"a stream of 1 MiB", shortStream, 1000, "inflates to 1048576 bytes instead of"},
        // A size real arrays compress to, so the property's own vector is sized for it.
        {"a stream of 1 MiB declaring 60 times its bytes", shortStream, 60, "inflates to 1048576 bytes instead of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // For the 256 KiB of 0x55 at ratio 1000 this is 262 144 000 bytes, 32 768 000 doubles.
        const std::uint32_t declared = std::uint32_t(c.payload.size() * c.ratio / sizeof(double));
        fbxtest::RawFbxBuilder raw(7400, false);
        // Four arrays, so at ratio 1000 the declared total of about 1 GiB far exceeds the 128 MiB
        // peak allowed below.
        for (int a = 0; a < 4; ++a) {
            raw.begin("Vertices");
            raw.propArrayFields('d', declared, 1, c.payload);
            raw.end(false);
        }
        raw.nullRecord();
        raw.footer();
        // The parse runs in a child process whose exit status carries the result: 0 when the
        // expected error was reported.
        const velmora_test::ChildMemory memory = velmora_test::peakMemoryGrowthInChild([&] {
            // The batch runs on this thread: the fork left no pool workers behind.
            const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
            return parseError(raw.bytes).find(c.error) != std::string::npos ? 0 : 1;
        });
        ASSERT_TRUE(memory.result.exited) << "signal " << memory.result.signal;
        EXPECT_EQ(memory.result.status, 0);
        // 128 << 10 KiB is 128 MiB.
        EXPECT_LT(memory.peakGrowthKb, 128 << 10);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Detects AddressSanitizer from GCC's macro or from Clang's __has_feature; without either it
// counts as absent.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A zlib stream of `zeros` zero bytes, whole or (`finished` false) cut after its last full block
// without a final one, followed by `tail`.
std::string zeroStream(std::size_t zeros, bool finished, const std::string& tail) {
    const std::string input(zeros, '\0');
    // 64 bytes beyond compressBound, so that a single deflate call can write everything.
    std::string stream(compressBound(uLong(zeros)) + 64, '\0');
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = uInt(input.size());
    z.next_out = reinterpret_cast<Bytef*>(&stream[0]);
    z.avail_out = uInt(stream.size());
    // Z_FULL_FLUSH ends the output on a byte boundary without a final block, so the stream has
    // neither an end nor an Adler-32; Z_FINISH completes it.
    EXPECT_EQ(deflate(&z, finished ? Z_FINISH : Z_FULL_FLUSH), finished ? Z_STREAM_END : Z_OK);
    // total_out is what deflate wrote; the rest of the buffer is dropped.
    stream.resize(z.total_out);
    deflateEnd(&z);
    return stream + tail;
}

// Nothing of a compressed array's declared size is taken before its bytes have shown that they
// produce it. Each payload here declares far more than the address space allowed to the reading
// process holds (or, under AddressSanitizer, whose shadow memory leaves no room for such a
// limit, more than any machine lends: 2^32-1 doubles); each must be refused with its format
// error, not with std::bad_alloc. Past the probe, the stream that ends short or breaks has shown
// only what it produced before.
TEST(FbxDocumentCodec, ArraysAreRefusedBeforeTheirDeclaredSizeIsTaken) {
    constexpr std::uint32_t kMostDoubles = 0xFFFFFFFFu;
    // The least payload from which a 1032-fold inflation, the most deflate reaches, could yield
    // 2^32-1 doubles: (34 359 738 360 + 1031) / 1032 = 33 294 321 bytes. The count is therefore
    // not refused on the ratio alone.
    const std::size_t leastForMostDoubles = std::size_t((std::uint64_t(kMostDoubles) * 8 + 1031) / 1032);
    const std::string garbage(1 << 20, '\x55');
    // Bytes after the end of a stream count as stored; a final block of the reserved type breaks it.
    const std::string endedShort = zeroStream(4 << 20, true, garbage);
    // Read from the least significant bit, 0x07 is a set final flag and block type 3, which the
    // walk and the inflater refuse.
    const std::string broken = zeroStream(4 << 20, false, "\x07" + garbage);
    struct Case {
        const char* label;
        std::string payload;
        std::uint32_t count;  // doubles
        const char* error;
    };
    // The first case declares 131 072 000 doubles, 1000 times the 1 MiB of garbage. The stream
    // cases declare 125 doubles, 1000 bytes, per stored byte.
    const Case cases[] = {
        {"no zlib data declaring 1000 times its bytes", garbage, 1000 * (1 << 17),
         "holds damaged or truncated zlib data"},
        {"no zlib data declaring 2^32-1 doubles", std::string(leastForMostDoubles, '\x55'), kMostDoubles,
         "holds damaged or truncated zlib data"},
        {"a stream of 4 MiB declaring 1000 times its bytes", endedShort, std::uint32_t(endedShort.size() * 125),
         "inflates to 4194304 bytes instead of"},
        {"a stream broken after 4 MiB declaring 1000 times its bytes", broken, std::uint32_t(broken.size() * 125),
         "holds damaged or truncated zlib data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fbxtest::RawFbxBuilder raw(7400, false);
        raw.begin("Vertices");
        raw.propArrayFields('d', c.count, 1, c.payload);
        raw.end(false);
        raw.nullRecord();
        raw.footer();
        // Runs in a child process, so the address space limit and any failed allocation stay out
        // of the test process.
        const velmora_test::ChildResult result = velmora_test::runInChild([&] {
            const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
            if (!kAddressSanitizer) {
                // The soft limit is the process's current size plus 512 MiB, converted from KiB to
                // bytes. That is below every declared size here and above what the streams truly
                // produce; the hard limit stays unlimited.
                const rlimit limit{rlim_t(velmora_test::statusKilobytes("VmSize") + (512 << 10)) << 10, RLIM_INFINITY};
                if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
            }
            try {
                // std::bad_alloc is caught here, so an allocation sized by the declared count
                // shows as status 2 rather than ending the child.
                return parseError(raw.bytes).find(c.error) != std::string::npos ? 0 : 1;
            } catch (const std::bad_alloc&) {
                return 2;
            }
        });
        ASSERT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.status, 0) << "1: another message, 2: std::bad_alloc, 3: no address space limit";
    }
}

// The other side of the same bound: a stream that truly inflates a thousandfold still loads.
TEST(FbxDocumentCodec, ArraysInflatingAThousandfoldLoad) {
    // 4 Mi int32 zeros, 16 MiB of values.
    const std::vector<std::int32_t> zeros(std::size_t(4) << 20, 0);
    fbxtest::RawFbxBuilder raw(7400, false);
    raw.begin("PolygonVertexIndex");
    raw.propArray<std::int32_t>('i', zeros, true);
    raw.end(false);
    raw.nullRecord();
    raw.footer();
    // The whole file must be under a thousandth of the values, so the array lies past a
    // thousandfold ratio.
    ASSERT_LT(raw.bytes.size() * 1000, zeros.size() * sizeof(std::int32_t));
    const Document document = parse(raw.bytes);
    ASSERT_EQ(document.records.size(), 1u);
    EXPECT_TRUE(document.records[0].properties.at(0).get<std::vector<std::int32_t>>() == zeros);
}

// A stream of `zeros` zero bytes (1 + 258k + 7 of them) whose matches name their distance
// through an empty code: libdeflate reads each such distance as 1, while the code walk declines
// the stream at its first match and leaves it to the inflater.
std::string zeroStreamWithEmptyDistanceCode(std::size_t zeros) {
    // A two-byte zlib header that run() accepts; the deflate bits follow it.
    std::string bytes = "\x78\x01";
    std::uint64_t buffer = 0;
    int held = 0;
    // Appends the low count bits of value, least significant first, and flushes each completed
    // byte; held counts the bits still buffered.
    auto put = [&](std::uint32_t value, int count) {  // least significant bit first
        buffer |= std::uint64_t(value) << held;
        for (held += count; held >= 8; held -= 8, buffer >>= 8) bytes.push_back(char(buffer & 0xFF));
    };
    // Huffman codes go out most significant bit first, one bit at a time through put.
    auto code = [&](std::uint32_t value, int length) {  // most significant bit first
        for (int b = length - 1; b >= 0; --b) put((value >> b) & 1u, 1);
    };
    put(1, 1);                 // the final block
    put(2, 2);                 // dynamic codes
    // 29 + 257 = 286 literal/length lengths follow.
    put(286 - 257, 5);         // literal/length codes up to 285
    put(0, 5);                 // one distance code, of no length
    // 14 + 4 = 18 code length code lengths, enough to reach code 1 in the stored order.
    put(18 - 4, 4);            // code length codes in the stored order up to 1
    // Codes 18, 0, 2 and 1 get length 2 and every other code length 0, a complete code of four
    // 2-bit codes.
    for (int order : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1})
        put(order == 18 || order == 0 || order == 2 || order == 1 ? 2 : 0, 3);
    // Code length codes 0, 1, 2 and 18 are 00, 01, 10 and 11; literal 0 gets 1 bit, the end of
    // the block and length 258 2 bits each.
    const auto zerosRun = [&](int run) {
        code(3, 2);
        put(std::uint32_t(run - 11), 7);
    };
    // Symbol 1 gives literal 0 one bit; 138 + 117 zeros cover literals 1 to 255. Symbol 2 gives
    // 256 two bits, 28 zeros cover 257 to 284, symbol 2 gives 285 two bits, and symbol 0 leaves
    // the only distance code without a length: 286 + 1 lengths in all.
    code(1, 2);
    zerosRun(138);
    zerosRun(117);
    code(2, 2);
    zerosRun(28);
    code(2, 2);
    code(0, 2);
    // Literal 0 is 0, the end of the block 10, length 258 11, followed by its empty distance code.
    std::size_t left = zeros - 1;
    code(0, 1);
    // Each length-258 symbol is followed by one zero bit where a distance would be read. The loop
    // stops with 7 to 264 zeros left; for 1 + 258k + 7 zeros it makes k matches and leaves 7
    // literals.
    for (; left >= 258 + 7; left -= 258) {
        code(3, 2);
        put(0, 1);
    }
    for (; left > 0; --left) code(0, 1);
    code(2, 2);
    // Pads the last partial byte with zero bits, so the Adler-32 starts on a byte boundary.
    if (held > 0) put(0, 8 - held);
    const std::string input(zeros, '\0');
    // adler32(0, nullptr, 0) is the initial value, which the zeros then update.
    const uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(input.data()), uInt(zeros));
    // The checksum goes out most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char((adler >> shift) & 0xFF));
    return bytes;
}

// A stream the code walk declines but the inflater reads loads all the same: the storage it is
// tried in, sized by what the walk saw, grows until the stream fits.
TEST(FbxDocumentCodec, ArraysOnlyTheInflaterFollowsLoad) {
    // 1 048 520 bytes, a multiple of 8, so the declared double count covers every byte the stream
    // produces.
    const std::size_t zeros = 1 + 258 * 4064 + 7;  // 131 065 doubles
    const std::string stream = zeroStreamWithEmptyDistanceCode(zeros);
    // The stream inflates more than 500-fold.
    ASSERT_GT(zeros, stream.size() * 500);
    // The walk returns -1 for this stream, so its length cannot size the array.
    ASSERT_EQ(ondrel::fbx::zlibStreamLength(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(), zeros),
              -1);
    fbxtest::RawFbxBuilder raw(7400, false);
    raw.begin("Normals");
    raw.propArrayFields('d', std::uint32_t(zeros / 8), 1, stream);
    raw.end(false);
    raw.nullRecord();
    raw.footer();
    // Parsing must still produce all 131 065 zero doubles.
    const Document document = parse(raw.bytes);
    ASSERT_EQ(document.records.size(), 1u);
    EXPECT_TRUE(document.records[0].properties.at(0).get<std::vector<double>>() == std::vector<double>(zeros / 8, 0.0));
}

// A large array must not exist twice over while it is decoded, nor be inflated first into
// storage of its own: the peak may rise by its size, not twice it, even where freed blocks stay
// resident (AddressSanitizer's quarantine). Texture coordinates of a grid, corner by corner, are
// the most compressible array of a curved mesh export (about ten to one); the normals of a flat
// mesh are one value repeated, like zeros, which compress far beyond any ratio a curved mesh
// reaches.
TEST(FbxDocumentCodec, LargeArraysDecodeWithoutASecondCopy) {
    constexpr int kSide = 512;  // 1.5M corners, 24 MiB of coordinates
    std::vector<double> uvs;
    // 12 doubles per cell: two triangles of three corners, two coordinates per corner.
    uvs.reserve(std::size_t(12) * kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double u0 = x / double(kSide - 1), u1 = (x + 1) / double(kSide - 1);
            const double v0 = y / double(kSide - 1), v1 = (y + 1) / double(kSide - 1);
            uvs.insert(uvs.end(), {u0, v0, u1, v0, u1, v1, u0, v0, u1, v1, u0, v1});
        }
    // 24 MiB is 24 576 KiB.
    const long arrayKb = long(uvs.size() * sizeof(double)) >> 10;
    struct Case {
        const char* label;
        std::vector<double> values;
        std::size_t minRatio, maxRatio;
    };
    Case cases[] = {{"grid texture coordinates", std::move(uvs), 5, 20},
                    {"zeros", std::vector<double>(std::size_t(arrayKb) << 7, 0.0), 500, 1032}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        Document document;
        document.version = 7500;
        document.add("Geometry").add("LayerElementUV").add("UV", {Property::doubleArray(std::move(c.values))});
        const std::string bytes = serializeFbxDocument(document);
        // The serialized file must lie between 1/maxRatio and 1/minRatio of the array: 5 to 20
        // times smaller for the coordinates, 500 to 1032 for the zeros.
        ASSERT_LT(bytes.size() * c.minRatio, std::size_t(arrayKb) << 10);
        ASSERT_GT(bytes.size() * c.maxRatio, std::size_t(arrayKb) << 10);
        const velmora_test::ChildMemory memory = velmora_test::peakMemoryGrowthInChild([&] {
            const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
            return parse(bytes) == document ? 0 : 1;
        });
        ASSERT_TRUE(memory.result.exited) << "signal " << memory.result.signal;
        EXPECT_EQ(memory.result.status, 0);
        // The child's peak may grow by at most 1.25 times the array, less than a second copy would
        // take.
        EXPECT_LT(memory.peakGrowthKb, arrayKb * 5 / 4);
    }
}

// Arrays compress and inflate in parallel; neither the bytes nor the tree may depend on how many
// threads did it.
TEST(FbxDocumentCodec, ThreadCountChangesNeitherTheBytesNorTheTree) {
    Document document;
    document.version = 7500;
    Record& objects = document.add("Objects");
    for (int a = 0; a < 24; ++a) {
        // Sizes 1000 + 7919·a differ for all 24 arrays, from 1 000 to 183 137 doubles.
        std::vector<double> values(std::size_t(1000 + 7919 * a));
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::sin(double(i) * 0.01 * (a + 1));
        std::vector<std::int32_t> indexes(values.size() / 3);
        std::iota(indexes.begin(), indexes.end(), a);
        Record& geometry = objects.add("Geometry", {Property::int64(a)});
        geometry.add("Vertices", {Property::doubleArray(std::move(values))});
        geometry.add("Indexes", {Property::int32Array(std::move(indexes)), Property::float32(1.5f)});
    }
    auto withThreads = [&](std::size_t threads) {
        // global_control caps TBB's parallelism only while this lambda runs.
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        std::string bytes = serializeFbxDocument(document);
        EXPECT_EQ(parse(bytes), document) << threads << " threads";
        return bytes;
    };
    const std::string one = withThreads(1);
    // 8 and 2 threads must give the same bytes as 1.
    EXPECT_TRUE(one == withThreads(8));
    EXPECT_TRUE(one == withThreads(2));
}

// An array encoded ahead of its document, whole or streamed in uneven pieces, is stored exactly as
// the writer stores the same values given plainly, for every array type and on both sides of the
// compression threshold.
TEST(FbxDocumentCodec, EncodedArraysAreStoredAsTheirPlainValues) {
    struct Case {
        std::string label;
        Property plain;
        Property encoded;
    };
    // One set of deflaters serves every stream below.
    const ondrel::fbx::ArrayDeflaters deflaters;
    auto streamed = [&deflaters](PropertyType type, const auto& values) {
        ondrel::fbx::ArrayStream stream(type, deflaters);
        // Pieces of 1, 4, 13, 40 values and so on, each three times the last plus one, with the
        // last clamped to what remains; an empty vector appends nothing.
        for (std::size_t at = 0, piece = 1; at < values.size(); at += piece, piece = piece * 3 + 1) {
            piece = std::min(piece, values.size() - at);
            stream.append(values.data() + at, piece);
        }
        return Property::encodedArray(stream.finish());
    };
    std::vector<Case> cases;
    auto addCases = [&cases, &streamed](auto zero, PropertyType type, auto makePlain) {
        using T = decltype(zero);
        // The largest count the writer keeps plain, so the next count is the first compressed one.
        const std::size_t atThreshold = ondrel::fbx::kCompressArraysAboveBytes / sizeof(T);
        for (std::size_t count :
             {std::size_t(0), std::size_t(1), atThreshold, atThreshold + 1, std::size_t(5000), std::size_t(100000)}) {
            std::vector<T> values(count);
            for (std::size_t i = 0; i < count; ++i) {
                const double wave = std::sin(double(i) * 0.37) * 100.0;
                // Integers wrap into their type (bytes too) rather than convert out of range.
                if constexpr (std::is_integral_v<T>)
                    values[i] = T(std::llround(wave));
                else
                    values[i] = T(wave);
            }
            // The label starts with the type's code character.
            const std::string label = std::string(1, char(type)) + " x" + std::to_string(count);
            // Each count yields two cases: encoded whole by encodeArray, and streamed in pieces.
            cases.push_back({label, makePlain(values), Property::encodedArray(encodeArray(type, values.data(), count))});
            cases.push_back({label + " in pieces", makePlain(values), streamed(type, values)});
        }
    };
    addCases(0.0, PropertyType::DoubleArray, Property::doubleArray);
    addCases(0.0f, PropertyType::FloatArray, Property::floatArray);
    addCases(std::int32_t(0), PropertyType::Int32Array, Property::int32Array);
    addCases(std::int64_t(0), PropertyType::Int64Array, Property::int64Array);
    addCases(std::uint8_t(0), PropertyType::BoolArray, Property::boolArray);
    addCases(std::uint8_t(0), PropertyType::ByteArray, Property::byteArray);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.encoded.type(), c.plain.type());
        EXPECT_EQ(c.encoded.arraySize(), c.plain.arraySize());
        EXPECT_TRUE(c.encoded.isArray());
        for (std::uint32_t version : {7400u, 7500u}) {
            Document plain, encoded;
            plain.version = encoded.version = version;
            // The array appears after another property in a list and alone as a record's value, in
            // both the plain and the encoded document.
            plain.add("Objects").add("Geometry", {Property::int64(1), c.plain}).add("Vertices", c.plain);
            encoded.add("Objects").add("Geometry", {Property::int64(1), c.encoded}).add("Vertices", c.encoded);
            const std::string bytes = serializeFbxDocument(encoded);
            // Byte equality shows that encoded arrays are stored as the plain values would be,
            // compression choice included. Parsing returns them as plain arrays.
            EXPECT_TRUE(bytes == serializeFbxDocument(plain)) << version;
            EXPECT_EQ(parse(bytes), plain) << version;
        }
    }
}

TEST(FbxDocumentCodec, EncodedArraysRefuseWhatNoReaderCouldTake) {
    // A null encoded array and a scalar type are refused when the array is made.
    EXPECT_THROW(Property::encodedArray(nullptr), std::invalid_argument);
    const std::int32_t value = 5;
    EXPECT_THROW(encodeArray(PropertyType::Int32, &value, 1), std::invalid_argument);
    const Property encoded = Property::encodedArray(encodeArray(PropertyType::Int32Array, &value, 1));
    // An encoded property does not decode on access; its values come back through a write and a
    // parse.
    EXPECT_THROW(encoded.get<std::vector<std::int32_t>>(), FormatError) << "its values stay encoded";

    auto written = [](EncodedArray array) {
        Document document;
        document.add("P", {Property::encodedArray(std::make_shared<const EncodedArray>(std::move(array)))});
        return serializeFbxDocument(document);
    };
    // Two int32 take 8 plain bytes; 7 bytes or encoding 2 make the writer throw FormatError.
    EXPECT_NO_THROW(written({PropertyType::Int32Array, 2, 0, std::vector<std::uint8_t>(8)}));
    EXPECT_THROW(written({PropertyType::Int32Array, 2, 0, std::vector<std::uint8_t>(7)}), FormatError)
        << "a plain array's bytes follow from its count";
    EXPECT_THROW(written({PropertyType::Int32Array, 2, 2, std::vector<std::uint8_t>(8)}), FormatError)
        << "an encoding no reader knows";
}

TEST(FbxDocumentCodec, RefusesNestingDeeperThanTheBound) {
    auto nested = [](int depth) {
        fbxtest::RawFbxBuilder raw(7400, false);
        for (int i = 0; i < depth; ++i) raw.begin("N");
        for (int i = 0; i < depth; ++i) raw.end(true);
        raw.nullRecord();
        return raw.bytes;
    };
    // 64 nested levels parse and 65 do not; 100 000 levels are refused by the same bound.
    EXPECT_EQ(parseError(nested(64)), "<parsed>");
    EXPECT_NE(parseError(nested(65)).find("records nest deeper than 64 levels"), std::string::npos);
    EXPECT_NE(parseError(nested(100000)).find("records nest deeper"), std::string::npos);
}

TEST(FbxDocumentCodec, WriterRefusesWhatTheFormatCannotHold) {
    Document document;
    document.version = 7300;
    // The writer does not produce 7300 files, though the reader takes them.
    EXPECT_THROW(serializeFbxDocument(document), FormatError);
    document.version = 7500;
    // A name is limited to 255 bytes, the most its length byte holds.
    document.add(std::string(256, 'n'));
    EXPECT_THROW(serializeFbxDocument(document), FormatError);
    document.records[0].name.resize(255);
    EXPECT_NO_THROW(serializeFbxDocument(document));

    Document deep;
    Record* level = &deep.add("N");
    // 65 levels, one past what the reader accepts, are refused already at writing.
    for (int i = 1; i < 65; ++i) level = &level->add("N");
    EXPECT_THROW(serializeFbxDocument(deep), FormatError) << "the reader would refuse it";
}

TEST(FbxDocumentCodec, TypedAccessRefusesTheWrongType) {
    // Each accessor checks the stored type: a string gives no integer, number or double vector,
    // and an array gives no text. A float32 widens to a number and an int16 to an integer.
    const Property text = Property::string("abc");
    EXPECT_THROW(text.toInteger(), FormatError);
    EXPECT_THROW(text.toNumber(), FormatError);
    EXPECT_THROW(text.get<std::vector<double>>(), FormatError);
    EXPECT_EQ(Property::float32(0.5f).toNumber(), 0.5);
    EXPECT_EQ(Property::int16(-3).toInteger(), -3);
    EXPECT_THROW(Property::doubleArray({}).toText(), FormatError);
}

}  // namespace
