/*
 * Keeps data store entries in a slotted save image and runs saving, loading and deleting as a
 * state machine that reports to scripts. SaveImage has a 20-byte header (checksum, slot count,
 * signature, slot size, current slot), then slots made of an 8-byte summary and packed records.
 * Entries are found by hash and their bytes live in Memory. MemcardState must be enabled first;
 * after that tick moves it on step by step, calling the device, asking questions through script
 * callbacks and waiting for the answers. Storage is either bytes held in memory or a file below
 * the profile folder.
 */
#include "kro_plix/memcard.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "kro_formats/name_hash.hpp"
#include "kro_os/file.hpp"
#include "kro_plix/frontend.hpp"
#include "kro_plix/memory.hpp"
#include "kro_os/print.hpp"

namespace kro_plix {

namespace {

// The first match wins. The pointer goes stale when the entries vector grows.
const DataStoreEntry* first_entry(std::span<const DataStoreEntry> entries, std::uint32_t hash) {
    for (const DataStoreEntry& e : entries)
        if (e.hash == hash) return &e;
    return nullptr;
}

// A missing entry and an unreadable address both read as 0, so callers cannot tell them from a
// stored zero.
std::uint8_t value_u8(std::span<const DataStoreEntry> entries, const Memory& memory, std::uint32_t hash) {
    const DataStoreEntry* e = first_entry(entries, hash);
    if (e == nullptr) return 0;
    return memory.read_u8(e->address).value_or(0);
}

std::uint32_t value_u32(std::span<const DataStoreEntry> entries, const Memory& memory, std::uint32_t hash) {
    const DataStoreEntry* e = first_entry(entries, hash);
    if (e == nullptr) return 0;
    return memory.read_u32(e->address).value_or(0);
}

void write_u32_entry(std::span<const DataStoreEntry> entries, Memory& memory, std::uint32_t hash,
                     std::uint32_t value) {
    if (const DataStoreEntry* e = first_entry(entries, hash)) (void)memory.write_u32(e->address, value);
}

// The product is cut to 16 bits: 300 elements of 300 bytes make 90000, which comes out as 24464.
// build and pack both measure with it, so slot size and records agree.
std::uint32_t data_length(const DataStoreEntry& e) {
    return (std::uint32_t{e.count} * e.element_size) & 0xFFFF;
}
// Twelve header bytes plus the data, rounded up to a multiple of 4: 4 data bytes take 16, 5 take
// 20, and none still take 12.
constexpr std::uint64_t record_length(std::uint64_t data) { return (data + 15) & ~std::uint64_t{3}; }

std::uint32_t get32(std::span<const std::uint8_t> b, std::uint64_t o) {
    if (o + 4 > b.size()) return 0;
    return std::uint32_t{b[o]} | std::uint32_t{b[o + 1]} << 8 | std::uint32_t{b[o + 2]} << 16 |
           std::uint32_t{b[o + 3]} << 24;
}
// Precondition: o + 2 must not pass the end. restore_slot tests for the whole 12-byte record
// header first.
std::uint16_t get16(std::span<const std::uint8_t> b, std::uint64_t o) {
    return static_cast<std::uint16_t>(b[o] | b[o + 1] << 8);
}
void put32(std::vector<std::uint8_t>& b, std::uint64_t o, std::uint32_t v) {
    if (o + 4 > b.size()) return;
    for (int j = 0; j < 4; ++j) b[o + j] = static_cast<std::uint8_t>(v >> (8 * j));
}
void put16(std::vector<std::uint8_t>& b, std::uint64_t o, std::uint16_t v) {
    b[o] = static_cast<std::uint8_t>(v);
    b[o + 1] = static_cast<std::uint8_t>(v >> 8);
}

// These strings are hashed to get the published value, so changing the spelling of one changes
// what scripts find in the entry.
constexpr std::string_view ORDINALS[8] = {"Zeroth", "First", "Second", "Third",
                                          "Forth",  "Fifth", "Sixth",  "Seventh"};
constexpr std::uint32_t SCARDS_HASHES[4] = {0x25444DF1, 0xABCB4A12, 0x67614A8C, 0x6DA44395};

}  // namespace

std::uint16_t default_element_size(std::uint32_t type) {
    static constexpr std::uint16_t SIZES[9] = {1, 2, 4, 8, 1, 2, 4, 8, 4};
    return type < 9 ? SIZES[type] : 0;
}

// Sizes the image from the entries that exist now, as slots * (slot_size + 8) + 20 zeroed bytes: 2
// slots of 100 bytes make 236.
SaveImage SaveImage::build(std::span<const DataStoreEntry> entries, std::span<const std::uint32_t> hashes,
                           std::uint32_t slots) {
    std::uint32_t signature = 0;
    std::uint64_t d = 0;
    bool all = true;
    for (const std::uint32_t h : hashes) {
        const DataStoreEntry* e = first_entry(entries, h);
        if (e == nullptr) {
            all = false;
            continue;
        }
        // The signature sums hash, type and count with 32-bit wraparound; load compares it to turn
        // down a save made for another set of entries.
        signature += h + e->type + e->count;
        d += record_length(data_length(*e));
    }
    // One missing entry drops the slot size to 0, so slots hold only their summaries, while the
    // signature still counts the entries found.
    const std::uint32_t slot_size = all ? static_cast<std::uint32_t>(d) : 0;
    SaveImage image;
    image.bytes.assign(std::uint64_t{slots} * (slot_size + 8) + 20, 0);
    put32(image.bytes, 4, slots);
    put32(image.bytes, 8, signature);
    put32(image.bytes, 12, slot_size);
    return image;
}

std::uint32_t SaveImage::checksum() const {
    if (bytes.size() < 4) return SAVE_CHECKSUM_SEED;
    return kro_formats::crc32_continue(std::span(bytes).subspan(4), SAVE_CHECKSUM_SEED);
}

void SaveImage::pack(std::span<const DataStoreEntry> entries, Memory& memory) {
    const std::uint64_t s = value_u32(entries, memory, CURRENT_SLOT_ENTRY);
    const std::uint64_t d = get32(bytes, 12);
    const std::uint64_t b = 20 + s * (d + 8);
    if (b + d + 8 > bytes.size()) return;

    const std::uint8_t t = value_u8(entries, memory, 0xE88F0701);
    // Byte 0 marks the slot as used, which restore_slot tests. Byte 3 holds t shifted by one, with
    // 4 stored as 0: t = 0 gives 1, t = 3 gives 4, t = 4 gives 0.
    const std::uint8_t summary[8] = {1,
                                     value_u8(entries, memory, 0xA20DAF5D),
                                     value_u8(entries, memory, 0x9DC37226),
                                     static_cast<std::uint8_t>(t == 4 ? 0 : t + 1),
                                     value_u8(entries, memory, 0x136EA64F),
                                     value_u8(entries, memory, 0x0ACAB0EF),
                                     value_u8(entries, memory, 0x80425EA5),
                                     1};
    std::copy(std::begin(summary), std::end(summary), bytes.begin() + static_cast<std::ptrdiff_t>(b));

    std::uint64_t p = b + 8, room = d;
    for (const std::uint32_t h : SAVE_ENTRIES) {
        const DataStoreEntry* e = first_entry(entries, h);
        if (e == nullptr) continue;
        const std::uint32_t k = data_length(*e);
        const std::uint64_t len = record_length(k);
        // A record that does not fit is skipped without moving p, so a later, shorter one may
        // still go in and no gap is left.
        if (room < len) continue;
        room -= len;
        put32(bytes, p, e->hash);
        put32(bytes, p + 4, e->type);
        put16(bytes, p + 8, e->count);
        put16(bytes, p + 10, e->element_size);
        if (const std::uint8_t* src = memory.find(e->address, k))
            std::copy(src, src + k, bytes.begin() + static_cast<std::ptrdiff_t>(p + 12));
        if (h == 0xACB6E3DD && k > 0 && value_u32(entries, memory, 0xE32AC34C) == 0x1EC3C028) bytes[p + 12] = 1;
        p += len;
    }
    put32(bytes, 16, static_cast<std::uint32_t>(s));
    // Must come last, since the checksum covers the summary, the records and the slot number
    // written above.
    put32(bytes, 0, checksum());
}

// Copies a slot's records back into the live entries and creates entries that are missing. Returns
// 1 for a slot that is unused or outside the image, otherwise 0, even when the walk stops early.
std::uint32_t SaveImage::restore_slot(std::vector<DataStoreEntry>& entries, Memory& memory, std::uint32_t slot) {
    // Done before the checks, so the chosen slot becomes current even when it turns out empty.
    write_u32_entry(entries, memory, CURRENT_SLOT_ENTRY, slot);
    const std::uint64_t d = get32(bytes, 12);
    const std::uint64_t b = 20 + std::uint64_t{slot} * (d + 8);
    if (b >= bytes.size() || bytes[b] == 0) return 1;
    if (d == 0) return 0;
    std::uint64_t p = b + 8, room = d;
    while (p + 12 <= bytes.size()) {
        const std::uint32_t hash = get32(bytes, p);
        const std::uint32_t type = get32(bytes, p + 4);
        const std::uint16_t count = get16(bytes, p + 8);
        const std::uint16_t size = get16(bytes, p + 10);
        // This is at least 12, so the loop moves on even for a record without data.
        const std::uint64_t step = record_length(std::uint64_t{count} * size);
        const DataStoreEntry* e = first_entry(entries, hash);
        if (e == nullptr) {
            // A record that claims more than its slot holds is not trusted
            // with an allocation, nor are the records after it.
            if (step > room || p + step > bytes.size()) break;
            const std::uint16_t element = size != 0 ? size : default_element_size(type);
            auto addr = memory.alloc(std::uint32_t{count} * element);
            if (!addr) break;
            entries.push_back({hash, type, *addr, count, element});
            // push_back may move the vector's storage, so e is taken afresh from the new last
            // entry.
            e = &entries.back();
        }
        // The live entry's length rules the copy, so a record with other sizes cannot write beyond
        // the entry.
        const std::uint32_t k = data_length(*e);
        if (p + 12 + k <= bytes.size())
            if (std::uint8_t* dst = memory.find_mut(e->address, k))
                std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(p + 12), k, dst);
        p += step;
        // Stops at the slot's end, before room could wrap below zero and the walk run on into the
        // next slot.
        if (step >= room) break;
        room -= step;
    }
    return 0;
}

