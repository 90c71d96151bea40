/*
 * Checks saving from the byte image of a save up to the device or file that keeps it. Listed data
 * store entries are packed into one slot of an image and sealed with a checksum; a state machine
 * then moves that image to or from a device, one step per tick, and reports through script
 * callbacks that here only write log lines. Tests start an operation by setting its first state,
 * tick until a line appears, and answer questions by clearing the waiting flag and setting a
 * reply. The last part runs the same device operations on real files under a temporary home
 * folder.
 */
#include "kro_plix/memcard.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "kro_formats/name_hash.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_plix/memory.hpp"
#include "kro_testkit/vso_asm.hpp"

using namespace kro_plix;
using kro_formats::name_hash;

namespace {

// Reads a little-endian word; the caller must make sure that four bytes exist at the offset. The
// top byte is widened first because shifting a promoted int by 24 could run into its sign bit.
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t o) {
    return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | std::uint32_t{b[o + 3]} << 24;
}

// A store with every listed entry (u32 each, first of a hash wins) plus the
// current slot and the slot summaries.
struct Store {
    Memory memory;
    std::vector<DataStoreEntry> entries;
    // Appends without looking for an equal hash, so the hash listed twice in SAVE_ENTRIES gets two
    // entries with different values.
    std::uint32_t add(std::uint32_t hash, std::uint32_t value, std::uint32_t type = 2) {
        const std::uint32_t a = memory.alloc(4).value();
        (void)memory.write_u32(a, value);
        entries.push_back({hash, type, a, 1, 4});
        return a;
    }
    // Takes the first entry with the hash. The 0xDEAD for an absent one matches none of the
    // expected values, so a missing entry fails the test.
    std::uint32_t read(std::uint32_t hash) {
        for (const auto& e : entries)
            if (e.hash == hash) return memory.read_u32(e.address).value();
        return 0xDEAD;
    }
    // Entry i holds 0x100 + i, which lets a packed value be traced back to its place in the list.
    // Passing false leaves out entry 5, so that one listed hash is absent. The summaries start at
    // 0xEE to show whether publishing overwrote them.
    explicit Store(bool all = true) {
        for (std::size_t i = 0; i < SAVE_ENTRIES.size(); ++i)
            if (all || i != 5) add(SAVE_ENTRIES[i], 0x100 + static_cast<std::uint32_t>(i));
        add(CURRENT_SLOT_ENTRY, 0);
        for (int n = 1; n <= 4; ++n)
            for (const char* f : {"House", "Counter", "HousePosition"}) {
                const std::string field = f;
                const char* prefix = field.ends_with("Position") ? "str" : "d";
                add(name_hash(fmt::format("{}Autosave_Summary_{:02}_{}", prefix, n, field)), 0xEE);
            }
    }
};

}  // namespace

TEST(SaveImage, LayoutOfThirtyEightWords) {
    Store s;
    const SaveImage image = SaveImage::build(s.entries, SAVE_ENTRIES, 4);
    // A 20-byte header and four slots of 8 summary bytes plus 38 records of 16 bytes: 20 + 4 * (8
    // + 608) = 2484.
    ASSERT_EQ(image.bytes.size(), 2484u);
    EXPECT_EQ(get32(image.bytes, 4), 4u);
    EXPECT_EQ(get32(image.bytes, 12), 608u);
    std::uint32_t signature = 0;
    // The signature adds hash, type 2 and count 1 for each listed entry and wraps at 32 bits.
    for (const std::uint32_t h : SAVE_ENTRIES) signature += h + 2 + 1;
    EXPECT_EQ(get32(image.bytes, 8), signature);

    Store missing(false);
    // One absent entry drops the records of every slot, which leaves only the summaries: 20 + 4 *
    // 8 = 52.
    const SaveImage small = SaveImage::build(missing.entries, SAVE_ENTRIES, 4);
    EXPECT_EQ(small.bytes.size(), 52u);
    EXPECT_EQ(get32(small.bytes, 12), 0u);
}

