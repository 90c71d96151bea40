/*
 * Tests the front end together with the script machine it serves. Machine assembles small scripts,
 * links them into a Vm and binds their imports to the FrontEnd, so a script call goes through the
 * Vm into a native and leaves its mark in the front end's logs and counters. Store adds a block of
 * script memory with entries pointing into it, for tests of globals, display modes and language.
 * The remaining tests call the front end and its queues directly, without a script.
 */
#include "kro_plix/frontend.hpp"

#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "kro_formats/name_hash.hpp"
#include "kro_testkit/vso_asm.hpp"
#include "natives.hpp"

using namespace kro_plix;
using kro_formats::name_hash;

namespace {

// The Vm and the FrontEnd are separate objects, so the front end is passed along on each link and
// call.
struct Machine {
    Vm vm;
    FrontEnd fe;

    // Links one module and returns its index. A failure is reported as a test failure, but the
    // function still goes on: with empty bytes after a failed assembly, and with index 0 after a
    // failed link.
    std::size_t link(const std::string& name, const std::string& source) {
        auto a = kro_testkit::assemble_vso(source);
        // gtest evaluates the streamed part only when the check fails, so error() is not read on a
        // result that has a value.
        EXPECT_TRUE(a.has_value()) << a.error();
        auto m = vm.link(name, a ? a->bytes : std::vector<std::uint8_t>{});
        EXPECT_TRUE(m.has_value()) << m.error().to_string();
        // Imports are bound after linking, because the module has to be in the Vm first. A script
        // calling a native before this would have no bound target.
        vm.resolve_imports(fe);
        return m.value_or(0);
    }
    VmResult<std::uint32_t> call(std::size_t module, const std::string& fn, std::vector<std::uint32_t> args = {}) {
        return vm.call_export(fe, module, name_hash(fn), args);
    }
};

// Keeps the variable set for the length of a scope. The destructor unsets it even when a test
// returns early, so later tests in the process do not see it.
struct EnvVar {
    std::string name;
    EnvVar(std::string n, const char* value) : name(std::move(n)) { ::setenv(name.c_str(), value, 1); }
    ~EnvVar() { ::unsetenv(name.c_str()); }
};

// A machine with one allocated block of data store values.
struct Store : Machine {
    std::uint32_t block = 0;
    Store() {
        block = vm.memory.alloc(64).value();
        // Each entry gives a hash, a kind, an address, a count and a value size. 0xA appears twice
        // to show which entry wins, 0xB has a count of 0 and two-byte values, and 0xC points
        // outside the allocated block. The last four, at offsets 20 to 32, belong to the display
        // mode test.
        fe.store_entries = {{0xA, 0, block, 1, 4},     {0xB, 1, block + 8, 0, 2}, {0xA, 0, block + 4, 1, 4},
                            {0xC, 0, 0x2000, 1, 4},    {LANGUAGE_ENTRY, 2, block + 16, 1, 4},
                            {0x49D6243D, 0, block + 20, 1, 4}, {0x49254310, 0, block + 24, 1, 4},
                            {0xD2A61CDC, 0, block + 28, 1, 4}, {0xE47ED966, 0, block + 32, 1, 4}};
    }
    // Reads a word straight from script memory, so a test does not depend on the global() lookup
    // it is checking.
    std::uint32_t at(std::uint32_t off) { return vm.memory.read_u32(block + off).value(); }
};

}  // namespace

TEST(NativeBridge, BindsExactlyTheNativesAndTheOneUnknownHash) {
    FrontEnd fe;
    std::set<std::uint32_t> hashes;
    for (const NativeName& n : native_table_names()) {
        hashes.insert(n.hash);
        EXPECT_TRUE(fe.has_native(n.hash)) << n.name;
    }
    // The hashes go into a set, so equal sizes of 210 prove them distinct. Adding the unknown hash
    // makes 211.
    EXPECT_EQ(native_table_names().size(), 210u);
    EXPECT_EQ(hashes.size(), 210u);  // no two natives share a binding hash
    hashes.insert(UNKNOWN_NATIVE_HASH);
    std::size_t accepted = 0;
    for (const std::uint32_t h : hashes) accepted += fe.has_native(h) ? 1 : 0;
    EXPECT_EQ(accepted, 211u);
    EXPECT_TRUE(fe.has_native(name_hash("LayerObj_SetX")));
    EXPECT_TRUE(fe.has_native(0x6462FA0B));               // PLIX_Printf by its own hash
    EXPECT_FALSE(fe.has_native(name_hash("PLIX_Printf")));  // not by its name's
    EXPECT_FALSE(fe.has_native(name_hash("LayerObj_Frob")));
    // The unknown hash is accepted as a native but has no entry among the names.
    EXPECT_EQ(fe.native_names.size(), 210u);
    EXPECT_EQ(fe.native_names.at(0xFD54FACA), "General_TotalSkyvaultCards");
}

