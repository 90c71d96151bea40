#include "kro_render/normals.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "kro_render/lib.hpp"

namespace {

using kro_render::normals::make_normals;
using kro_render::normals::Vec3;

void expect_near(const Vec3& got, const Vec3& want, const char* what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-5f) << what << " component " << k;
}

Vec3 unit(Vec3 v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

// A cube of side 2 around the origin; faces wound so their normals point out.
struct Face {
    Vec3 normal;
    std::array<Vec3, 4> corners;  // counter-clockwise seen from outside
};
std::array<Face, 6> cube_faces() {
    return {{
        {{1, 0, 0}, {{{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}}},
        {{-1, 0, 0}, {{{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}}}},
        {{0, 1, 0}, {{{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}}},
        {{0, -1, 0}, {{{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}}}},
        {{0, 0, 1}, {{{1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}}}},
        {{0, 0, -1}, {{{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}}},
    }};
}

TEST(MakeNormals, SingleTriangleFacesItsWinding) {
    const std::vector<Vec3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const auto n = make_normals(p, 3, std::vector<std::uint32_t>{0, 1, 2});
    ASSERT_EQ(n.size(), 3u);
    for (const auto& v : n) expect_near(v, {0, 0, 1}, "corner");
}

TEST(MakeNormals, CubeWithOwnVerticesPerFaceKeepsFaceNormals) {
    std::vector<Vec3> p;
    std::vector<std::uint32_t> idx;
    const auto faces = cube_faces();
    for (const Face& f : faces) {
        const auto base = static_cast<std::uint32_t>(p.size());
        for (const Vec3& c : f.corners) p.push_back(c);
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(base + i);
    }
    const auto n = make_normals(p, p.size(), idx);
    ASSERT_EQ(n.size(), 24u);
    for (std::size_t v = 0; v < 24; ++v) {
        // Each face's normal, although its corners share positions with two other faces.
        expect_near(n[v], faces[v / 4].normal, "cube vertex");
    }
}

TEST(MakeNormals, CubeWithSharedCornersSplitsByTriangleCount) {
    // Eight corners indexed by bits (x, y, z), each face split in two; the
    // split decides how many triangles of each face a corner belongs to.
    auto corner = [](const Vec3& c) {
        return static_cast<std::uint32_t>((c[0] > 0 ? 1 : 0) | (c[1] > 0 ? 2 : 0) | (c[2] > 0 ? 4 : 0));
    };
    std::vector<Vec3> p(8);
    for (std::uint32_t i = 0; i < 8; ++i) p[i] = {i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f};
    const auto faces = cube_faces();
    int diagonal = 0, single = 0;
    for (const bool around_0_and_7 : {false, true}) {
        std::vector<std::uint32_t> idx;
        for (std::size_t f = 0; f < 6; ++f) {
            // Either every face from its first corner, or so that corners 0 and 7 lie in one triangle each.
            std::size_t k = 3;
            if (around_0_and_7)
                for (std::size_t i = 0; i < 4; ++i) {
                    const std::uint32_t c = corner(faces[f].corners[i]);
                    if (c == 0 || c == 7) k = i;
                }
            for (std::size_t i : {k + 1, k + 2, k + 3, k + 3, k, k + 1})
                idx.push_back(corner(faces[f].corners[i % 4]));
        }
        std::vector<std::vector<int>> tris_of(8, std::vector<int>(6, 0));  // per corner, triangles per face
        for (std::size_t t = 0; t < idx.size() / 3; ++t)
            for (int k = 0; k < 3; ++k) ++tris_of[idx[3 * t + k]][t / 2];
        const auto n = make_normals(p, 8, idx);
        for (std::uint32_t v = 0; v < 8; ++v) {
            int two_face = -1, twos = 0, ones = 0;
            for (int f = 0; f < 6; ++f) {
                if (tris_of[v][f] == 2) two_face = f, ++twos;
                if (tris_of[v][f] == 1) ++ones;
            }
            if (twos == 0 && ones == 3) {
                // One triangle of each face: N0 along the diagonal; each is 54.7 degrees off.
                expect_near(n[v], unit(p[v]), "diagonal corner");
                ++diagonal;
            } else if (twos == 1 && ones == 2) {
                // Its own face's triangles are 35.3 degrees from N0, the others 65.9.
                expect_near(n[v], faces[two_face].normal, "corner with two triangles of a face");
                ++single;
            }
        }
    }
    EXPECT_GT(diagonal, 0);
    EXPECT_GT(single, 0);
}

// Two triangles sharing an edge at a seam, folded by `degrees`, each with
// its own copies of the edge's vertices.
std::vector<Vec3> folded_pair(float degrees, float edge_x = 0.0f) {
    const float a = degrees * 3.14159265f / 180.0f;
    return {{edge_x, 0, 0}, {edge_x, 1, 0}, {-1, 0, 0},  // flat triangle, normal (0, 0, -1) or so
            {edge_x, 0, 0}, {std::cos(a), 0, std::sin(a)}, {edge_x, 1, 0}};
}

TEST(MakeNormals, SeamCopiesSmoothBelowFiftyDegreesOnly) {
    const std::vector<std::uint32_t> idx = {0, 1, 2, 3, 4, 5};
    struct Case {
        float fold;
        bool joined;
    };
    for (const Case c : {Case{30.0f, true}, Case{60.0f, false}}) {
        const auto p = folded_pair(c.fold);
        const auto n = make_normals(p, 6, idx);
        const auto own = make_normals(std::vector<Vec3>(p.begin() + 3, p.end()), 3, std::vector<std::uint32_t>{0, 1, 2});
        if (c.joined) {
            expect_near(n[0], n[3], "seam copies share one normal");
            expect_near(n[1], n[5], "seam copies share one normal");
            EXPECT_GT(std::abs(n[3][0] - own[0][0]) + std::abs(n[3][2] - own[0][2]), 1e-3f);
        } else {
            expect_near(n[3], own[0], "copy keeps its triangle's normal");
            expect_near(n[0], n[2], "the flat triangle keeps its own");
        }
    }
}

TEST(MakeNormals, EdgeCases) {
    const std::vector<Vec3> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // A triangle with two identical corners adds nothing.
    {
        const std::vector<Vec3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
        const auto n = make_normals(p, 4, std::vector<std::uint32_t>{0, 1, 2, 0, 0, 3});
        expect_near(n[1], {0, 0, 1}, "untouched by the degenerate triangle");
        expect_near(n[3], {0, 0, 0}, "corner of a degenerate triangle only");
    }
    // Seven indices: two triangles, the seventh still checked.
    EXPECT_EQ(make_normals(tri, 3, std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2, 3}), std::vector<Vec3>(3, Vec3{}));
    const auto seven = make_normals(tri, 3, std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2, 1});
    expect_near(seven[0], {0, 0, 1}, "leftover index ignored");
    EXPECT_TRUE(make_normals(tri, 0, std::vector<std::uint32_t>{}).empty());
    EXPECT_EQ(make_normals(tri, 3, std::vector<std::uint32_t>{0, 1, 3}), std::vector<Vec3>(3, Vec3{}));
    // A vertex of no triangle.
    const std::vector<Vec3> four = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 2}};
    expect_near(make_normals(four, 4, std::vector<std::uint32_t>{0, 1, 2})[3], {0, 0, 0}, "lonely vertex");
    // Non-finite positions contribute nothing.
    const std::vector<Vec3> bad = {{0, 0, 0}, {INFINITY, 0, 0}, {0, 1, 0}};
    expect_near(make_normals(bad, 3, std::vector<std::uint32_t>{0, 1, 2})[0], {0, 0, 0}, "infinite corner");
}

