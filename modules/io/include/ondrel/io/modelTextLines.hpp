#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "ondrel/utils/export.hpp"

// Line helpers of the text model-file readers (OBJ, VRML, SMD, ASCII PLY).

// Removes the trailing characters that are not ASCII letters or digits (blanks, '\r', punctuation).
// A line without any letter or digit is left unchanged.
VELMORA_EXPORT void cleanLine(std::string& line);

// Reads lines into `line` until one whose blank-trimmed copy does not start with `commentPrefix`
// (an empty prefix skips every line); `line` itself is returned untrimmed. Returns false as soon as
// a read fails (end of file, or a stream that cannot be read).
VELMORA_EXPORT bool readNextNonCommentedLine(std::ifstream& in, std::string& line, const std::string& commentPrefix);

// Replaces `values` with the fields of `text` split at `delimiter`, each converted with atof (0 for a
// field that is no number). Parsing stops at the first empty field and after the last delimiter.
VELMORA_EXPORT void string2floats(const std::string& text, std::vector<float>& values, char delimiter);

namespace vorlune {

// Position of the first element of [first, last) equal to `value`, counted from `first`; -1 when
// there is none.
template <typename Value, typename Iterator>
int indexOf(const Value& value, Iterator first, Iterator last) {
    int position = 0;
    for (Iterator it = first; it != last; ++it, ++position)
        if (*it == value) return position;
    return -1;
}

}  // namespace vorlune
