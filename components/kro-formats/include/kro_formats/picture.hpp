#pragma once
// What the picture decoders give: 8-bit RGBA, or a refusal naming its fault.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace kro_formats {

struct RgbaPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, alpha not premultiplied
};

// Each decoder has its own faults and words them in a `describe` of its
// own namespace, found through the fault's type.
template <typename Fault>
struct PictureError {
    Fault fault{};
    std::string detail;       // the codec's own message, where it gave one
    std::uint32_t width = 0;  // the declared size, once the header was read
    std::uint32_t height = 0;
    std::uint64_t limit = 0;  // the budget it passed
    std::string to_string() const { return describe(*this); }
};

}  // namespace kro_formats

template <typename Fault>
struct fmt::formatter<kro_formats::PictureError<Fault>> : fmt::formatter<std::string> {
    auto format(const kro_formats::PictureError<Fault>& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