TEST(NativeBridge, UnknownNativeReturnsZeroAndIsCounted) {
    Machine m;
    const auto mod = m.link("unk", "import Mystery 0x579695A0\n.code\n"
                                   "func F\nenter 0 0\ncnstp4 @Mystery\ncalli\nreti\nend\n");
    EXPECT_EQ(m.vm.modules[mod].imports[0].kind, ImportKind::Native);
    EXPECT_EQ(m.call(mod, "F").value(), 0u);
    // With no symbol name known, the count is filed under the hash written as lower-case hex.
    EXPECT_EQ(m.fe.native_counts, (std::map<std::string, std::uint32_t>{{"0x579695a0", 1}}));
    // Under the export name that carries the hash, when there is one.
    m.fe.symbol_names[UNKNOWN_NATIVE_HASH] = "Named";
    EXPECT_EQ(m.call(mod, "F").value(), 0u);
    EXPECT_EQ(m.fe.native_counts.at("Named"), 1u);
}

TEST(NativeBridge, PrintfLogsOneLineWithMissingArgumentsAsZero) {
    Machine m;
    const auto mod = m.link("log", "import PLIX_Printf 0x6462FA0B\n.code\n"
                                   "func F\nenter 0 8\naddrg fmt\nargp\ncnsti4 7\nargi\ncnstp4 @PLIX_Printf\ncallv\nretv\nend\n"
                                   "func Bad\nenter 0 4\ncnsti4 16\nargp\ncnstp4 @PLIX_Printf\ncallv\nretv\nend\n"
                                   ".lit\nfmt:\nstring \"%d %d\"\n");
    ASSERT_TRUE(m.call(mod, "F").has_value());
    // The format wants two numbers and the script passes one: 7 fills the first, and the second
    // prints as 0.
    EXPECT_EQ(m.fe.log_lines, (std::vector<std::string>{"7 0"}));
    // A format that cannot be read fails the call with that fault.
    auto bad = m.call(mod, "Bad");
    ASSERT_FALSE(bad.has_value());
    // Bad passes 16 as the address of its format. The fault names that address and a length of 1,
    // as the string is read from its first byte.
    EXPECT_EQ(bad.error(), VmError::memory({16, 1}));
    EXPECT_EQ(m.fe.log_lines.size(), 1u);
}

TEST(NativeBridge, EveryNativeHasItsWork) {
    for (const natives::Entry& e : natives::all()) EXPECT_NE(e.handler, nullptr) << e.name;
}

