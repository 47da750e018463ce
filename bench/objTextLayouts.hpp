#pragma once

// A textured grid written as OBJ text in the layouts other writers choose: how numbers are printed,
// what separates tokens and what ends lines. The reader's cost must follow the file's size in
// each of them.

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>

namespace velmora_bench {

struct ObjTextLayout {
    const char* name;
    const char* number;     // printf format of one coordinate
    const char* separator;  // between two tokens
    const char* lineEnd;
};

// Short decimals (our writer, most tools), 17 significant digits (Python, NumPy, three.js), C's
// exponent form, runs of blanks and tabs, CRLF lines, and tokens longer than any double needs.
inline const ObjTextLayout kObjTextLayouts[] = {
    {"short", "%.6g", " ", "\n"},           {"digits17", "%.17g", " ", "\n"},
    {"exponents", "%.6e", " ", "\n"},       {"blankRuns", "%.6g", " \t  ", "\n"},
    {"crlf", "%.6g", " ", "\r\n"},          {"longTokens", "%.30f", " ", "\n"},
};

// The text of a side x side grid of vertices with one texture coordinate per vertex and two
// triangles per cell.
inline std::string objGridText(const ObjTextLayout& layout, int side) {
    std::string text;
    char number[96];
    const auto put = [&](const char* keyword, std::initializer_list<double> values) {
        text += keyword;
        for (double v : values) {
            std::snprintf(number, sizeof number, layout.number, v);
            text += layout.separator;
            text += number;
        }
        text += layout.lineEnd;
    };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            put("v", {double(float(x * 0.01)), double(float(y * 0.01)), double(float(0.1 * std::sin(x * 0.05) * std::cos(y * 0.07)))});
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) put("vt", {double(x) / (side - 1), double(y) / (side - 1)});
    const auto corner = [&](long v) { return std::to_string(v + 1) + "/" + std::to_string(v + 1); };
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const long a = long(y) * side + x, b = a + 1, c = a + side, d = c + 1;
            text += "f" + std::string(layout.separator) + corner(a) + layout.separator + corner(b) + layout.separator +
                    corner(d) + layout.lineEnd;
            text += "f" + std::string(layout.separator) + corner(a) + layout.separator + corner(d) + layout.separator +
                    corner(c) + layout.lineEnd;
        }
    return text;
}

// Writes the grid in `layout` with the side that brings the file nearest `megabytes` and returns
// the grid's side. The bytes per vertex grow with the face numbers' digits, so a first guess from a
// small grid is corrected once from the text it gives.
inline int writeObjGrid(const std::string& path, const ObjTextLayout& layout, double megabytes) {
    const double bytes = megabytes * 1024 * 1024;
    const int probe = 64;
    int side = int(std::lround(probe * std::sqrt(bytes / double(objGridText(layout, probe).size()))));
    std::string text = objGridText(layout, side);
    side = int(std::lround(side * std::sqrt(bytes / double(text.size()))));
    text = objGridText(layout, side);
    std::ofstream(path, std::ios::binary) << text;
    return side;
}

}  // namespace velmora_bench