// Clears only the used mark and byte 7 of the slot; its records stay in the image, but
// restore_slot no longer reaches them.
void SaveImage::clear_slot(std::span<const DataStoreEntry> entries, Memory& memory, std::uint32_t slot) {
    const std::uint64_t d = get32(bytes, 12);
    const std::uint64_t b = 20 + std::uint64_t{slot} * (d + 8);
    if (b < bytes.size()) bytes[b] = 0;
    if (b + 7 < bytes.size()) bytes[b + 7] = 0;
    // Set before publish_summaries, which copies this field into CURRENT_SLOT_ENTRY.
    put32(bytes, 16, slot);
    put32(bytes, 0, 0);
    (void)publish_summaries(entries, memory);
}

std::uint32_t SaveImage::publish_summaries(std::span<const DataStoreEntry> entries, Memory& memory) const {
    const std::uint64_t n = get32(bytes, 4);
    const std::uint64_t d = get32(bytes, 12);
    // Turns 1 into the hash of First and 7 into the hash of Seventh; from 8 on it gives 0, so the
    // table is not overrun.
    auto position = [](std::uint8_t v) -> std::uint32_t {
        return v < 8 ? kro_formats::name_hash(ORDINALS[v]) : 0;
    };
    for (std::uint64_t s = 0; s < n; ++s) {
        const std::uint64_t b = 20 + s * (d + 8);
        // The slot count comes from the image and may be larger than its bytes allow, so the loop
        // ends after the last whole summary.
        if (b + 8 > bytes.size()) break;
        const auto slot_number = static_cast<std::uint32_t>(s + 1);
        set_summary(entries, memory, slot_number, "SCards", bytes[b + 1]);
        set_summary(entries, memory, slot_number, "House", bytes[b + 2]);
        set_summary(entries, memory, slot_number, "HousePosition", position(bytes[b + 3]));
        set_summary(entries, memory, slot_number, "HouseCup", bytes[b + 4]);
        set_summary(entries, memory, slot_number, "Exhibition", bytes[b + 5]);
        set_summary(entries, memory, slot_number, "ExhibitionPosition", position(bytes[b + 6]));
        set_summary(entries, memory, slot_number, "Counter", bytes[b + 7]);
    }
    const std::uint32_t current = bytes.size() < 20 ? 0 : get32(bytes, 16);
    write_u32_entry(entries, memory, CURRENT_SLOT_ENTRY, current);
    return current;
}

