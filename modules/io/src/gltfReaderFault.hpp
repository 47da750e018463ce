#pragma once

#include <string>

namespace vorlune {

// Called inside a catch block: rethrows what was caught (a refusal of the reader, jsoncpp's or the
// image library's exception, an allocation failure) as one GltfReaderError that names `document`.
[[noreturn]] void rethrowNamingDocument(const std::string& document);

// What `step` returns; whatever it throws becomes one GltfReaderError naming `document`.
template <typename Step>
auto namingDocument(const std::string& document, Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (...) {
        rethrowNamingDocument(document);
    }
}

}  // namespace vorlune
