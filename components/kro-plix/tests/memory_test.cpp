#include "kro_plix/memory.hpp"

#include <gtest/gtest.h>

#include "kro_plix/vm.hpp"

using namespace kro_plix;

TEST(Memory, AccessNeverSpansTwoSegments) {
    Vm vm;  // stack at 0x08000000, argument frames right after it
    EXPECT_TRUE(vm.memory.read_u32(0x0803'FFFC).has_value());
    EXPECT_EQ(vm.memory.read_u32(0x0803'FFFD).error(), (Fault{0x0803'FFFD, 4}));
    EXPECT_EQ(vm.memory.read_u16(0x0803'FFFF).error(), (Fault{0x0803'FFFF, 2}));
    EXPECT_TRUE(vm.memory.read_u8(0x0804'0000).has_value());
    for (std::uint32_t addr : {0u, 0x07FF'FFFFu}) {
        EXPECT_EQ(vm.memory.read_u8(addr).error(), (Fault{addr, 1}));
        EXPECT_EQ(vm.memory.read_u16(addr).error(), (Fault{addr, 2}));
        EXPECT_EQ(vm.memory.read_u32(addr).error(), (Fault{addr, 4}));
    }
    const std::uint8_t four[4] = {1, 2, 3, 4};
    EXPECT_EQ(vm.memory.write(0x0803'FFFE, four).error(), (Fault{0x0803'FFFE, 4}));
    EXPECT_EQ(vm.memory.read_u16(0x0803'FFFE).value(), 0u);  // nothing written in part
    EXPECT_EQ(fmt::format("{}", Fault{16, 4}), "Fault { addr: 16, len: 4 }");
    EXPECT_EQ(VmError::memory({0x1000, 4}).to_string(), "access to unmapped memory at 0x00001000 (4 bytes)");
}

TEST(Memory, MapReplacesAtAnExistingBaseAndKeepsOrder) {
    Memory m;
    m.map(0x300, {1, 2});
    m.map(0x100, {3});
    m.map(0x200, {});
    m.map(0x300, {9, 8, 7, 6});
    ASSERT_EQ(m.segments().size(), 3u);
    EXPECT_EQ(m.segments()[0].base, 0x100u);
    EXPECT_EQ(m.segments()[1].base, 0x200u);
    EXPECT_EQ(m.read_u32(0x300).value(), 0x0607'0809u);
    // The empty segment at 0x200 hides what lies past the first one.
    EXPECT_FALSE(m.read_u8(0x201).has_value());
}

TEST(Memory, AllocRoundsBlocksUpToSixteen) {
    Memory m;
    EXPECT_EQ(m.alloc(0).value(), ALLOC_BASE);
    EXPECT_EQ(m.segments().back().bytes.size(), 1u);
    EXPECT_EQ(m.next_free(), ALLOC_BASE + 16);
    EXPECT_EQ(m.alloc(17).value(), ALLOC_BASE + 16);
    EXPECT_EQ(m.next_free(), ALLOC_BASE + 48);
}

TEST(Memory, AllocRefusesBlocksPastTheAllocationAreaTheScriptMemoryTotalOrOverAMappedSegment) {
    Memory m;
    // Would reach the first module's code.
    EXPECT_EQ(m.alloc(ALLOC_END - ALLOC_BASE + 1).error(), (Fault{ALLOC_BASE, ALLOC_END - ALLOC_BASE + 1}));
    EXPECT_EQ(m.next_free(), ALLOC_BASE);
    EXPECT_FALSE(m.full());
    // The blocks, with what each costs to keep, fill the script memory total
    // before they reach the end of the area: exactly to the total is taken.
    const std::uint64_t last = 16 + BLOCK_OVERHEAD;
    ASSERT_TRUE(m.alloc(static_cast<std::uint32_t>(MAX_SCRIPT_BYTES - last - BLOCK_OVERHEAD)).has_value());
    EXPECT_EQ(m.held(), MAX_SCRIPT_BYTES - last);
    const std::uint32_t at = m.next_free();
    EXPECT_EQ(m.alloc(17).error(), (Fault{at, 17}));
    EXPECT_TRUE(m.full());
    EXPECT_EQ(m.alloc(16).value(), at);
    EXPECT_EQ(m.held(), MAX_SCRIPT_BYTES);
    EXPECT_FALSE(m.alloc(0).has_value());

    Memory n;
    n.map(ALLOC_BASE + 32, std::vector<std::uint8_t>(4, 0xAA));  // a native's own segment
    ASSERT_TRUE(n.alloc(32).has_value());
    EXPECT_EQ(n.alloc(8).error(), (Fault{ALLOC_BASE + 32, 8}));
    EXPECT_EQ(n.read_u32(ALLOC_BASE + 32).value(), 0xAAAA'AAAAu);

    // The segment below the block reaching into it, an empty one inside it, and
    // neighbours that only touch it.
    struct Case {
        std::uint32_t base, size;
        bool refused;
    };
    const Case cases[] = {
        {ALLOC_BASE - 8, 9, true},  {ALLOC_BASE - 8, 8, false}, {ALLOC_BASE + 4, 0, true},
        {ALLOC_BASE, 0, true},      {ALLOC_BASE + 16, 4, false}, {ALLOC_BASE - 4, 0, false},
    };
    for (const Case& c : cases) {
        Memory k;
        k.map(c.base, std::vector<std::uint8_t>(c.size, 0));
        EXPECT_EQ(!k.alloc(16).has_value(), c.refused) << std::hex << c.base << " " << c.size;
    }
}

TEST(Memory, FreedBlocksAreUnmappedAndTheirRangesTakenAgain) {
    Memory m;
    const std::uint32_t a = m.alloc(40).value();  // 48 bytes
    const std::uint32_t b = m.alloc(16).value();
    const std::uint32_t c = m.alloc(100).value();  // 112 bytes
    const std::uint32_t d = m.alloc(8).value();
    const std::uint64_t held = m.held();
    ASSERT_TRUE(m.write_u32(b, 0xDEAD'BEEF).has_value());
    EXPECT_FALSE(m.free(b + 4));  // not where a block starts
    EXPECT_FALSE(m.free(STACK_BASE));
    ASSERT_TRUE(m.free(b));
    EXPECT_FALSE(m.free(b));
    EXPECT_FALSE(m.read_u8(b).has_value());
    EXPECT_EQ(m.held(), held - 16 - BLOCK_OVERHEAD);
    ASSERT_TRUE(m.free(a));
    // a and b joined: 64 bytes. The smallest range that fits is taken, and
    // what it does not need is left for the next.
    ASSERT_TRUE(m.free(c));
    EXPECT_EQ(m.alloc(20).value(), a);
    EXPECT_EQ(m.read_u32(a).value(), 0u);  // zeroed, not the old bytes
    EXPECT_EQ(m.alloc(32).value(), a + 32);
    EXPECT_EQ(m.alloc(1).value(), c);  // a's range is used up
    // Freed ranges at the top go back to the bump area, with the free range
    // below them (c's rest).
    ASSERT_TRUE(m.free(d));
    EXPECT_EQ(m.next_free(), c + 16);
    EXPECT_EQ(m.alloc(200).value(), c + 16);
    EXPECT_EQ(m.blocks(), 4u);

    // Blocks given back make room under the total again.
    Memory n;
    const std::uint32_t big = n.alloc(static_cast<std::uint32_t>(MAX_SCRIPT_BYTES - 2 * BLOCK_OVERHEAD)).value();
    EXPECT_FALSE(n.alloc(64).has_value());
    EXPECT_TRUE(n.full());
    ASSERT_TRUE(n.free(big));
    EXPECT_TRUE(n.alloc(64).has_value());
    EXPECT_FALSE(n.full());
}

TEST(Memory, BlocksFreedTogetherEndAsEachFreedAlone) {
    // Many blocks between mapped segments, every other one given back: at
    // once, or one by one in another order, with addresses that start no
    // block among them.
    const auto made = [] {
        Memory m;
        m.map(STACK_BASE, std::vector<std::uint8_t>(64, 7));
        std::vector<std::uint32_t> blocks;
        for (std::uint32_t k = 0; k < 2000; ++k) blocks.push_back(m.alloc(8 + k % 40).value());
        return std::pair{std::move(m), std::move(blocks)};
    };
    auto [together, blocks] = made();
    auto [alone, same] = made();
    std::vector<std::uint32_t> gone;
    for (std::size_t k = 0; k < blocks.size(); k += 2) gone.push_back(blocks[k]);
    gone.push_back(blocks[1] + 4);
    gone.push_back(STACK_BASE);
    gone.push_back(blocks[0]);  // twice
    together.free_all(gone);
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) (void)alone.free(*it);
    for (const Memory* m : {&together, &alone}) {
        EXPECT_EQ(m->blocks(), 1000u);
        for (std::size_t k = 0; k < blocks.size(); ++k)
            EXPECT_EQ(m->read_u8(blocks[k]).has_value(), k % 2 == 1) << k;
        EXPECT_EQ(m->read_u8(STACK_BASE).value_or(0), 7u);
    }
    EXPECT_EQ(together.held(), alone.held());
    EXPECT_EQ(together.next_free(), alone.next_free());
    EXPECT_EQ(together.segments().size(), alone.segments().size());
    // The ranges given back are taken again alike.
    for (std::uint32_t k = 0; k < 1000; ++k) EXPECT_EQ(together.alloc(8 + k % 24).value(), alone.alloc(8 + k % 24).value()) << k;
}

TEST(Memory, CStringsStopAtZeroAt4096BytesOrFaultPastTheSegment) {
    Memory m;
    std::vector<std::uint8_t> text(5000, 'a');
    m.map(0x1000, text);
    EXPECT_EQ(m.read_cstring(0x1000).value().size(), 4096u);
    EXPECT_EQ(m.read_cstring(0x1000 + 4990).error(), (Fault{0x1000 + 5000, 1}));
    text[3] = 0;
    m.map(0x1000, text);
    EXPECT_EQ(m.read_cstring(0x1000).value(), (std::vector<std::uint8_t>{'a', 'a', 'a'}));
}

TEST(Memory, WordListsAndEntryBytes) {
    Memory m;
    m.map(0x2000, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
    const std::uint32_t args[] = {99, 0x2000};
    EXPECT_EQ(read_u32_list(m, args, 1, 3).value(), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_TRUE(read_u32_list(m, args, 5, 5).value().empty());  // nothing read
    EXPECT_EQ(read_u32_list(m, args, 2, 4).error(), (Fault{0x200C, 4}));
    EXPECT_EQ(read_u32_list(m, std::span<const std::uint32_t>(args, 1), 0, 1).error(), (Fault{0, 4}));

    const DataStoreEntry entries[] = {{7, 2, 0x2004, 2, 4}, {7, 0, 0x2000, 1, 4}, {8, 0, 0x2008, 2, 4}};
    auto e = entry_bytes(m, entries, 7);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->bytes, (std::vector<std::uint8_t>{2, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(e->type, 2u);
    EXPECT_FALSE(entry_bytes(m, entries, 8).has_value());  // runs past the segment
    EXPECT_FALSE(entry_bytes(m, entries, 9).has_value());
}
