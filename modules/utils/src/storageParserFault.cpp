#include "storageParserFault.hpp"

#include "storageParserWalk.hpp"

namespace vorlune::detail {

ParserFault findParserFault(std::string_view text, StorageSyntax syntax) {
    switch (syntax) {
        case StorageSyntax::yaml:
            return storagewalk::findYamlParserFault(text);
        case StorageSyntax::xml:
            return storagewalk::findXmlParserFault(text);
        case StorageSyntax::json:
            return storagewalk::findJsonParserFault(text);
    }
    return {};
}

}  // namespace vorlune::detail
