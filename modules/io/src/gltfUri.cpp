/*
 * Sorts the uris a glTF document gives for buffers and images into two kinds. Data uris are
 * decoded from base64, and any other uri becomes a percent-decoded relative file name. Faults come
 * back as text, with the empty string meaning success.
 */
#include "gltfUri.hpp"

#include <algorithm>
#include <cctype>

#include "ondrel/encryption/base64DecodeBytes.hpp"

namespace vorlune::gltfuri {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// RFC 3986: a scheme is a letter followed by letters, digits, "+", "-" or "." up to a ":".
bool hasScheme(const std::string& uri) {
    const size_t colon = uri.find(':');
    // A leading letter and a colon are enough to count as a scheme, so "C:/x" has the scheme "C"
    // and is refused.
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(uri[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(uri[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

bool isDataUri(std::string_view uri) {
    return uri.compare(0, 5, "data:") == 0;
}

std::string decodeDataUri(std::string_view uri, std::vector<char>& bytes) {
    const size_t comma = uri.find(',');
    constexpr std::string_view kBase64 = ";base64";
    // The comma must follow ";base64", with room for "data:" before it. In "data:;base64,QQ==" the
    // comma sits at 12, which is 5 + 7.
    if (comma == std::string_view::npos || comma < 5 + kBase64.size() ||
        uri.compare(comma - kBase64.size(), kBase64.size(), kBase64) != 0)
        return "a data uri that is not base64";
    if (!base64DecodeStrict(uri.data() + comma + 1, uri.size() - comma - 1, bytes)) return "bad base64 in a data uri";
    return "";
}

std::string relativeName(const std::string& uri, std::string& name) {
    if (uri.empty()) return "an empty uri";
    if (hasScheme(uri)) return "a uri with a scheme: " + uri;
    std::string decoded;
    decoded.reserve(uri.size());
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            decoded.push_back(uri[i]);
            continue;
        }
        // A "%" needs two characters after it, so a trailing "%4" is a bad escape. An invalid
        // first digit skips reading the second.
        const int high = i + 2 < uri.size() ? hexValue(uri[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(uri[i + 2]) : -1;
        if (low < 0) return "a bad escape in the uri " + uri;
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (decoded.find('\0') != std::string::npos) return "a NUL in the uri " + uri;
    // `decoded` is not empty here: the uri is not empty, and each character or escape adds one
    // byte.
    if (decoded.front() == '/' || decoded.front() == '\\') return "an absolute uri: " + uri;
    // Components split at either separator: "..\" climbs on the systems that read "\" as one.
    size_t start = 0;
    // Scans the decoded text, so "%2e%2e/x" is caught as "..". The condition start <= size also
    // checks the last component, so "a/.." is refused.
    while (start <= decoded.size()) {
        const size_t end = std::min(decoded.find_first_of("/\\", start), decoded.size());
        if (decoded.compare(start, end - start, "..") == 0) return "a \"..\" component in the uri " + uri;
        start = end + 1;
    }
    name.swap(decoded);
    return "";
}

}  // namespace vorlune::gltfuri
