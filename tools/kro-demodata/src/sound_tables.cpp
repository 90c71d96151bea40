#include <stdexcept>
#include <string>
#include <vector>

#include "demodata.hpp"
#include "sound_data.hpp"
#include "kro_formats/audio.hpp"
#include "kro_formats/jv_audio.hpp"
#include "kro_formats/mpf.hpp"
#include "kro_formats/sound_map.hpp"
#include "kro_formats/speech.hpp"
#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/fat_writer.hpp"
#include "kro_testkit/mpf_writer.hpp"
#include "kro_testkit/sound_map_writer.hpp"
#include "kro_testkit/speech_writer.hpp"

namespace kro_demodata {

namespace {

using Bytes = std::vector<std::uint8_t>;

template <class T>
const T& check(const kro_formats::Result<T>& r, std::string_view what) {
    if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().to_string());
    return *r;
}

void require(bool ok, std::string_view what) {
    if (!ok) throw std::runtime_error(std::string(what));
}

constexpr std::uint16_t blocks_of(std::size_t bytes) { return static_cast<std::uint16_t>((bytes + 255) / 256); }

// The bank header of the challenge speech: two clips with the values 0 and 1
// of one key, a history of two.
kro_formats::SpeechBank speech_bank(const Bytes& first, const Bytes& second) {
    kro_formats::SpeechBank bank;
    bank.key_count = 1;
    bank.word0 = 1;
    bank.history_len = 2;
    bank.clips = {{{0}, 0}, {{1}, blocks_of(first.size())}};
    bank.key_masks = kro_testkit::speech_key_masks(bank.clips, 1);
    bank.end_block = static_cast<std::uint16_t>(bank.clips[1].start_block + blocks_of(second.size()));
    return bank;
}

// A node of a category store: its clips on 256-byte blocks up to the end
// block, then "HrIn", the payload, "HrSz" and the payload's length
// (big-endian).
Bytes speech_node(const std::vector<Bytes>& clips, std::size_t end_block, const Bytes& trailer) {
    kro_testkit::ByteWriter w;
    w.raw(kro_testkit::stream_store(clips, 256));
    w.zeros(end_block * 256 - w.size());
    w.tag("HrIn").raw(trailer).tag("HrSz").u32_be(static_cast<std::uint32_t>(trailer.size()));
    return w.bytes;
}

// The English speech category: the node "Chal\CS.dat" with the demo stream
// and a second clip, its table, its bank header and the front-end events.
void write_english(const fs::path& root) {
    const Bytes first = demo_stream();
    const Bytes second = xa_stream(tone(5600, 660.0, 22050.0, 10000.0));
    const auto bank = speech_bank(first, second);
    const Bytes header = kro_testkit::write_speech_bank(bank);
    const Bytes node = speech_node({first, second}, bank.end_block, header);
    std::vector<kro_testkit::StoreDir> dirs{{"Chal", {{"CS.dat", node}}}};
    add_commentary_speech(root, dirs);
    const auto store = kro_testkit::fat_store(dirs);
    const Bytes hdr = kro_testkit::write_hdr("audio\\english\\dat\\Chal\\CS.dat", header);

    // What the players rely on: the node by name, its streams, its clips.
    const auto table = check(kro_formats::FatTable::parse(store.table), "demo category table");
    const auto entry = table.lookup("chal/cs.dat");
    require(entry && entry->offset == 0 && entry->size == node.size(), "demo category table: node not found");
    const auto streams = check(kro_formats::scan_streams(node, 0, bank.end_block * 256, 256), "demo speech node");
    require(streams.size() == 2, "demo speech node: two streams expected");
    const auto parsed_hdr = check(kro_formats::Hdr::parse(hdr), "demo speech header");
    const auto parsed_bank = check(kro_formats::SpeechBank::parse(parsed_hdr.data), "demo speech bank");
    const std::uint32_t want_second[] = {1u << 1};
    require(parsed_bank.find_clip(want_second) == 1, "demo speech bank: clip 1 not found");
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t from = 256 * std::size_t{parsed_bank.clips[i].start_block};
        const std::size_t to = 256 * std::size_t{i + 1 < 2 ? parsed_bank.clips[i + 1].start_block : bank.end_block};
        check(kro_formats::jv_audio::decode_stream(std::span(node).subspan(from, to - from)), "demo speech clip");
    }

    write_file(root, "Audio/English/dat.dat", store.store);
    write_file(root, "Audio/English/fat/dat.fat", store.table);
    write_file(root, "Audio/English/hdr/Chal/CS.hdr", hdr);

    // One front-end event whose single line names the bank's id and its second clip.
    kro_formats::SpeechEvents events;
    kro_formats::SpeechEvent hello;
    hello.id = 1;
    hello.chance = 100;
    hello.param_count = 1;
    hello.name = "demo hello";
    kro_formats::SpeechLine line;
    line.word0 = bank.word0;
    line.entries = {{1u << 1, 0, 0, 0, 0}};
    hello.choices = {{{}, {line}, 1, 100, 0, 0, 0, 0}};
    events.events = {hello};
    const auto evt = kro_testkit::write_events(events);
    require(check(kro_formats::SpeechEvents::parse(evt.bytes), "demo speech events") == events,
            "demo speech events: read back differs");
    write_file(root, "Audio/SpchCmn/FE/Events.evt", evt.bytes);
}

