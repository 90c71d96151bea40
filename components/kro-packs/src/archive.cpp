#include "kro_packs/archive.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "files.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_os/file.hpp"
#include "kro_packs/check.hpp"
#include "kro_ron/error.hpp"
#include "kro_ron/text.hpp"

namespace kro_packs {

namespace {

using detail::display;
using kro_formats::text::escape_controls;

std::string system_text(int err) { return std::generic_category().message(err); }

bool is_sep(char c) { return c == '/' || c == '\\'; }

struct PackFile {
    fs::path path;
    std::vector<std::string> parts;  // relative to the pack folder, as text
};

kro_zip::Method method_for(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return kro_zip::Method::Deflate;
    const std::string ext = detail::ascii_lower(file_name.substr(dot + 1));
    return std::ranges::find(STORED_EXTENSIONS, ext) != std::end(STORED_EXTENSIONS) ? kro_zip::Method::Stored
                                                                                    : kro_zip::Method::Deflate;
}

fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? p : out;
}

// The files to archive, at most MAX_ARCHIVE_ENTRIES: hidden names and
// writers' temporary files skipped at every depth, the archive and its
// temporary file left out (compared as
// weakly canonical paths, so a relative output or one reached through a link
// is recognised too). Links are
// followed only to targets inside the pack folder; a folder reached again
// through a link is not walked twice; a link out of the pack fails the build.
std::expected<std::vector<PackFile>, std::string> gather(const fs::path& folder, const fs::path& archive,
                                                         const fs::path& temp) {
    struct Visit {
        fs::path path;
        std::vector<std::string> parts;
    };
    const fs::path root = resolved(folder);
    const fs::path archive_real = resolved(archive);
    const fs::path temp_real = resolved(temp);
    std::vector<PackFile> files;
    std::set<fs::path> seen;
    std::vector<Visit> stack{{folder, {}}};
    while (!stack.empty()) {
        Visit visit = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        if (fs::path real = fs::canonical(visit.path, ec); !ec && !seen.insert(std::move(real)).second) continue;
        fs::directory_iterator it(visit.path, ec);
        if (ec) return std::unexpected(fmt::format("{}: {}", display(visit.path), ec.message()));
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            const fs::path& path = it->path();
            std::string name = detail::name_text(path.filename());
            if (name.starts_with('.') || kro_os::temporary_owner(name)) continue;
            if (const fs::path real = resolved(path); real == archive_real || real == temp_real) continue;
            std::vector<std::string> parts = visit.parts;
            parts.push_back(std::move(name));
            switch (detail::classify(root, path)) {
            case detail::EntryKind::Folder: stack.push_back({path, std::move(parts)}); break;
            case detail::EntryKind::File:
                // An install takes no more entries than this.
                if (files.size() == MAX_ARCHIVE_ENTRIES) {
                    return std::unexpected(
                        fmt::format("{}: more than {} files", display(folder), MAX_ARCHIVE_ENTRIES));
                }
                files.push_back({path, std::move(parts)});
                break;
            case detail::EntryKind::LinkOut:
                return std::unexpected(fmt::format("{}: a link to a place outside the pack", display(path)));
            }
        }
    }
    std::sort(files.begin(), files.end(), [](const PackFile& a, const PackFile& b) { return a.parts < b.parts; });
    return files;
}

