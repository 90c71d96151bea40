// Feeds arbitrary bytes to the RON reader: as one skipped value, through a
// typed record reader touching every kind of value, and as string content
// that the writer quotes and the reader must give back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kro_ron/reader.hpp"
#include "kro_ron/text.hpp"

namespace {

// next() yields a position in this list and read_record switches on it, so the order must match
// the case numbers: "d" is at 4 and is read as an f64.
constexpr std::string_view FIELDS[] = {"b", "i", "u", "f", "d", "s", "o",
                                       "l", "t", "e", "m", "n"};
constexpr std::string_view VARIANTS[] = {"One", "Two", "Three"};

// Reads one value of the kind its field calls for and drops it. Failures are not looked at here;
// the caller learns of them from finish().
void read_record(kro_ron::Reader& r) {
    kro_ron::StructReader s(r, "T", FIELDS);
    while (auto f = s.next()) {
        switch (*f) {
        case 0: r.read_bool(); break;
        case 1: r.read_int<std::int32_t>(); break;
        case 2: r.read_int<std::uint8_t>(); break;
        case 3: r.read_f32(); break;
        case 4: r.read_f64(); break;
        case 5: r.read_string(); break;
        case 6: r.read_option([&] { return r.read_string(); }); break;
        case 7:
            if (r.begin_list()) {
                while (r.next_element()) r.read_int<std::int64_t>();
            }
            break;
        case 8: r.read_tuple(2, [&](std::size_t) { r.read_string(); }); break;
        case 9: r.read_variant("E", VARIANTS); break;
        case 10:
            if (r.begin_map()) {
                while (r.next_entry()) {
                    r.read_string();
                    r.read_int<std::uint32_t>();
                }
            }
            break;
        // The field holds another record of the same shape, so the input decides how deep the
        // reading nests.
        case 11: read_record(r); break;
        }
    }
    s.require(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    {
        // Each block makes a reader of its own, since reading uses up the text.
        kro_ron::Reader r(text);
        r.skip_value();
        auto done = r.finish();
        if (!done) (void)done.error().to_string();
    }
    {
        kro_ron::Reader r(text);
        read_record(r);
        auto done = r.finish();
        if (!done) (void)done.error().to_string();
    }
    {
        std::string written = kro_ron::quoted(text);
        kro_ron::Reader r(written);
        std::string back = r.read_string();
        // A fresh reader's ok() tells whether it takes the raw text at all. If not, the quoted
        // form must still read to its end, but the content need not match.
        bool valid = kro_ron::Reader(text).ok();
        if (r.finish().has_value() != true || (valid && back != text)) std::abort();
    }
    return 0;
}
