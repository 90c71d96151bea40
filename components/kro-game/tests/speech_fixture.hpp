/*
 * Builds a throwaway game data folder and in-memory speech events, so speech code can run without
 * real game files. The short helpers put events together from choices and lines, and SpeechData
 * writes these, the banks and the sound maps below its temporary root. A test writes its files
 * first and then calls open, which makes the game data from that root. Two SpeechData objects
 * share nothing, as each has a folder of its own.
 */
#pragma once
// Game data for the speech and match sound tests, built in code: a bank
// store with one tone (for the category maps), the English speech category
// with the given banks, their .hdr files and the speech event files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kro_assets/vfs.hpp"
#include "kro_audio/library.hpp"
#include "kro_formats/audio.hpp"
#include "kro_formats/sound_map.hpp"
#include "kro_formats/speech.hpp"
#include "kro_testkit/audio_writer.hpp"
#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/fat_writer.hpp"
#include "kro_testkit/sound_map_writer.hpp"
#include "kro_testkit/sound_stream_writer.hpp"
#include "kro_testkit/speech_writer.hpp"
#include "program.hpp"

namespace kro_game_test {

using Bytes = std::vector<std::uint8_t>;

// A bank to write: its folder (a bank prefix), file stem, header fields and
// the length of each clip in 28-sample frames at 22050 Hz.
struct TestBank {
    std::string dir = "RW";
    std::string stem = "lines";
    std::uint16_t id = 1;
    // Goes into the header's word2 as it is, so an empty value stays empty there.
    std::optional<std::uint16_t> key;
    std::optional<std::uint8_t> partition;
    std::uint8_t history = 0;
    std::vector<std::size_t> frames{100};           // per clip, x 28 samples
    // Either empty or one entry per clip: write_banks indexes it by clip number and takes the key
    // count from the first entry, so the entries need equal lengths.
    std::vector<std::vector<std::uint8_t>> values;  // key bytes per clip (optional)
    // Setting this also leaves out the audio: just the .hdr is written, and it can point at a node
    // that another bank provides.
    std::optional<std::string> data_path;           // overrides the .hdr's data path
    // False puts three junk bytes where the header copy behind the audio would be, so the two no
    // longer match.
    bool trailer_from_header = true;
};

// Rounds a byte count up to whole 256-byte blocks: 0 gives 0, 256 gives 1 and 257 gives 2.
inline std::uint16_t blocks_of(std::size_t n) { return static_cast<std::uint16_t>((n + 255) / 256); }

// With the defaults the line has no conditions, so a caller can name just the bank id.
inline kro_formats::SpeechLine seg(std::uint16_t bank, std::uint8_t mode = 0, std::uint8_t param = 0,
                                   std::vector<kro_formats::SpeechLineEntry> conds = {}) {
    kro_formats::SpeechLine s;
    s.word0 = bank;
    s.byte2 = param;
    s.byte3 = mode;
    s.entries = std::move(conds);
    return s;
}

// The phase argument lands in the choice's mode field.
inline kro_formats::SpeechChoice var(std::vector<kro_formats::SpeechLine> segments, std::uint32_t weight = 1,
                                     std::uint8_t chance = 100, std::uint8_t phase = 0) {
    kro_formats::SpeechChoice c;
    c.lines = std::move(segments);
    c.weight = weight;
    c.chance = chance;
    c.mode = phase;
    return c;
}

// The name is made from the id, so event 1 is called "ev1", which is the text the play log shows.
inline kro_formats::SpeechEvent ev(std::uint16_t id, std::uint16_t priority, std::uint8_t flags, std::uint8_t params,
                                   std::vector<kro_formats::SpeechChoice> variants, std::uint8_t chance = 100) {
    kro_formats::SpeechEvent e;
    e.id = id;
    e.name = "ev" + std::to_string(id);
    e.word2 = priority;
    e.flags = flags;
    e.param_count = params;
    e.chance = chance;
    e.choices = std::move(variants);
    return e;
}

struct SpeechData {
    TempDir tmp;
    // Initialised from tmp, which therefore has to stay declared above it.
    fs::path root = tmp.path / "data";

    void put(const std::string& rel, const Bytes& bytes) const { write_bytes(root / rel, bytes); }

