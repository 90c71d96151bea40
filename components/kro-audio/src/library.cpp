/*
 * Resolves a sound by bank and slot, by map event or by category node to a byte range of an
 * archive file, reads that range and decodes it. event_sound goes through sound_map to bank_sound
 * and on to bank; the category readers go through fat_table and find_node to dat.dat. Cached
 * lookups try the cache, read and decode without a lock and then insert, so two threads may do the
 * same work but end up sharing the first result. For categories just the tables are cached: node
 * bytes and their streams are read again on each call.
 */
#include "kro_audio/library.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "kro_formats/bnk.hpp"
#include "kro_formats/jv_audio.hpp"

namespace kro_audio {

namespace {

constexpr std::string_view BANK_INDEX = "Audio/cats/banks.fat";
constexpr std::string_view BANKS = "Audio/banks.dat";
// Stream positions inside a category node count in units of this many bytes: block 3 is byte 768.
constexpr std::uint64_t BLOCK = 256;

// Little-endian: the bytes 78 56 34 12 give 0x12345678. There is no bounds check, so the caller
// must make sure that at + 4 <= b.size().
std::uint32_t u32_le(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// False when fewer than four bytes are left at `at`. The check covers four bytes while the
// comparison runs over the tag's own length, so a tag must not be longer than four characters.
bool tag_at(std::span<const std::uint8_t> b, std::size_t at, std::string_view tag) {
    return at + 4 <= b.size() && std::equal(tag.begin(), tag.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

struct PairHash {
    std::size_t operator()(const std::pair<std::uint32_t, std::uint32_t>& k) const {
        // Packs both halves into one 64-bit value, {1, 2} becoming 0x100000002, so different pairs
        // stay different before hashing.
        return std::hash<std::uint64_t>{}(std::uint64_t{k.first} << 32 | k.second);
    }
};

// One cache: its own lock, held only for a lookup or an insertion.
template <class Key, class Value, class Hash = std::hash<Key>>
class Cache {
public:
    // Returns a copy made under the lock. The values cached here are shared pointers, so the copy
    // is cheap and stays valid whatever other threads insert afterwards.
    std::optional<Value> get(const Key& key) const {
        std::lock_guard lock(mutex_);
        const auto it = map_.find(key);
        if (it == map_.end()) return std::nullopt;
        return it->second;
    }
    // The first insertion wins; the cached value is returned.
    Value put(const Key& key, Value value) {
        std::lock_guard lock(mutex_);
        // try_emplace leaves the map alone when the key is already there, so a thread that loses
        // the race gets the earlier value and its own is dropped. Callers must go on with the
        // returned value, not the one they passed.
        return map_.try_emplace(key, std::move(value)).first->second;
    }

private:
    // Mutable because get is const but still has to lock.
    mutable std::mutex mutex_;
    std::unordered_map<Key, Value, Hash> map_;
};

}  // namespace

// Banks are keyed by name hash, sounds by {bank hash, slot}, maps by normalised path and tables by
// the category text. Nothing is evicted, so an entry stays until the last copy of the library is
// gone.
struct SoundLibrary::Caches {
    Cache<std::uint32_t, std::shared_ptr<const LoadedBank>> banks;
    // Holds sounds of stream banks; those of a BNKl bank already sit decoded inside its entry in
    // banks.
    Cache<std::pair<std::uint32_t, std::uint32_t>, DecodedSound, PairHash> sounds;
    Cache<std::string, std::shared_ptr<const kro_formats::SoundMap>> maps;
    Cache<std::string, std::shared_ptr<const kro_formats::FatTable>> tables;
};

// The caches live behind a pointer because a mutex cannot be moved and open returns the library by
// value. The pointer also lets the const lookups insert, and makes copies of a library share one
// set of caches.
SoundLibrary::SoundLibrary(kro_formats::FatTable index)
    : bank_index_(std::move(index)), caches_(std::make_shared<Caches>()) {}

// Parses the bank index up front, so a library that exists has one and the lookups need not check
// for it.
SoundResult<SoundLibrary> SoundLibrary::open(const kro_assets::GameData& data) {
    auto bytes = data.read(BANK_INDEX);
    if (!bytes) return std::unexpected(SoundError::game_data(std::move(bytes.error())));
    auto table = kro_formats::FatTable::parse(bytes->bytes());
    if (!table) return std::unexpected(SoundError::format(std::string(BANK_INDEX), std::move(table.error())));
    return SoundLibrary(std::move(*table));
}

SoundResult<std::shared_ptr<const LoadedBank>> SoundLibrary::bank(const kro_assets::GameData& data,
                                                                  std::uint32_t id) const {
    if (auto cached = caches_->banks.get(id)) return *cached;
    // A linear search, reached when the bank is not cached yet; the first entry with this hash is
    // taken.
    const auto entry = std::find_if(bank_index_.files.begin(), bank_index_.files.end(),
                                    [&](const kro_formats::FatFile& f) { return f.file_hash == id; });
    if (entry == bank_index_.files.end())
        return std::unexpected(SoundError::not_found(fmt::format("bank {:#010x} in {}", id, BANK_INDEX)));
    const std::string context = fmt::format("{} bank at {:#x}", BANKS, entry->offset);
    // Tested before the read, so an oversized entry is refused from the index alone. A bank of
    // exactly MAX_BANK_BYTES, 33554432 bytes, still passes.
    if (entry->size > MAX_BANK_BYTES)
        return std::unexpected(SoundError::format(
            context, kro_formats::FormatError::message(fmt::format("{} bytes, more than the {} a bank may have",
                                                                   entry->size, MAX_BANK_BYTES))));
    auto bytes = data.read_range(BANKS, entry->offset, entry->size);
    if (!bytes) return std::unexpected(SoundError::game_data(std::move(bytes.error())));
    const auto b = bytes->bytes();

    auto loaded = std::make_shared<LoadedBank>();
    // The first four bytes choose the layout: after "BNKl" the whole bank is decoded now, anything
    // else is taken as a little-endian count followed by that many 32-bit offsets.
    if (tag_at(b, 0, "BNKl")) {
        auto bnk = kro_formats::Bnk::parse(b, MAX_BANK_SAMPLES);
        if (!bnk) return std::unexpected(SoundError::format(context, std::move(bnk.error())));
        LoadedBank::Decoded decoded;
        decoded.sounds.reserve(bnk->sounds.size());
        // Empty slots are kept as nullopt instead of being skipped, so that slot k stays at index
        // k - 1.
        for (auto& pcm : bnk->sounds) {
            if (pcm) decoded.sounds.emplace_back(make_sound(std::move(*pcm)));
            else decoded.sounds.emplace_back(std::nullopt);
        }
        loaded->value = std::move(decoded);
    } else {
        // A bank too short for a count gets n = 0 and thus no slots. n has 64 bits so that 4 * n +
        // 4 cannot wrap in the check below: a count of 3 needs 16 bytes.
        const std::uint64_t n = b.size() >= 4 ? u32_le(b, 0) : 0;
        // Each offset needs its four bytes, so n is bounded by the bank's size.
        if (n > 0 && 4 * n + 4 > b.size())
            return std::unexpected(SoundError::not_found(fmt::format("{}: offsets", context)));
        LoadedBank::Streams streams;
        streams.offsets.reserve(static_cast<std::size_t>(n));
        for (std::uint64_t k = 0; k < n; ++k) streams.offsets.push_back(u32_le(b, static_cast<std::size_t>(4 + 4 * k)));
        // The raw bytes stay with the bank because its streams are decoded one by one in
        // bank_sound, which also checks each offset against the size.
        streams.bytes = *bytes;
        loaded->value = std::move(streams);
    }
    // Failures have returned before this point and leave no entry, so a later call tries again.
    return caches_->banks.put(id, std::move(loaded));
}

// Has three outcomes: a sound, an empty optional for an empty slot of a decoded bank, or an error,
// for instance when the bank or slot does not exist. The bank is found by the hash of its name;
// the name itself serves the error text.
SoundResult<std::optional<DecodedSound>> SoundLibrary::bank_sound(const kro_assets::GameData& data,
                                                                  std::string_view name, std::uint32_t slot) const {
    const std::uint32_t id = kro_formats::sdt_hash(name);
    auto loaded = bank(data, id);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    const auto missing = [&] { return fmt::format("sound {} of bank {}", slot, name); };

    if (const auto* decoded = std::get_if<LoadedBank::Decoded>(&(*loaded)->value)) {
        // Slots count from 1. Slot 0 has to be refused here, as slot - 1 would wrap to a huge
        // index.
        if (slot == 0 || slot > decoded->sounds.size()) return std::unexpected(SoundError::not_found(missing()));
        return decoded->sounds[slot - 1];
    }
    const auto& streams = std::get<LoadedBank::Streams>((*loaded)->value);
    // Looking here before the range check is fine: a slot is inserted after passing that check, so
    // a bad one finds nothing.
    if (auto cached = caches_->sounds.get({id, slot})) return std::optional<DecodedSound>(*cached);
    if (slot == 0 || slot > streams.offsets.size()) return std::unexpected(SoundError::not_found(missing()));
    const std::uint64_t offset = streams.offsets[slot - 1];
    const auto b = streams.bytes.bytes();
    // An offset equal to the size passes and gives the decoder an empty span; a larger one would
    // make subspan undefined.
    if (offset > b.size()) return std::unexpected(SoundError::not_found(missing()));
    // The table records where streams start, not where they end, so the span runs to the end of
    // the bank and may take in later streams.
    auto pcm = kro_formats::jv_audio::decode_stream(b.subspan(static_cast<std::size_t>(offset)), MAX_BANK_SAMPLES);
    if (!pcm) return std::unexpected(SoundError::format(missing(), std::move(pcm.error())));
    return std::optional<DecodedSound>(caches_->sounds.put({id, slot}, make_sound(std::move(*pcm))));
}

// Chooses one entry of the event by `value`, turns the entry's bank number into a name through the
// map and leaves the rest to bank_sound. The result is empty when no variant has entries or when
// the chosen slot is empty.
SoundResult<std::optional<DecodedSound>> SoundLibrary::event_sound(const kro_assets::GameData& data,
                                                                   std::string_view map, std::uint32_t event,
                                                                   float value) const {
    auto m = sound_map(data, map);
    if (!m) return std::unexpected(std::move(m.error()));
    // Points into the map that m keeps alive. The first match in group order wins; the inner break
    // leaves just one loop, hence the second test after it.
    const kro_formats::MapEvent* found = nullptr;
    for (const auto& group : (*m)->groups) {
        for (const auto& e : group.events) {
            if (e.id == event) {
                found = &e;
                break;
            }
        }
        if (found) break;
    }
    if (!found) return std::unexpected(SoundError::not_found(fmt::format("event {} in {}", event, map)));

    // The reader's variants of an event are its weighted entry lists.
    const auto entry = std::find_if(found->variants.begin(), found->variants.end(),
                                    [](const kro_formats::MapVariant& v) { return !v.entries.empty(); });
    if (entry == found->variants.end()) return std::optional<DecodedSound>();

    // std::clamp would let NaN through, and converting NaN to an integer is undefined, so it is
    // replaced by 0 first.
    const float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    // Maps 0..1 onto 0..65535, cutting off the fraction: 0.5 gives 32767.5 and so v = 32767.
    const float scaled = clamped * 65535.0f;
    const auto v = scaled <= 0.0f ? 0u : scaled >= 65535.0f ? 65535u : static_cast<std::uint32_t>(scaled);
    // Takes the first entry in list order whose threshold is above v. With thresholds 20000 and
    // 65535, v = 19999 picks the first and v = 20000 the second. At v = 65535 neither is above it,
    // so the last entry is used; back() is valid because the variant was chosen for having
    // entries.
    const auto chosen = std::find_if(entry->entries.begin(), entry->entries.end(),
                                     [&](const kro_formats::MapEntry& e) { return e.threshold > v; });
    const kro_formats::MapEntry& pick = chosen != entry->entries.end() ? *chosen : entry->entries.back();

    // Bank numbers in a map count from 1, so 0 is refused along with numbers past the list.
    if (pick.bank == 0 || pick.bank > (*m)->banks.size())
        return std::unexpected(SoundError::not_found(fmt::format("bank {} of {}", pick.bank, map)));
    return bank_sound(data, (*m)->banks[pick.bank - 1].name, pick.sound);
}

SoundResult<std::shared_ptr<const kro_formats::SoundMap>> SoundLibrary::sound_map(const kro_assets::GameData& data,
                                                                                  std::string_view map) const {
    // The normalised path serves as cache key alone; the read and the error text use `map` as the
    // caller wrote it.
    const std::string key = kro_assets::normalise_key(map);
    if (auto cached = caches_->maps.get(key)) return *cached;
    auto bytes = data.read(map);
    if (!bytes) return std::unexpected(SoundError::game_data(std::move(bytes.error())));
    auto parsed = kro_formats::SoundMap::parse(bytes->bytes());
    if (!parsed) return std::unexpected(SoundError::format(std::string(map), std::move(parsed.error())));
    return caches_->maps.put(key, std::make_shared<const kro_formats::SoundMap>(std::move(*parsed)));
}

SoundResult<std::shared_ptr<const kro_formats::FatTable>> SoundLibrary::fat_table(const kro_assets::GameData& data,
                                                                                 std::string_view category) const {
    // The category is used as given, unlike a map path, so each spelling has a cache entry of its
    // own.
    const std::string key(category);
    if (auto cached = caches_->tables.get(key)) return *cached;
    const std::string path = fmt::format("Audio/{}/fat/dat.fat", category);
    auto bytes = data.read(path);
    if (!bytes) return std::unexpected(SoundError::game_data(std::move(bytes.error())));
    auto parsed = kro_formats::FatTable::parse(bytes->bytes());
    if (!parsed) return std::unexpected(SoundError::format(path, std::move(parsed.error())));
    return caches_->tables.put(key, std::make_shared<const kro_formats::FatTable>(std::move(*parsed)));
}

namespace {

// Returns the entry by value, so it stays usable after node_entry has let go of its table pointer.
SoundResult<kro_formats::FatFile> find_node(const kro_formats::FatTable& table, std::string_view category,
                                            std::string_view node) {
    auto entry = table.lookup(node);
    if (!entry)
        return std::unexpected(SoundError::not_found(fmt::format("{} in Audio/{}/fat/dat.fat", node, category)));
    return *entry;
}

// The node's entry in the category's table.
SoundResult<kro_formats::FatFile> node_entry(const SoundLibrary& library, const kro_assets::GameData& data,
                                             std::string_view category, std::string_view node) {
    auto table = library.fat_table(data, category);
    if (!table) return std::unexpected(std::move(table.error()));
    return find_node(**table, category, node);
}

}  // namespace

// Finds the trailer from the node's end: "HrIn", p bytes of content, "HrSz", then p itself in four
// bytes. For a node of 100 bytes with p = 20, "HrIn" starts at 100 - 32 = 68, the content at 72,
// "HrSz" at 92 and the length at 96.
SoundResult<NodeData> SoundLibrary::node_data(const kro_assets::GameData& data, std::string_view category,
                                              std::string_view node) const {
    auto entry = node_entry(*this, data, category, node);
    if (!entry) return std::unexpected(std::move(entry.error()));
    const std::string path = fmt::format("Audio/{}/dat.dat", category);
    NodeData out;
    out.context = fmt::format("{}: {}", path, node);
    auto bytes = data.read_range(path, entry->offset, entry->size);
    if (!bytes) return std::unexpected(SoundError::game_data(std::move(bytes.error())));
    const auto b = bytes->bytes();
    const std::size_t len = b.size();
    const auto bad = [&] { return std::unexpected(SoundError::not_found(fmt::format("{}: HrIn/HrSz trailer", out.context))); };
    // Two tags and the length make 12 bytes, the least a node can have. The length test comes
    // first because len - 8 would wrap on a shorter one.
    if (len < 12 || !tag_at(b, len - 8, "HrSz")) return bad();
    // Big-endian, unlike the offsets of a bank: 00 00 01 00 means 256.
    const std::uint64_t p = std::uint64_t{b[len - 4]} << 24 | std::uint64_t{b[len - 3]} << 16 |
                            std::uint64_t{b[len - 2]} << 8 | b[len - 1];
    // Keeps the subtraction below from wrapping when the stored length claims more than the node
    // holds; p has 64 bits, so p + 12 cannot overflow.
    if (len < p + 12) return bad();
    const std::size_t start = len - static_cast<std::size_t>(p + 12);
    if (!tag_at(b, start, "HrIn")) return bad();
    out.bytes = std::move(*bytes);
    out.trailer_start = start;
    return out;
}

// Checks the same layout as node_data, but with up to three small reads: the last eight bytes, the
// "HrIn" tag and then the content.
SoundResult<std::optional<std::vector<std::uint8_t>>> SoundLibrary::node_trailer(const kro_assets::GameData& data,
                                                                                 std::string_view category,
                                                                                 std::string_view node,
                                                                                 std::uint64_t max_bytes) const {
    auto entry = node_entry(*this, data, category, node);
    if (!entry) return std::unexpected(std::move(entry.error()));
    const std::string path = fmt::format("Audio/{}/dat.dat", category);
    const auto bad = [&] { return std::unexpected(SoundError::not_found(fmt::format("{}: {}: HrIn/HrSz trailer", path, node))); };
    const std::uint64_t len = entry->size;
    if (len < 12) return bad();
    // `at` counts from the start of the node; the sum with the node's offset is made in 64 bits.
    const auto read = [&](std::uint64_t at, std::uint64_t n) { return data.read_range(path, std::uint64_t{entry->offset} + at, n); };
    auto tail = read(len - 8, 8);
    if (!tail) return std::unexpected(SoundError::game_data(std::move(tail.error())));
    const auto t = tail->bytes();
    if (!tag_at(t, 0, "HrSz")) return bad();
    const std::uint64_t p = std::uint64_t{t[4]} << 24 | std::uint64_t{t[5]} << 16 | std::uint64_t{t[6]} << 8 | t[7];
    if (len < p + 12) return bad();
    const std::uint64_t start = len - (p + 12);
    auto head = read(start, 4);
    if (!head) return std::unexpected(SoundError::game_data(std::move(head.error())));
    if (!tag_at(head->bytes(), 0, "HrIn")) return bad();
    // Comes after both tag checks, so an empty result means a well-formed trailer that is too
    // long, while a malformed one is an error. A trailer of exactly max_bytes is still read.
    if (p > max_bytes) return std::optional<std::vector<std::uint8_t>>{};
    auto trailer = read(start + 4, p);
    if (!trailer) return std::unexpected(SoundError::game_data(std::move(trailer.error())));
    const auto b = trailer->bytes();
    return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(b.begin(), b.end()));
}

// `first` and `end` are block numbers within the node, `end` exclusive. Blocks 2 to 5 cover bytes
// 512 to 1280; in a node of 1000 bytes the range is cut there and 488 bytes are read.
SoundResult<DecodedSound> SoundLibrary::read_stream(const kro_assets::GameData& data, std::string_view category,
                                                    std::string_view node, std::uint16_t first,
                                                    std::uint16_t end) const {
    auto table = fat_table(data, category);
    if (!table) return std::unexpected(std::move(table.error()));
    auto entry = find_node(**table, category, node);
    if (!entry) return std::unexpected(std::move(entry.error()));
    const std::uint64_t start = std::uint64_t{first} * BLOCK;
    const std::string context = fmt::format("Audio/{}/dat.dat: {} at {:#x}", category, node, start);
    const std::uint64_t stop = std::min<std::uint64_t>(std::uint64_t{end} * BLOCK, entry->size);
    // Catches an empty or reversed range and a start at or past the node's end, and so keeps stop
    // - start from wrapping.
    if (stop <= start) return std::unexpected(SoundError::not_found(context));
    auto bytes = data.read_range(fmt::format("Audio/{}/dat.dat", category), std::uint64_t{entry->offset} + start,
                                 stop - start);
    if (!bytes) return std::unexpected(SoundError::game_data(std::move(bytes.error())));
    // The bytes read begin at `start`, so the stream is at offset 0 of them; `context` still names
    // its place in the node.
    return decode_stream_at(bytes->bytes(), 0, context);
}

// Decodes the streams found ahead of the node's trailer, in the order the scan lists them. One
// stream that fails to decode fails the whole call, and the sounds decoded before it are dropped.
SoundResult<std::vector<DecodedSound>> SoundLibrary::scan_category(const kro_assets::GameData& data,
                                                                   std::string_view category,
                                                                   std::string_view node) const {
    auto n = node_data(data, category, node);
    if (!n) return std::unexpected(std::move(n.error()));
    const auto b = n->bytes.bytes();
    // Passing trailer_start as the end keeps the trailer's bytes out of the search for streams.
    auto streams = kro_formats::scan_streams(b, 0, n->trailer_start, BLOCK);
    if (!streams) return std::unexpected(SoundError::format(n->context, std::move(streams.error())));
    std::vector<DecodedSound> out;
    out.reserve(streams->size());
    for (const auto& s : *streams) {
        // The offset counts from the start of the node, and the span runs on to the node's end.
        auto pcm = kro_formats::jv_audio::decode_stream(b.subspan(static_cast<std::size_t>(s.offset)));
        if (!pcm) return std::unexpected(SoundError::format(n->context, std::move(pcm.error())));
        out.push_back(make_sound(std::move(*pcm)));
    }
    return out;
}

SoundResult<DecodedSound> decode_stream_at(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                           const std::string& context) {
    // Called for its verdict alone: an error ends the call before subspan uses the offset, and the
    // info itself is not needed further.
    auto info = kro_formats::stream_info(bytes, offset);
    if (!info) return std::unexpected(SoundError::format(context, std::move(info.error())));
    auto pcm = kro_formats::jv_audio::decode_stream(bytes.subspan(static_cast<std::size_t>(offset)));
    if (!pcm) return std::unexpected(SoundError::format(context, std::move(pcm.error())));
    return make_sound(std::move(*pcm));
}

}  // namespace kro_audio