// Builds the entry's name and hashes it: slot 2 with House becomes dAutosave_Summary_02_House,
// slot 1 with HousePosition becomes strAutosave_Summary_01_HousePosition. slot_number counts from
// 1.
void set_summary(std::span<const DataStoreEntry> entries, Memory& memory, std::uint32_t slot_number,
                 std::string_view field, std::uint32_t value) {
    std::uint32_t hash = 0;
    // SCards in slots 1 to 4 takes its hash from the table; a higher slot falls back to the
    // formatted name.
    if (field == "SCards" && slot_number >= 1 && slot_number <= 4) {
        hash = SCARDS_HASHES[slot_number - 1];
    } else {
        const char* prefix = field.ends_with("Position") ? "str" : "d";
        hash = kro_formats::name_hash(fmt::format("{}Autosave_Summary_{:02}_{}", prefix, slot_number, field));
    }
    write_u32_entry(entries, memory, hash, value);
}

// ---- save devices ----

namespace {
constexpr std::uint64_t UNLIMITED = std::numeric_limits<std::uint64_t>::max();
}

std::optional<std::uint64_t> MemorySaveDevice::check() { return limit ? *limit : UNLIMITED; }

bool MemorySaveDevice::exists() { return stored.has_value(); }

std::expected<std::vector<std::uint8_t>, ReadFailure> MemorySaveDevice::read(std::uint64_t max) {
    // Nothing is stored, so the failure says not present, which load reports as no save instead of
    // a read error.
    if (!stored) return std::unexpected(ReadFailure{false});
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(max, stored->size()));
    return std::vector<std::uint8_t>(stored->begin(), stored->begin() + static_cast<std::ptrdiff_t>(n));
}

