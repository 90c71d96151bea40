/*
 * Each writer has a reader for the same shape, and the rules list is built from the pair
 * functions, so changing the pair's form changes both. The readers return plain values even after
 * a fault; the fault stays in the Reader, which the caller must check.
 */
#pragma once
// The pieces the written records share: two texts as a tuple and the rules
// list, written and read.

#include <array>
#include <string>

#include "kro_records/rules.hpp"
#include "kro_ron/reader.hpp"
#include "kro_ron/writer.hpp"

namespace kro_records::text_form {

inline void write_pair(kro_ron::Writer& w, std::string_view a, std::string_view b) {
    w.begin_tuple();
    w.write_string(a);
    w.write_string(b);
    w.end_tuple();
}

inline void write_rules(kro_ron::Writer& w, const Rules& rules) {
    w.begin_list();
    for (const auto& [id, version] : rules) write_pair(w, id, version);
    w.end_list();
}

inline std::array<std::string, 2> read_pair(kro_ron::Reader& r) {
    std::array<std::string, 2> out;
    r.read_tuple(2, [&](std::size_t i) { out[i] = r.read_string(); });
    return out;
}

inline Rules read_rules(kro_ron::Reader& r) {
    Rules out;
    if (!r.begin_list()) return out;
    while (r.next_element()) {
        auto [id, version] = read_pair(r);
        // A pair that failed to read is dropped here, and the loop ends with the pairs read before
        // it.
        if (!r.ok()) break;
        out.emplace_back(std::move(id), std::move(version));
    }
    return out;
}

}  // namespace kro_records::text_form
