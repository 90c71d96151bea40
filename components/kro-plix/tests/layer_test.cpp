/*
 * Checks how layer records become objects, and the small helpers that read, mark and transform
 * those objects. A record tree is written with short builder functions, turned into a flat object
 * list by one call, and then inspected by index; parents and children are linked by those indices,
 * so the order of the records decides every expected number. Kind-specific values live in a map
 * from property number to 32-bit word, where floats are stored as their bit patterns and an absent
 * property reads as zero.
 */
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
    // Each listed property gives its lowest byte, the first one at the bottom: 0x1234 gives 0x34,
    // 0xFF gives the next byte, the absent 3 and 4 give zeros, and 0x1000001 gives 0x01 on top.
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
    // Kinds 0 and 1 have a property of their own, kind 2 clears 188 instead of adding anything,
    // and kind 3 changes nothing. Kinds 4 and 200 both set 304, so a large kind number is accepted
    // as well.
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
    // Object 1 is kept because an entry has id 11, and object 2 because its bank is not the one
    // for added objects. The result follows the order of the index list, so 3 comes before 0.
    const AddedObject entries[] = {{.id = 11}};
    const std::size_t indices[] = {3, 2, 1, 0};
    EXPECT_EQ(stale_added_objects(indices, objects, entries), (std::vector<std::size_t>{3, 0}));
}