std::uint32_t MemorySaveDevice::write(std::span<const std::uint8_t> bytes) {
    // Bytes are kept only when the preset code is WRITE_DONE; with another code the earlier save
    // stays as it was.
    if (write_code == WRITE_DONE) stored.emplace(bytes.begin(), bytes.end());
    return write_code;
}

bool MemorySaveDevice::remove() { return std::exchange(stored, std::nullopt).has_value(); }

std::optional<std::uint64_t> SaveLocation::check() const {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // An error alone does not count: when the folder is there all the same, the location is still
    // usable.
    if (ec && !std::filesystem::is_directory(folder, ec)) return std::nullopt;
    return UNLIMITED;
}

namespace {
// The save opened for reading; a FIFO or device is opened without blocking
// and then refused as not readable.
std::optional<kro_os::Fd> open_save(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return kro_os::Fd(fd);
}
}  // namespace

bool SaveLocation::exists() const { return open_save(file).has_value(); }

std::expected<std::vector<std::uint8_t>, ReadFailure> SaveLocation::read(std::uint64_t limit) const {
    auto fd = open_save(file);
    if (!fd) return std::unexpected(ReadFailure{false});
    struct stat st {};
    // Tests the opened descriptor and not the path, so the file checked is the one that gets read.
    // The failure says present, since something was opened.
    if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(ReadFailure{true});
    std::vector<std::uint8_t> out;
    const std::uint64_t want = std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(st.st_size));
    out.resize(static_cast<std::size_t>(want));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd->get(), out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(ReadFailure{true});
        if (n == 0) break;  // the file shrank while being read
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

std::uint32_t SaveLocation::write(std::span<const std::uint8_t> bytes) const {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Not created: the folder takes no new file.
    {
        // The temporary file is a probe: it separates a folder that takes no new file
        // (WRITE_NOT_CREATED) from a save that fails later (WRITE_FAILED). It is closed and
        // removed before the real write.
        kro_os::Fd probe(-1);
        auto tmp = kro_os::create_temporary_beside(file, probe);
        if (!tmp) return WRITE_NOT_CREATED;
        probe.close();
        std::filesystem::remove(*tmp, ec);
    }
    if (!kro_os::save(file, bytes)) return WRITE_FAILED;
    return WRITE_DONE;
}

