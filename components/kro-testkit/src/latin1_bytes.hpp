#pragma once
// UTF-8 text back to its Latin-1 bytes (each character cut to its low byte).

#include <string>
#include <string_view>

#include "kro_formats/util.hpp"

namespace kro_testkit {

inline std::string latin1_bytes(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto [c, len] = kro_formats::decode_utf8(utf8, i);
        out.push_back(static_cast<char>(c & 0xFF));
        i += len;
    }
    return out;
}

}  // namespace kro_testkit