// Streams one file into the archive and counts its size into total. Regular
// files only: a FIFO or device in the pack must not block or stream for ever.
// The file's own failures, one that changes size while it is read and the
// files' total past MAX_ARCHIVE_TOTAL come back with source_failed set and a
// message naming the file (the pack folder for the total).
std::expected<void, kro_zip::ZipError> add_file(kro_zip::ZipWriter& writer, std::string_view entry_name,
                                                const PackFile& file, const fs::path& pack_folder,
                                                std::uint64_t& total) {
    const auto file_error = [&](std::string reason) {
        return kro_zip::ZipError{fmt::format("{}: {}", display(file.path), reason), false, true};
    };
    auto source = kro_os::open_regular(file.path);
    if (!source) return std::unexpected(file_error(kro_os::reason_of(source.error(), file.path)));
    struct stat st {};
    if (::fstat(source->get(), &st) != 0) return std::unexpected(file_error(system_text(errno)));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > MAX_ARCHIVE_TOTAL) {
        return std::unexpected(file_error(fmt::format("file is larger than {} bytes", MAX_ARCHIVE_TOTAL)));
    }
    if (size > MAX_ARCHIVE_TOTAL - total) {
        return std::unexpected(kro_zip::ZipError{
            fmt::format("{}: the files come to more than {} bytes in all", display(pack_folder), MAX_ARCHIVE_TOTAL),
            false, true});
    }
    total += size;
    auto added = writer.add_stream(entry_name, method_for(file.parts.back()), size >= kro_zip::ZIP64_LIMIT,
                                   kro_zip::ZipWriter::file_source(source->get(), size));
    if (!added && added.error().source_failed) return std::unexpected(file_error(added.error().message));
    return added;
}

// The names an install gives its folders in the packs folder.
fs::path unpacking_folder(const fs::path& packs, std::string_view id) {
    return packs / fmt::format(".{}{}", id, UNPACKING_SUFFIX);
}
fs::path new_folder(const fs::path& packs, std::string_view id) {
    return packs / fmt::format(".{}{}", id, NEW_SUFFIX);
}
fs::path old_folder(const fs::path& packs, std::string_view id) {
    return packs / fmt::format(".{}{}", id, OLD_SUFFIX);
}

bool exists_here(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// Finishes or undoes what an install of the id left half done. The
// unpacking folder may be incomplete: removed. A new folder is complete
// (checked before it got its name): it goes in when the pack's folder is
// missing and is removed otherwise. An old folder is removed when the pack's
// folder is there and goes back in its place otherwise.
void finish_replacement(const fs::path& packs, std::string_view id) {
    const fs::path target = packs / fs::path(std::string(id));
    remove_quietly(unpacking_folder(packs, id));
    std::error_code ec;
    if (const fs::path fresh = new_folder(packs, id); exists_here(fresh)) {
        if (exists_here(target)) {
            remove_quietly(fresh);
        } else {
            fs::rename(fresh, target, ec);
        }
    }
    if (const fs::path old = old_folder(packs, id); exists_here(old)) {
        if (exists_here(target)) {
            remove_quietly(old);
        } else {
            fs::rename(old, target, ec);
        }
    }
}

// The ids of the install folders present, found by their names.
std::set<std::string> half_done_ids(const fs::path& packs) {
    std::set<std::string> ids;
    std::error_code ec;
    for (fs::directory_iterator it(packs, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = detail::name_text(it->path().filename());
        if (!name.starts_with('.')) continue;
        for (std::string_view suffix : {UNPACKING_SUFFIX, NEW_SUFFIX, OLD_SUFFIX}) {
            if (name.size() > suffix.size() + 1 && name.ends_with(suffix)) {
                std::string id = name.substr(1, name.size() - 1 - suffix.size());
                if (is_valid_id(id)) ids.insert(std::move(id));
            }
        }
    }
    return ids;
}

void step(const InstallHook& hook, InstallStep at) {
    if (hook) hook(at);
}

}  // namespace

bool is_install_folder(std::string_view name) {
    if (!name.starts_with('.')) return false;
    return std::ranges::any_of(std::initializer_list<std::string_view>{UNPACKING_SUFFIX, NEW_SUFFIX, OLD_SUFFIX},
                               [&](std::string_view suffix) { return name.ends_with(suffix); });
}

void finish_replacements(const fs::path& packs_folder) {
    // Only while no install runs: what it has under way is not half done.
    auto lock = kro_os::try_lock_folder(packs_folder);
    if (!lock || !*lock) return;
    for (const std::string& id : half_done_ids(packs_folder)) finish_replacement(packs_folder, id);
}

std::optional<fs::path> enclosed_path(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = start;
        while (end < name.size() && !is_sep(name[end])) ++end;
        parts.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    // Prefixes: "\\?\X", "\\?\UNC\server\share", "\\.\device", "\\server\share", "C:".
    std::size_t first = 0;
    auto ascii_eq = [](std::string_view a, std::string_view b) { return detail::ascii_lower(a) == detail::ascii_lower(b); };
    if (name.size() >= 2 && is_sep(name[0]) && is_sep(name[1])) {
        // parts[0] and parts[1] are the empty texts before the two separators.
        if (parts.size() > 3 && (parts[2] == "?" || parts[2] == ".")) {
            first = (parts[2] == "?" && ascii_eq(parts[3], "UNC")) ? 6 : 4;
        } else {
            first = 4;  // server and share
        }
    } else if (name.size() >= 2 && name[1] == ':' &&
               ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) {
        parts[0] = parts[0].substr(2);
    }
    std::vector<std::string_view> taken;
    for (std::size_t i = first; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (taken.empty()) return std::nullopt;
            taken.pop_back();
            continue;
        }
        taken.push_back(part);
    }
    fs::path out;
    for (std::string_view part : taken) {
        const fs::path p(part);
        // Where the platform reads a part as rooted ("C:" on Windows), it would
        // replace the path built so far.
        if (p.has_root_name() || p.has_root_directory()) return std::nullopt;
        out /= p;
    }
    return out;
}