bool SaveLocation::remove() const {
    std::error_code ec;
    return std::filesystem::remove(file, ec);
}

std::optional<SaveLocation> save_location(std::string_view name) {
    // The name is used as a folder and a file name; nothing that leaves the saves folder.
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return std::nullopt;
    // USERPROFILE goes before HOME; with neither set there is no place for saves and the result is
    // empty.
    const char* profile = std::getenv("USERPROFILE");
    if (profile == nullptr) profile = std::getenv("HOME");
    if (profile == nullptr) return std::nullopt;
    SaveLocation out;
    out.folder = std::filesystem::path(profile) / "Documents" / "RU Rezez Saves" / std::string(name);
    out.file = out.folder / std::string(name);
    return out;
}

// ---- the memory-card state machine ----

void MemcardState::enable(bool on, std::span<const DataStoreEntry> entries) {
    // Turning off only clears the flag. The image stays, and the next enable starts again from
    // idle state 1.
    if (!on) {
        enabled = false;
        return;
    }
    if (enabled) return;
    // Built once: a later enable keeps what the image holds, so a loaded save outlives switching
    // off and on.
    if (save_image.bytes.empty()) save_image = SaveImage::build(entries, SAVE_ENTRIES, SAVE_SLOT_COUNT);
    state = 1;
    result = 0;
    load_buffer.reset();
    enabled = true;
}

void MemcardState::call_script(FrontEnd& fe, Vm& vm, const ScriptCallback& callback,
                               std::span<const std::uint32_t> values) {
    if (callback.registered == 0 || callback.hash == 0 || callback.layer >= fe.layers.size() ||
        !fe.layers[callback.layer].active)
        return;
    const std::uint32_t hash = callback.hash;
    std::vector<std::uint32_t> args;
    args.reserve(values.size() + 1);
    args.push_back(layer_handle(callback.layer, fe.layers[callback.layer].generation));
    args.insert(args.end(), values.begin(), values.end());
    const std::size_t module = fe.layers[callback.layer].module;
    const Export* e = module < vm.modules.size() ? vm.modules[module].find_export(hash) : nullptr;
    // A missing export is turned into the same kind of error as a failed call; both are only
    // logged, so the state machine carries on.
    VmResult<std::uint32_t> r = (e == nullptr || !e->is_function)
                                    ? VmResult<std::uint32_t>(std::unexpected(VmError::no_function(hash)))
                                    : vm.call(fe, e->address, args);
    if (!r) fe.log(fmt::format("memcard callback {:08x}: {}", hash, r.error()));
}

void MemcardState::report(FrontEnd& fe, Vm& vm, std::uint32_t r) {
    const std::uint32_t before = state;
    // Reporting states are 4, 7, 10 and so on, so this numbers the operations: 4 gives 1, 7 gives
    // 2, 46 gives 15.
    const std::uint32_t values[2] = {r, (state + 1) / 3};
    const ScriptCallback cb = state_callback;
    call_script(fe, vm, cb, values);
    // The callback may start another operation by setting state; only when it left state alone
    // does the machine go idle.
    if (state == before) state = 1;
}

void MemcardState::message(FrontEnd& fe, Vm& vm, std::array<std::int32_t, 7> values) {
    std::array<std::uint32_t, 7> words{};
    for (std::size_t k = 0; k < 7; ++k) words[k] = static_cast<std::uint32_t>(values[k]);
    const ScriptCallback cb = message_callback;
    call_script(fe, vm, cb, words);
}

void MemcardState::question(FrontEnd& fe, Vm& vm, std::array<std::int32_t, 7> values) {
    options = {3, 4, 0, 0};
    message_shown = true;
    message(fe, vm, values);
    // Raised after the script call, so the question is open on return whatever the callback did to
    // waiting.
    waiting = true;
}

void MemcardState::ask(FrontEnd& fe, Vm& vm, std::uint32_t next, std::int32_t id) {
    // State, flags and options are set before the script runs, so changes the callback makes to
    // them are kept.
    state = next;
    waiting = true;
    result = 0;
    options = {3, 4, 0, 0};
    message_shown = true;
    message(fe, vm, {id, 15, 16, -1, -1, 1, 2});
}

