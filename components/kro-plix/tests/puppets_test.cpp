// Puppets' tick: clip completions counted down per slot, callbacks run in
// object order after every puppet has advanced.

#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kro_formats/name_hash.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_testkit/vso_asm.hpp"

using namespace kro_plix;

namespace {

// Two puppets in one layer whose module logs "Done %x" of the handle.
struct Puppets {
    Vm vm;
    FrontEnd fe;
    // Links the module and loads its layer, then turns both objects into puppets by hand. The
    // checks here are EXPECT ones because ASSERT returns from the enclosing function with a value,
    // which a constructor cannot do.
    Puppets() {
        std::string src =
            "header 0x77\nimport PLIX_Printf 0x6462FA0B\n.code\n"
            "func Done\nenter 0 8\naddrg fmt\nargp\naddrf 0\nindiri4\nargi\ncnstp4 @PLIX_Printf\ncallv\nretv\nend\n"
            ".data\n_LayerData:\n";
        for (int k = 0; k < 2; ++k) src += fmt::format("object NULL tail {} 0\nclose 1\n", k + 1);
        src += "word 0\nexport _LayerData\n.lit\nfmt:\nstring \"Done %x\"\n";
        auto a = kro_testkit::assemble_vso(src);
        EXPECT_TRUE(a.has_value()) << a.error();
        EXPECT_TRUE(vm.link("layer.vso", a->bytes).has_value());
        vm.resolve_imports(fe);
        EXPECT_TRUE(fe.add_layer(vm, 0, a->bytes).has_value());
        // No clip source is set on this front end, so loading the layer made no puppet state;
        // indexing fe.puppets creates it under the object's own index.
        for (std::size_t i = 0; i < 2; ++i) {
            fe.objects[i].kind = 6;
            PuppetState& p = fe.puppets[i];
            kro_anim::ClipLibrary lib;
            auto clip = std::make_shared<kro_anim::Clip>();
            clip->name = "Walk";
            clip->end = 12;
            clip->rate = 24.0f;  // half a second: 12 ticks
            lib.entries = {kro_anim::ClipEntry{std::string("Walk"), clip, 0, 12, 24.0f}};
            p.controller.anim.clip_groups.push_back(lib);
            p.controller.anim.play("Walk", kro_anim::play::LOOP, 2, 0, kro_anim::ListenerRequest{0, 0}, 1.0f, 0.0f);
        }
    }
    // Writes slot 0 directly instead of going through a script native. The callback fires on the
    // completion that uses up value: with 2 the first completion leaves 1 and the second fires,
    // while 0 fires on the first.
    void arm(std::size_t object, std::uint32_t value, std::int32_t clip = 0) {
        AnimSlot& s = fe.puppets[object].slots[0];
        s.clip_id = clip;
        s.value = value;
        s.callback = kro_formats::name_hash("Done");
        s.name_address = 0;
    }
    // A failed ASSERT here leaves only this helper, so the calling test carries on with its own
    // checks.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(fe.tick_puppets(vm).has_value());
    }
};

}  // namespace

TEST(Puppets, SlotsCountCompletionsAndFireOnce) {
    Puppets p;
    p.arm(0, 2);
    p.arm(1, 0);
    // The 12-tick clip completes on tick 12, so 13 ticks hold one completion and the 12 further
    // ones below, up to tick 25, hold the one on tick 24.
    p.ticks(13);  // one completion each
    EXPECT_EQ(p.fe.log_lines, (std::vector<std::string>{"Done 20000040"}));
    EXPECT_EQ(p.fe.puppets[0].slots[0].value, 1u);
    // A fired slot is disarmed by setting its clip to -1.
    EXPECT_EQ(p.fe.puppets[1].slots[0].clip_id, -1);
    p.ticks(12);  // the second completion of the first; the second puppet is disarmed
    EXPECT_EQ(p.fe.log_lines, (std::vector<std::string>{"Done 20000040", "Done 20000000"}));
    EXPECT_EQ(p.fe.puppet_callbacks, 2u);
    EXPECT_EQ(p.fe.puppets[0].slots[0].callback, 0u);
}

TEST(Puppets, SameTickCallbacksRunInObjectOrder) {
    Puppets p;
    // Armed in reverse, so that the expected log can only come from object order and not from the
    // order of arming.
    p.arm(1, 0);
    p.arm(0, 0);
    p.ticks(13);
    EXPECT_EQ(p.fe.log_lines, (std::vector<std::string>{"Done 20000000", "Done 20000040"}));
}