TEST(SaveImage, PackWritesOneSlotAndSealsTheImage) {
    Store s;
    SaveImage image = SaveImage::build(s.entries, SAVE_ENTRIES, 4);
    (void)s.memory.write_u32(s.entries[21].address, 4);  // 0xE88F0701: 4 gives summary byte 0
    for (auto& e : s.entries)
        if (e.hash == CURRENT_SLOT_ENTRY) (void)s.memory.write_u32(e.address, 2);
    const std::vector<std::uint8_t> before = image.bytes;
    image.pack(s.entries, s.memory);

    // Slot 2 starts at 20 + 2 * 616 = 1252. The comparison begins after the header because packing
    // also writes the checksum and the current slot there.
    const std::size_t slot = 20 + 2 * 616;
    for (std::size_t i = 20; i < image.bytes.size(); ++i) {
        if (i < slot || i >= slot + 616) {
            ASSERT_EQ(image.bytes[i], before[i]) << i;
        }
    }
    EXPECT_EQ(get32(image.bytes, 16), 2u);
    EXPECT_EQ(get32(image.bytes, 0), image.checksum());
    // The checksum starts at byte 4, past its own field, so storing it does not change its value.
    EXPECT_EQ(image.checksum(), kro_formats::crc32_continue(std::span(image.bytes).subspan(4), 0x9CA1F2CA));
    // The first byte marks the slot as used. Values such as 0x04 and 0x14 match the low bytes of
    // the stored 0x104 and 0x114, and the fourth byte is the 0 that comes from the value 4 set
    // above.
    const std::uint8_t summary[8] = {1, 0x04, 0x14, 0, 0x09, 0x17, 0x18, 1};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(image.bytes[slot + i], summary[i]) << i;
    // First record: hash, type, count, size, the value, padding to 16 bytes.
    EXPECT_EQ(get32(image.bytes, slot + 8), SAVE_ENTRIES[0]);
    EXPECT_EQ(get32(image.bytes, slot + 12), 2u);
    // Count and size share one word, with the count 1 in the low half and the size 4 in the high
    // half.
    EXPECT_EQ(get32(image.bytes, slot + 16), 0x0004'0001u);
    EXPECT_EQ(get32(image.bytes, slot + 20), 0x100u);
    EXPECT_EQ(get32(image.bytes, slot + 24), SAVE_ENTRIES[1]);
    // The twice-listed hash is packed twice from its first entry.
    EXPECT_EQ(get32(image.bytes, slot + 8 + 18 * 16 + 12), 0x108u);

    // Any change after packing breaks the checksum.
    image.bytes[slot + 20] ^= 1;
    EXPECT_NE(get32(image.bytes, 0), image.checksum());
}

TEST(SaveImage, RestoreCreatesMissingEntriesAndRefusesOversizedRecords) {
    Store s;
    SaveImage image = SaveImage::build(s.entries, SAVE_ENTRIES, 4);
    image.pack(s.entries, s.memory);  // slot 0

    Store fresh;
    // The scripts of this run have not created the second listed entry.
    fresh.entries.erase(fresh.entries.begin() + 1);
    for (auto& e : fresh.entries)
        if (e.hash != CURRENT_SLOT_ENTRY) (void)fresh.memory.write_u32(e.address, 0);
    // Restoring an unused slot returns 1 but still makes that slot the current one.
    EXPECT_EQ(image.restore_slot(fresh.entries, fresh.memory, 1), 1u);  // unused slot
    EXPECT_EQ(fresh.read(CURRENT_SLOT_ENTRY), 1u);
    EXPECT_EQ(image.restore_slot(fresh.entries, fresh.memory, 0), 0u);
    EXPECT_EQ(fresh.read(SAVE_ENTRIES[0]), 0x100u);
    EXPECT_EQ(fresh.read(SAVE_ENTRIES[37]), 0x125u);
    // The absent entry is created at the end of the list, with its value 0x101 taken from the
    // record.
    EXPECT_EQ(fresh.entries.back().hash, SAVE_ENTRIES[1]);
    EXPECT_EQ(fresh.read(SAVE_ENTRIES[1]), 0x101u);

    // A record claiming 65535 x 65535 bytes is not allocated.
    SaveImage bad = image;
    // 20 header bytes, 8 summary bytes and one 16-byte record lead to the second record, whose
    // count and size word is 8 bytes in. That record belongs to the entry erased below, so
    // restoring it would need new memory.
    bad.bytes[20 + 8 + 16 + 8] = 0xFF, bad.bytes[20 + 8 + 16 + 9] = 0xFF;
    bad.bytes[20 + 8 + 16 + 10] = 0xFF, bad.bytes[20 + 8 + 16 + 11] = 0xFF;
    Store other;
    other.entries.erase(other.entries.begin() + 1);
    const std::size_t count = other.entries.size();
    const std::uint32_t next = other.memory.next_free();
    // The restore as a whole still succeeds. The unchanged entry count and free address show that
    // the record was refused before anything was allocated.
    EXPECT_EQ(bad.restore_slot(other.entries, other.memory, 0), 0u);
    EXPECT_EQ(other.entries.size(), count);
    EXPECT_EQ(other.memory.next_free(), next);
}

TEST(SaveImage, SlotsWithoutRecordsAndClearing) {
    Store missing(false);
    SaveImage small = SaveImage::build(missing.entries, SAVE_ENTRIES, 4);
    // Even a slot without records has a used mark: it is refused before the first pack and
    // accepted afterwards. Slot 9 lies beyond the four slots and is refused too.
    EXPECT_EQ(small.restore_slot(missing.entries, missing.memory, 0), 1u);
    small.pack(missing.entries, missing.memory);
    EXPECT_EQ(small.bytes[20], 1);
    EXPECT_EQ(small.restore_slot(missing.entries, missing.memory, 0), 0u);
    EXPECT_EQ(small.restore_slot(missing.entries, missing.memory, 9), 1u);

    Store s;
    SaveImage image = SaveImage::build(s.entries, SAVE_ENTRIES, 4);
    (void)s.memory.write_u32(s.entries[21].address, 0);  // 0xE88F0701: 0 gives position 1
    // Packing works on the current slot, so the entry is changed before each pack. Slots count
    // from 0 but the summary names from 01, so slot 1 is published under 02.
    for (std::uint32_t slot : {0u, 1u}) {
        for (auto& e : s.entries)
            if (e.hash == CURRENT_SLOT_ENTRY) (void)s.memory.write_u32(e.address, slot);
        image.pack(s.entries, s.memory);
    }
    EXPECT_EQ(image.publish_summaries(s.entries, s.memory), 1u);
    EXPECT_EQ(s.read(name_hash("dAutosave_Summary_02_Counter")), 1u);
    EXPECT_EQ(s.read(name_hash("dAutosave_Summary_02_House")), 0x14u);
    EXPECT_EQ(s.read(name_hash("strAutosave_Summary_02_HousePosition")), name_hash("First"));
    // An unused slot is published as zeros, replacing the 0xEE it started with.
    EXPECT_EQ(s.read(name_hash("dAutosave_Summary_03_Counter")), 0u);
    // Clearing slot 1 updates its published summary at once, leaves slot 0 alone and sets the
    // checksum word to 0.
    image.clear_slot(s.entries, s.memory, 1);
    EXPECT_EQ(s.read(name_hash("dAutosave_Summary_02_Counter")), 0u);
    EXPECT_EQ(s.read(name_hash("dAutosave_Summary_01_Counter")), 1u);
    EXPECT_EQ(get32(image.bytes, 0), 0u);
}

// ---- the memory-card state machine ----

namespace {

// Sets or, with a null value, unsets an environment variable until the end of the scope, then puts
// back the earlier state, including not being set. The old value is copied because the pointer
// from getenv may not survive the setenv.
struct EnvVar {
    std::string name;
    std::optional<std::string> old;
    EnvVar(std::string n, const char* value) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) old = v;
        if (value) ::setenv(name.c_str(), value, 1);
        else ::unsetenv(name.c_str());
    }
    ~EnvVar() {
        if (old) ::setenv(name.c_str(), old->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

// A front end whose one layer holds the two callbacks, which log their
// values; the data store holds every entry a slot saves.
struct Card {
    Vm vm;
    FrontEnd fe;
    // Points into the device that the front end owns, so it is valid only while that device stays
    // in place.
    MemorySaveDevice* device = nullptr;

    // Writes the assembly of a function that prints its name and n integer parameters, starting
    // with parameter number `from`. Parameters are 4 bytes apart, so State with 1 and 2 reads
    // offsets 4 and 8 and skips parameter 0. The frame has n + 1 argument words, one of them for
    // the format string.
    static std::string logger(const std::string& name, int from, int n) {
        std::string s = fmt::format("func {}\nenter 0 {}\naddrg fmt_{}\nargp\n", name, 4 * (n + 1), name);
        std::string format = name;
        for (int k = from; k < from + n; ++k) {
            s += fmt::format("addrf {}\nindiri4\nargi\n", 4 * k);
            format += " %d";
        }
        return s + fmt::format("cnstp4 @PLIX_Printf\ncallv\nretv\nend\n.lit\nfmt_{}:\nstring \"{}\"\n.code\n", name,
                               format);
    }
    Card() {
        // Broken divides by zero, which gives a callback that exists but fails when it runs.
        auto a = kro_testkit::assemble_vso("import PLIX_Printf 0x6462FA0B\n.code\n" + logger("Msg", 1, 7) +
                                           logger("State", 1, 2) + "func Broken\nenter 0 0\ncnsti4 0\ncnsti4 0\ndivi\nreti\nend\n");
        EXPECT_TRUE(a.has_value()) << a.error();
        auto m = vm.link("card", a ? a->bytes : std::vector<std::uint8_t>{});
        EXPECT_TRUE(m.has_value());
        vm.resolve_imports(fe);
        ScreenLayer l;
        l.module = m.value_or(0);
        fe.layers.push_back(l);
        fe.layer_input_block.push_back(0);
        for (const std::uint32_t h : SAVE_ENTRIES) add(h, 0x100);
        add(CURRENT_SLOT_ENTRY, 0);
        auto owned = std::make_unique<MemorySaveDevice>();
        device = owned.get();
        fe.memcard.device = std::move(owned);
        fe.memcard.message_callback = {1, 0, name_hash("Msg")};
        fe.memcard.state_callback = {1, 0, name_hash("State")};
        // The entries must be in the store by now, because enabling receives them.
        fe.memcard.enable(true, fe.store_entries);
    }
    void add(std::uint32_t hash, std::uint32_t value) {
        const std::uint32_t a = vm.memory.alloc(4).value();
        (void)vm.memory.write_u32(a, value);
        fe.store_entries.push_back({hash, 2, a, 1, 4});
    }
    // Ticks until a line starting with `prefix` is logged (at most 200
    // ticks); the ticks taken.
    int until_line(std::string_view prefix = "") {
        for (int t = 1; t <= 200; ++t) {
            const std::size_t before = fe.log_lines.size();
            fe.memcard.tick(fe, vm);
            for (std::size_t k = before; k < fe.log_lines.size(); ++k)
                if (fe.log_lines[k].starts_with(prefix)) return t;
        }
        return -1;
    }
    std::string last() const { return fe.log_lines.empty() ? "" : fe.log_lines.back(); }
};

}  // namespace

TEST(Memcard, CheckWithoutASaveThenSaveAndCheckAgain) {
    Card c;
    c.fe.memcard.state = 2;  // operation 1
    EXPECT_EQ(c.until_line(), 3);
    // A state line gives the result and then the operation: 10 is the result without a save, 1 the
    // operation. The machine rests in state 1 afterwards.
    EXPECT_EQ(c.last(), "State 10 1");
    EXPECT_EQ(c.fe.memcard.state, 1u);

    // A save from 17: pack, write, clear the message, 97 ticks of countdown,
    // the end, and the report of operation 6 on tick 102.
    c.fe.memcard.state = 17;
    c.fe.memcard.tick(c.fe, c.vm);
    // Packing and writing take separate ticks, so the device is still empty after the first.
    EXPECT_EQ(c.fe.memcard.state, 18u);
    EXPECT_FALSE(c.device->stored.has_value());
    c.fe.memcard.tick(c.fe, c.vm);
    ASSERT_TRUE(c.device->stored.has_value());
    EXPECT_EQ(*c.device->stored, c.fe.memcard.save_image.bytes);
    EXPECT_EQ(get32(*c.device->stored, 0), c.fe.memcard.save_image.checksum());
    c.fe.memcard.tick(c.fe, c.vm);
    EXPECT_EQ(c.last(), "Msg -1 -1 -1 -1 0 0 0");
    EXPECT_EQ(c.fe.memcard.countdown, 96);
    EXPECT_EQ(c.until_line(), 99);  // ticks 4 .. 102
    EXPECT_EQ(c.last(), "State 0 6");

    c.fe.memcard.state = 20;  // the same operation
    // The prefix matters here: the line that clears the message comes long before the report and
    // would end the wait.
    EXPECT_EQ(c.until_line("State"), 102);
    EXPECT_EQ(c.last(), "State 0 6");

    c.fe.memcard.state = 2;
    EXPECT_EQ(c.until_line(), 3);
    EXPECT_EQ(c.last(), "State 0 1");
}

TEST(Memcard, ALoadChecksTheSaveAndRemovesABadOneOnlyWhenAsked) {
    struct Load {
        std::uint32_t first_state;
        bool corrupt;
        std::string report;
        bool kept;
    };
    // Both starting states notice the damaged save and report 14, but the load from 11 removes it
    // while the one from 14 leaves it on the device.
    const Load loads[] = {{11, false, "State 0 4", true},
                          {11, true, "State 14 4", false},
                          {14, true, "State 14 5", true}};
    for (const Load& l : loads) {
        Card c;
        c.fe.memcard.save_image.pack(c.fe.store_entries, c.vm.memory);
        std::vector<std::uint8_t> save = c.fe.memcard.save_image.bytes;
        // Byte 100 lies in the records of slot 0, so the stored checksum no longer matches the
        // content.
        if (l.corrupt) save[100] ^= 0xFF;
        c.device->stored = save;
        c.fe.memcard.state = l.first_state;
        if (l.corrupt) {
            EXPECT_EQ(c.until_line(), 3);
            EXPECT_EQ(c.last(), "Msg 17 -1 -1 0 2 0 0");
            EXPECT_TRUE(c.fe.memcard.waiting);
            // The machine stays at the question until waiting is cleared, and the reply tells it
            // which option was chosen.
            c.fe.memcard.waiting = false;  // the second option: give up
            c.fe.memcard.reply = 1;
        }
        EXPECT_GT(c.until_line(), 0);
        EXPECT_EQ(c.last(), l.report);
        EXPECT_EQ(c.device->stored.has_value(), l.kept);
        // A good load leaves the image equal to the bytes on the device.
        if (!l.corrupt) EXPECT_EQ(c.fe.memcard.save_image.bytes, save);
    }

    // No save at all reports 10.
    Card c;
    c.fe.memcard.state = 11;
    EXPECT_EQ(c.until_line(), 3);
    EXPECT_EQ(c.last(), "State 10 4");
}

TEST(Memcard, FailedWritesAskAndGiveUpWithOne) {
    struct Write {
        std::uint32_t code;
        std::string question;
    };
    for (const Write& w : {Write{WRITE_FAILED, "Msg 2 -1 -1 0 2 0 0"}, Write{WRITE_NOT_CREATED, "Msg 2 -1 -1 0 2 0 0"}}) {
        Card c;
        c.device->write_code = w.code;
        c.fe.memcard.state = 17;
        // The ticks are pack, write, ask. Both failure codes lead to the same question, and giving
        // up reports result 1 for operation 6.
        EXPECT_EQ(c.until_line(), 3);
        EXPECT_EQ(c.last(), w.question);
        ASSERT_TRUE(c.fe.memcard.waiting);
        c.fe.memcard.waiting = false;
        c.fe.memcard.reply = 1;
        EXPECT_EQ(c.until_line(), 2);
        EXPECT_EQ(c.last(), "State 1 6");
        EXPECT_FALSE(c.device->stored.has_value());
    }
}

TEST(Memcard, CallbacksReachOnlyActiveLayersAndTheirErrorsAreLogged) {
    Card c;
    // An inactive layer gets no callback, yet the message still counts as shown, so the machine
    // does not depend on a script being there.
    c.fe.layers[0].active = false;
    c.fe.memcard.state = 29;
    c.fe.memcard.tick(c.fe, c.vm);
    EXPECT_TRUE(c.fe.log_lines.empty());
    EXPECT_TRUE(c.fe.memcard.message_shown);

    c.fe.layers[0].active = true;
    c.fe.memcard.state_callback.hash = name_hash("Broken");
    c.fe.memcard.message_callback.hash = name_hash("Gone");
    c.fe.memcard.state = 23;  // a question, then its report
    c.fe.memcard.tick(c.fe, c.vm);
    // Looking up the missing function fails and gives a log line, but the question stays open and
    // can still be answered.
    EXPECT_EQ(c.last(), fmt::format("memcard callback {:08x}: {}", name_hash("Gone"),
                                    VmError::no_function(name_hash("Gone"))));
    c.fe.memcard.waiting = false;
    c.fe.memcard.reply = 0;  // yes
    c.fe.memcard.tick(c.fe, c.vm);
    EXPECT_EQ(c.fe.memcard.result, 1u);
    c.fe.memcard.tick(c.fe, c.vm);
    EXPECT_EQ(c.last(), fmt::format("memcard callback {:08x}: {}", name_hash("Broken"), VmError::divide_by_zero()));
    // A failing callback does not hold up the machine, which returns to rest.
    EXPECT_EQ(c.fe.memcard.state, 1u);
}

TEST(Memcard, TraceLinePerStateChange) {
    Card c;
    EnvVar log("KRO_MC_LOG", "");
    c.fe.memcard.state = 11;
    testing::internal::CaptureStderr();
    // Three ticks pass through states 11, 12 and 13. The result 4294967295 is -1 printed as
    // unsigned, and it becomes 10 once no save is found.
    for (int k = 0; k < 3; ++k) c.fe.memcard.tick(c.fe, c.vm);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "memcard: state 0xb (result 0, sub 0)\n"
              "memcard: state 0xc (result 4294967295, sub 0)\n"
              "memcard: state 0xd (result 10, sub 0)\n");
}

// ---- the save files ----

namespace {

// Points HOME at an empty folder and unsets USERPROFILE, which would otherwise be preferred. The
// order of the members matters: root must be built before home, which uses its path. The folder
// name has only the process id, so tests in one process share it and each one starts by emptying
// it.
struct TempHome {
    std::filesystem::path root;
    EnvVar home, profile;
    TempHome()
        : root(std::filesystem::temp_directory_path() / fmt::format("kro-saves-{}", ::getpid())),
          home("HOME", root.c_str()),
          profile("USERPROFILE", nullptr) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    ~TempHome() { std::filesystem::remove_all(root); }
};

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t v) { return std::vector<std::uint8_t>(n, v); }

}  // namespace