TEST(NativeBridge, MemcardCallsAreTracedWhenAsked) {
    Machine m;
    const std::uint32_t args[] = {1, 42};
    testing::internal::CaptureStderr();
    (void)m.fe.call_native(m.vm, name_hash("Memcard_CheckCard"), args, 0);
    (void)m.fe.call_native(m.vm, name_hash("DataStore_GetU8"), args, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // An empty value is enough: tracing depends on the variable being set, not on what it holds.
    EnvVar log("KRO_MC_LOG", "");
    testing::internal::CaptureStderr();
    (void)m.fe.call_native(m.vm, name_hash("Memcard_CheckCard"), args, 0);
    (void)m.fe.call_native(m.vm, name_hash("Memcard_Reply"), {}, 0);
    (void)m.fe.call_native(m.vm, name_hash("DataStore_GetU8"), args, 0);
    // Arguments are written in hex, so 42 shows as 2a. The DataStore call is left out of the trace
    // in both rounds.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Memcard_CheckCard[1, 2a]\nMemcard_Reply[]\n");
}

TEST(NativeBridge, CallbackRequestsRunOnActiveLayersOnly) {
    Machine m;
    const auto mod = m.link("layer", "import PLIX_Printf 0x6462FA0B\n.code\n"
                                     "func OnSlide\nenter 0 8\naddrg fmt\nargp\naddrf 0\nindiri4\nargi\n"
                                     "cnstp4 @PLIX_Printf\ncallv\ncnsti4 9\nreti\nend\n"
                                     ".data\nvalue:\nword 0\nexport value\n.lit\nfmt:\nstring \"slid %u\"\n");
    m.fe.layers.push_back(ScreenLayer{.module = mod});
    ASSERT_TRUE(m.fe.run_callback(m.vm, {0, name_hash("OnSlide"), {5}}).has_value());
    EXPECT_EQ(m.fe.log_lines, (std::vector<std::string>{"slid 5"}));
    EXPECT_EQ(m.fe.run_callback(m.vm, {0, name_hash("Nope"), {}}).error(), VmError::no_function(name_hash("Nope")));
    // The name is exported, but as data, and so counts as no function, just like a missing name.
    EXPECT_EQ(m.fe.run_callback(m.vm, {0, name_hash("value"), {}}).error(), VmError::no_function(name_hash("value")));
    // At depth 16 one more level is refused, so the callback fails before the script runs and logs
    // nothing.
    m.vm.depth = 16;  // a callback runs one level deeper
    EXPECT_EQ(m.fe.run_callback(m.vm, {0, name_hash("OnSlide"), {}}).error(), VmError::too_deep());
    m.vm.depth = 0;
    m.fe.layers[0].active = false;
    // On an inactive layer the request is dropped before the name is looked up, so even a missing
    // function succeeds. The same goes for layer 3, which does not exist.
    EXPECT_TRUE(m.fe.run_callback(m.vm, {0, name_hash("Nope"), {}}).has_value());
    EXPECT_TRUE(m.fe.run_callback(m.vm, {3, name_hash("Nope"), {}}).has_value());
    EXPECT_EQ(m.fe.log_lines.size(), 1u);
}

TEST(FrontEnd, StartsWithItsDefaults) {
    FrontEnd fe;
    EXPECT_EQ(fe.particle_seed, 1u);
    EXPECT_EQ(fe.rand_state, 1u);
    EXPECT_EQ(fe.language, 0u);
    EXPECT_EQ(fe.puppet_seed, 1u);
    // The bit pattern is that of 1000 / 24 = 41.67 milliseconds, compared as bits so that no
    // rounding slips through.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(fe.tick_ms), 0x4226AAABu);
    EXPECT_EQ(fe.input_switch, 1u);
    EXPECT_TRUE(fe.objects.empty() && fe.host_commands.empty() && fe.native_counts.empty());
    EXPECT_FALSE(fe.link_cards.has_value());
}

TEST(FrontEnd, GlobalsReadAndWriteTheFirstEntryWithTheHash) {
    Store s;
    ASSERT_TRUE(s.vm.memory.write_u32(s.block, 0x11).has_value());
    ASSERT_TRUE(s.vm.memory.write_u32(s.block + 8, 0xBBBB'AAAA).has_value());
    EXPECT_EQ(s.fe.global(s.vm, 0xA), 0x11u);
    EXPECT_EQ(s.fe.global(s.vm, 0xF), std::nullopt);
    EXPECT_EQ(s.fe.global(s.vm, 0xC), std::nullopt);  // not in script memory
    // The two-byte read takes the low half of 0xBBBB'AAAA, since script memory is little-endian.
    // Index 1 is past the end.
    EXPECT_EQ(s.fe.global_u16(s.vm, 0xB, 0), 0xAAAAu);  // a count of 0 counts as 1
    EXPECT_EQ(s.fe.global_u16(s.vm, 0xB, 1), std::nullopt);
    s.fe.set_global(s.vm, 0xA, 0x22);
    EXPECT_EQ(s.at(0), 0x22u);
    // The second 0xA entry lies at offset 4 and stays untouched.
    EXPECT_EQ(s.at(4), 0u);
    s.fe.set_global(s.vm, 0xC, 1);  // nothing to write to, nothing reported
    s.fe.set_global(s.vm, 0xF, 1);
}

TEST(FrontEnd, DisplayModesMarkOnlyTheOfferedOnes) {
    Store s;
    s.fe.display_modes = {{800, 600, 32}, {1280, 720, 32}};
    // The 7 is a marker: it survives the call, which shows that this entry is left alone, while
    // the other three come out as 1, 0 and 0.
    ASSERT_TRUE(s.vm.memory.write_u32(s.block + 20, 7).has_value());
    s.fe.set_display_modes(s.vm);
    EXPECT_EQ(s.at(20), 7u);
    EXPECT_EQ(s.at(24), 1u);
    EXPECT_EQ(s.at(28), 0u);
    EXPECT_EQ(s.at(32), 0u);
}

TEST(FrontEnd, LanguageSwitchesOnlyToAListedTable) {
    Store s;
    kro_formats::StsTable german;
    // header_a is the number by which a table is found, so 3 can be chosen and 5 cannot.
    german.header_a = 3;
    s.fe.languages = {german};
    s.fe.set_language(s.vm, 5);
    EXPECT_EQ(s.fe.language, 0u);
    EXPECT_EQ(s.at(16), 0u);
    EXPECT_FALSE(s.fe.switch_strings(s.vm, 5));
    s.fe.set_language(s.vm, 3);
    EXPECT_EQ(s.fe.language, 3u);
    // A successful switch also writes the number to the language entry in script memory; the
    // refused one above left it at 0.
    EXPECT_EQ(s.at(16), 3u);
}

// Holds one formatted text across a language switch and checks that its slot stays valid and now
// reads from the other table.
TEST(FrontEnd, LanguageSwitchFormatsHeldTextsAgain) {
    Store s;
    kro_formats::StsTable english, german;
    english.header_a = 1, german.header_a = 3;
    english.strings = {{0, {'h', 'i'}, {}}};
    german.strings = {{0, {'h', 'a', 'l', 'l', 'o'}, {}}};
    kro_formats::SdxIndex sdx;
    // Text 100 leads to string 0, which both tables have, with different words.
    sdx.entries = {{{100, 0, 0, 0}}};
    s.fe.languages = {english, german};
    s.fe.text_state.emplace(sdx, english);
    const StoreValues values(s.vm.memory, s.fe.store_entries);
    const auto slot = s.fe.text_state->request(100, 0, values).value().value();
    s.fe.set_language(s.vm, 3);
    EXPECT_EQ(*s.fe.text_state->text(slot), (std::vector<std::uint16_t>{'h', 'a', 'l', 'l', 'o'}));
    // Formatting again must not count as another use, or the slot would need one release too many.
    EXPECT_EQ(s.fe.text_state->cache[slot].uses, 1);
}

TEST(FrontEnd, SymbolNamesKeepTheLaterOfEqualHashes) {
    Machine m;
    m.link("a", ".code\nfunc Title\nenter 0 0\nretv\nend\n");
    m.link("b", ".code\nfunc Title\nenter 0 0\nretv\nend\nfunc Other\nenter 0 0\nretv\nend\n");
    m.fe.symbol_names[name_hash("Title")] = "stale";
    m.fe.learn_symbol_names(m.vm);
    EXPECT_EQ(m.fe.symbol_names.at(name_hash("Title")), "Title");
    EXPECT_EQ(m.fe.symbol_names.at(name_hash("Other")), "Other");
    // Both modules export Title under the same hash, which makes one entry, and Other is the
    // second. The stale name is replaced and not kept beside it.
    EXPECT_EQ(m.fe.symbol_names.size(), 2u);
}

// Checks how raw script words and floats become native arguments, at the edges where a plain cast
// would be undefined or wrap.
TEST(Natives, ArgumentConversions) {
    using namespace kro_plix::natives;
    EXPECT_EQ(truncate(3.9f), 3);
    EXPECT_EQ(truncate(-3.9f), -3);
    EXPECT_EQ(truncate(NAN), 0);
    EXPECT_EQ(truncate(1e10f), INT32_MAX);
    EXPECT_EQ(truncate(-1e10f), INT32_MIN);
    EXPECT_EQ(extent(-3.9f), static_cast<std::uint32_t>(-3));
    EXPECT_EQ(extent(2147483648.0f), 0x8000'0000u);
    EXPECT_EQ(extent(INFINITY), 0x8000'0000u);
    // Unlike truncate(), which gives 0 for NaN and clamps, extent() gives 0x8000'0000 for NaN and
    // for values too large.
    EXPECT_EQ(extent(NAN), 0x8000'0000u);
    EXPECT_EQ(ticks(static_cast<std::uint32_t>(-5)), 0u);
    EXPECT_EQ(ticks(1000), 24u);
    // 41 ms is just short of one tick of 41.67 ms and rounds down to 0; 1000 ms makes 24.
    EXPECT_EQ(ticks(41), 0u);
    // The exact quotient is about 51539607.5, and the expected number is the nearest float, as
    // floats of that size lie 4 apart.
    EXPECT_EQ(ticks(0x7FFF'FFFF), 51539608u);

    Vm vm;
    FrontEnd fe;
    std::optional<CallbackRequest> request;
    const std::uint32_t text = vm.memory.alloc(5001).value();
    ASSERT_TRUE(vm.memory.write(text, std::vector<std::uint8_t>(5000, 'x')).has_value());
    const std::uint32_t args[] = {0x1FF, text};
    Call c{fe, args, vm, request, "test"};
    EXPECT_EQ(c.byte_arg(0), 0xFFu);
    EXPECT_TRUE(c.byte_flag_arg(0));
    EXPECT_EQ(c.arg(5), 0u);  // missing arguments read as 0
    EXPECT_EQ(c.float_arg(5), 0.0f);
    // The text is 5000 units long, so the result shows the limit of 4096 and not the end of the
    // string.
    EXPECT_EQ(c.string_arg(1).value().size(), 4096u);
    EXPECT_EQ(c.string_arg(0).error(), (Fault{0x1FF, 1}));
}

TEST(Natives, ObjectHandlesNameAnIndexOrFailWithTheirText) {
    std::vector<LayerObject> objects(2);
    EXPECT_EQ(FrontEnd::object_at(objects, object_handle(1)).value(), 1u);
    // With two objects the valid indexes are 0 and 1. Handle 2 is well formed but out of range, so
    // its message differs from that for a word that is no object handle.
    EXPECT_EQ(FrontEnd::object_at(objects, object_handle(2)).error().to_string(), "native: no object 2");
    EXPECT_EQ(FrontEnd::object_at(objects, 0x2000'0041).error().to_string(), "native: 0x20000041 is not an object");
    EXPECT_EQ(FrontEnd::object_at(objects, 0).error().to_string(), "native: 0x0 is not an object");
    EXPECT_TRUE(is_layer_handle(layer_handle(3)));
    EXPECT_FALSE(is_layer_handle(0x3000'0041));
}

TEST(HostCommands, ReadersKeepTheirPlaceWhileCommandsOlderThanATickAreLetGo) {
    using K = HostCommand::Kind;
    HostCommands c;
    for (int k = 0; k < 3; ++k) c.push_back({K::PlayCutScene, {static_cast<std::uint32_t>(k)}, {}});
    c.begin_tick();  // a tick starts: these are this tick's and stay for the host
    EXPECT_EQ(c.since(0).size(), 3u);
    c.push_back({K::Pause, {3}, {}});
    c.push_back({K::PlayCutScene, {4}, {}});
    c.begin_tick();  // the next: the first three were there for a whole tick
    // Commands 0 to 2 are let go at the second tick start after they were pushed. Commands 3 and 4
    // have seen just one start and stay.
    EXPECT_EQ(c.first(), 3u);
    // size() counts all commands ever pushed, not those held, so it serves as the position from
    // which a reader asks next time.
    EXPECT_EQ(c.size(), 5u);
    ASSERT_EQ(c.since(3).size(), 2u);
    EXPECT_EQ(c.since(0).size(), 2u);  // a reader that fell behind gets what is held
    // Indexing uses the same running numbers: 4 is still the fifth command pushed, although only
    // two are held.
    EXPECT_EQ(c[4].values[0], 4u);
    EXPECT_EQ(c.count(K::PlayCutScene), 4u);  // let go or not
    c.begin_tick();
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(c.size(), 5u);
    EXPECT_TRUE(c.since(5).empty());
}

TEST(FrontEnd, EachQueueTakesItsEntriesATickAndRecordsWhatItDrops) {
    FrontEnd fe;
    // queue_room() takes up a place each time it says yes, so the loop uses up the whole allowance
    // without storing anything.
    for (std::size_t k = 0; k < MAX_QUEUED_PER_TICK; ++k) EXPECT_TRUE(fe.queue_room(Queue::AudioEvents));
    EXPECT_FALSE(fe.queue_room(Queue::AudioEvents));
    EXPECT_TRUE(fe.queue_dropped[static_cast<std::size_t>(Queue::AudioEvents)]);
    EXPECT_TRUE(fe.queue_room(Queue::CliCommands));  // each queue counts its own
    fe.cli_commands.push_back("god on");
    // Filled directly, past the limit, to stand for entries left over from earlier ticks.
    fe.audio_events.assign(MAX_QUEUED_PER_TICK + 1, 7);  // a host that never takes them
    fe.begin_queue_tick();
    EXPECT_TRUE(fe.queue_room(Queue::AudioEvents));
    // The start of a tick empties the command queue even though it held a single entry, while the
    // audio queue was over its limit.
    EXPECT_TRUE(fe.cli_commands.empty());
    EXPECT_TRUE(fe.audio_events.empty());
}