// The bank index over Audio/banks.dat (the demo bank, named "sfx\demo") and
// the interface sound map that plays its sounds.
void write_bank_tables(const fs::path& root) {
    const Bytes bank = demo_bank();
    const std::string name = "sfx\\demo";
    kro_formats::FatTable index;
    index.nodes = {{kro_formats::fat_hash("sfx"), 0, 1, 0}};
    index.files = {{kro_formats::sdt_hash(name), 0, static_cast<std::uint32_t>(bank.size())}};
    const Bytes fat = kro_testkit::write_fat(index);
    require(check(kro_formats::FatTable::parse(fat), "demo bank index") == index, "demo bank index: read back differs");

    // Event 1: the blip. Event 2: the chord below half, else the blip.
    kro_formats::SoundMap map;
    map.banks = {{name, 0}};
    kro_formats::MapVariant blip;
    blip.entries = {{1, 65535, 0, 1, 0}};
    kro_formats::MapVariant mixed;
    mixed.entries = {{3, 32768, 0, 1, 0}, {1, 65535, 0, 1, 0}};
    map.groups = {{{{1, {blip}, {}}, {2, {mixed}, {}}}, {}}};
    const Bytes gui = kro_testkit::write_sound_map(map);
    require(check(kro_formats::SoundMap::parse(gui), "demo sound map") == map, "demo sound map: read back differs");

    write_file(root, "Audio/cats/banks.fat", fat);
    write_file(root, "Audio/cats/gui.map", gui);

    // The foley sounds of the demo cutscene: its whoosh (event 66) is the blip.
    kro_formats::SoundMap foley;
    foley.banks = map.banks;
    foley.groups = {{{{66, {blip}, {}}}, {}}};
    const Bytes foley_map = kro_testkit::write_sound_map(foley);
    require(check(kro_formats::SoundMap::parse(foley_map), "demo foley map") == foley,
            "demo foley map: read back differs");
    write_file(root, "Audio/cats/foley.map", foley_map);

    // The match sounds: the demo stadium's crowd and stadium maps and the
    // categories a match plays from; every event is the blip.
    auto blips = [&](const char* what, std::initializer_list<std::uint32_t> ids) {
        kro_formats::SoundMap m;
        m.banks = map.banks;
        m.groups.resize(1);
        for (const std::uint32_t id : ids) m.groups[0].events.push_back({id, {blip}, {}});
        const Bytes out = kro_testkit::write_sound_map(m);
        require(check(kro_formats::SoundMap::parse(out), what) == m, std::string(what) + ": read back differs");
        return out;
    };
    write_file(root, "Audio/Stadium/england/crowd.map", blips("demo crowd map", {15, 18, 19, 20, 27, 29, 31}));
    write_file(root, "Audio/Stadium/england/stadium.map", blips("demo stadium map", {27, 29, 65}));
    write_file(root, "Audio/cats/osd.map", blips("demo osd map", {28}));
    write_file(root, "Audio/cats/pellock.map", blips("demo pellock map", {6, 28}));
}

// The front end's score: two segments played one after the other by two
// nodes; event 0 starts the first node.
void write_music(const fs::path& root) {
    const std::vector<Bytes> segments{xa_stream(tone(11025, 330.0, 22050.0, 9000.0)),
                                      xa_stream(tone(11025, 495.0, 22050.0, 9000.0))};
    const auto mus = kro_testkit::write_mus(segments);
    kro_formats::Mpf mpf;
    kro_formats::MpfNode intro;
    intro.sample = 1;
    intro.branches = {{1, 0x7F00}};
    kro_formats::MpfNode outro;
    outro.sample = 2;
    mpf.nodes = {intro, outro};
    kro_formats::MpfEvent start;
    std::array<std::uint8_t, 16> go_to{};
    go_to[14] = 0xFF;  // go to node 0 (bytes 12-13)
    start.actions = {go_to};
    mpf.events = {start};
    mpf.tracks = {{{mus.offsets[0], 0}, {mus.offsets[1], 0}}};
    const Bytes path = kro_testkit::write_mpf(mpf);

    const auto parsed = check(kro_formats::Mpf::parse(path), "demo music path");
    for (const auto& s : parsed.tracks.at(0))
        check(kro_formats::jv_audio::decode_stream(std::span(mus.bytes).subspan(s.stream_offset)), "demo segment");

    write_file(root, "Audio/Music/FE/fe.mpf", path);
    write_file(root, "Audio/Music/krofe.mus", mus.bytes);
    // The match's score (the international one the window's play starts) is the same two segments.
    write_file(root, "Audio/Music/Intl/KROINT.mpf", path);
    write_file(root, "Audio/Music/KROINT.mus", mus.bytes);
}

// The mixing desk's levels the game's sound reads at the start of a match.
void write_mix_levels(const fs::path& root) {
    write_text(root, "root/audio/cli/mix.cli",
               "Audio.Mixingdesk.FaderSetValue Music 0.8\r\n"
               "Audio.Mixingdesk.FaderSetValue GUI 1.0\r\n"
               "Audio.Mixingdesk.FaderSetValue Speech 1.0\r\n");
}

}  // namespace

void write_sound_tables(const fs::path& root) {
    write_english(root);
    write_bank_tables(root);
    write_music(root);
    write_mix_levels(root);
}

}  // namespace kro_demodata