TEST(Matrices, TranslationAndQuaternionSteps) {
    const Mat4 t = mat4_from_translation(1, 2, 3);
    // The translation sits in elements 12 to 14, and the diagonal of four ones shows that the rest
    // is the identity.
    EXPECT_EQ(t[12], 1.0f);
    EXPECT_EQ(t[14], 3.0f);
    EXPECT_EQ(t[0] + t[5] + t[10] + t[15], 4.0f);
    EXPECT_EQ(quat_from_matrix(mat4_from_translation(0, 0, 0)), (Quat{0, 0, 0, 1}));

    struct Case {
        Mat4 m;
        Quat q;
    };
    // In these half turns the diagonal of the rotation sums to -1, which makes w zero. The
    // component cannot be found by dividing by w, so the largest diagonal element has to pick the
    // step.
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
    // The diagonal 0 + 0 + 1 gives w = sqrt(1 + 1) / 2 = 0.7071. With s = 4w = 2.828, z is (-1 -
    // 1) / 2.828 = -0.7071, so the sign depends on the order of the subtraction.
    const Quat q = quat_from_matrix({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_NEAR(q[2], -h, 1e-6f);
    EXPECT_NEAR(q[3], h, 1e-6f);
}

TEST(LayoutKeys, KindPrefixSplitsAfterFourBytes) {
    const std::uint8_t three[] = {'a', 'b', 'c'};
    // Three bytes are too few for a prefix, while exactly four are enough and leave an empty name.
    // The kind is the third byte.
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

namespace {

using kro_formats::LayerItem;
using kro_formats::LayerProperty;
using kro_formats::LayerRecord;

// Converts to 16.16 fixed point, so 1.5 becomes 0x00018000. The step through a signed integer is
// needed for negative values: -2 becomes 0xFFFE0000, whereas converting a negative double straight
// to unsigned is undefined.
constexpr std::uint32_t fx(double v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536.0)); }

LayerRecord rec(std::string kind, std::vector<std::uint32_t> fields, std::uint32_t id,
                std::vector<LayerItem> items = {}) {
    return LayerRecord{std::move(kind), std::move(fields), {id, 0}, std::move(items)};
}
LayerItem prop(std::string name, std::vector<std::uint32_t> values) {
    return LayerItem{LayerProperty{std::move(name), std::move(values)}};
}
LayerItem child(LayerRecord r) { return LayerItem{std::move(r)}; }

// Runs the builder once and keeps all its outputs for inspection. The store callback captures this
// object and records each block of user data it is given, answering with handles 0x100, 0x200 and
// so on, so a test can tell which block an object refers to.
struct Built {
    std::vector<LayerObject> objects;
    std::vector<std::size_t> layer_objects;
    std::vector<std::vector<std::uint32_t>> stored;
    std::vector<std::size_t> roots;
    explicit Built(std::vector<LayerRecord> records) {
        const UserDataStore store = [this](std::span<const std::uint32_t> v) {
            stored.emplace_back(v.begin(), v.end());
            return static_cast<std::uint32_t>(0x100 * stored.size());
        };
        // Two objects exist before the build, so new ones start at index 2. An index counted from
        // the start of the layer would show up as a wrong root, parent or child.
        objects.resize(2);  // objects of earlier layers
        roots = build_layer_objects(records, 3, std::nullopt, objects, layer_objects, store);
    }
    // Returns 0 for an absent property, so an expected 0 does not tell a stored zero from no
    // property at all.
    std::uint32_t p(std::size_t i, std::uint16_t key) const {
        const auto it = objects[i].properties.find(key);
        return it == objects[i].properties.end() ? 0 : it->second;
    }
    float f(std::size_t i, std::uint16_t key) const { return std::bit_cast<float>(p(i, key)); }
};

}  // namespace

TEST(ObjectBuilder, TreeAndNestedRecords) {
    // Properties apply in order, so POSY replaces the -2 that POS gave y. Several are there to be
    // dropped: OVNT with index 0 or 12, COL with first word 5, the unknown WHAT, and the unknown
    // ZZZZ together with the sprite inside it.
    const Built b({rec("NULL", {}, 1,
                       {prop("POS", {fx(1.5), fx(-2), fx(3)}), prop("POSY", {fx(4)}), prop("HEAD", {fx(90)}),
                        prop("SIZE", {0x1'0020, 0x30}), prop("OVNT", {0, 5}), prop("OVNT", {12, 6}),
                        prop("OVNT", {11, 7}), prop("COL", {4, fx(0.5), fx(0.25)}), prop("COL", {5, fx(9)}),
                        prop("UDTA", {2, 77, 8, 9}), prop("WHAT", {1}),
                        child(rec("ZZZZ", {}, 2, {child(rec("SPRT", {}, 3))})),
                        child(rec("TEXT", {1, 2, 3, 4}, 4, {})), child(rec("SPRT", {0, 42}, 5))}),
                   rec("PTCL", {}, 6)});
    EXPECT_EQ(b.roots, (std::vector<std::size_t>{2, 5}));
    EXPECT_EQ(b.layer_objects, (std::vector<std::size_t>{2, 3, 4, 5}));  // the unknown tag and its child made nothing
    const LayerObject& o = b.objects[2];
    EXPECT_EQ(o.layer, 3u);
    EXPECT_EQ(o.children, (std::vector<std::size_t>{3, 4}));
    EXPECT_EQ(b.objects[3].parent, std::optional<std::size_t>{2});
    EXPECT_EQ(o.position, (std::array<float, 4>{1.5f, 4.0f, 3.0f, 0.0f}));
    // HEAD is in degrees and the rotation in radians, so 90 becomes pi / 2 about the second axis.
    EXPECT_FLOAT_EQ(o.rotation[1], 1.5707963f);
    // Only the low 16 bits of a size word count: 0x10020 gives 0x20.
    EXPECT_EQ(o.width, 0x20);
    EXPECT_EQ(o.height, 0x30);
    std::array<std::uint32_t, 12> handlers{};
    handlers[11] = 7;
    EXPECT_EQ(o.event_handlers, handlers);
    EXPECT_EQ(o.colour, (std::array<float, 4>{0.5f, 0.25f, 0.0f, 0.0f}));
    EXPECT_EQ(b.stored, (std::vector<std::vector<std::uint32_t>>{{8, 9}}));
    ASSERT_EQ(o.user_data.size(), 1u);
    EXPECT_EQ(o.user_data[0].id, 77u);
    EXPECT_EQ(o.user_data[0].handle, 0x100u);
    // The length is in bytes: two words of user data make 8.
    EXPECT_EQ(o.user_data[0].length, 8u);
    EXPECT_EQ(b.objects[3].resource, 3u);   // text: third word
    EXPECT_EQ(b.objects[4].resource, 42u);  // sprite: second word
    EXPECT_EQ(b.objects[5].kind, 8);
    EXPECT_EQ(b.p(5, 188), 1u);
}

TEST(ObjectBuilder, KindProperties) {
    std::vector<std::uint32_t> camera(14, 0);
    camera[0] = fx(2);
    camera[8] = fx(0.1);
    // The camera names objects by id. Id 10 is found because the text comes earlier in the list
    // and has index 2, while the unknown id 99 ends up as 0.
    camera[12] = 10;  // the text made before it
    camera[13] = 99;  // no such object
    const Built b({rec("TEXT", {7, 8, 9, 10}, 10,
                       {prop("TEXt", {1}), prop("TEXt", {2}), prop("TEXt", {3}), prop("TEXt", {4}), prop("TEXt", {5}),
                        prop("TEXt", {6}), prop("TEXt", {7}), prop("TEXt", {0x1'0008}), prop("TEXt", {9})}),
                   rec("CMRA", camera, 11),
                   rec("SLDR", {0, fx(1), 5, fx(0.5)}, 12),
                   rec("SLDR", {0, fx(1), 5, fx(3)}, 13),
                   rec("BMNU", {4}, 14,
                       {prop("BMNE", {2, 0xF0}), prop("BMNE", {4, 0xF1}), prop("BMNP", {1, 0x1'0003}),
                        prop("BMNP", {0, 0xABC})}),
                   rec("ASPT", {1, 2, 3, 0x104, 5, 6, 1, 0, 8, 0x1'0009, 10}, 15,
                       {prop("ASPD", {1, 2, 0x41535064}), prop("SLDE", {4, 3})}),
                   rec("SPRT", {1, 2, 0x1FF, 4, 5, 0, 7, 8, 9, 0xFFFF}, 16, {prop("TEXt", {1})})});
    // The eighth value, 0x10008, is cut to 16 bits and gives 8. The ninth is dropped because all
    // eight stops are taken.
    EXPECT_EQ(b.objects[2].tab_stops, (std::array<std::uint16_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(b.p(2, 188), 7u);
    EXPECT_EQ(b.p(2, 192), 8u);
    EXPECT_EQ(b.p(2, 200), 10u);
    // The record asks for 0.1, but the property comes out as 0.25.
    EXPECT_EQ(b.f(3, 236), 0.25f);
    EXPECT_EQ(b.f(3, 196), 2.0f);
    EXPECT_EQ(b.p(3, 188), object_handle(2));
    EXPECT_EQ(b.p(3, 192), 0u);
    // The two sliders differ only in their last word, where 0.5 leads to 2 and 3 leads to 4.
    EXPECT_EQ(b.p(4, 200), 2u);
    EXPECT_EQ(b.p(5, 200), 4u);
    EXPECT_EQ(b.p(6, 188), 4u);
    EXPECT_EQ(b.p(6, 220), 0xF0u);
    EXPECT_EQ(b.p(6, 196), 3u);
    EXPECT_EQ(b.p(6, 200), 0xABCu);
    // The program keeps its words as they are, even a last word that spells a four-letter tag.
    EXPECT_EQ(b.objects[7].program, (std::vector<std::uint32_t>{1, 2, 0x41535064}));
    // Fields are cut to the width of their property: 0x104 gives the byte 4, and 0x10009 gives the
    // 16-bit value 9.
    EXPECT_EQ(b.p(7, 237), 4u);
    EXPECT_EQ(b.p(7, 240), 1u);
    EXPECT_EQ(b.p(7, 241), 0u);
    EXPECT_EQ(b.p(7, 246), 9u);
    EXPECT_EQ(b.f(7, 264), 1.0f);
    EXPECT_EQ(b.p(7, 228), 3u);
    EXPECT_EQ(b.objects[7].resource, 3u);
    // 0x1FF is cut to its low byte, whereas the 16-bit 0xFFFF widens with its sign into 32 one
    // bits.
    EXPECT_EQ(b.p(8, 200), 0xFFu);
    EXPECT_EQ(b.p(8, 203), 0u);
    EXPECT_EQ(b.p(8, 204), 1u);
    EXPECT_EQ(b.p(8, 216), 0xFFFF'FFFFu);
    EXPECT_EQ(b.objects[8].tab_stops[0], 0xFFFF);  // tab stops are for texts only
}
