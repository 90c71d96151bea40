#pragma once
// Signing in to the pack store through the player's browser: the store runs
// the authorization and sends the browser back to a listener of ours on the
// loopback address with a one-time code, which is exchanged for a session
// with the PKCE verifier (RFC 7636, S256). sign_in blocks its worker thread.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kro_launcher/account/account_token.hpp"
#include "kro_launcher/store/store_records.hpp"

namespace kro_launcher {

inline constexpr std::chrono::seconds SIGN_IN_WAIT{300};

struct PkcePair {
    std::string verifier;   // base64url of 32 random bytes
    std::string challenge;  // base64url of the verifier's SHA-256
};

// A fresh pair from the system's secure random source.
PkcePair pkce_pair();
std::string pkce_challenge(std::string_view verifier);
// 32 random bytes as base64url: the value the callback must bring back.
std::string random_state();

// The decoded value of key in the query of a request target.
std::optional<std::string> query_param(std::string_view target, std::string_view key);

struct CallbackPair {
    std::string state;
    std::string code;
};

// Sends all of the bytes on a connected socket; stops quietly when the
// peer has gone (without a SIGPIPE) or the send fails.
void send_all_ignoring(int fd, std::string_view bytes);

// Reads one request from an accepted connection (5-second read), answers it
// (the sign-in page for a callback that brings our state back, else 404)
// and closes it. Takes ownership of fd.
std::optional<CallbackPair> answer_callback(int fd, std::string_view expected_state);

// The page the browser shows once it is back.
std::string_view signed_in_page();

// Opens a web address (https:// or http:// only) in the player's browser:
// xdg-open with the address as its one argument, no shell.
std::expected<void, std::string> open_in_browser(const std::string& url);
using BrowserOpener = std::function<std::expected<void, std::string>(const std::string& url)>;

// The browser address for a listener port.
std::string sign_in_address(std::string_view base, int port, std::string_view challenge, std::string_view state);

// Once the browser is back, the listener goes on serving the signed-in
// page's fonts and art from page_root for a minute (start_page_server);
// without page_root it is closed.
std::expected<Session, std::string> sign_in(std::string_view base, const std::atomic<bool>& cancel,
                                            const BrowserOpener& open = open_in_browser,
                                            std::chrono::milliseconds wait = SIGN_IN_WAIT,
                                            std::optional<std::string> page_root = std::nullopt);

// Keeps the session's token; when that fails the session is signed out at
// the store too (it must not stay valid unknown to us) and the save's text
// is the result.
std::expected<Session, std::string> keep_session(CredentialStore& store, const std::filesystem::path& library,
                                                 std::string_view base, Session session);

}  // namespace kro_launcher
