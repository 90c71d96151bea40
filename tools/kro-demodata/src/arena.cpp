// What the match arena of the demo stadium reads: the players' common clip
// set, the balls, the stadium's lights and its wavy flags.

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "demodata.hpp"
#include "kro_testkit/fas_writer.hpp"
#include "kro_testkit/fpm_writer.hpp"
#include "kro_testkit/fsh_writer.hpp"

namespace kro_demodata {

namespace {

using namespace kro_testkit;
using Colour = std::array<std::uint8_t, 4>;

constexpr std::uint32_t CODEC_PACKED = 0x86990700u;
constexpr float ROTATION_SCALE = 1.0f / 4096.0f;
constexpr int FRAMES = 24;

std::vector<std::uint8_t> plain(std::string_view tag, Colour colour) {
    // 16 pixels fill the 4 by 4 image declared below; changing one means changing the other.
    std::vector<Colour> pixels(16, colour);
    return write_fsh({"SHPI", "G264", {{std::string(tag), {fsh_image_block(0x7D, 4, 4, {fsh_pixels_32bit(pixels)})}}}});
}

// A sway of the spine, looped: the hover, fly and catch clips of the set.
FasClipPlan sway(FasKeyData& kd, const char* name, double amount) {
    PackedTrackPlan t{1, false, {}};
    // The end frame is keyed too: 0, 4 and on to 24, seven keys, the last with the same value as
    // the first so that the loop closes without a jump.
    for (int frame = 0; frame <= FRAMES; frame += 4) {
        PackedKey k;
        const double a = amount * std::sin(2.0 * 3.14159265 * frame / FRAMES);
        // Only the third axis turns. For 0.1 at frame 4, 0.1 * sin(60 degrees) is 0.0866 radians,
        // packed as 355; a negative amount mirrors the sway.
        k.value = {0, 0, static_cast<std::int16_t>(std::lround(a / ROTATION_SCALE))};
        k.time = static_cast<std::uint16_t>(frame);
        t.keys.push_back(k);
    }
    FasClipPlan c;
    c.name = name;
    c.frame_count = FRAMES;
    c.rate = 24.0f;
    c.groups = {{3, 0, {0b111}}};
    // The clip keys nothing but this channel; the next two carry the codec and no key data.
    c.channels[0] = kd.packed_channel({t});
    c.channels[1] = FasChannelPlan{CODEC_PACKED, 8, 0, 0, 0};
    c.channels[2] = FasChannelPlan{CODEC_PACKED, 8, 0, 0, 0};
    c.scales = {ROTATION_SCALE, 1.0f / 256.0f, 1.0f};
    c.extent = {-1, 0, -1, 1, 3, 1};
    return c;
}

// Both common sets hold the same four clips and differ only in the name given here.
std::vector<std::uint8_t> common_set(const char* set) {
    FasKeyData kd;
    FasPlan s;
    s.version = 12;
    s.name = set;
    s.clips = {sway(kd, "med_na_na_hover_c", 0.1), sway(kd, "med_na_na_fly_c", 0.2),
               sway(kd, "med_na_kpch_catch_ls_qf", 0.4), sway(kd, "med_na_kpch_catch_rs_qf", -0.4)};
    // Taken after the four clips are built, since each of them adds its keys to kd.
    s.key_data = std::move(kd.w.bytes);
    return write_fas(s);
}

// Shared by the demo stadium and the arena, so a change shows in both.
constexpr std::string_view LIGHTS =
    "// The demo stadium's lights\r\n"
    "Lights.Sun.Colour 0.9 0.85 0.75\r\nLights.Sun.Dir 0.3 0.8 -0.5\r\n"
    "Lights.Fill.Colour 0.2 0.25 0.35\r\nLights.Fill.Dir -0.4 0.3 0.6\r\n"
    "Lights.Kick.Colour 0 0 0\r\nLights.Kick.Dir 0 0 0\r\n"
    "Lights.Ambient.Colour 0.4 0.4 0.45\r\n";

// Two pennants behind each end and a banner of each team along one side.
constexpr std::string_view FLAGS =
    "WavyFlags.NumFlags 4\r\n"
    "WavyFlags.Size 6 3\r\n"
    "WavyFlags.Pos 0 -170 10 -20\r\nWavyFlags.Texture 0 demoflag\r\n"
    "WavyFlags.Pos 1 170 10 20\r\nWavyFlags.Rot 1 180\r\nWavyFlags.Texture 1 demoflag\r\n"
    "WavyFlags.Pos 2 -40 8 -90\r\nWavyFlags.FlagType 2 banner\r\nWavyFlags.Texture 2 team1_teamflag\r\n"
    "WavyFlags.Pos 3 40 8 -90\r\nWavyFlags.FlagType 3 banner\r\nWavyFlags.Texture 3 team2_teamflag\r\n";

using V3 = std::array<float, 3>;

// Its corners are a, a + u, a + v and a + u + v. The edges must not be zero or parallel, as the
// normal is found from their cross product and divided by its length.
struct Quad {
    const char* material;
    V3 a, u, v;  // corner and its two edges
};

// Each quad drawn from both sides: one mesh a side, its normal -(u x v).
std::vector<std::uint8_t> quads(const std::vector<Quad>& list) {
    FpmPlan plan;
    std::vector<FpmMeshPlan> meshes;
    for (std::size_t q = 0; q < list.size(); ++q) {
        // One material for each quad, even when names repeat, so that a quad's index serves as its
        // material index too.
        plan.materials.push_back({list[q].material, 0, 1u << 16});
        for (int side = 0; side < 2; ++side) {
            // Swapping the edges for the second side negates the cross product, which turns both
            // the normal and the winding around.
            const V3 u = side == 0 ? list[q].u : list[q].v;
            const V3 v = side == 0 ? list[q].v : list[q].u;
            // For the arena's pitch, u = (360, 0, 0) and v = (0, 0, 200) give (0, 72000, 0),
            // scaled to (0, 1, 0): up. The swapped side gives (0, -1, 0).
            V3 n = {u[2] * v[1] - u[1] * v[2], u[0] * v[2] - u[2] * v[0], u[1] * v[0] - u[0] * v[1]};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (float& c : n) c /= len;
            FpmMeshPlan mesh;
            mesh.format = FPM_FORMAT_NORMAL;
            mesh.material = static_cast<std::uint32_t>(q);
            for (int i = 0; i < 4; ++i) {
                FpmVertex vx;
                // Bit 0 of i steps along u and bit 1 along v: i = 3 is the far corner, with uv (1,
                // 1).
                const float fu = (i & 1) ? 1.0f : 0.0f, fv = (i & 2) ? 1.0f : 0.0f;
                for (int k = 0; k < 3; ++k) vx.position[k] = list[q].a[k] + fu * u[k] + fv * v[k];
                vx.normal = n;
                vx.uv = {fu, fv};
                mesh.vertices.push_back(vx);
            }
            // The first triangle, 0 2 1, goes round a, a + v, a + u, so its winding follows v x u,
            // the same direction as n.
            mesh.strip = {0, 2, 1, 3};
            meshes.push_back(mesh);
        }
    }
    plan.parts = {{{FpmLevelPlan{meshes, 0}}}};
    return build_fpm(plan);
}

}  // namespace

// The copies come first and need both teams' chaser1.fpm to be on disk already. In the stadiums a
// texture file bears the name of the material it is for, so the two must be renamed together.
void write_arena(const fs::path& root) {
    // Beaters and Seekers wear the chasers' figure (written with the cutscene).
    for (const char* team : {"vorne", "quell"})
        for (const char* role : {"beater1", "beater2", "seeker"})
            copy_whole_file(root / "teams" / team / "chaser1.fpm", root / "teams" / team / (std::string(role) + ".fpm"));
    write_file(root, "root/Anims/med_common.fas", common_set("med_common"));
    write_file(root, "root/Anims/sma_common.fas", common_set("sma_common"));
    write_file(root, "root/Balls/pellock.fpm", fpm_quads({"pellock"}));
    write_file(root, "root/Balls/pellock.fsh", plain("pllk", {200, 60, 40, 255}));
    write_file(root, "root/Balls/rammet.fpm", fpm_quads({"rammet"}));
    write_file(root, "root/Balls/rammet.fsh", plain("rmmt", {40, 40, 40, 255}));
    write_file(root, "root/Balls/glimlet.fpm", fpm_quads({"glimlet"}));
    write_file(root, "root/Balls/glimlet.fsh", plain("glmt", {250, 220, 90, 255}));
    write_text(root, "stadium/demo/gfx/lights.cli", LIGHTS);
    write_text(root, "stadium/demo/gfx/wavyflags.cli", FLAGS);
    write_file(root, "stadium/demo/gfx/demoflag.fsh", plain("dflg", {230, 30, 30, 255}));
    // "arena": a full-size pitch in stands under a sky, with its own hoop.
    write_file(root, "stadium/arena/gfx/stadium.fpm",
               quads({{"arenapitch", {-180, 0, -100}, {360, 0, 0}, {0, 0, 200}},
                      {"arenastands", {-190, 0, 110}, {380, 0, 0}, {0, 25, 15}},
                      {"arenastands", {-190, 0, -110}, {380, 0, 0}, {0, 25, -15}},
                      {"arenastands", {190, 0, -110}, {0, 0, 220}, {15, 25, 0}},
                      {"arenastands", {-190, 0, -110}, {0, 0, 220}, {-15, 25, 0}}}));
    // A square of 6000 a side lying flat at height 600, centred over the origin.
    write_file(root, "stadium/arena/gfx/sky.fpm", quads({{"arenasky", {-3000, 600, -3000}, {6000, 0, 0}, {0, 0, 6000}}}));
    // Stands upright in the plane x = 0, from -3 to 3 in y and z, so the hoop's middle is the
    // origin.
    write_file(root, "stadium/arena/gfx/singlehoop.fpm", quads({{"arenahoop", {0, -3, -3}, {0, 6, 0}, {0, 0, 6}}}));
    write_file(root, "stadium/arena/gfx/arenapitch.fsh", plain("apch", {50, 150, 60, 255}));
    write_file(root, "stadium/arena/gfx/arenastands.fsh", plain("astd", {120, 100, 90, 255}));
    write_file(root, "stadium/arena/gfx/arenasky.fsh", plain("asky", {150, 190, 240, 255}));
    write_file(root, "stadium/arena/gfx/arenahoop.fsh", plain("ahop", {220, 180, 40, 255}));
    write_text(root, "stadium/arena/gfx/lights.cli", LIGHTS);
    write_text(root, "stadium/arena/gfx/wavyflags.cli", FLAGS);
    // The flag list names demoflag, so the texture is written again next to this copy of the list.
    write_file(root, "stadium/arena/gfx/demoflag.fsh", plain("dflg", {230, 30, 30, 255}));
    // The challenges' hoop sets: a ring 3.4 across, which the challenge's
    // rings are drawn from.
    for (const char* set : {"hoopchal", "hooptarg"}) {
        const fs::path gfx = fs::path("stadium") / set / "gfx";
        // -1.7 + 3.4 is 1.7: the ring is centred on the origin, like the arena's hoop.
        write_file(root, (gfx / "singlehoop.fpm").string(), quads({{"chalring", {0, -1.7f, -1.7f}, {0, 3.4f, 0}, {0, 0, 3.4f}}}));
        write_file(root, (gfx / "chalring.fsh").string(), plain("chrg", {240, 240, 240, 255}));
    }
    write_file(root, "teams/vorne/flags/teamflag.fsh", plain("vflg", {40, 90, 220, 255}));
    write_file(root, "teams/quell/flags/teamflag.fsh", plain("qflg", {230, 200, 40, 255}));
    // "england", the default stadium of play and online: a pitch in low
    // stands under the arena's sky, so the default match finds both its
    // models.
    write_file(root, "stadium/england/gfx/stadium.fpm",
               quads({{"engpitch", {-180, 0, -100}, {360, 0, 0}, {0, 0, 200}},
                      {"engstands", {-190, 0, 110}, {380, 0, 0}, {0, 12, 15}},
                      {"engstands", {-190, 0, -110}, {380, 0, 0}, {0, 12, -15}}}));
    write_file(root, "stadium/england/gfx/sky.fpm", quads({{"arenasky", {-3000, 600, -3000}, {6000, 0, 0}, {0, 0, 6000}}}));
    write_file(root, "stadium/england/gfx/engpitch.fsh", plain("epch", {60, 140, 70, 255}));
    write_file(root, "stadium/england/gfx/engstands.fsh", plain("estd", {110, 110, 120, 255}));
    // The sky above reuses the material arenasky, so this stadium gets a texture of that name in
    // its own folder.
    write_file(root, "stadium/england/gfx/arenasky.fsh", plain("asky", {150, 190, 240, 255}));
}

}  // namespace kro_demodata