// reply is an index into options, where 3 stands for yes: with {3, 4, 0, 0} reply 0 is yes and
// reply 1 is not. A reply above 3 is out of range and counts as not yes.
bool MemcardState::yes() const { return reply <= 3 && options[reply] == 3; }

// Goes by sub: 0 tests the space, 1 asks, 2 waits for the answer. Yes tests again and no ends with
// result 20. device must be set.
void MemcardState::card_check(FrontEnd& fe, Vm& vm) {
    switch (sub) {
        case 0: {
            const auto space = device->check();
            if (space && *space >= save_image.bytes.size()) {
                result = device->exists() ? 0 : 10;
                state = 4;
            } else {
                sub = 1;
            }
            break;
        }
        case 1:
            question(fe, vm, {4, 1, 2, -1, -1, 0, 2});
            sub = 2;
            break;
        case 2:
            if (waiting) break;
            if (yes()) {
                sub = 0;
            } else {
                result = 20;
                state = 4;
            }
            break;
        default: break;
    }
}

// Asks first, and only a yes leads on to the removal in step 2; otherwise it ends with result 1
// and the save untouched.
void MemcardState::delete_save(FrontEnd& fe, Vm& vm) {
    switch (sub) {
        case 0:
            question(fe, vm, {17, -1, -1, 0, 2, 0, 0});
            sub = 1;
            break;
        case 1:
            if (waiting) break;
            if (yes()) {
                sub = 2;
            } else {
                result = 1;
                state = 10;
            }
            break;
        case 2:
            if (device->remove()) {
                result = 0;
                state = 10;
            } else {
                sub = 3;
            }
            break;
        case 3:
            question(fe, vm, {2, -1, -1, 0, 2, 0, 0});
            sub = 4;
            break;
        case 4:
            if (waiting) break;
            if (yes()) {
                result = 1;
                state = 10;
            } else {
                sub = 2;
            }
            break;
        default: break;
    }
}

// Reads the save into load_buffer and checks it; save_image is not changed here. Ends in state
// next with 0 for a good save, 10 for none, 1 when unreadable and 14 when the contents fail the
// check.
void MemcardState::load(FrontEnd& fe, Vm& vm, std::uint32_t next, bool remove_bad) {
    switch (sub) {
        case 0: {
            const std::uint64_t limit = save_image.bytes.size();
            auto bytes = device->read(limit);
            if (!bytes) {
                if (bytes.error().present) {
                    sub = 1;
                } else {
                    result = 10;
                    state = next;
                }
                break;
            }
            // A device must not hand back more than it was asked for.
            if (bytes->size() > limit) bytes->resize(static_cast<std::size_t>(limit));
            std::vector<std::uint8_t>& buffer = load_buffer ? *load_buffer : load_buffer.emplace();
            if (buffer.size() < limit) buffer.resize(static_cast<std::size_t>(limit), 0);
            std::copy(bytes->begin(), bytes->end(), buffer.begin());
            const std::span<const std::uint8_t> b(buffer);
            const std::uint32_t crc =
                kro_formats::crc32_continue(b.size() < 4 ? b.subspan(b.size()) : b.subspan(4), SAVE_CHECKSUM_SEED);
            const bool good = crc == get32(b, 0) && get32(save_image.bytes, 8) == get32(b, 8);
            if (good) {
                result = 0;
                state = next;
            } else {
                sub = 3;
            }
            break;
        }
        case 1:
        case 3:
            question(fe, vm, {17, -1, -1, 0, 2, 0, 0});
            // 1 leads to 2 and 3 to 4, so the answer step still knows whether reading or checking
            // failed.
            sub += 1;
            break;
        case 2:
        case 4:
            if (waiting) break;
            if (yes()) {
                sub = 0;
            } else if (sub == 2) {
                result = 1;
                state = next;
            } else {
                if (remove_bad) device->remove();
                result = 14;
                state = next;
            }
            break;
        default: break;
    }
}

