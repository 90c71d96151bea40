/*
 * Keeps the front end's save on disk, with a side file that lists the gameplay packs the save has
 * been written under. The device hands reads, writes and removals to the script machine's save
 * location. A write that succeeds then merges the device's packs into the side file, and a removal
 * that succeeds deletes it. Trouble with the side file is reported at most and does not change the
 * result of the save operation.
 */
#include "kro_game/frontend/fe_saves.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <unistd.h>

#include "kro_os/file.hpp"
#include "kro_packs/active.hpp"
#include "kro_plix/memcard.hpp"
#include "kro_ron/text.hpp"
#include "kro_os/print.hpp"

namespace kro_game::fe_saves {

namespace fs = std::filesystem;

namespace {

// Missing and Damaged both come with empty rules; they differ in record_rules, which moves a
// damaged file aside before it writes a new one.
enum class SideState { Missing, Read, Damaged };

struct SideFile {
    SideState state = SideState::Missing;
    kro_records::Rules rules;
};

SideFile load_side_file(const fs::path& side) {
    auto bytes = kro_os::read_regular(side, MAX_SIDE_FILE);
    // A read that succeeds without bytes stands for no file, which is not damage.
    if (bytes && !*bytes) return {};
    if (!bytes) {
        // A missing parent folder reads as no side file at all.
        std::error_code ec;
        // The link itself is looked at, not its target, so a dangling link counts as present and
        // therefore Damaged.
        if (!fs::exists(fs::symlink_status(side, ec))) return {};
        return {SideState::Damaged, {}};
    }
    const std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
    if (!kro_ron::is_utf8(text)) return {SideState::Damaged, {}};
    auto rules = kro_records::save_rules_from_ron(text);
    if (!rules) return {SideState::Damaged, {}};
    return {SideState::Read, std::move(rules->rules)};
}

void report(const std::function<void(std::string_view)>& warn, const std::string& line) {
    if (warn) {
        warn(line);
    } else {
        kro_os::print::err("{}", line);
    }
}

}  // namespace

kro_records::Rules read_side_rules(const fs::path& save_file) {
    return load_side_file(side_file_path(save_file)).rules;
}

// Creates the folder as a side effect. Free space is not measured; the largest value stands in its
// place.
CheckResult FileSaveDevice::check() const {
    std::error_code ec;
    fs::create_directories(files.folder, ec);
    const bool usable = fs::is_directory(files.folder, ec);
    return {usable, UINT64_MAX};
}

// The file operations are the script machine's own; the device adds the side file.
static kro_plix::SaveLocation location_of(const SaveFiles& files) { return {files.folder, files.save_file}; }

bool FileSaveDevice::exists() const { return location_of(files).exists(); }

std::expected<std::vector<std::uint8_t>, ReadFailure> FileSaveDevice::read(std::uint64_t max_bytes) const {
    auto bytes = location_of(files).read(max_bytes);
    // Kind 1 means the save is there but could not be read, 0 that there is none.
    if (!bytes) return std::unexpected(ReadFailure{bytes.error().present ? 1u : 0u});
    return std::move(*bytes);
}

std::uint32_t FileSaveDevice::write(std::span<const std::uint8_t> image) const {
    const std::uint32_t code = location_of(files).write(image);
    if (code == WRITE_DONE) record_rules();
    return code;
}

bool FileSaveDevice::remove() const {
    // The side file goes only after the save has gone, so a failed removal keeps both.
    if (!location_of(files).remove()) return false;
    (void)::unlink(side_file_path(files.save_file).c_str());
    return true;
}

// Adds to the list and takes nothing out: a file with A and B and a device with B and C give A, B,
// C.
void FileSaveDevice::record_rules() const {
    const fs::path side = side_file_path(files.save_file);
    SideFile existing = load_side_file(side);
    kro_records::Rules merged = std::move(existing.rules);
    bool appended = false;
    for (const auto& pair : gameplay_packs) {
        bool known = false;
        for (const auto& m : merged) known = known || m == pair;
        if (!known) {
            merged.push_back(pair);
            appended = true;
        }
    }
    // With no new pair there is nothing to write, and a damaged file stays where it is.
    if (!appended && (existing.state != SideState::Missing || merged.empty())) return;

    auto text = kro_records::save_rules_to_ron(kro_records::SaveRules{std::move(merged)});
    if (!text) {
        report(warn, "save rules: " + text.error().to_string());
        return;
    }
    text->push_back('\n');
    // A side file that did not read is kept aside rather than lost.
    if (existing.state == SideState::Damaged) {
        fs::path bak = side;
        bak += ".bak";
        // When the move fails the method stops, since saving now would overwrite the damaged file.
        if (auto moved = kro_os::replace(side, bak); !moved) {
            report(warn, "save rules: " + moved.error());
            return;
        }
    }
    if (auto saved = kro_os::save(side, *text); !saved) report(warn, "save rules: " + saved.error());
}

std::optional<FileSaveDevice> save_folder(const SaveEnv& env, kro_records::Rules gameplay_packs) {
    auto files = save_files(env);
    if (!files) return std::nullopt;
    FileSaveDevice device;
    device.files = std::move(*files);
    device.gameplay_packs = std::move(gameplay_packs);
    return device;
}

std::optional<FileSaveDevice> save_folder() {
    return save_folder(SaveEnv::from_process(), kro_records::gameplay_rules(kro_packs::active_packs().packs));
}

}  // namespace kro_game::fe_saves
