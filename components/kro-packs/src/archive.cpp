#include "kro_packs/archive.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "files.hpp"
#include "kro_packs/check.hpp"
#include "kro_ron/error.hpp"

namespace kro_packs {

namespace {

using detail::display;

std::string errno_text() { return std::generic_category().message(errno != 0 ? errno : EIO); }

bool is_sep(char c) { return c == '/' || c == '\\'; }

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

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

// The files to archive: hidden names skipped at every depth, the archive and
// its temporary file left out. A folder reached again through a link is not
// walked twice.
std::expected<std::vector<PackFile>, std::string> gather(const fs::path& folder, const fs::path& archive,
                                                         const fs::path& temp) {
    struct Visit {
        fs::path path;
        std::vector<std::string> parts;
    };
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
            if (name.starts_with('.') || path == archive || path == temp) continue;
            std::vector<std::string> parts = visit.parts;
            parts.push_back(std::move(name));
            if (detail::is_folder(path)) {
                stack.push_back({path, std::move(parts)});
            } else {
                files.push_back({path, std::move(parts)});
            }
        }
    }
    std::sort(files.begin(), files.end(), [](const PackFile& a, const PackFile& b) { return a.parts < b.parts; });
    return files;
}

// The whole file into the buffer, which keeps its capacity between files.
std::expected<void, std::string> read_whole(const fs::path& path, std::vector<std::uint8_t>& buffer) {
    buffer.clear();
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(detail::open_file(path, false));
    if (!file) return std::unexpected(fmt::format("{}: {}", display(path), errno_text()));
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec) buffer.reserve(static_cast<std::size_t>(size));
    constexpr std::size_t STEP = 1 << 20;
    for (;;) {
        const std::size_t at = buffer.size();
        buffer.resize(at + STEP);
        const std::size_t n = std::fread(buffer.data() + at, 1, STEP, file.get());
        buffer.resize(at + n);
        if (n < STEP) break;
    }
    if (std::ferror(file.get())) return std::unexpected(fmt::format("{}: {}", display(path), errno_text()));
    return {};
}

}  // namespace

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
    const fs::path temp = fs::path(archive).replace_extension("kropack.part");
    const std::string shown = display(archive);

    auto writer = kro_zip::ZipWriter::create(temp);
    if (!writer) return std::unexpected(fmt::format("{}: {}", shown, writer.error()));
    auto files = gather(pack_folder, archive, temp);
    if (!files) return std::unexpected(std::move(files.error()));

    std::vector<std::uint8_t> buffer;
    for (const PackFile& file : *files) {
        std::string entry_name;
        for (const std::string& part : file.parts) {
            if (!entry_name.empty()) entry_name += '/';
            entry_name += part;
        }
        std::replace(entry_name.begin(), entry_name.end(), '\\', '/');
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(file.path, ec);
        const bool large = !ec && size >= kro_zip::ZIP64_LIMIT;
        if (auto r = read_whole(file.path, buffer); !r) return std::unexpected(std::move(r.error()));
        if (auto r = writer->add(entry_name, method_for(file.parts.back()), large, buffer); !r) {
            return std::unexpected(fmt::format("{}: {}", shown, r.error()));
        }
    }
    if (auto r = writer->finish(); !r) return std::unexpected(fmt::format("{}: {}", shown, r.error()));
    std::error_code ec;
    fs::rename(temp, archive, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", shown, ec.message()));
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
    if (!detail::is_utf8(text)) return std::unexpected(fmt::format("{}: {}", shown, kro_ron::INVALID_UTF8));
    auto pack = parse_manifest(text);
    if (!pack) return std::unexpected(fmt::format("{}: {}", shown, pack.error()));
    return std::move(*pack);
}

std::expected<InstalledPack, std::string> install_archive(const fs::path& archive, const fs::path& packs_folder) {
    const std::string shown = display(archive);
    auto zip = kro_zip::ZipReader::open(archive);
    if (!zip) return std::unexpected(fmt::format("{}: {}", shown, zip.error()));
    auto pack = read_archive_manifest(*zip, archive);
    if (!pack) return std::unexpected(std::move(pack.error()));

    std::error_code ec;
    fs::create_directories(packs_folder, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", display(packs_folder), ec.message()));
    const fs::path target = packs_folder / pack->id;
    const fs::path temp = packs_folder / fmt::format(".{}.installing", pack->id);
    fs::remove_all(temp, ec);
    // Unpack only into a folder of our own making: what an earlier install
    // left and could not be removed is not written into.
    if (const bool made = fs::create_directory(temp, ec); ec || !made) {
        return std::unexpected(fmt::format("{}: {}", display(temp), ec ? ec.message() : "File exists"));
    }

    auto unpack = [&]() -> std::expected<void, std::string> {
        for (const kro_zip::Entry& entry : zip->entries()) {
            const std::string name = kro_zip::name_text(entry.name);
            const auto relative = enclosed_path(name);
            if (!relative) return std::unexpected(fmt::format("{}: {} points outside the pack", shown, name));
            const fs::path out = temp / *relative;
            std::error_code fec;
            if (entry.is_directory()) {
                fs::create_directories(out, fec);
                if (fec) return std::unexpected(fmt::format("{}: {}", display(out), fec.message()));
                continue;
            }
            fs::create_directories(out.parent_path(), fec);
            if (fec) return std::unexpected(fmt::format("{}: {}", display(out.parent_path()), fec.message()));
            errno = 0;
            std::unique_ptr<std::FILE, FileCloser> file(detail::open_file(out, true));
            if (!file) return std::unexpected(fmt::format("{}: {}", display(out), errno_text()));
            std::string write_error;
            auto copied = zip->extract(static_cast<std::size_t>(&entry - zip->entries().data()),
                                       [&](std::span<const std::uint8_t> bytes) {
                                           errno = 0;
                                           if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size()) {
                                               return true;
                                           }
                                           write_error = errno_text();
                                           return false;
                                       });
            if (!copied) {
                if (copied.error().sink_failed) return std::unexpected(fmt::format("{}: {}", display(out), write_error));
                return std::unexpected(fmt::format("{}: {}", shown, copied.error()));
            }
            errno = 0;
            if (std::fclose(file.release()) != 0) {
                return std::unexpected(fmt::format("{}: {}", display(out), errno_text()));
            }
        }
        return {};
    };
    if (auto r = unpack(); !r) {
        fs::remove_all(temp, ec);
        return std::unexpected(std::move(r.error()));
    }

    if (detail::path_exists(target)) {
        fs::remove_all(target, ec);
        if (ec) return std::unexpected(fmt::format("{}: {}", display(target), ec.message()));
    }
    fs::rename(temp, target, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", display(target), ec.message()));
    return read_manifest(target);
}

}  // namespace kro_packs
