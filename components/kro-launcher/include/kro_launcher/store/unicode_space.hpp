#pragma once
// Unicode white space at the ends of typed and fetched texts.

#include <cstddef>
#include <string_view>

namespace kro_launcher {

// The text without the Unicode white space (the ASCII set, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000, in
// UTF-8) at its start, its end or both; `removed` gets the bytes taken from
// the start.
std::string_view trim_unicode_start(std::string_view s, std::size_t* removed = nullptr);
std::string_view trim_unicode_end(std::string_view s);
std::string_view trim_unicode(std::string_view s);

}  // namespace kro_launcher
