#pragma once
// Data store entries: the named variables of script memory that the scripts
// create and the host and the save image read by name hash; the save image
// of four slots that a memory-card save holds; and the memory-card state
// machine with the save devices it writes to.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kro_plix {

class Memory;
class FrontEnd;
class Vm;

struct DataStoreEntry {
    std::uint32_t hash = 0;  // name hash of the entry's name
    std::uint32_t type = 0;
    std::uint32_t address = 0;  // in script memory
    std::uint16_t count = 0;
    std::uint16_t element_size = 0;
};

// The element size of an entry created without one.
std::uint16_t default_element_size(std::uint32_t type);

// The entries a save slot holds, in slot order (one hash is listed twice).
inline constexpr std::array<std::uint32_t, 38> SAVE_ENTRIES = {
    0x01B23891, 0x1527016B, 0xACFE6233, 0x3DB8FBF2, 0xA20DAF5D, 0xA4BEBCDD, 0xA6A33A51, 0xE2999616,
    0x7714AA8D, 0x136EA64F, 0xC1F55188, 0x642C41E9, 0xC3584E67, 0x538A60BF, 0xACB6E3DD, 0xE687334F,
    0xA703801F, 0x55F1A816, 0x7714AA8D, 0xF82CEE20, 0x9DC37226, 0xE88F0701, 0x863648CB, 0x0ACAB0EF,
    0x80425EA5, 0x4D804136, 0xC1A1827B, 0xB152B5C4, 0xFE53E9A2, 0xFBED26F4, 0x6A0C9D65, 0xB1A0B4D4,
    0xD9207782, 0xC46D5ABD, 0x238B7BFC, 0x4F05A268, 0x7D96E04D, 0xE099013B};
inline constexpr std::uint32_t SAVE_CHECKSUM_SEED = 0x9CA1'F2CA;
inline constexpr std::uint32_t CURRENT_SLOT_ENTRY = 0xB2A0'CFB4;
inline constexpr std::uint32_t SAVE_SLOT_COUNT = 4;

// The memory-card save image: a header of five words, then the slots, each
// eight summary bytes and the records of the listed entries.
struct SaveImage {
    std::vector<std::uint8_t> bytes;

    // The zeroed image with its slot count, layout signature and slot size.
    static SaveImage build(std::span<const DataStoreEntry> entries, std::span<const std::uint32_t> hashes,
                           std::uint32_t slots);

    // Packs the store into the current slot and seals the image.
    void pack(std::span<const DataStoreEntry> entries, Memory& memory);
    // 1 when the slot is not used, else 0; entries the records name but the
    // store lacks are created.
    std::uint32_t restore_slot(std::vector<DataStoreEntry>& entries, Memory& memory, std::uint32_t slot);
    void clear_slot(std::span<const DataStoreEntry> entries, Memory& memory, std::uint32_t slot);
    // Writes every slot's summary into its entries; gives the current slot.
    std::uint32_t publish_summaries(std::span<const DataStoreEntry> entries, Memory& memory) const;
    // The checksum the image's first word must hold.
    std::uint32_t checksum() const;
};

// Writes a slot summary value into "dAutosave_Summary_NN_FIELD" (or "str…"
// for the position fields).
void set_summary(std::span<const DataStoreEntry> entries, Memory& memory, std::uint32_t slot_number,
                 std::string_view field, std::uint32_t value);

// ---- save devices ----

// Why a read gave no bytes: `present` tells a save that is there but not
// readable from no save at all.
struct ReadFailure {
    bool present = false;
};

// The answers of SaveDevice::write.
inline constexpr std::uint32_t WRITE_NOT_CREATED = 0, WRITE_FAILED = 1, WRITE_DONE = 2;

