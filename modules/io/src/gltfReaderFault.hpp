#pragma once

#include <string>

namespace vorlune {

// Called inside a catch block: rethrows what was caught (a refusal of the reader, jsoncpp's or the
// image library's exception, an allocation failure) as one GltfReaderError that names `document`.
[[noreturn]] void rethrowNamingDocument(const std::string& document);

}  // namespace vorlune
