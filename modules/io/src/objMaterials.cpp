/*
 * Writes an OBJ material library: blocks named material_0, material_1 and so on, one per texture,
 * and optionally a material_unknown block without a map. The text is built in memory and written
 * with a single replaceWholeFile call.
 */
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondrel/io/objFiles.hpp"
#include "ondrel/utils/fileBytes.hpp"

// A std::runtime_error from writing is caught and dropped, so saveMTL returns normally either way.
void saveMTL(const std::string& path, const std::vector<std::string>& textureNames, bool hasUnknownMaterial) {
    std::ostringstream out;
    out << "# Created by Vorlune\n";
    for (size_t i = 0; i < textureNames.size(); ++i)
        addMaterialToMTL(out, "material_" + std::to_string(i), textureNames[i]);
    if (hasUnknownMaterial) addMaterialToMTL(out, "material_unknown", "");
    const std::string text = out.str();
    try {
        vorlune::replaceWholeFile(path, text.data(), text.size());
    } catch (const std::runtime_error&) {
    }
}

void addMaterialToMTL(std::ostream& out, const std::string& materialName, const std::string& textureName) {
    out << "\n"
        << "newmtl " << materialName << "\n"
        << "Ka 1.000000 0.000000 0.000000\n"
        << "Kd 1.000000 1.000000 1.000000\n"
        << "Ks 0.000000 0.000000 0.000000\n"
        << "Tr 0.000000\n"
        << "illum 0\n"
        << "Ns 0.000000\n";
    // Only the part after the last '/' or '\' is written: "tex/a.png" becomes "map_Kd a.png".
    if (!textureName.empty()) {
        const size_t separator = textureName.find_last_of("/\\");
        out << "map_Kd " << (separator == std::string::npos ? textureName : textureName.substr(separator + 1))
            << "\n";
    }
}
