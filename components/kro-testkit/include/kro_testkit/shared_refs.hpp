#pragma once
// Files whose records point at the same bytes again and again: small inputs
// that would decode to far more than they hold. Readers must refuse them or
// decode them within a budget in proportion to the input.

#include <cstdint>
#include <string>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_testkit {

// What a read gave: "decoded", or its error's text.
template <class T>
std::string outcome(const kro_formats::Result<T>& r) {
    return r ? std::string("decoded") : r.error().to_string();
}

// An SDX index of `names` names, all pointing at one text of `text_len` letters.
std::vector<std::uint8_t> sdx_shared_text(std::uint32_t names, std::uint32_t text_len);

// A spline file of `entries` table entries: all but the last name one spline
// without points whose name of `name_len` letters lies in the points of the last.
std::vector<std::uint8_t> qsp_shared_name(std::uint32_t entries, std::uint32_t name_len);

// A script object of `symbols` data symbols sharing one name of `name_len` letters.
std::vector<std::uint8_t> vso_shared_symbol_name(std::uint32_t symbols, std::uint32_t name_len);

// A script object whose "_ResourceData" holds `records` records, all naming
// one choice list of `choices` choices.
std::vector<std::uint8_t> vso_shared_choice_list(std::uint32_t records, std::uint32_t choices);

// An events file of `events` events without choices, all named by one name
// of `name_len` letters.
std::vector<std::uint8_t> events_shared_name(std::uint32_t events, std::uint32_t name_len);

// A program file whose 371 load sets all have one entry list of `entries`
// entries, each naming one text of `text_len` letters twice.
std::vector<std::uint8_t> exe_shared_entry_texts(std::uint32_t entries, std::uint32_t text_len);

// A skeleton of `bones` root bones sharing one name of `name_len` letters.
std::vector<std::uint8_t> skl_shared_name(std::uint32_t bones, std::uint32_t name_len);

// An archive of `members` empty members sharing one name of `name_len` letters.
std::vector<std::uint8_t> fknl_shared_name(std::uint32_t members, std::uint32_t name_len);

// A model of `materials` materials sharing one name of `name_len` letters.
std::vector<std::uint8_t> fpm_shared_material_name(std::uint32_t materials, std::uint32_t name_len);

// Version-12 animation sets of one clip:
// `tracks` rotation tracks on one packed descriptor (stride 0) of `keys` keys;
std::vector<std::uint8_t> fas_shared_descriptor(std::uint32_t tracks, std::uint32_t keys);
// `entries` scalar entries on one list of `subs` sub-entries, all on one run of `keys` keys;
std::vector<std::uint8_t> fas_shared_scalar_run(std::uint32_t entries, std::uint32_t subs, std::uint32_t keys);
// `lists` key lists on one run of `values` values.
std::vector<std::uint8_t> fas_shared_key_list(std::uint32_t lists, std::uint32_t values);
// A set of `clips` clips whose three channels and key lists all name one
// packed track of `keys` keys and one run of as many values: each clip alone
// decodes to a few times the set, all of them to `clips` times as much.
std::vector<std::uint8_t> fas_clips_sharing_tables(std::uint32_t clips, std::uint32_t keys);

}  // namespace kro_testkit
