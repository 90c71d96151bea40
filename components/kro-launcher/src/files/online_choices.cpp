/*
 * Keeps the online choices as one RON struct in a file of the library folder. write_choices turns
 * them into text and saves it through kro_packs::write_in_library; read_choices goes the other way
 * and falls back to default choices when the library, the file or a valid text is lacking. The
 * field names in load_choices and save_choices must stay the same, or saved choices no longer
 * load.
 */
#include "kro_launcher/files/online_choices.hpp"

#include <kro_os/file.hpp>
#include <kro_packs/library_lock.hpp>
#include <kro_ron/reader.hpp>
#include <kro_ron/writer.hpp>

namespace kro_launcher {

std::expected<Choices, kro_ron::Error> load_choices(std::string_view text) {
    Choices choices;
    kro_ron::Reader r(text);
    // The reader yields a position in this table, so its order must match the case labels below.
    static constexpr std::string_view FIELDS[] = {"team", "stadium", "port", "address"};
    kro_ron::StructReader s(r, "Choices", FIELDS);
    while (auto f = s.next()) {
        switch (*f) {
        case 0: choices.team = r.read_string(); break;
        case 1: choices.stadium = r.read_string(); break;
        case 2: choices.port = r.read_int<std::uint16_t>(); break;
        case 3: choices.address = r.read_string(); break;
        }
    }
    // The reads in the loop are not checked one by one; an error surfaces here, and half-filled
    // choices are not returned.
    if (auto done = r.finish(); !done) return std::unexpected(done.error());
    return choices;
}

std::expected<std::string, kro_ron::Error> save_choices(const Choices& choices) {
    kro_ron::Writer w(kro_ron::COMPACT);
    w.begin_struct("Choices");
    w.field("team");
    w.write_string(choices.team);
    w.field("stadium");
    w.write_string(choices.stadium);
    w.field("port");
    w.write_int(choices.port);
    w.field("address");
    w.write_string(choices.address);
    w.end_struct();
    return std::move(w).finish();
}

Choices read_choices(const std::optional<std::filesystem::path>& library) {
    if (!library) return {};
    auto bytes = kro_os::read_regular(*library / ONLINE_FILE, ONLINE_FILE_MAX);
    if (!bytes || !*bytes) return {};
    const std::string text((*bytes)->begin(), (*bytes)->end());
    auto choices = load_choices(text);
    return choices ? *choices : Choices{};
}

std::expected<void, std::string> write_choices(const std::filesystem::path& library, const Choices& choices) {
    auto text = save_choices(choices);
    // The text is complete before the library is touched, so a failure here leaves the old file as
    // it was.
    if (!text) return std::unexpected(text.error().to_string());
    return kro_packs::write_in_library(library, [&] { return kro_os::save(library / ONLINE_FILE, *text); });
}

}  // namespace kro_launcher
