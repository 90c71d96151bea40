#pragma once
// The sign-in job's body and the page server that answers the signed-in
// page's requests for its fonts and pictures for one minute after the
// browser came back.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kro_launcher/account/account_token.hpp"
#include "kro_launcher/account/signin.hpp"
#include "kro_launcher/store/store_records.hpp"

namespace kro_launcher {

inline constexpr std::chrono::seconds PAGE_SERVER_TIME{60};
inline constexpr std::size_t PAGE_REQUEST_LIMIT = 4096;
inline constexpr std::string_view PAGE_NOT_FOUND =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

struct PageFile {
    std::vector<std::uint8_t> bytes;
    std::string content_type;
};

// The files of the signed-in page: art from "crates/kro-launcher/art" and
// fonts from "remastered/fonts" under the install folder, for exactly the
// targets the page names; nothing for any other target or an unreadable file.
std::optional<PageFile> serve_page_file(std::string_view install_root, std::string_view target);

// The target of a request's first bytes: the first line's text between its
// first and second space (or to its end), invalid UTF-8 replaced.
std::string request_target(std::string_view request);

// The whole answer to a target.
std::string page_answer(const std::optional<PageFile>& file);

using PageSource = std::function<std::optional<PageFile>(std::string_view target)>;
using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

// Serves one connection at a time on a non-blocking listening socket until
// the clock passes PAGE_SERVER_TIME after the start or accepting fails; then
// closes the listener. Blocks the calling thread.
void page_server(int listener, const PageSource& source,
                 const MonotonicNow& now = [] { return std::chrono::steady_clock::now(); });

// page_server on a detached thread of its own over serve_page_file.
void start_page_server(std::string install_root, int listener);

// The sign-in job's body: sign_in, then the token kept for the library
// folder; the Session, or sign_in's or the save's text unchanged.
// The page server serves the signed-in page from install_root when given.
std::expected<Session, std::string> sign_in_job(std::string_view base, const std::atomic<bool>& stop,
                                                CredentialStore& credentials, const std::filesystem::path& library,
                                                const BrowserOpener& open = open_in_browser,
                                                std::optional<std::string> install_root = std::nullopt);

}  // namespace kro_launcher
