/*
 * Turns a table of crops into RON text and puts it on disk. Saving into a pack first gathers what
 * the pack's extras already give, keeps only the crops that differ from that, writes those to the
 * main folder and then has the store reload its crops. A failure at any step comes back as a
 * WriteError, and the reload is then skipped.
 */
#include "kro_frontend/crops_writer.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "kro_os/file.hpp"
#include "kro_ron/text.hpp"
#include "ron_pretty.hpp"

namespace kro_frontend {

namespace fs = std::filesystem;

std::string crops_ron_text(const Crops& crops) {
    ron_pretty::Text t;
    t.open("{");
    for (const auto& [name, crop] : crops) {
        t.element_open(fmt::format("{}: ", kro_ron::quoted(name)));
        t.open("(");
        t.field("texture", kro_ron::quoted(crop.texture));
        t.list("points", crop.points, [](ron_pretty::Text& text, const std::array<float, 2>& p) {
            text.value(fmt::format("({}, {})", kro_ron::format_f32(p[0]), kro_ron::format_f32(p[1])));
        });
        // The field is written only when true, so a crop without it reads as not outside.
        if (crop.outside) t.field("outside", "true");
        t.close(")");
    }
    t.close("}");
    return t.finish();
}

std::expected<fs::path, WriteError> write_crops_file(const fs::path& folder, const Crops& crops) {
    const fs::path path = folder / crops::FILE_NAME;
    std::error_code ec;
    // An empty table means no file at all: one left from before is removed. symlink_status looks
    // at the link itself, so a dangling link is removed too.
    if (crops.empty()) {
        const auto status = fs::symlink_status(path, ec);
        if (ec || !fs::exists(status)) return path;
        fs::remove(path, ec);
        if (ec) return std::unexpected(WriteError{ec.message()});
        return path;
    }
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(WriteError{ec.message()});
    // A file its own reader refuses is never written: every crop in it would
    // be lost at the next read.
    const std::string text = crops_ron_text(crops);
    if (auto back = crops::parse(text); !back)
        return std::unexpected(WriteError{fmt::format("{}: not saved: {}", path.string(), back.error().message)});
    if (auto saved = kro_os::save(path, text); !saved)
        return std::unexpected(WriteError{kro_os::reason_of(saved.error(), path)});
    return path;
}

std::expected<fs::path, WriteError> save_crops_into_pack(Layouts& store, const Crops& crops) {
    const std::optional<fs::path> folder = store.main();
    if (!folder) return std::unexpected(WriteError{std::string(NO_PACK_TEXT)});
    Crops base;
    for (const fs::path& extra : store.extras()) {
        // A later extra replaces an earlier one's crop of the same name.
        for (auto& [name, crop] : crops::load(extra)) base.insert_or_assign(name, std::move(crop));
    }
    Crops own;
    for (const auto& [name, crop] : crops) {
        const auto it = base.find(name);
        // A name found in no extra is compared with null.
        if (crops::crop_changed(it == base.end() ? nullptr : &it->second, &crop)) own.emplace(name, crop);
    }
    auto written = write_crops_file(*folder, own);
    if (!written) return written;
    store.reload_crops();
    return written;
}

}  // namespace kro_frontend
