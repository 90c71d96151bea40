#pragma once
// The sound library: the game's sounds by category map and event, by bank and
// slot, and by the streams of a category's nodes, with four caches.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kro_assets/vfs.hpp"
#include "kro_audio/lib.hpp"
#include "kro_formats/audio.hpp"
#include "kro_formats/sound_map.hpp"

namespace kro_audio {

struct LoadedBank {
    // A BNKl bank, decoded whole: one sound per slot, empty slots absent.
    struct Decoded {
        std::vector<std::optional<DecodedSound>> sounds;
    };
    // A stream bank: slot k's stream starts at offsets[k - 1] into bytes.
    struct Streams {
        std::vector<std::uint64_t> offsets;
        kro_assets::FileBytes bytes;
    };
    std::variant<Decoded, Streams> value;
};

// One node of a category's dat.dat, read whole, its trailer checked.
struct NodeData {
    kro_assets::FileBytes bytes;
    std::size_t trailer_start = 0;  // where "HrIn" starts
    std::string context;            // "{dat.dat path}: {node}"
};

// The longest sound bank read, and the samples its sounds may hold in all
// (decoded whole when a sound of it first plays), or one sound of a bank of
// streams: about six minutes of one channel at 44.1 kHz, far past any sound
// effect.
inline constexpr std::uint64_t MAX_BANK_BYTES = std::uint64_t{32} << 20;
inline constexpr std::uint64_t MAX_BANK_SAMPLES = std::uint64_t{1} << 24;

// Opened once per window or tool command. Any thread: each cache has its own
// lock, held for one lookup or insertion, never during reading or decoding.
class SoundLibrary {
public:
    static SoundResult<SoundLibrary> open(const kro_assets::GameData& data);

    SoundResult<std::shared_ptr<const LoadedBank>> bank(const kro_assets::GameData& data, std::uint32_t id) const;
    SoundResult<std::optional<DecodedSound>> bank_sound(const kro_assets::GameData& data, std::string_view bank,
                                                        std::uint32_t slot) const;
    SoundResult<std::optional<DecodedSound>> event_sound(const kro_assets::GameData& data, std::string_view map,
                                                         std::uint32_t event, float value) const;
    SoundResult<std::shared_ptr<const kro_formats::SoundMap>> sound_map(const kro_assets::GameData& data,
                                                                        std::string_view map) const;
    SoundResult<std::shared_ptr<const kro_formats::FatTable>> fat_table(const kro_assets::GameData& data,
                                                                       std::string_view category) const;
    SoundResult<NodeData> node_data(const kro_assets::GameData& data, std::string_view category,
                                    std::string_view node) const;
    // The node's trailer (the bytes between its "HrIn" and "HrSz" tags),
    // none when it is longer than max_bytes: only the node's end is read.
    SoundResult<std::optional<std::vector<std::uint8_t>>> node_trailer(const kro_assets::GameData& data,
                                                                       std::string_view category, std::string_view node,
                                                                       std::uint64_t max_bytes) const;
    SoundResult<DecodedSound> read_stream(const kro_assets::GameData& data, std::string_view category,
                                          std::string_view node, std::uint16_t first, std::uint16_t end) const;
    SoundResult<std::vector<DecodedSound>> scan_category(const kro_assets::GameData& data, std::string_view category,
                                                         std::string_view node) const;

    const kro_formats::FatTable& bank_index() const { return bank_index_; }

private:
    struct Caches;
    explicit SoundLibrary(kro_formats::FatTable index);

    kro_formats::FatTable bank_index_;
    std::shared_ptr<Caches> caches_;
};

// Checks and decodes the stream that begins at `offset` of `bytes`.
SoundResult<DecodedSound> decode_stream_at(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                           const std::string& context);

}  // namespace kro_audio
