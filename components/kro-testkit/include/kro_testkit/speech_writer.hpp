#pragma once
// Writers of speech bank headers and speech event files ("Events.evt").

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kro_formats/speech.hpp"

namespace kro_testkit {

// The masks that the clips' values give, one per key.
std::vector<std::uint32_t> speech_key_masks(std::span<const kro_formats::SpeechClip> clips, std::size_t keys);

// A bank header as the record says: `key_count` values per clip, the masks
// of `key_masks` (write them with speech_key_masks for a valid header), a
// clear partition bitset when `partition` is set, a clear history of
// `history_len` slots, "p" padding.
std::vector<std::uint8_t> write_speech_bank(const kro_formats::SpeechBank& bank);

// Where each structure of a written events file lies.
struct EventsFile {
    std::vector<std::uint8_t> bytes;
    std::uint32_t size = 0;  // the event area
    std::vector<std::size_t> events;
    std::vector<std::vector<std::size_t>> choices;              // per event
    std::vector<std::vector<std::vector<std::size_t>>> lines;   // per event and choice
};

// Header, offset table, `header_tail`, then each event block followed by its
// choice blocks, each followed by its line blocks; then the name records and
// the names. Flag bits 3 and 4 follow the presence of the choice filters and
// the extra list; weights must be codable (a 5-bit mantissa times a power of 4).
// With 3 x P a multiple of 4 the last parameter term's third byte is the
// first byte of what follows the terms, not the record's value.
EventsFile write_events(const kro_formats::SpeechEvents& events, std::span<const std::uint8_t> header_tail = {});

// The weight code of a weight (the smallest code that gives it).
std::uint8_t speech_weight_code(std::uint32_t weight);

}  // namespace kro_testkit
