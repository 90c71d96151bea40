/*
 * Reads groups of entries, each with optional names and a list of floats, from the stream of a FAS
 * container whose header flags mark it as .btf. One Cursor passes by reference through parse,
 * entry and flagged_name, and each moves it past what it read. The stream stores no entry sizes,
 * so fields must be read in exactly this order, and a single wrong width would shift whatever
 * follows.
 */
#include "kro_formats/btf.hpp"

#include "fas_container.hpp"
#include "reader_support.hpp"

namespace kro_formats {

namespace {

// A flag byte, and when it is non-zero the string after it.
Result<std::optional<std::string>> flagged_name(Cursor& c) {
    KRO_READ_TRY(flag, c.u8());
    if (flag == 0) return std::optional<std::string>{};
    KRO_READ_TRY(name, read_cstr_at(c));
    return std::optional<std::string>(std::move(name));
}

// The first name exists only when the word before it is non-zero. The value list holds at least
// one float; each further one follows a non-zero byte and a zero byte ends the list, so 1.0, 1,
// 2.0, 0 reads as two values.
Result<BtfEntry> entry(Cursor& c) {
    BtfEntry e;
    KRO_READ_TRY(first_word, c.u32());
    e.first_word = first_word;
    if (first_word != 0) {
        KRO_READ_TRY(first_name, read_cstr_at(c));
        e.first_name = std::move(first_name);
    }
    KRO_READ_TRY(second_name, flagged_name(c));
    e.second_name = std::move(second_name);
    KRO_READ_TRY(value, c.f32());
    e.values.push_back(value);
    for (;;) {
        KRO_READ_TRY(more, c.u8());
        if (more == 0) break;
        KRO_READ_TRY(next, c.f32());
        e.values.push_back(next);
    }
    return e;
}

}  // namespace

Result<std::vector<BtfGroup>> Btf::parse(Bytes bytes, std::uint64_t max_entries) {
    KRO_READ_TRY(container, read_fas_container(bytes));
    if (container.header[fas::HEADER_MAGIC] != fas::MAGIC ||
        (container.header[fas::HEADER_A] & btf::FLAGS_MASK) != btf::FLAGS_VALUE)
        return fail("not a .btf file");

    Cursor c{container.stream, 0};
    KRO_READ_TRY(group_count, c.u32());
    std::vector<BtfGroup> groups;
    // A group takes at least its flag byte and entry count.
    groups.reserve(bounded_count(group_count, 5, c.pos, c.data.size()));
    std::uint64_t entries = 0;
    for (std::uint32_t g = 0; g < group_count; ++g) {
        BtfGroup group;
        KRO_READ_TRY(name, flagged_name(c));
        group.name = std::move(name);
        KRO_READ_TRY(entry_count, c.u32());
        // The total never passes max_entries, so the subtraction cannot wrap. With a limit of 100
        // and 90 taken, a group of 11 is refused before its entries are read.
        if (entry_count > max_entries - entries) return fail(fmt::format("more than {} entries", max_entries));
        entries += entry_count;
        for (std::uint32_t i = 0; i < entry_count; ++i) {
            KRO_READ_TRY(e, entry(c));
            group.entries.push_back(std::move(e));
        }
        groups.push_back(std::move(group));
    }
    if (c.pos != c.data.size())
        return fail(fmt::format("stream not fully consumed: {:#x} of {:#x}", c.pos, c.data.size()));
    return groups;
}

}  // namespace kro_formats