TEST(MakeNormals, SignedZeroSeamIsNotJoined) {
    const std::vector<std::uint32_t> idx = {0, 1, 2, 3, 4, 5};
    auto p = folded_pair(30.0f);
    p[3][0] = -0.0f;  // the copies of (0, 0, 0) differ in their bits
    const auto n = make_normals(p, 6, idx);
    const auto own = make_normals(std::vector<Vec3>(p.begin() + 3, p.end()), 3, std::vector<std::uint32_t>{0, 1, 2});
    expect_near(n[3], own[0], "the -0.0 copy keeps its own normal");
    EXPECT_GT(std::abs(n[0][0] - n[3][0]) + std::abs(n[0][2] - n[3][2]), 1e-3f);
}

TEST(GpuVertices, MadeNormalsAreHalfLengthAndMeshNormalsUnchanged) {
    kro_assets::Mesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
    mesh.indices = {0, 1, 2};
    auto made = kro_render::gpu_vertices(mesh, mesh.positions);
    ASSERT_EQ(made.size(), 3u);
    expect_near(made[0].normal, {0, 0, 0.5f}, "made normal");
    EXPECT_EQ(made[0].color, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(made[2].bone, 0u);

    mesh.normals = std::vector<Vec3>{{0, 3, 0}, {0, 3, 0}, {0, 3, 0}};
    mesh.colours = std::vector<std::array<std::uint8_t, 4>>{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    mesh.bones = std::vector<std::uint16_t>{7, 8, 9};
    const std::vector<Vec3> moved = {{0, 0, 1}, {1, 0, 1}};
    auto given = kro_render::gpu_vertices(mesh, moved);
    ASSERT_EQ(given.size(), 2u);  // the shorter of the mesh and the positions
    expect_near(given[1].normal, {0, 3, 0}, "mesh normal kept whatever its length");
    expect_near(given[1].position, {1, 0, 1}, "replacement position");
    EXPECT_EQ(given[1].color, (std::array<std::uint8_t, 4>{5, 6, 7, 8}));
    EXPECT_EQ(given[1].bone, 8u);
}

}  // namespace
