// The VRML and SMD writers format their numbers in bulk; these tests hold their files equal, byte
// for byte, to what formatting each value through a classic-locale stream gives (precision 10 for
// VRML, the default 6 for SMD), on a mesh of values that need each of the stream's rules.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <random>
#include <sstream>

#include "ondrel/io/smdFiles.hpp"
#include "ondrel/io/vrmlFiles.hpp"
#include "utils/test/testSupport.hpp"

namespace {

using velmora_test::readFile;
using velmora_test::TempFolder;
using Points = std::vector<cv::Point3f>;
using Faces = std::vector<std::vector<size_t>>;
using UvMapping = std::vector<std::vector<cv::Point2d>>;

// Values where %g changes form or rounds: signs, -0, tiny, denormal and huge values, integers with
// more digits than the precision, the fixed/exponent borders, halves, NaN and infinities.
const double kSpecials[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            0.5,
                            1e-4,
                            9.99999e-5,
                            1e-5,
                            123456.0,
                            1234567.0,
                            999999.5,
                            9999999999.0,
                            12345678901.0,
                            0.1,
                            1.0 / 3.0,
                            -2.5e-7,
                            1e-38,
                            1e-45,
                            3.4e38,
                            -1.7e308,
                            4.9e-324,
                            2.2250738585072014e-308,
                            std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};

// A mesh whose positions, normals, texture coordinates and weights run through the special values
// and then through random values of every sign and magnitude.
struct VariedMesh {
    Points vertices, normals;
    Faces faces;
    UvMapping uv;
    vorlune::BonesData bones;

    VariedMesh() {
        std::mt19937_64 random(20261213);
        std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
        std::uniform_int_distribution<int> exponent(-50, 40);
        size_t special = 0;
        auto next = [&]() -> double {
            if (special < 3 * (sizeof kSpecials / sizeof kSpecials[0]))
                return kSpecials[special++ % (sizeof kSpecials / sizeof kSpecials[0])];
            switch (random() % 4) {
            case 0: return double(std::int64_t(random() % 2000000) - 1000000);
            case 1: return mantissa(random);
            default: return mantissa(random) * std::pow(10.0, exponent(random));
            }
        };
        for (int i = 0; i < 600; ++i) {
            vertices.emplace_back(float(next()), float(next()), float(next()));
            normals.emplace_back(float(next()), float(next()), float(next()));
        }
        std::uniform_int_distribution<size_t> vertex(0, vertices.size() - 1);
        for (int j = 0; j < 900; ++j) {
            faces.push_back({vertex(random), vertex(random), vertex(random)});
            uv.push_back({{next(), next()}, {next(), next()}, {next(), next()}});
        }
        bones.bones[0] = vorlune::Bone();
        bones.bones[0].name = "\"root\"";
        bones.bones[0].parent = -1;
        bones.bones[17] = vorlune::Bone();
        bones.bones[17].name = "jaw";
        bones.bones[17].parent = 0;
        bones.links.resize(vertices.size());
        for (size_t i = 0; i < vertices.size(); ++i)
            for (size_t l = 0; l < i % 4; ++l)
                bones.links[i].push_back({int(random() % 40) - 3, float(next())});
    }
};

// The VRML text as the writer formatted it value by value through a stream.
std::string streamedVrml(const VariedMesh& m, const std::vector<std::string>& comments) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(10);
    out << "#VRML V2.0 utf8\n# Created by Vorlune\n# Physical units: " << physicalUnits2string(PhysicalUnits(2))
        << '\n';
    for (const std::string& comment : comments) out << "# " << comment << '\n';
    out << "NavigationInfo {type [ \"EXAMINE\", \"ANY\" ]}\n"
           "Transform {\nscale 1 1 1\ntranslation 0 0 0\nchildren\n[\nShape\n{\ngeometry IndexedFaceSet\n{\n"
           "creaseAngle .5\nsolid FALSE\ncoord Coordinate\n{\npoint\n[";
    for (size_t i = 0; i < m.vertices.size(); ++i)
        out << (i % 4 ? "" : "\n") << m.vertices[i].x << ' ' << m.vertices[i].y << ' ' << m.vertices[i].z << ", ";
    out << "\n]\n}\ntexCoord TextureCoordinate\n{\npoint\n[";
    for (size_t j = 0; j < m.uv.size(); ++j) {
        out << (j % 4 ? "" : "\n");
        for (const cv::Point2d& uv : m.uv[j]) out << uv.x << ' ' << 1 - uv.y << ' ';
    }
    out << "\n]\n}\ntexCoordIndex\n[";
    int number = 0;
    for (size_t j = 0; j < m.uv.size(); ++j) {
        out << (j % 4 ? "" : "\n");
        for (size_t k = 0; k < m.uv[j].size(); ++k) out << number++ << ' ';
        out << "-1 ";
    }
    out << "\n]\ncoordIndex\n[";
    for (size_t j = 0; j < m.faces.size(); ++j) {
        out << (j % 6 ? "" : "\n");
        for (size_t index : m.faces[j]) out << index << ' ';
        out << "-1 ";
    }
    out << "\n]\n}\nappearance Appearance\n{\nmaterial Material\n{\nambientIntensity 0.2\n"
           "diffuseColor 0.9 0.9 0.9\nspecularColor .1 .1 .1\nshininess .5\n}\n"
           "texture ImageTexture { url \"skin.png\" }\n}\n}\n]\n}\n";
    return out.str();
}