// Where the memory card's bytes go. The front end's thread only.
class SaveDevice {
public:
    virtual ~SaveDevice() = default;
    // Free space in bytes; none when no storage is usable.
    virtual std::optional<std::uint64_t> check() = 0;
    virtual bool exists() = 0;
    // At most `limit` bytes of the save.
    virtual std::expected<std::vector<std::uint8_t>, ReadFailure> read(std::uint64_t limit) = 0;
    // One of the WRITE_ codes.
    virtual std::uint32_t write(std::span<const std::uint8_t> bytes) = 0;
    // True when a save was removed.
    virtual bool remove() = 0;
};

// The front end's own device: the save kept in memory.
class MemorySaveDevice : public SaveDevice {
public:
    std::optional<std::uint64_t> limit;  // free space; none: unlimited
    std::optional<std::vector<std::uint8_t>> stored;
    std::uint32_t write_code = WRITE_DONE;  // what write answers

    std::optional<std::uint64_t> check() override;
    bool exists() override;
    std::expected<std::vector<std::uint8_t>, ReadFailure> read(std::uint64_t limit) override;
    std::uint32_t write(std::span<const std::uint8_t> bytes) override;
    bool remove() override;
};

// A save's folder and file under the user's profile folder, with the file
// operations that a file device is built on. Writes replace the file in one
// step: a failed write leaves the previous save whole.
struct SaveLocation {
    std::filesystem::path folder;
    std::filesystem::path file;

    // Makes the folder; the largest u64 when it is there.
    std::optional<std::uint64_t> check() const;
    bool exists() const;
    std::expected<std::vector<std::uint8_t>, ReadFailure> read(std::uint64_t limit) const;
    std::uint32_t write(std::span<const std::uint8_t> bytes) const;
    bool remove() const;
};

// profile/"Documents"/"RU Rezez Saves"/name/name, the profile being
// USERPROFILE or else HOME; none without either, or for a name that is not
// one plain path component.
std::optional<SaveLocation> save_location(std::string_view name);

// ---- the memory-card state machine ----

struct ScriptCallback {
    std::uint32_t registered = 0;  // 1 when set
    std::uint64_t layer = 0;
    std::uint32_t hash = 0;  // an export of the layer's module
};

// The scripts' memory-card protocol: operations started by setting `state`,
// one step a tick, messages and results handed to the two script callbacks.
// Part of the FrontEnd; the front end's thread only.
struct MemcardState {
    ScriptCallback message_callback, state_callback;
    SaveImage save_image;
    std::optional<std::vector<std::uint8_t>> load_buffer;
    std::optional<std::uint32_t> last_logged;  // for the KRO_MC_LOG trace
    std::unique_ptr<SaveDevice> device = std::make_unique<MemorySaveDevice>();
    std::array<std::uint32_t, 4> options{};
    std::uint32_t state = 0, sub = 0, result = 0;
    std::int32_t countdown = 0;
    std::uint32_t reply = 0;
    bool enabled = false, waiting = false, message_shown = false;
    // Kept by the natives alone.
    std::uint32_t active_slot = 0;
    std::uint32_t check_countdown = 0;
    std::string save_name;

    // `this` is fe.memcard; the callbacks may change it.
    void tick(FrontEnd& fe, Vm& vm);
    void enable(bool on, std::span<const DataStoreEntry> entries);
    void call_script(FrontEnd& fe, Vm& vm, const ScriptCallback& callback, std::span<const std::uint32_t> values);

private:
    void report(FrontEnd& fe, Vm& vm, std::uint32_t r);
    void message(FrontEnd& fe, Vm& vm, std::array<std::int32_t, 7> values);
    void question(FrontEnd& fe, Vm& vm, std::array<std::int32_t, 7> values);
    void ask(FrontEnd& fe, Vm& vm, std::uint32_t next, std::int32_t id);
    bool yes() const;
    void card_check(FrontEnd& fe, Vm& vm);
    void delete_save(FrontEnd& fe, Vm& vm);
    void load(FrontEnd& fe, Vm& vm, std::uint32_t next, bool remove_bad);
    void save(FrontEnd& fe, Vm& vm, std::uint32_t next);
};

}  // namespace kro_plix
