/*
 * Tests computeBodyPose and findModelSize: identity for ALIGN_BODY_NONE, principal axes of rotated
 * boxes, the axis sign rules, refused inputs, and bit-for-bit agreement with plainBodyPose, a
 * direct form of the same iterative trimmed analysis. rotatedBox builds reproducible clouds with
 * known axes. plainBodyPose serves as the reference. outcomeOf turns either a pose or a thrown
 * exception into one comparable value, so a difference in refusals also shows up as a mismatch.
 */
#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include "ondrel/mesh_utils/bodyAlignment.hpp"

namespace {

using Points = std::vector<cv::Point3f>;

// A box of points 10 x 1 x 0.1 along the rows of `axes`, centred on `center`.
Points rotatedBox(const cv::Matx33f& axes, const cv::Point3f& center, unsigned seed) {
    // A fixed seed, so each cloud and each expected result is the same on every run.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    Points points;
    for (int k = 0; k < 2000; ++k) {
        const cv::Vec3f local(10.f * unit(random), 1.f * unit(random), 0.1f * unit(random));
        // The transpose maps local x onto the first row of `axes`, so rows 0 and 2 are the long
        // and thin directions in world space, as the tests read them.
        const cv::Vec3f world = axes.t() * local;
        points.emplace_back(world[0] + center.x, world[1] + center.y, world[2] + center.z);
    }
    return points;
}

cv::Matx33f rotation(double x, double y, double z) {
    cv::Mat r;
    cv::Rodrigues(cv::Vec3d(x, y, z), r);
    return cv::Matx33f(cv::Matx33d(r));
}

// The alignment in its plain form, round by round as described: a fresh matrix grown row by row
// from the selected vertices, and each order statistic by a partial sort of a copy with NaN last.
PoseRT plainBodyPose(const Points& vertices, AlignBodyType type) {
    // The centroid is taken over all vertices, never only the selected ones, both for the
    // projections and for the final translation.
    auto centroid = [&] {
        float x = 0.f, y = 0.f, z = 0.f;
        for (const cv::Point3f& v : vertices) x += v.x, y += v.y, z += v.z;
        const float inverse = 1.f / static_cast<float>(vertices.size());
        return cv::Point3f(x * inverse, y * inverse, z * inverse);
    };
    auto length = [](const cv::Point3f& p) {
        return static_cast<float>(std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z));
    };
    auto unit = [&](const cv::Point3f& p) { return p * (1.f / length(p)); };
    // Takes the vector by value, so the partial sort never reorders t or r. The comparator puts
    // NaN after every number: for {3, NaN, 1}, position 1 yields 3.
    auto at = [](std::vector<float> values, size_t position) {
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(position), values.end(),
                         [](float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
        return values[position];
    };
    auto eigenvector = [](const cv::PCA& pca, int row) {
        const cv::Vec3d e = pca.eigenvectors.row(row);
        return cv::Point3f(static_cast<float>(e[0]), static_cast<float>(e[1]), static_cast<float>(e[2]));
    };
    // position(f) rounds f times the last index and clamps it. For 2000 vertices, last is 1999, so
    // position(0.05) = 100 and position(0.9) = nearbyint(1799.1) = 1799.
    const int32_t last = static_cast<int32_t>(vertices.size() - 1);
    auto position = [last](float factor) {
        return static_cast<size_t>(std::clamp(std::nearbyint(factor * float(last)), 0.f, float(last)));
    };
    std::vector<char> selected(vertices.size(), 1);
    std::vector<float> t(vertices.size()), r(vertices.size());
    // Written only in the last round; the first 99 rounds only refine the selection.
    cv::Matx33d rotation = cv::Matx33d::zeros();
    for (int round = 0; round < 100; ++round) {
        // A fresh matrix each round, holding just the selected vertices as rows.
        cv::Mat rows(0, 3, CV_64F);
        for (size_t i = 0; i < vertices.size(); ++i)
            if (selected[i]) rows.push_back(cv::Mat(cv::Matx13d(vertices[i].x, vertices[i].y, vertices[i].z)));
        // Eigenvectors come in rows by decreasing variance: row 0 is the main axis and row 2 the
        // flattest direction.
        const cv::PCA pca(rows, cv::noArray(), cv::PCA::DATA_AS_ROW, 3);
        cv::Point3f a = eigenvector(pca, 0);
        // A full dot product with +y: the axis is negated only when that product is positive, so a
        // zero y keeps the solver's sign.
        if (0.f * a.z + a.y + 0.f * a.x > 0.f) a = -a;
        if (round < 99) {
            const cv::Point3f c = centroid();
            for (size_t i = 0; i < vertices.size(); ++i) {
                const cv::Point3f d = vertices[i] - c;
                t[i] = a.z * d.z + (a.y * d.y + a.x * d.x);
                r[i] = length(d - t[i] * a);
            }
            // tLow is the 5% order statistic of the projections, tTop their maximum, and rMax the
            // 90% order statistic of the distances from the axis. NaN compares false in the
            // selection, so such a vertex is dropped.
            const float tLow = at(t, position(0.05f)), tTop = at(t, size_t(last)), rMax = at(r, position(0.9f));
            for (size_t i = 0; i < vertices.size(); ++i) selected[i] = tLow <= t[i] && t[i] <= tTop && r[i] <= rMax;
            continue;
        }
        const cv::Point3f n = unit(a);
        cv::Point3f u, w;
        // u is x with its component along n removed. w = x × n = (0, -n.z, n.y) has no x part, so
        // R maps x into the x-y plane. A main axis along x makes both vectors zero.
        if (type == ALIGN_BODY_MAIN_AXIS) {
            const float k = (n.x + 0.f * n.y + 0.f * n.z) / n.dot(n);
            u = unit(cv::Point3f(1.f, 0.f, 0.f) - k * n);
            w = unit(cv::Point3f(0.f, -n.z, n.y));
        } else {
            cv::Point3f e = eigenvector(pca, 2);
            if (0.f * e.x + 0.f * e.y + e.z > 0.f) e = -e;
            w = unit(e);
            // u = n × w makes the rows (u, n, w) a right-handed frame.
            u = unit(n.cross(w));
        }
        // R times n is (0, 1, 0): the main axis goes to +y and the third axis to +z.
        rotation = cv::Matx33d(u.x, u.y, u.z, n.x, n.y, n.z, w.x, w.y, w.z);
    }
    const cv::Point3f c = centroid();
    PoseRT toCenter, turn;
    toCenter.setTvec(-double(c.x), -double(c.y), -double(c.z));
    turn.setRotation(cv::Mat(rotation));
    // Translation first, then rotation, so the centroid lands on the origin.
    return turn * toCenter;
}

// Neither an empty cloud nor a single point is analysed under type zero: the pose stays zero.
TEST(BodyAlignment, IdentityForTypeZero) {
    for (const Points& points : {Points{}, Points{{1, 2, 3}}}) {
        const PoseRT pose = computeBodyPose(points, ALIGN_BODY_NONE);
        EXPECT_EQ(cv::norm(pose.getRvec()), 0.0);
        EXPECT_EQ(cv::norm(pose.getTvec()), 0.0);
    }
}

TEST(BodyAlignment, PrincipalAxesOfRotatedBoxes) {
    const cv::Point3f center(3, -2, 5);
    for (unsigned seed = 1; seed <= 3; ++seed) {
        // Three different rotations, one per seed, all with the same box centre.
        const cv::Matx33f axes = rotation(0.3 * seed, -0.2 * seed, 0.7);
        const Points points = rotatedBox(axes, center, seed);
        const PoseRT pose = computeBodyPose(points, ALIGN_BODY_PRINCIPAL_AXES);
        const cv::Matx33d R(pose.getRotationMatrix(CV_64F));
        const cv::Vec3d main(axes(0, 0), axes(0, 1), axes(0, 2)), thin(axes(2, 0), axes(2, 1), axes(2, 2));
        const cv::Vec3d mainImage = R * main, thinImage = R * thin;
        EXPECT_NEAR(std::abs(mainImage[1]), 1.0, 1e-3) << seed;
        EXPECT_NEAR(std::abs(thinImage[2]), 1.0, 1e-2) << seed;
        // The centroid goes to the origin.
        cv::Point3d mean(0, 0, 0);
        for (const auto& p : points) mean += cv::Point3d(p);
        mean *= 1.0 / points.size();
        // R times the centroid plus t must vanish, because the pose translates before it rotates.
        const cv::Vec3d moved = R * cv::Vec3d(mean.x, mean.y, mean.z) + cv::Vec3d(pose.getTvec());
        EXPECT_LT(cv::norm(moved), 1e-3) << seed;

        const PoseRT keepX = computeBodyPose(points, ALIGN_BODY_MAIN_AXIS);
        const cv::Matx33d Rx(keepX.getRotationMatrix(CV_64F));
        EXPECT_NEAR(std::abs((Rx * main)[1]), 1.0, 1e-3) << seed;
        // Row 2 of Rx has no x component, so the image of x has z equal to 0.
        EXPECT_NEAR((Rx * cv::Vec3d(1, 0, 0))[2], 0.0, 1e-6) << seed;  // x stays in the x-y plane
    }
}

TEST(BodyAlignment, TheMainAxisEndsOnPlusYWhateverTheSolverSign) {
    Points tall;
    // Vertices along +y with tiny x and z jitter: the main axis is ±y, and the sign rule makes it
    // -y, so +y maps to -1.
    for (int k = 0; k < 50; ++k) tall.push_back({0.01f * (k % 3), static_cast<float>(k), 0.02f * (k % 5)});
    const PoseRT pose = computeBodyPose(tall, ALIGN_BODY_PRINCIPAL_AXES);
    const cv::Matx33d R(pose.getRotationMatrix(CV_64F));
    EXPECT_NEAR((R * cv::Vec3d(0, 1, 0))[1], -1.0, 1e-3);  // upward y is turned upside down
}

// With three vertices no vertex is ever left out, so the axes are those of one analysis of the
// three. The main axis is negated only when its y is positive and the third axis only when its z
// is; a zero there keeps the solver's sign (the first cases are the ones with zeros).
TEST(BodyAlignment, AxisSignsDependOnlyOnYOfTheMainAndZOfTheThirdAxis) {
    struct Case {
        Points points;
        bool mainYIsZero, thirdZIsZero;
    };
    const Case cases[] = {
        {{{-2, 0, -1}, {2, 0, 1}, {0.5f, 0, -0.2f}}, true, true},
        {{{-2, 0, 1}, {2, 0, -1}, {0.5f, 0, 0.2f}}, true, true},
        {{{-3, 0, 0}, {3, 0, 0}, {0, 0, 0.5f}}, true, true},
        {{{0, -2, 0}, {0, 2, 0}, {1, 0, 0}}, false, false},
        {{{1, 2, 0.3f}, {-1, -2, 0.1f}, {0.2f, 0.1f, 1}}, false, false},
    };
    for (const Case& c : cases) {
        cv::Mat rows(3, 3, CV_64F);
        for (int i = 0; i < 3; ++i) rows.row(i) = cv::Mat(cv::Vec3d(c.points[i].x, c.points[i].y, c.points[i].z)).t();
        // The same analysis on the three rows learns the solver's own signs, which the code then
        // flips by the rule.
        const cv::PCA pca(rows, cv::noArray(), cv::PCA::DATA_AS_ROW, 3);
        cv::Vec3d main = pca.eigenvectors.row(0), third = pca.eigenvectors.row(2);
        const std::string name = "case with main axis " + cv::format("(%g, %g, %g)", main[0], main[1], main[2]);
        ASSERT_EQ(main[1] == 0, c.mainYIsZero) << name;
        ASSERT_EQ(third[2] == 0, c.thirdZIsZero) << name;
        if (main[1] > 0) main = -main;
        if (third[2] > 0) third = -third;

        const cv::Matx33d R(computeBodyPose(c.points, ALIGN_BODY_PRINCIPAL_AXES).getRotationMatrix(CV_64F));
        // Row 1 of R is the signed main axis and row 2 the signed third axis.
        EXPECT_LT(cv::norm(cv::Vec3d(R(1, 0), R(1, 1), R(1, 2)) - main), 1e-6) << name;
        EXPECT_LT(cv::norm(cv::Vec3d(R(2, 0), R(2, 1), R(2, 2)) - third), 1e-6) << name;
        if (std::abs(main[0]) == 1) continue;  // type 1 refuses a main axis along x
        const cv::Matx33d Rx(computeBodyPose(c.points, ALIGN_BODY_MAIN_AXIS).getRotationMatrix(CV_64F));
        EXPECT_LT(cv::norm(cv::Vec3d(Rx(1, 0), Rx(1, 1), Rx(1, 2)) - main), 1e-6) << name;
    }
}

// Two vertices, a NaN or an infinity give invalid_argument. A main axis along x under type 1, and
// an unknown type, give cv::Exception.
TEST(BodyAlignment, RefusesWhatItCannotAnalyse) {
    for (AlignBodyType type : {ALIGN_BODY_MAIN_AXIS, ALIGN_BODY_PRINCIPAL_AXES}) {
        EXPECT_THROW(computeBodyPose({{0, 0, 0}, {1, 0, 0}}, type), std::invalid_argument);
        EXPECT_THROW(computeBodyPose({{0, 0, 0}, {1, 0, 0}, {0, std::nanf(""), 0}}, type), std::invalid_argument);
        EXPECT_THROW(computeBodyPose({{0, 0, 0}, {1, 0, 0}, {0, INFINITY, 0}}, type), std::invalid_argument);
    }
    const Points alongX = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    EXPECT_THROW(computeBodyPose(alongX, ALIGN_BODY_MAIN_AXIS), cv::Exception);
    EXPECT_THROW(computeBodyPose(alongX, static_cast<AlignBodyType>(7)), cv::Exception);
}

// The pose's rotation vector and translation, or the type of what was thrown instead.
template <class Align>
std::pair<std::vector<double>, std::string> outcomeOf(Align align) {
    try {
        const PoseRT pose = align();
        std::vector<double> numbers(pose.getRvec().begin<double>(), pose.getRvec().end<double>());
        numbers.insert(numbers.end(), pose.getTvec().begin<double>(), pose.getTvec().end<double>());
        return {numbers, ""};
    } catch (const std::exception& e) {
        // The dynamic type's name, so different exception classes compare unequal; the numbers
        // stay empty.
        return {{}, typeid(e).name()};
    }
}

// The fast form against the plain one, to the last bit, on clouds that stress the selection:
// outliers it drops, ties at the thresholds, values that all share the top bits of their floats,
// few vertices, and coordinates so large that the projections overflow.
TEST(BodyAlignment, SamePoseAsThePlainFormToTheLastBit) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> spread(-1.f, 1.f);
    std::vector<std::pair<const char*, Points>> clouds;
    clouds.emplace_back("box", rotatedBox(rotation(0.3, -0.2, 0.7), {3, -2, 5}, 1));
    Points outliers = rotatedBox(rotation(-0.4, 0.1, 0.2), {0, 0, 0}, 2);
    // Every 37th point is moved far out, so the trimming drops those points.
    for (size_t i = 0; i < outliers.size(); i += 37) outliers[i] += cv::Point3f(8, -3, 40);
    clouds.emplace_back("outliers", outliers);
    // 360 integer points: many projections and distances are equal, which tests ties at the
    // thresholds.
    Points grid;
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 20; ++y)
            for (int z = 0; z < 3; ++z) grid.emplace_back(float(x), float(y), float(z));
    clouds.emplace_back("integer grid with ties", grid);
    // All coordinates lie near 1000, so the values differ only in their low float bits.
    Points narrow;
    for (int i = 0; i < 3000; ++i)
        narrow.emplace_back(1000.f + 0.01f * spread(random), 1000.f + 0.05f * spread(random), 1000.f + 0.002f * spread(random));
    clouds.emplace_back("values within one bucket", narrow);
    Points few;
    // With 21 vertices, position(0.05) = 1 and position(0.9) = 18.
    for (int i = 0; i < 21; ++i) few.emplace_back(spread(random), 3.f * spread(random), 0.5f * spread(random));
    clouds.emplace_back("21 vertices", few);
    clouds.emplace_back("3 vertices", Points{{1, 2, 0.3f}, {-1, -2, 0.1f}, {0.2f, 0.1f, 1}});
    Points huge = few;
    // Scaled by 3e37, so the values come near the float limit of about 3.4e38.
    for (cv::Point3f& p : huge) p *= 3e37f;
    clouds.emplace_back("huge coordinates", huge);

    for (const auto& named : clouds) {
        const Points& cloud = named.second;
        // Compared for both analysing types, pose numbers and exception type alike.
        for (AlignBodyType type : {ALIGN_BODY_MAIN_AXIS, ALIGN_BODY_PRINCIPAL_AXES})
            EXPECT_EQ(outcomeOf([&] { return computeBodyPose(cloud, type); }),
                      outcomeOf([&] { return plainBodyPose(cloud, type); }))
                << named.first << ", type " << type;
    }
}

TEST(BodyAlignment, ModelSize) {
    cv::Point3f size(9, 9, 9);
    // Per axis, max minus min: x from -1 to 1 gives 2, y from 0 to 5 gives 5, z from 0 to 3 gives
    // 3.
    findModelSize({{0, 0, 0}, {1, 2, 3}, {-1, 5, 0}}, size);
    EXPECT_EQ(size, cv::Point3f(2, 5, 3));
    // An empty list writes zeros over the earlier value.
    findModelSize({}, size);
    EXPECT_EQ(size, cv::Point3f(0, 0, 0));
}

}  // namespace