    // The bank store: "sfx\demo" with one tone in slot 1.
    void write_bank_store() const {
        // 2800 samples are 100 whole frames of 28, and the bank entry below states the same count.
        std::vector<std::int16_t> pcm(2800);
        // A sawtooth that climbs from 0 to 9800 in steps of 200 and starts over every 50 samples.
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(i % 50 * 200);
        const auto enc = kro_testkit::encode_xa(pcm, true);
        const std::vector<kro_testkit::BankEntry> entries{{{{0x85, 2800}}, {enc.bytes}}};
        const auto bank = kro_testkit::bnk_bank(entries, 4);
        kro_formats::FatTable index;
        // Folder and file are entered by hash, the file by its full name, and its size comes from
        // the finished bank, so the bank must be built first.
        index.nodes = {{kro_formats::fat_hash("sfx"), 0, 1, 0}};
        index.files = {{kro_formats::sdt_hash("sfx\\demo"), 0, static_cast<std::uint32_t>(bank.size())}};
        put("Audio/banks.dat", bank);
        put("Audio/cats/banks.fat", kro_testkit::write_fat(index));
    }

    // A category map whose events all play the tone.
    void write_map(const std::string& path, const std::vector<std::uint32_t>& events) const {
        kro_formats::SoundMap map;
        map.banks = {{"sfx\\demo", 0}};
        kro_formats::MapVariant tone;
        tone.entries = {{1, 65535, 0, 1, 0}};
        kro_formats::MapGroup group;
        for (const auto e : events) group.events.push_back({e, {tone}, {}});
        map.groups = {group};
        put(path, kro_testkit::write_sound_map(map));
    }

    // The English category with the banks' nodes, and their .hdr files.
    void write_banks(const std::vector<TestBank>& banks) const {
        std::vector<kro_testkit::StoreDir> dirs;
        for (const auto& b : banks) {
            std::vector<Bytes> clips;
            kro_formats::SpeechBank h;
            h.word0 = b.id;
            h.word2 = b.key;
            h.partition = b.partition;
            h.history_len = b.history;
            h.key_count = b.values.empty() ? 0 : static_cast<std::uint8_t>(b.values.front().size());
            // Start block of the next clip. A clip of 300 bytes at block 0 takes two blocks, so
            // the one after it starts at block 2.
            std::uint16_t at = 0;
            for (std::size_t i = 0; i < b.frames.size(); ++i) {
                // Each clip is one flat level, 500 for clip 0, 510 for clip 1 and so on, so clips
                // of equal length still differ in their samples.
                std::vector<std::int16_t> pcm(b.frames[i] * 28, static_cast<std::int16_t>(500 + 10 * i));
                clips.push_back(kro_testkit::xa_mono_stream(pcm).bytes);
                h.clips.push_back({b.values.empty() ? std::vector<std::uint8_t>{} : b.values[i], at});
                at = static_cast<std::uint16_t>(at + blocks_of(clips.back().size()));
            }
            // After the loop this is the total number of blocks, which is also where the last clip
            // ends.
            h.end_block = at;
            h.key_masks = kro_testkit::speech_key_masks(h.clips, h.key_count);
            const Bytes header = kro_testkit::write_speech_bank(h);
            const std::string data_name = b.dir + "\\" + b.stem + ".dat";
            const std::string path = b.data_path.value_or("audio\\english\\dat\\" + data_name);
            put("Audio/English/hdr/" + b.dir + "/" + b.stem + ".hdr", kro_testkit::write_hdr(path, header));
            if (b.data_path) continue;
            kro_testkit::ByteWriter w;
            w.raw(kro_testkit::stream_store(clips, 256));
            // Pads the audio to its full block count, so the trailer starts exactly at end_block
            // times 256. The store must not be longer than that, or the unsigned difference would
            // wrap.
            w.zeros(std::size_t{at} * 256 - w.size());
            const Bytes trailer = b.trailer_from_header ? header : Bytes{9, 9, 9};
            // The size comes last, so the trailer can be found by reading back from the end of the
            // node.
            w.tag("HrIn").raw(trailer).tag("HrSz").u32_be(static_cast<std::uint32_t>(trailer.size()));
            // Banks with the same folder share one entry. It is added when first met, so folders
            // keep the order of the banks.
            auto dir = std::find_if(dirs.begin(), dirs.end(), [&](const auto& d) { return d.dir == b.dir; });
            if (dir == dirs.end()) dir = dirs.insert(dirs.end(), kro_testkit::StoreDir{b.dir, {}});
            dir->files.push_back({b.stem + ".dat", w.bytes});
        }
        const auto store = kro_testkit::fat_store(dirs);
        put("Audio/English/dat.dat", store.store);
        put("Audio/English/fat/dat.fat", store.table);
    }

    void write_events(const std::string& path, std::vector<kro_formats::SpeechEvent> events) const {
        kro_formats::SpeechEvents evs;
        evs.events = std::move(events);
        put(path, kro_testkit::write_events(evs).bytes);
    }

    kro_assets::GameData open() const {
        auto data = kro_assets::GameData::open(root);
        EXPECT_TRUE(data) << data.error().to_string();
        return std::move(*data);
    }
};

}  // namespace kro_game_test