// The SMD text as the writer formatted it value by value through a stream.
std::string streamedSmd(const VariedMesh& m, const vorlune::MaterialData& materials, const std::string& skeleton) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "version 1\r\nnodes\r\n";
    for (const auto& entry : m.bones.bones)
        out << "  " << entry.first << ' ' << entry.second.name << ' ' << entry.second.parent << "\r\n";
    out << "end\r\n" << skeleton << "triangles\r\n";
    for (size_t j = 0; j < m.faces.size(); ++j) {
        out << materials.materialNames[size_t(materials.facesMaterialIndices[j])] << "\r\n";
        for (size_t k = 0; k < 3; ++k) {
            const size_t i = m.faces[j][k];
            const cv::Point3f& p = m.vertices[i];
            const cv::Point3f& n = m.normals[i];
            const cv::Point2d& uv = m.uv[j][k];
            const std::vector<vorlune::BoneLink>& links = m.bones.links[i];
            out << "  " << (links.empty() ? 0 : links[0].bone) << ' ' << p.x << ' ' << p.y << ' ' << p.z << ' '
                << n.x << ' ' << n.y << ' ' << n.z << ' ' << uv.x << ' ' << uv.y << ' ' << links.size() << ' ';
            for (size_t l = 0; l < links.size(); ++l) out << (l ? " " : "") << links[l].bone << ' ' << links[l].weight;
            out << "\r\n";
        }
    }
    out << "end\r\n";
    return out.str();
}

TEST(TextWriterFormatting, VrmlIsTheStreamsTextOnAVariedMesh) {
    TempFolder dir;
    const VariedMesh m;
    const std::vector<std::string> comments{"varied", ""};
    ondrel::saveModelToVRML(dir / "v.wrl", &m.vertices, &m.faces, &m.uv, "maps/skin.png", nullptr, &comments,
                            PhysicalUnits(2), false);
    const std::string expected = streamedVrml(m, comments);
    ASSERT_NE(expected.find("1234567 "), std::string::npos);  // the values reach the forms they are meant to
    ASSERT_NE(expected.find("-0 "), std::string::npos);
    ASSERT_NE(expected.find("nan "), std::string::npos);
    EXPECT_EQ(readFile(dir / "v.wrl"), expected);
}

TEST(TextWriterFormatting, SmdIsTheStreamsTextOnAVariedMesh) {
    TempFolder dir;
    // The writer refuses what its reader would read otherwise: positions stay finite (normals and
    // texture coordinates keep the special values) and links name listed bones.
    VariedMesh m;
    for (cv::Point3f& v : m.vertices)
        for (float* c : {&v.x, &v.y, &v.z})
            if (!std::isfinite(*c)) *c = 0.f;
    for (auto& links : m.bones.links)
        for (vorlune::BoneLink& link : links) link.bone = link.bone % 2 == 0 ? 0 : 17;
    vorlune::MaterialData materials;
    materials.materialNames = {"skin", "eyes"};
    for (size_t j = 0; j < m.faces.size(); ++j) materials.facesMaterialIndices.push_back(std::int16_t(j % 3 == 0));
    const std::string skeleton = "skeleton\r\ntime 0\r\n  0 0 0 0 0 0 0\r\nend\r\n";
    ondrel::saveModelToSMD(dir / "s.smd", &m.vertices, &m.normals, &m.faces, &m.uv, &materials, &m.bones, &skeleton,
                           false);
    const std::string expected = streamedSmd(m, materials, skeleton);
    ASSERT_NE(expected.find("1.23457e+06 "), std::string::npos);
    ASSERT_NE(expected.find("-0 "), std::string::npos);
    ASSERT_NE(expected.find("-inf "), std::string::npos);
    EXPECT_EQ(readFile(dir / "s.smd"), expected);
}

}  // namespace