TEST(SaveLocation, FileOperationsUnderTheProfileFolder) {
    TempHome t;
    const auto loc = save_location("KRO");
    ASSERT_TRUE(loc.has_value());
    EXPECT_EQ(loc->folder, t.root / "Documents" / "RU Rezez Saves" / "KRO");
    EXPECT_EQ(loc->file, loc->folder / "KRO");
    EXPECT_FALSE(loc->exists());
    // The error tells an absent file, with present false, from one that is there but cannot be
    // read.
    EXPECT_FALSE(loc->read(10).error().present);
    EXPECT_EQ(loc->check(), std::numeric_limits<std::uint64_t>::max());
    // The check has created the folder, although no save has been written yet.
    EXPECT_TRUE(std::filesystem::is_directory(loc->folder));
    EXPECT_EQ(loc->write(bytes(10, 7)), WRITE_DONE);
    EXPECT_TRUE(loc->exists());
    // The argument is an upper limit: 4 returns the first four bytes, while 100 returns just the
    // ten that exist.
    EXPECT_EQ(loc->read(4).value(), bytes(4, 7));
    EXPECT_EQ(loc->read(100).value(), bytes(10, 7));
    EXPECT_TRUE(loc->remove());
    EXPECT_FALSE(loc->remove());

    // A folder where the file should be is there but cannot be read.
    std::filesystem::create_directories(loc->file);
    EXPECT_TRUE(loc->read(10).error().present);

    {
        // The inner scope ends this override, so the last check below runs with neither variable
        // set.
        EnvVar profile("USERPROFILE", (t.root / "p").c_str());
        EXPECT_EQ(save_location("KRO")->folder, t.root / "p" / "Documents" / "RU Rezez Saves" / "KRO");
    }
    // A name becomes a single path component, so empty names, dot names and both kinds of slash
    // are refused.
    for (const char* bad : {"", ".", "..", "../KRO", "a/b", "a\\b"}) EXPECT_FALSE(save_location(bad).has_value()) << bad;
    EnvVar no_home("HOME", nullptr);
    EXPECT_FALSE(save_location("KRO").has_value());
}

