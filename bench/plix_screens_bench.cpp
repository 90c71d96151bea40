// The screen flow's tick: one screen of 5 layers and 300 objects, each with
// running actions, a third of them animated sprites with programs and a
// fifth following a looping path; and the screen frame's blend of two ticks
// of 1000 sprites and 200 texts.

#include <bit>

#include <benchmark/benchmark.h>

#include "kro_formats/name_hash.hpp"
#include "kro_plix/draw.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_plix/screens.hpp"
#include "kro_testkit/flow_writer.hpp"
#include "kro_testkit/vso_asm.hpp"

namespace {

using namespace kro_plix;

constexpr int LAYERS = 5, OBJECTS_PER_LAYER = 60;

// Assembles one layer's module in memory: a header carrying name_hash of "l0" for n = 0, then 60
// objects numbered 1 to 60 by k + 1. An assembler error is thrown as a runtime_error, since a
// bench without its layers has nothing to time.
std::vector<std::uint8_t> layer(int n) {
    std::string src = fmt::format("header {:#x}\n.data\n_LayerData:\n", kro_formats::name_hash(fmt::format("l{}", n)));
    for (int k = 0; k < OBJECTS_PER_LAYER; ++k)
        src += fmt::format("object NULL tail {} 0\nclose 1\n", k + 1);
    src += "word 0\nexport _LayerData\n";
    auto a = kro_testkit::assemble_vso(src);
    if (!a) throw std::runtime_error(a.error());
    return a->bytes;
}

// Builds the whole screen in its constructor, so the timed loop only ticks it. The order matters:
// modules are linked before imports are resolved, the flow starts after both, and actions go on
// last because the objects come from the first ticks. screens is declared after vm and fe, so it
// is destroyed before them.
struct Screen {
    Vm vm;
    FrontEnd fe;
    std::optional<Screens> screens;