void MemcardState::save(FrontEnd& fe, Vm& vm, std::uint32_t next) {
    switch (sub) {
        case 0: {
            const std::uint32_t code = device->write(save_image.bytes);
            // Success goes on to the closing message. Both kinds of failure lead to the same
            // question in step 2, where yes writes again.
            sub = code == WRITE_DONE ? 4 : code == WRITE_NOT_CREATED ? 1 : 3;
            break;
        }
        case 1:
        case 3:
            question(fe, vm, {2, -1, -1, 0, 2, 0, 0});
            sub = 2;
            break;
        case 2:
            if (waiting) break;
            if (yes()) {
                sub = 0;
            } else {
                result = 1;
                state = next;
            }
            break;
        case 4:
            message_shown = false;
            message(fe, vm, {-1, -1, -1, -1, 0, 0, 0});
            sub = 5;
            // Step 5 counts 96 down to -1, which takes 97 ticks, and finishes on the tick after
            // that.
            countdown = 96;
            break;
        case 5:
            if (countdown < 0) {
                result = 0;
                state = next;
            } else {
                countdown -= 1;
            }
            break;
        default: break;
    }
}

// Does one step per call. States largely come in threes: a start state such as 2, a working state
// 3 and a reporting state 4 that calls the script. State 1 has no case, so the machine rests
// there.
void MemcardState::tick(FrontEnd& fe, Vm& vm) {
    if (!enabled) return;
    if (std::getenv("KRO_MC_LOG") != nullptr && last_logged != state) {
        last_logged = state;
        kro_os::print::err("memcard: state {:#x} (result {}, sub {})", state, result, sub);
    }
    switch (state) {
        case 2:
        case 8:
        case 35:
            state += 1;
            sub = 0;
            result = 0;
            break;
        case 5:
        case 6:
        case 32:
            state += 1;
            result = 0;
            break;
        case 3: card_check(fe, vm); break;
        case 9: delete_save(fe, vm); break;
        case 11:
        case 14:
            state += 1;
            sub = 0;
            // Not 0, so the empty buffer cannot pass for a good save before load has set a result.
            result = 0xFFFF'FFFFu;
            load_buffer.emplace(save_image.bytes.size(), 0);
            break;
        case 12: load(fe, vm, 13, true); break;
        case 15: load(fe, vm, 16, false); break;
        case 13:
        case 16: {
            // Taken out before the test, so the buffer is released whether or not the load worked.
            auto buffer = std::exchange(load_buffer, std::nullopt);
            if (result != 0 || !buffer) {
                report(fe, vm, result);
                break;
            }
            const std::size_t n = std::min(buffer->size(), save_image.bytes.size());
            // The image is replaced and its summaries published before the report, so the script
            // already reads the new values.
            std::copy_n(buffer->begin(), n, save_image.bytes.begin());
            (void)save_image.publish_summaries(fe.store_entries, vm.memory);
            report(fe, vm, 0);
            break;
        }
        case 17:
        case 20:
            state = 18;
            sub = 0;
            // Packed once here, so a repeated write in save stores the same bytes even if memory
            // has changed since.
            save_image.pack(fe.store_entries, vm.memory);
            result = 0;
            break;
        case 18: save(fe, vm, 19); break;
        case 21: save(fe, vm, 22); break;
        case 23: ask(fe, vm, 24, 10); break;
        case 26: ask(fe, vm, 27, 11); break;
        case 38: ask(fe, vm, 39, 13); break;
        case 41: ask(fe, vm, 42, 14); break;
        case 44: ask(fe, vm, 45, 20); break;
        case 24:
            if (waiting) break;
            // Here 1 stands for yes, while the next group of states gives 1 for the second option,
            // 4.
            result = yes() ? 1 : 0;
            state = 25;
            break;
        case 27:
        case 39:
        case 42:
        case 45:
            if (waiting) break;
            result = reply <= 3 && options[reply] == 4 ? 1 : 0;
            state += 1;
            break;
        case 29:
            state = 30;
            result = 0;
            waiting = false;
            message_shown = true;
            message(fe, vm, {12, -1, -1, -1, -1, -1, 0});
            countdown = 96;
            break;
        case 30:
            if (countdown < 0) {
                result = 0;
                state = 31;
            } else {
                countdown -= 1;
            }
            break;
        case 33: state = 34; break;
        case 36:
            state = 37;
            result = device->exists() ? 0 : 10;
            break;
        case 4:
        case 7:
        case 10:
        case 19:
        case 22:
        case 25:
        case 28:
        case 31:
        case 34:
        case 37:
        case 40:
        case 43:
        case 46: report(fe, vm, result); break;
        default: break;
    }
}

}  // namespace kro_plix