TEST(Puppets, OtherClipsAndInactiveLayersChangeNothing) {
    Puppets p;
    p.arm(0, 0, 5);  // armed for another clip
    p.fe.layers[0].active = false;
    p.arm(1, 0);
    p.ticks(13);
    EXPECT_TRUE(p.fe.log_lines.empty());
    EXPECT_EQ(p.fe.puppets[1].slots[0].clip_id, 0);  // did not advance
    p.fe.layers[0].active = true;
    p.ticks(13);
    EXPECT_EQ(p.fe.log_lines, (std::vector<std::string>{"Done 20000040"}));
    EXPECT_EQ(p.fe.puppets[0].slots[0].clip_id, 5);
}

TEST(Puppets, MissingCallbackEndsTheTickAndIsCounted) {
    Puppets p;
    p.arm(0, 0);
    p.arm(1, 0);
    // No function in the module has this hash.
    p.fe.puppets[0].slots[0].callback = 0x1234;
    // Stops one tick short of the completion, so the failing tick is the direct call below, whose
    // error can be inspected.
    p.ticks(11);
    const auto r = p.fe.tick_puppets(p.vm);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, VmError::Code::NoFunction);
    EXPECT_EQ(r.error().value, 0x1234u);
    // The failed callback is counted too, although no script function ran for it.
    EXPECT_EQ(p.fe.puppet_callbacks, 1u);
    EXPECT_TRUE(p.fe.log_lines.empty());  // the second callback is lost
}

namespace {

// Notes each request and refuses entries whose stem is "none". The list belongs to the test, which
// can still read it once the front end owns the source.
class RecordingSource : public PuppetClipSource {
public:
    std::vector<std::pair<std::uint32_t, std::uint32_t>>* asked;
    explicit RecordingSource(std::vector<std::pair<std::uint32_t, std::uint32_t>>* a) : asked(a) {}
    std::optional<PuppetClips> clips(std::uint32_t resource_id, const kro_formats::VsoResource& entry) override {
        // Noted before the refusal, so that refused resources show up in the list as well.
        asked->emplace_back(resource_id, entry.id);
        if (entry.stem == "none") return std::nullopt;
        return PuppetClips{};
    }
};

}  // namespace

TEST(Puppets, LoadedLayersAskTheClipSourceForTheirPuppets) {
    // Each resource record is seven words (28 bytes): id, two string addresses and four zeros. An
    // all-zero record of the same size follows them.
    const std::string src =
        "header 0x77\n.data\n_LayerData:\n"
        "object PUPT 9 0 0 0 0 tail 1 0\nclose 1\n"    // resource 9: clips
        "object PUPT 8 0 0 0 0 tail 2 0\nclose 1\n"    // resource 8: the source has none
        "object PUPT 5 0 0 0 0 tail 3 0\nclose 1\n"    // no such resource
        "word 0\n"
        "_ResourceData:\nword 9 _Pk _S 0 0 0 0\nword 8 _Pk _N 0 0 0 0\nzero 28\n"
        "export _LayerData\nexport _ResourceData\n"
        ".lit\n_Pk:\nstring \"pk\"\n_S:\nstring \"walker\"\n_N:\nstring \"none\"\n";
    auto a = kro_testkit::assemble_vso(src);
    ASSERT_TRUE(a.has_value()) << a.error();
    for (const bool with_source : {false, true}) {
        Vm vm;
        FrontEnd fe;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
        // Must be set before add_layer, which is where the source gets asked.
        if (with_source) fe.puppet_clips = std::make_unique<RecordingSource>(&asked);
        ASSERT_TRUE(vm.link("layer.vso", a->bytes).has_value());
        const auto added = fe.add_layer(vm, 0, a->bytes);
        ASSERT_TRUE(added.has_value()) << added.error().to_string();
        ASSERT_EQ(fe.objects.size(), 3u);
        if (!with_source) {
            EXPECT_TRUE(fe.puppets.empty());
            continue;
        }
        // Each request carries the module's header hash and the resource id. Resource 5 has no
        // record, so the source is never asked for it.
        EXPECT_EQ(asked, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x77, 9}, {0x77, 8}}));
        // A refused or missing resource does not fail the load: all three objects exist, but only
        // object 0 gets puppet state and a placement.
        ASSERT_EQ(fe.puppets.size(), 1u);
        EXPECT_TRUE(fe.puppets.contains(0));
        EXPECT_TRUE(fe.placement(0).has_value());
        EXPECT_FALSE(fe.placement(1).has_value());
    }
}