    Screen() {
        kro_testkit::FlowBuilder b;
        b.open_group("Front");
        b.node("Busy", "Busy");
        b.close_group();
        // Each layer line has to name the module linked for it below: n = 2 writes "2 l l2.vso
        // reload", and that module is linked as "l2.vso".
        std::string list = "Busy {\n layers {\n";
        for (int n = 0; n < LAYERS; ++n) list += fmt::format("  {} l l{}.vso reload\n", n, n);
        list += " }\n}\nEOF\n";
        auto screen_list = kro_formats::ScreenList::parse(
            std::span(reinterpret_cast<const std::uint8_t*>(list.data()), list.size()));
        std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> objects;
        for (int n = 0; n < LAYERS; ++n) {
            auto bytes = layer(n);
            // std::move is only a cast here: link has read bytes and returned before emplace_back
            // builds the pair and takes the vector's storage.
            objects.emplace_back(vm.link(fmt::format("l{}.vso", n), bytes).value(), std::move(bytes));
        }
        vm.resolve_imports(fe);
        screens.emplace(b.flow(), std::move(*screen_list), vm, std::move(objects));
        screens->start(0);
        // Two ticks run before the object count is trusted. The loop further down walks fe.objects
        // by index, so all 5 x 60 = 300 must exist by then.
        screens->update(fe, vm);
        screens->update(fe, vm);
        if (fe.objects.size() != LAYERS * OBJECTS_PER_LAYER) throw std::runtime_error("screen not built");

        // A plane path of four nodes for the looping sprites.
        const std::uint32_t nodes = vm.memory.alloc(32).value();
        // Eight floats fill the 32 bytes exactly, two to a node: (0, 10), (20, 30), (40, 50), (60,
        // 70). Memory takes whole words, hence the bit_cast from float.
        for (int k = 0; k < 8; ++k)
            (void)vm.memory.write_u32(nodes + 4 * k, std::bit_cast<std::uint32_t>(static_cast<float>(k * 10)));
        // Every object gets the timer and the frames action. Those at multiples of 3 also get a
        // program (100 of them) and those at multiples of 5 a path (60), so object 0 carries all
        // of them.
        for (std::size_t i = 0; i < fe.objects.size(); ++i) {
            const std::uint32_t h = object_handle(i);
            Action timer;
            timer.kind = Action::Timer;  // no repeats: runs until killed
            (void)fe.add_action(h, timer, 500);
            Action frames;
            frames.kind = Action::Frames;
            frames.kind_parameter = 1;
            frames.first_parameter = 8;
            frames.second_parameter = 1;
            fe.objects[i].properties[0xFF00] = 0x8000'0000u;
            fe.objects[i].properties[0xFF00] |= 1u << 23;
            (void)fe.add_action(h, frames, 1000);
            if (i % 3 == 0) {
                fe.objects[i].kind = 7;
                fe.objects[i].properties[196] = 8;
                // label r0; frame + 1; wait one tick; jump r0
                fe.objects[i].program = {0x0300'0000, 0x0901'0000, 0x0229'0000, 0x0400'0000};
            }
            if (i % 5 == 0) {
                Action path;
                path.kind = Action::Spline;
                path.kind_parameter = 3;
                path.second = 1;  // loops
                // The path is passed as an address in the machine's memory with a count of 4
                // nodes, so the block allocated above must stay allocated for as long as the
                // action runs.
                path.first_parameter = nodes;
                path.second_parameter = 4;
                (void)fe.add_action(h, path, 2000);
            }
        }
    }
};

// Ticks one screen over and over without resetting it, so each iteration continues from the state
// the last one left. That is why the actions and programs were chosen to keep going.
void BM_ScreensUpdate(benchmark::State& state) {
    Screen s;
    for (auto _ : state) {
        s.screens->update(s.fe, s.vm);
        benchmark::DoNotOptimize(s.fe.objects.front().colour);
    }
    // Object 0 is the probe: as a multiple of both 3 and 5 it holds timer, frames and path, so any
    // size but 3 means the load changed during the run. For script errors only the newest log
    // entry is looked at.
    if (s.fe.objects[0].actions.size() != 3 ||
        (!s.screens->log.empty() && std::holds_alternative<flow_log::ScriptError>(s.screens->log.back())))
        state.SkipWithError("the screen's actions ended or a script failed");
    state.SetItemsProcessed(state.iterations() * LAYERS * OBJECTS_PER_LAYER);
}
BENCHMARK(BM_ScreensUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// Two ticks of 1000 moving sprites and 200 texts, every item with a partner.
void BM_ScreenFrameLerp(benchmark::State& state) {
    ScreenFrame earlier, later;
    // Partners share an id across the two frames. Sprites use 0 to 999 and texts 5000 to 5199, so
    // the two ranges never meet.
    for (std::uint32_t i = 0; i < 1000; ++i) {
        FrameSprite s;
        s.id = i;
        s.object = i;
        s.position = {float(i % 512), float(i / 2), 0.1f, 0};
        s.size = {16, 16};
        earlier.sprites.push_back(s);
        // push_back has already copied s into the earlier frame, so changing it here moves only
        // the later copy: 3 to the right and turned to 0.2.
        s.position[0] += 3.0f;
        s.angle = 0.2f;
        later.sprites.push_back(s);
    }
    for (std::uint32_t i = 0; i < 200; ++i) {
        FrameText t;
        t.id = 5000 + i;
        t.position = {float(i), float(i), 0, 0};
        earlier.texts.push_back(t);
        t.position[1] += 1.0f;
        later.texts.push_back(t);
    }
    float t = 0.0f;
    for (auto _ : state) {
        // The later frame comes first in the argument list. Swapping the two would still compile,
        // as both have the same type.
        ScreenFrame f = ScreenFrame::lerp(later, earlier, t);
        benchmark::DoNotOptimize(f.sprites.back().position);
        // t steps by 0.1 and goes back to 0.1 after about 0.9, so it stays below 1, and 0 is used
        // only in the first iteration.
        t = t >= 0.9f ? 0.1f : t + 0.1f;
    }
    state.SetItemsProcessed(state.iterations() * 1200);
}
BENCHMARK(BM_ScreenFrameLerp)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// Constant metrics keep font parsing out of the measurement: the 16 characters of the label used
// below always advance 16 x 8 = 128.
class BenchFont : public FontMetrics {
public:
    std::int32_t advance(std::uint16_t) const override { return 8; }
    std::int32_t kerning(std::uint16_t, std::uint16_t) const override { return 0; }
    std::int32_t line_height() const override { return 12; }
};

// Stands in for the disc with fixed answers: every texture is 32 x 16 and every font id gets the
// same font. The font pointer refers to a member, so the disc must outlive whatever holds it.
class BenchDisc : public DiscResources {
public:
    BenchFont font_;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> texture_size(const TextureRef&) override {
        return std::pair<std::uint16_t, std::uint16_t>{32, 16};
    }
    const FontMetrics* font(std::uint32_t) const override { return &font_; }
    bool model(const Chooser&) override { return false; }
};

// The drawing of a 300-object screen: 5 layers of 12 clipping panels, each
// with a sprite, an animated sprite, a text and a 3D model.
void BM_DrawLayers(benchmark::State& state) {
    FrontEnd fe;
    BenchDisc disc;
    for (std::uint32_t l = 0; l < 5; ++l) {
        ScreenLayer layer;
        layer.name_hash = 0x100 + l;
        fe.layers.push_back(layer);
        for (std::uint32_t p = 0; p < 12; ++p) {
            // Objects refer to each other by index, taken just before the push. The first panel is
            // 0 with children 1 to 4, the next panel is 5, and 5 x 12 x 5 gives 300 in all.
            // Pointers would not do, because push_back can move the whole vector.
            const std::size_t panel = fe.objects.size();
            LayerObject o;
            o.layer = l;
            o.id = p * 10;
            o.flags = 0x2'0000 | 0x1'0000;
            o.width = 120;
            o.height = 40;
            o.position = {float(p * 40 % 400), float(p * 30), 0, 0};
            fe.objects.push_back(o);
            // Only panels are roots; children are reached through their panel, though the layer's
            // objects list holds both.
            fe.layers[l].roots.push_back(panel);
            fe.layers[l].objects.push_back(panel);
            for (const std::uint8_t kind : {2, 7, 3, 5}) {
                LayerObject c;
                c.layer = l;
                c.kind = kind;
                // The kinds are all below 10, so ids stay unique within a layer: panel 3 is 30 and
                // its children are 32, 37, 33 and 35.
                c.id = p * 10 + kind;
                c.parent = panel;
                c.position = {4, 4, 0.5f, 0};
                c.properties[188] = 7;
                c.properties[192] = 7;
                c.properties[264] = std::bit_cast<std::uint32_t>(1.0f);
                c.properties[268] = std::bit_cast<std::uint32_t>(1.0f);
                const std::size_t i = fe.objects.size();
                fe.objects.push_back(c);
                fe.objects[panel].children.push_back(i);
                fe.layers[l].objects.push_back(i);
                // The override is keyed by layer hash and object id, so layer 2, panel 3 uses
                // {0x102, 33}. Both must match the values given to the layer and the object above.
                if (kind == 3) fe.text_overrides[{0x100 + l, c.id}] = u"Play a match now";
            }
        }
    }
    const std::vector<std::size_t> order = {0, 1, 2, 3, 4};
    for (auto _ : state) {
        // A fresh list is made for each frame, so its growth is part of the measured time.
        std::vector<std::size_t> drawn;
        ScreenFrame f = fe.draw_layers(order, drawn, &disc);
        benchmark::DoNotOptimize(f.sprites.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fe.objects.size()));
}
BENCHMARK(BM_DrawLayers)->Unit(benchmark::kMicrosecond);

}  // namespace