std::expected<BuiltArchive, std::string> build_archive(const fs::path& pack_folder, const fs::path& output) {
    auto installed = read_manifest(pack_folder);
    if (!installed) return std::unexpected(std::move(installed.error()));
    BuiltArchive result;
    std::string errors;
    for (Finding& f : check_pack(*installed)) {
        if (f.level == FindingLevel::Error) {
            if (!errors.empty()) errors += '\n';
            errors += f.text;
        } else {
            result.warnings.push_back(std::move(f.text));
        }
    }
    if (!errors.empty()) return std::unexpected(std::move(errors));

    const Pack& pack = installed->pack;
    const fs::path archive =
        detail::is_folder(output) ? output / fmt::format("{}-{}.kropack", pack.id, pack.version) : output;
    const std::string shown = display(archive);

    kro_os::Fd fd(-1);
    auto temp = kro_os::create_temporary_beside(archive, fd);
    if (!temp) {
        const std::string& e = temp.error();
        return std::unexpected(fmt::format("{}: {}", shown, e.substr(e.rfind(": ") + 2)));
    }
    auto written = [&]() -> std::expected<void, std::string> {
        auto writer = kro_zip::ZipWriter::adopt(fd.release());
        if (!writer) return std::unexpected(fmt::format("{}: {}", shown, writer.error()));
        auto files = gather(pack_folder, archive, *temp);
        if (!files) return std::unexpected(std::move(files.error()));
        std::uint64_t total = 0;
        for (const PackFile& file : *files) {
            std::string entry_name;
            for (const std::string& part : file.parts) {
                if (!entry_name.empty()) entry_name += '/';
                entry_name += part;
            }
            std::replace(entry_name.begin(), entry_name.end(), '\\', '/');
            if (auto r = add_file(*writer, entry_name, file, pack_folder, total); !r) {
                return std::unexpected(r.error().source_failed ? std::move(r.error().message)
                                                               : fmt::format("{}: {}", shown, r.error()));
            }
        }
        if (auto r = writer->finish(); !r) return std::unexpected(fmt::format("{}: {}", shown, r.error()));
        std::error_code ec;
        fs::rename(*temp, archive, ec);
        if (ec) return std::unexpected(fmt::format("{}: {}", shown, ec.message()));
        return {};
    }();
    if (!written) {
        // This build's own temporary file only.
        std::error_code ec;
        fs::remove(*temp, ec);
        return std::unexpected(std::move(written.error()));
    }
    result.archive = archive;
    return result;
}

std::expected<Pack, std::string> read_archive_manifest(const kro_zip::ZipReader& zip, const fs::path& path) {
    const std::string shown = display(path);
    const auto index = zip.find("pack.ron");
    const auto& entries = zip.entries();
    if (!index || (entries[*index].flags & 1) != 0 || (entries[*index].method != 0 && entries[*index].method != 8)) {
        return std::unexpected(fmt::format("{}: no pack.ron at the top", shown));
    }
    auto bytes = zip.read(*index, MAX_ARCHIVE_MANIFEST);
    if (!bytes) return std::unexpected(fmt::format("{}: {}", shown, bytes.error()));
    const std::string text(bytes->begin(), bytes->end());
    if (!kro_ron::is_utf8(text)) return std::unexpected(fmt::format("{}: {}", shown, kro_ron::INVALID_UTF8));
    auto pack = parse_manifest(text);
    if (!pack) return std::unexpected(fmt::format("{}: {}", shown, pack.error()));
    return std::move(*pack);
}