TEST(SaveLocation, FailedWriteLeavesTheOldSaveWholeWithCodeOne) {
    TempHome t;
    const auto loc = save_location("KRO");
    ASSERT_TRUE(loc.has_value());
    ASSERT_EQ(loc->write(bytes(64, 1)), WRITE_DONE);

    // Files may grow to 100 bytes only: the new save's write fails part way.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignoring
    // it turns the event into an ordinary write error that the code can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, since a process may raise it again up to its hard limit. The
    // old 64 bytes fit below 100 and the new 4096 do not.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::uint32_t code = loc->write(bytes(4096, 2));
    // The limit goes back before the result is checked, so that test output sent to a file is not
    // cut off.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(code, WRITE_FAILED);
    EXPECT_EQ(loc->read(8192).value(), bytes(64, 1));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(loc->folder)) ++files;
    EXPECT_EQ(files, 1u);  // no temporary file is left behind

    // A folder that cannot be made: the file is not created.
    std::filesystem::remove_all(t.root / "Documents");
    { std::ofstream(t.root / "Documents") << "x"; }
    EXPECT_EQ(loc->check(), std::nullopt);
    EXPECT_EQ(loc->write(bytes(4, 3)), WRITE_NOT_CREATED);
}

TEST(MemorySaveDevice, AnswersItsCodeAndKeepsOnlyWrittenBytes) {
    MemorySaveDevice d;
    EXPECT_EQ(d.check(), std::numeric_limits<std::uint64_t>::max());
    d.limit = 10;
    EXPECT_EQ(d.check(), 10u);
    d.write_code = WRITE_FAILED;
    // The device returns whatever code it was given and keeps the bytes only for WRITE_DONE, which
    // lets the tests above fake failures without touching a disk.
    EXPECT_EQ(d.write(bytes(3, 1)), WRITE_FAILED);
    EXPECT_FALSE(d.exists());
    d.write_code = WRITE_DONE;
    EXPECT_EQ(d.write(bytes(3, 1)), WRITE_DONE);
    EXPECT_EQ(d.read(2).value(), bytes(2, 1));
    EXPECT_TRUE(d.remove());
    EXPECT_FALSE(d.remove());
    EXPECT_FALSE(d.read(2).error().present);
}
