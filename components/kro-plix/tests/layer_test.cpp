#include "kro_plix/layer.hpp"

#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "kro_plix/layout.hpp"
#include "kro_plix/spline.hpp"

using namespace kro_plix;

TEST(ObjectProperties, FloatsAndBytesReadMissingPropertiesAsZero) {
    LayerObject o;
    EXPECT_EQ(object_floats(o, {196, 200, 204, 208}), (std::array<float, 4>{}));
    EXPECT_EQ(object_bytes({1, 2, 3, 4, 5}, o), 0u);
    o.properties[196] = std::bit_cast<std::uint32_t>(1.5f);
    o.properties[204] = std::bit_cast<std::uint32_t>(-2.0f);
    EXPECT_EQ(object_floats(o, {196, 200, 204, 208}), (std::array<float, 4>{1.5f, 0.0f, -2.0f, 0.0f}));
    o.properties[1] = 0x1234;
    o.properties[2] = 0xFF;
    o.properties[5] = 0x1'0000'01u & 0xFFFF'FFFFu;
    EXPECT_EQ(object_bytes({1, 2, 3, 4, 5}, o), 0x01'00'00'FF'34ull);
}

TEST(ObjectProperties, SplineKindsMarkTheirProperty) {
    struct Case {
        std::uint8_t kind;
        std::map<std::uint16_t, std::uint32_t> after;
    };
    const Case cases[] = {
        {0, {{188, 5}, {212, 1}}}, {1, {{188, 5}, {216, 1}}}, {2, {{188, 0}}},
        {3, {{188, 5}}},           {4, {{188, 5}, {304, 1}}}, {200, {{188, 5}, {304, 1}}},
    };
    for (const Case& c : cases) {
        LayerObject o;
        o.properties[188] = 5;
        set_object_flag(o, c.kind);
        EXPECT_EQ(o.properties, c.after) << int{c.kind};
    }
}

TEST(ObjectProperties, StaleAddedObjectsAreThoseNoEntryCarries) {
    std::vector<LayerObject> objects(4);
    objects[0].resource_bank = ADDED_OBJECT_BANK, objects[0].id = 10;
    objects[1].resource_bank = ADDED_OBJECT_BANK, objects[1].id = 11;
    objects[2].resource_bank = 0x1234, objects[2].id = 12;  // the disc's own object
    objects[3].resource_bank = ADDED_OBJECT_BANK, objects[3].id = 13;
    const AddedObject entries[] = {{.id = 11}};
    const std::size_t indices[] = {3, 2, 1, 0};
    EXPECT_EQ(stale_added_objects(indices, objects, entries), (std::vector<std::size_t>{3, 0}));
}

TEST(Matrices, TranslationAndQuaternionSteps) {
    const Mat4 t = mat4_from_translation(1, 2, 3);
    EXPECT_EQ(t[12], 1.0f);
    EXPECT_EQ(t[14], 3.0f);
    EXPECT_EQ(t[0] + t[5] + t[10] + t[15], 4.0f);
    EXPECT_EQ(quat_from_matrix(mat4_from_translation(0, 0, 0)), (Quat{0, 0, 0, 1}));

    struct Case {
        Mat4 m;
        Quat q;
    };
    const Case cases[] = {
        {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, {1, 0, 0, 0}},  // half a turn about x: step 2
        {{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, {0, 1, 0, 0}},  // about y: step 3
        {{-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 1, 0}},  // about z: step 4
    };
    for (const Case& c : cases) {
        const Quat q = quat_from_matrix(c.m);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(q[k], c.q[k], 1e-6f) << k;
    }
    // A quarter turn about z (m1 = 1, m4 = -1): z = (m4 - m1) / s.
    const float h = std::sqrt(0.5f);
    const Quat q = quat_from_matrix({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_NEAR(q[2], -h, 1e-6f);
    EXPECT_NEAR(q[3], h, 1e-6f);
}

TEST(LayoutKeys, KindPrefixSplitsAfterFourBytes) {
    const std::uint8_t three[] = {'a', 'b', 'c'};
    EXPECT_FALSE(split_kind_prefix(three).has_value());
    const std::uint8_t four[] = {'s', '_', 'T', ':'};
    auto r = split_kind_prefix(four);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->first.empty());
    EXPECT_EQ(r->second, 'T');
    const std::uint8_t longer[] = {'s', '_', 'X', ':', 'n', 'a'};
    r = split_kind_prefix(longer);
    EXPECT_EQ(std::vector<std::uint8_t>(r->first.begin(), r->first.end()), (std::vector<std::uint8_t>{'n', 'a'}));
    EXPECT_EQ(r->second, 'X');
}