namespace {

// Where each entry unpacks, checked before anything is written: every name
// enclosed, no two files on one path (compared as a file system that ignores
// letter case would), and sizes within the limits.
std::expected<std::vector<fs::path>, std::string> plan_unpack(const kro_zip::ZipReader& zip,
                                                              const fs::path& archive) {
    const std::string shown = display(archive);
    std::vector<fs::path> out;
    out.reserve(zip.entries().size());
    std::map<std::string, std::string> files;  // folded path to the entry's name
    std::uint64_t total = 0;
    std::uint64_t compressed = 0;
    for (const kro_zip::Entry& entry : zip.entries()) {
        const std::string name = kro_zip::name_text(entry.name);
        auto relative = enclosed_path(name);
        if (!relative) {
            return std::unexpected(
                fmt::format("{}: {} points outside the pack", shown, escape_controls(name)));
        }
        if (!entry.is_directory()) {
            if (relative->empty()) {
                return std::unexpected(
                    fmt::format("{}: {} names no file", shown, escape_controls(name)));
            }
            auto [it, fresh] = files.try_emplace(detail::ascii_lower(relative->generic_string()), name);
            if (!fresh) {
                return std::unexpected(fmt::format("{}: {} and {} are the same file", shown,
                                                   escape_controls(it->second),
                                                   escape_controls(name)));
            }
        }
        total += entry.size;
        compressed += entry.compressed_size;
        out.push_back(std::move(*relative));
    }
    if (total > MAX_UNCHECKED_EXPANSION && total / MAX_EXPANSION > compressed) {
        return std::unexpected(
            fmt::format("{}: entries expand to more than {} times their packed size", shown, MAX_EXPANSION));
    }
    return out;
}

// Creates the file (never one that is there already, never through a link)
// and copies the entry's content into it. Errors name the archive and the
// entry's path in it (entry), never the unpacking folder.
std::expected<void, std::string> unpack_file(const kro_zip::ZipReader& zip, std::size_t index,
                                             const fs::path& out, const std::string& shown,
                                             const std::string& entry) {
    const auto failed = [&](int err) { return fmt::format("{}: {}: {}", shown, entry, system_text(err)); };
    kro_os::Fd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) return std::unexpected(failed(errno));
    std::string write_error;
    auto copied = zip.extract(index, [&](std::span<const std::uint8_t> bytes) {
        auto w = kro_os::write_all(fd.get(), out,
                                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (w) return true;
        write_error = fmt::format("{}: {}: {}", shown, entry, kro_os::reason_of(w.error(), out));
        return false;
    });
    if (!copied) {
        if (copied.error().sink_failed) return std::unexpected(std::move(write_error));
        return std::unexpected(fmt::format("{}: {}", shown, copied.error()));
    }
    if (int err = fd.close(); err != 0) return std::unexpected(failed(err));
    return {};
}

}  // namespace

