/*
 * Reads a RON list into a vector one element at a time; a failed read ends the loop, and the
 * caller learns of it from the reader, since the vector returned then just holds the elements read
 * before it.
 */
#pragma once
// Lists of strings and of records through the RON reader.

#include <string>
#include <vector>

#include "kro_ron/reader.hpp"

namespace kro_packs::detail {

inline std::vector<std::string> read_strings(kro_ron::Reader& r) {
    std::vector<std::string> out;
    if (!r.begin_list()) return out;
    while (r.next_element()) {
        std::string s = r.read_string();
        // The reader is asked before the element is stored, so a failed read adds no placeholder
        // to the list.
        if (!r.ok()) break;
        out.push_back(std::move(s));
    }
    return out;
}

template <class F>
auto read_list(kro_ron::Reader& r, F&& read_element) -> std::vector<decltype(read_element())> {
    std::vector<decltype(read_element())> out;
    if (!r.begin_list()) return out;
    while (r.next_element()) {
        auto e = read_element();
        if (!r.ok()) break;
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace kro_packs::detail
