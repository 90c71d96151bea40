#pragma once
// Speech: the bank header that places the clips of a speech bank and the
// values they carry per selection key, and the speech event script
// ("Events.evt") with its events, weighted choices and lines.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

struct SpeechClip {
    std::vector<std::uint8_t> values;  // one per key; 32 or more: no value
    std::uint16_t start_block = 0;     // in 256-byte blocks of the bank's sound data

    friend bool operator==(const SpeechClip&, const SpeechClip&) = default;
};

struct SpeechBank {
    std::vector<SpeechClip> clips;
    std::vector<std::uint32_t> key_masks;
    std::optional<std::uint16_t> word2;
    std::optional<std::uint8_t> partition;
    std::uint16_t word0 = 0;
    std::uint16_t end_block = 0;
    std::uint8_t key_count = 0;
    std::uint8_t history_len = 0;

    // The header bytes of a bank (a ".hdr" file from its data offset on).
    static Result<SpeechBank> parse(Bytes bytes);
    // The first clip whose value for each queried key is a set bit of that
    // key's mask.
    std::optional<std::size_t> find_clip(std::span<const std::uint32_t> masks) const;

    friend bool operator==(const SpeechBank&, const SpeechBank&) = default;
};

struct SpeechTerm {
    std::uint8_t b0 = 0;
    std::uint8_t b1 = 0;
    std::uint8_t b2 = 0;

    friend bool operator==(const SpeechTerm&, const SpeechTerm&) = default;
};

struct SpeechLineEntry {
    std::uint32_t value = 0;
    std::uint8_t b4 = 0;
    std::uint8_t b5 = 0;
    std::uint8_t b6 = 0;
    std::uint8_t b7 = 0;

    friend bool operator==(const SpeechLineEntry&, const SpeechLineEntry&) = default;
};

struct SpeechLine {
    std::vector<SpeechLineEntry> entries;
    std::uint16_t word0 = 0;
    std::uint8_t byte2 = 0;
    std::uint8_t byte3 = 0;

    friend bool operator==(const SpeechLine&, const SpeechLine&) = default;
};

struct SpeechChoice {
    std::vector<std::uint32_t> param_masks;
    std::vector<SpeechLine> lines;
    std::uint32_t weight = 0;
    std::uint8_t chance = 0;
    std::uint8_t state_mask = 0;
    std::uint8_t state_bits = 0;
    std::uint8_t mode = 0;
    std::uint8_t spare_count = 0;

    friend bool operator==(const SpeechChoice&, const SpeechChoice&) = default;
};

struct SpeechEvent {
    std::vector<SpeechTerm> state_terms;
    std::vector<SpeechTerm> param_terms;
    std::vector<SpeechChoice> choices;
    std::string name;
    std::optional<std::vector<std::uint16_t>> choice_filters;
    std::optional<std::vector<std::uint16_t>> extra_list;
    std::optional<std::uint32_t> filter_word;
    std::uint16_t id = 0;
    std::uint16_t word2 = 0;
    std::uint16_t word4 = 0;
    std::uint8_t repeat_limit = 0;
    std::uint8_t chance = 0;
    std::uint8_t flags = 0;
    std::uint8_t param_count = 0;

    friend bool operator==(const SpeechEvent&, const SpeechEvent&) = default;
};

struct SpeechEvents {
    std::vector<SpeechEvent> events;
    std::uint32_t word12 = 0;
    std::uint16_t word20 = 0;
    std::uint16_t word22 = 0;
    std::uint8_t byte8 = 0;
    std::uint8_t byte9 = 0;

    static Result<SpeechEvents> parse(Bytes bytes);

    friend bool operator==(const SpeechEvents&, const SpeechEvents&) = default;
};

}  // namespace kro_formats