std::expected<InstalledPack, std::string> install_archive(const fs::path& archive, const fs::path& packs_folder,
                                                          const InstallHook& hook) {
    const std::string shown = display(archive);
    const kro_zip::Limits limits{.max_total_size = MAX_ARCHIVE_TOTAL, .max_entries = MAX_ARCHIVE_ENTRIES};
    auto zip = kro_zip::ZipReader::open(archive, limits);
    if (!zip) return std::unexpected(fmt::format("{}: {}", shown, zip.error()));
    auto pack = read_archive_manifest(*zip, archive);
    if (!pack) return std::unexpected(std::move(pack.error()));
    auto plan = plan_unpack(*zip, archive);
    if (!plan) return std::unexpected(std::move(plan.error()));

    const std::string shown_packs = display(packs_folder);
    std::error_code ec;
    fs::create_directories(packs_folder, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", shown_packs, ec.message()));
    std::uint64_t needed = 0;
    for (const kro_zip::Entry& entry : zip->entries()) needed += entry.size + 4096;  // a block per file
    if (const fs::space_info space = fs::space(packs_folder, ec); !ec && space.available < needed) {
        return std::unexpected(fmt::format("{}: unpacking needs {} bytes and {} are free", shown_packs, needed,
                                           space.available));
    }
    auto lock = kro_os::try_lock_folder(packs_folder);
    if (!lock) return std::unexpected(std::move(lock.error()));
    if (!*lock) return std::unexpected(fmt::format("{}: another install is under way", shown_packs));
    for (const std::string& id : half_done_ids(packs_folder)) finish_replacement(packs_folder, id);

    const fs::path target = packs_folder / pack->id;
    const fs::path temp = unpacking_folder(packs_folder, pack->id);
    const fs::path fresh = new_folder(packs_folder, pack->id);
    const fs::path old = old_folder(packs_folder, pack->id);
    // Unpack only into a folder of our own making.
    if (const bool made = fs::create_directory(temp, ec); ec || !made) {
        return std::unexpected(fmt::format("{}: {}", display(temp), ec ? ec.message() : "File exists"));
    }

    auto unpack = [&]() -> std::expected<void, std::string> {
        for (std::size_t i = 0; i < zip->entries().size(); ++i) {
            const fs::path& relative = (*plan)[i];
            const fs::path out = temp / relative;
            // A failure names the path in the archive ("disc/x"), not ours.
            const auto failed = [&](const fs::path& at, const std::error_code& fec) {
                return fmt::format("{}: {}: {}", shown, escape_controls(display(at.generic_string())),
                                   fec.message());
            };
            std::error_code fec;
            if (zip->entries()[i].is_directory()) {
                fs::create_directories(out, fec);
                if (fec) return std::unexpected(failed(relative, fec));
                continue;
            }
            fs::create_directories(out.parent_path(), fec);
            if (fec) return std::unexpected(failed(relative.parent_path(), fec));
            const std::string entry = escape_controls(display(relative.generic_string()));
            if (auto r = unpack_file(*zip, i, out, shown, entry); !r) return r;
            step(hook, InstallStep::FileUnpacked);
        }
        // Everything unpacked on the disk before any rename: one flush of the
        // file system rather than one per file.
        if (kro_os::Fd dir(::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            dir.get() < 0 || ::syncfs(dir.get()) != 0) {
            return std::unexpected(fmt::format("{}: {}", shown_packs, system_text(errno)));
        }
        // The pack that was checked is the one unpacked.
        auto unpacked = read_manifest(temp);
        if (!unpacked) return std::unexpected(std::move(unpacked.error()));
        if (unpacked->pack.id != pack->id || unpacked->pack.version != pack->version) {
            return std::unexpected(fmt::format("{}: the unpacked pack.ron is not the one checked", shown));
        }
        return {};
    };
    if (auto r = unpack(); !r) {
        remove_quietly(temp);
        return std::unexpected(std::move(r.error()));
    }

    // Old or new at every moment: complete under a name of its own, the old
    // folder aside, the new one in, the old one removed. A start that finds
    // this half done finishes or undoes it (finish_replacements).
    fs::rename(temp, fresh, ec);
    if (ec) {
        remove_quietly(temp);
        return std::unexpected(fmt::format("{}: {}", display(target), ec.message()));
    }
    step(hook, InstallStep::Unpacked);
    if (exists_here(target)) {
        fs::rename(target, old, ec);
        if (ec) {
            remove_quietly(fresh);
            return std::unexpected(fmt::format("{}: {}", display(target), ec.message()));
        }
        step(hook, InstallStep::OldAside);
    }
    fs::rename(fresh, target, ec);
    if (ec) {
        std::error_code back;
        if (exists_here(old)) fs::rename(old, target, back);
        remove_quietly(fresh);
        return std::unexpected(fmt::format("{}: {}", display(target), ec.message()));
    }
    step(hook, InstallStep::NewIn);
    remove_quietly(old);
    return read_manifest(target);
}

}  // namespace kro_packs
