#pragma once

#include <string>

#include <opencv2/core/persistence.hpp>

#include "ondrel/utils/export.hpp"

// Reading the image library's storage files (YAML, XML, JSON) from outside input.
//
// OpenCV 4.6's storage parser reads past its buffer on text holding NUL or other control bytes, its
// YAML parser loops forever on some content after the end of the first collection (a stray "-"),
// its XML parser follows a null pointer when the text ends (blanks, line ends and what follows a
// carriage return aside) right after an attribute's "=", and its base64 reader spins forever on
// binary data whose header names no element type; an empty YAML key makes it read before its
// buffer, and it recurses once per level of nesting without a bound.
// Every file the library reads through cv::FileStorage goes through this screen first, so a
// hostile file is a parse error and never a crash or a hang.

namespace vorlune {

// Largest storage file the library reads (after gzip decoding).
constexpr std::size_t maxStorageTextBytes = std::size_t(256) << 20;

// Deepest nesting the library reads: collections inside collections (YAML block or flow, JSON) or
// elements inside elements (XML), the outermost one counted. The parser recurses once per level on
// the caller's stack (up to about 400 bytes a level, in XML): this many levels fit with room to
// spare in a thread of 512 KiB, while the library's own files nest four levels at most.
constexpr std::size_t maxStorageNesting = 256;

// Throws cv::Exception (cv::Error::StsParseError, naming the line) when `text` holds a byte below
// 0x20 other than tab, line feed and carriage return, or when it is YAML ("%YAML" first) with content
// after a "..." end marker, or with content after a first collection that does not start in column 0
// (one indented, tagged or anchored: a line indented less than its content; a flow collection: what
// follows its closing bracket), or when the parser, reading the text token by token, would reach
// an XML attribute's "=" with nothing but blanks and line ends after it to the end of the text, or
// binary data whose header names no element type, or a YAML "!!binary" tag that ends its line
// (after which the parser reads past the line), or an empty YAML key (whose end the parser looks
// for before its start), or nesting deeper than maxStorageNesting. Binary data counts only where
// the parser starts it: a YAML binary tag in a value's place, an XML element with type_id="binary",
// a JSON string value that begins "$base64$"; the same words in comments, keys, other values or
// attributes are text. Lines end at a carriage return as at a line feed where the parser reads them
// so (between tokens, in comments, in YAML layout), but not inside an XML attribute value.
// Everything else is left to the parser, which may still refuse it. Linear in the length of `text`
// whatever its layout (a text on one line included).
VELMORA_EXPORT void checkStorageText(const std::string& text);

// Opens the storage file at `path` for reading: reads it whole (gzip-decoded when the name ends in
// ".gz"), screens it with checkStorageText and parses it from memory into `storage`. Returns false,
// with `storage` released, when the file cannot be read, is larger than maxStorageTextBytes or holds
// a damaged gzip stream; throws cv::Exception when the text is refused or does not parse.
VELMORA_EXPORT bool openStorageForReading(const std::string& path, cv::FileStorage& storage);

}  // namespace vorlune
