#include "kro_packs/library_lock.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"

namespace kro_packs {

namespace fs = std::filesystem;

namespace {

// Enough for the locks of a busy machine; the list is cut there.
constexpr std::uint64_t LOCK_LIST_LIMIT = 4u << 20;
constexpr std::uint64_t COMM_LIMIT = 256;

bool running(long long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace

std::optional<Holder> folder_holder(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    // The system's list of locks: "N: FLOCK  ADVISORY  WRITE PID MAJ:MIN:INODE START END".
    const std::string key = fmt::format("{:02x}:{:02x}:{}", major(st.st_dev), minor(st.st_dev), st.st_ino);
    auto fd = kro_os::open_regular("/proc/locks");
    if (!fd) return std::nullopt;
    std::string list;
    char buffer[65'536];
    while (list.size() < LOCK_LIST_LIMIT) {
        const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        list.append(buffer, static_cast<std::size_t>(n));
    }
    for (std::string_view line : kro_formats::text::split_at_any_of(list, "\n")) {
        const auto words = kro_formats::text::split_at_any_of(line, " \t");
        // A blocked waiter's line ("N: -> FLOCK ...") holds nothing.
        if (words.size() < 6 || words[1] != "FLOCK" || words[5] != key) continue;
        long long pid = 0;
        const std::string_view p = words[4];
        if (std::from_chars(p.data(), p.data() + p.size(), pid).ec != std::errc{} || pid <= 0 || !running(pid))
            return std::nullopt;
        auto comm = kro_os::read_text(fmt::format("/proc/{}/comm", pid));
        if (!comm || !*comm || (*comm)->empty() || (*comm)->size() > COMM_LIMIT) return std::nullopt;
        std::string program(kro_formats::text::ascii_trim(**comm));
        return Holder{kro_formats::text::escape_controls(program), pid};
    }
    return std::nullopt;
}

std::expected<kro_os::Fd, std::string> hold_folder(const fs::path& folder, std::string_view what) {
    if (auto made = kro_os::make_folders(folder); !made) return std::unexpected(std::move(made.error()));
    auto lock = kro_os::try_lock_folder(folder);
    if (!lock) return std::unexpected(std::move(lock.error()));
    if (*lock) return std::move(**lock);
    if (auto holder = folder_holder(folder))
        return std::unexpected(fmt::format("the {} {} is in use by {} (process {})", what, folder.string(),
                                           holder->program, holder->pid));
    return std::unexpected(fmt::format("the {} {} is in use by another launcher or its game", what, folder.string()));
}

}  // namespace kro_packs
