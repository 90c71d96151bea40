// The particle pool shared by the emitters.

#include <bit>

#include <gtest/gtest.h>

#include "kro_plix/frontend.hpp"

using namespace kro_plix;

namespace {

std::uint32_t f(float v) { return std::bit_cast<std::uint32_t>(v); }

// One layer with a sprite template (object 0) and `n` emitters after it.
struct Pool {
    FrontEnd fe;
    explicit Pool(int n = 1) {
        ScreenLayer l;
        l.name_hash = 0x51;
        fe.layers.push_back(l);
        LayerObject sprite;
        sprite.kind = 2;
        sprite.properties[188] = 0x77;
        fe.objects.push_back(sprite);
        for (int k = 0; k < n; ++k) {
            LayerObject e;
            e.kind = 8;
            e.id = static_cast<std::uint32_t>(10 + k);
            e.properties[188] = 1;
            e.properties[204] = f(10.0f);  // ten seconds of life
            e.properties[268] = 1;         // the sprite
            fe.objects.push_back(e);
        }
    }
    std::vector<FrameParticle> tick(std::vector<std::uint64_t> emitters = {1}) { return fe.update_particles(emitters); }
    std::size_t live() const {
        std::size_t n = 0;
        for (const ParticleSlot& p : fe.particles) n += p.live ? 1 : 0;
        return n;
    }
};

}  // namespace

TEST(Particles, TheGeneratorKeepsOnlyItsDraw) {
    std::uint32_t state = 1;
    std::vector<std::uint32_t> draws;
    for (int k = 0; k < 4; ++k) draws.push_back(particle_draw(state));
    EXPECT_EQ(draws, (std::vector<std::uint32_t>{41, 172, 600, 1997}));
}

TEST(Particles, EmittersSpawnTheirRateEachTickInSlotOrder) {
    Pool p;
    p.fe.objects[1].properties[196] = f(48.0f);
    EXPECT_EQ(p.tick().size(), 2u);
    EXPECT_EQ(p.tick().size(), 4u);  // two more, and the first two move on
    EXPECT_EQ(p.live(), 4u);
    Pool slow;
    slow.fe.objects[1].properties[196] = f(23.0f);  // 23 / 24 truncates to 0
    EXPECT_TRUE(slow.tick().empty());

    Pool two(2);
    two.fe.objects[1].properties[196] = f(72.0f);
    two.fe.objects[2].properties[196] = f(48.0f);
    two.tick({1, 2});
    std::vector<std::uint64_t> owners;
    for (std::size_t s = 0; s < 6; ++s) owners.push_back(two.fe.particles[s].live ? two.fe.particles[s].emitter : 99);
    EXPECT_EQ(owners, (std::vector<std::uint64_t>{1, 1, 1, 2, 2, 99}));
}

TEST(Particles, ShortLivesFadesAndTheirItems) {
    Pool p;
    p.fe.objects[1].properties[196] = f(24.0f);
    p.fe.objects[1].properties[204] = f(0.0625f);  // 1.5 ticks: one
    EXPECT_EQ(p.tick().size(), 1u);                 // drawn in the tick of its birth
    p.fe.objects[1].properties[188] = 0;
    EXPECT_TRUE(p.tick().empty());  // and freed without an item
    EXPECT_EQ(p.live(), 0u);

    ParticleSlot& s = p.fe.particles[0];
    s = ParticleSlot{};
    s.live = true;
    s.emitter = 1;
    s.life = 7;
    s.fade_start = 12;
    s.size = 4.0f;
    s.position = {100, 100};
    const auto item = p.fe.step_particle(0);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->vertices[0].colour >> 24, 0x80u);  // alpha 64, doubled
    EXPECT_EQ(item->vertices[0].colour & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(item->vertices[0].x, 98.0f);
    EXPECT_EQ(item->vertices[0].y, 102.0f);
    EXPECT_EQ(item->vertices[3].u, 0x1000);
    EXPECT_EQ(item->texture_id, 0x77u);

    // Without a usable template the particle moves but draws nothing.
    p.fe.objects[1].properties[268] = 2;  // the emitter itself
    EXPECT_FALSE(p.fe.step_particle(0).has_value());
    EXPECT_EQ(p.fe.particles[0].life, 5);
}

TEST(Particles, HiddenOrSwitchedOffEmittersLoseTheirParticles) {
    Pool p;
    p.fe.objects[1].properties[196] = f(48.0f);
    p.tick();
    p.fe.objects[1].properties[188] = 0;
    ObjectOverride hide;
    hide.hidden = true;
    p.fe.object_layouts[{0x51, 10}] = hide;
    p.tick();
    EXPECT_EQ(p.live(), 0u);

    p.fe.object_layouts.clear();
    p.fe.objects[1].properties[188] = 1;
    p.tick();
    EXPECT_EQ(p.live(), 2u);
    p.fe.layers[0].active = false;
    p.tick({});  // an inactive layer's emitters are not drawn
    EXPECT_EQ(p.live(), 0u);
}
