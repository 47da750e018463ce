/*
 * Checks the defaults and copy behaviour of the skeleton types. A default Bone is an identity
 * transform in single-precision matrices with no parent, and copying a Bone or a Node leaves
 * matrices that no longer change with the source. Default-constructed BonesData, Node,
 * NodeAnimation and BoneLink hold zero or empty values. Each test builds its values locally and
 * compares them through cv::norm or direct equality, so the tests share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include "ondrel/io/skeletonTypes.hpp"

namespace {

// The infinity norm of a - b is the largest absolute element difference, so 0.0 means the two
// matrices are exactly equal.
double maxDifference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

TEST(SkeletonTypes, DefaultBoneIsTheIdentityInSinglePrecision) {
    const vorlune::Bone bone;
    EXPECT_EQ(bone.parent, -1);
    for (const cv::Mat* m : {&bone.inverseBindMatrix, &bone.translation, &bone.rotation, &bone.scale})
        EXPECT_EQ(m->type(), CV_32F);
    EXPECT_EQ(maxDifference(bone.inverseBindMatrix, cv::Mat::eye(4, 4, CV_32F)), 0.0);
    EXPECT_EQ(maxDifference(bone.translation, cv::Mat::zeros(3, 1, CV_32F)), 0.0);
    // The rotation is compared with the quaternion (0, 0, 0, 1), whose last component is 1 and the
    // rest zero.
    EXPECT_EQ(maxDifference(bone.rotation, (cv::Mat_<float>(4, 1) << 0, 0, 0, 1)), 0.0);
    EXPECT_EQ(maxDifference(bone.scale, cv::Mat::ones(3, 1, CV_32F)), 0.0);
}

TEST(SkeletonTypes, CopiedBonesShareNoMatrixWithTheirSource) {
    vorlune::Bone source;
    source.name = "jaw";
    source.children = {2, 3};
    vorlune::Bone constructed(source);
    vorlune::Bone assigned;
    assigned = source;

    // The writes happen after both copies exist; because a plain cv::Mat copy shares its data, a
    // shallow copy here would show 5 and 7 in the copies.
    source.translation.at<float>(0) = 5.0f;
    source.inverseBindMatrix.at<float>(1, 2) = 7.0f;
    for (const vorlune::Bone* copy : {&constructed, &assigned}) {
        EXPECT_EQ(copy->name, "jaw");
        EXPECT_EQ(copy->children, (std::vector<int>{2, 3}));
        EXPECT_EQ(copy->translation.at<float>(0), 0.0f);
        EXPECT_EQ(copy->inverseBindMatrix.at<float>(1, 2), 0.0f);
    }
    // Checks the other direction: writing into a copy must leave the source's quaternion at 1.
    constructed.rotation.at<float>(3) = -1.0f;
    EXPECT_EQ(source.rotation.at<float>(3), 1.0f);

    // Self-assignment through a reference must keep the name and matrices; an assignment that
    // released its own data before copying would lose them.
    vorlune::Bone& alias = assigned;
    assigned = alias;
    EXPECT_EQ(assigned.name, "jaw");
    EXPECT_EQ(assigned.rotation.at<float>(3), 1.0f);
}

TEST(SkeletonTypes, GrownContainersHoldTheDocumentedDefaults) {
    EXPECT_EQ(vorlune::BonesData().root, -1);
    std::vector<vorlune::Node> nodes(2);
    for (const vorlune::Node& node : nodes) {
        EXPECT_EQ(node.scale, cv::Vec3f(0, 0, 0));
        EXPECT_FALSE(node.isJoint);
        EXPECT_EQ(node.mesh, 0);
        EXPECT_EQ(node.skin, 0);
        // A sum of two norms is zero only when both the rotation vector and the translation are
        // all zeros.
        EXPECT_EQ(cv::norm(node.pose.getRvec()) + cv::norm(node.pose.getTvec()), 0.0);
    }
    std::vector<vorlune::NodeAnimation> tracks(1);
    EXPECT_EQ(tracks[0].timeframeId, 0);
    EXPECT_TRUE(tracks[0].poses.empty() && tracks[0].quaternions.empty());
    EXPECT_EQ(vorlune::BoneLink().bone, 0);
    EXPECT_EQ(vorlune::BoneLink().weight, 0.0f);
}

TEST(SkeletonTypes, CopiedNodePoseIsDeep) {
    vorlune::Node node;
    node.pose.setTvec(1, 2, 3);
    vorlune::Node copy(node);
    // Writes through the Mat returned by getTvec; the copy must still read 1, so it cannot share
    // that buffer with the source.
    node.pose.getTvec().at<double>(0) = 9;
    EXPECT_EQ(copy.pose.getTvec().at<double>(0), 1);
}

}  // namespace
