#pragma once
// The pack store client: the frame every store call shares (base address,
// agents, the judging of answers, StoreError) and the public reads of packs
// and collections. Free functions; each call builds its own agent, blocks
// on the calling worker thread until its answer is read, keeps nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kro_launcher/store/json_read.hpp"
#include "kro_launcher/releases/release_order.hpp"
#include "kro_launcher/store/store_records.hpp"

namespace kro_launcher {

// The built-in store root, used when KRO_STORE_URL is not set.
inline constexpr std::string_view DEFAULT_STORE_URL = "https://store.kro-remastered.net";
// Answer limits: judged by check_store_answer, and public reads.
inline constexpr std::uint64_t STORE_ANSWER_LIMIT = 8'388'608;
inline constexpr std::uint64_t PUBLIC_ANSWER_LIMIT = 10'485'760;

// The failure of a store call judged by check_store_answer.
struct StoreError {
    enum class Kind { SignedOut, Message };
    Kind kind = Kind::Message;
    std::string message;

    static StoreError signed_out() { return {Kind::SignedOut, {}}; }
    static StoreError text(std::string m) { return {Kind::Message, std::move(m)}; }
    // job_error_text of the error.
    std::string to_string() const;
    friend bool operator==(const StoreError&, const StoreError&) = default;
};

// "You're signed out; log in again." or the message unchanged.
std::string job_error_text(const StoreError& error);

// KRO_STORE_URL when set to valid text (even empty), else the default.
std::string store_base_url();

// The base without its trailing slashes, then the path.
std::string store_url(std::string_view base, std::string_view path);

// One request header.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request sent through the store agent (every status comes back) and
// judged: the body's bytes on success (none for 204), SignedOut for 401,
// the store's error message or "The store answered {n}." otherwise.
std::expected<std::vector<std::uint8_t>, StoreError> store_request(std::string_view method, const std::string& url,
                                                                   const HeaderList& headers,
                                                                   std::string_view body = {});

// The answer's bytes read into T.
template <class T>
std::expected<T, StoreError> read_store_json(std::span<const std::uint8_t> bytes) {
    auto v = parse_json_body<T>(bytes);
    if (!v) return std::unexpected(StoreError::text("The store's answer does not read: " + v.error().to_string()));
    return std::move(*v);
}

// A public GET (statuses of 400 or more fail) read as UTF-8 text.
std::expected<std::string, std::string> fetch_store_text(const std::string& url, const HeaderList& headers);

// A public read of a record.
template <class T>
std::expected<T, std::string> fetch_store_json(const std::string& url, const HeaderList& headers) {
    auto text = fetch_store_text(url, headers);
    if (!text) return std::unexpected(std::move(text.error()));
    auto v = parse_json_body<T>(*text);
    if (!v) return std::unexpected("The store's answer does not read: " + v.error().to_string());
    return std::move(*v);
}

// ---- Browsing --------------------------------------------------------------

enum class PackSort { New, Rating, Installs, Name };

// The word on the wire and the page's label.
std::string_view sort_word(PackSort sort);
std::string_view sort_label(PackSort sort);

struct PackQuery {
    std::string search;
    std::optional<std::string> kind;  // "Visual" or "Gameplay"; none for all
    std::uint32_t page = 1;           // from 1; 0 is sent as 1
    PackSort sort = PackSort::New;
};

// The full address of a page of packs.
std::string packs_url(std::string_view base, const PackQuery& query);
std::string collections_url(std::string_view base, std::string_view search, bool by_name, std::uint32_t page);

std::expected<Page, std::string> fetch_packs(std::string_view base, const PackQuery& query);
std::expected<CollectionPage, std::string> fetch_collections(std::string_view base, std::string_view search,
                                                             bool by_name, std::uint32_t page);
std::expected<Collection, std::string> fetch_collection(std::string_view base, std::string_view id);
// None when the store does not list the pack (404).
std::expected<std::optional<PackPage>, std::string> fetch_pack_page(std::string_view base, std::string_view id);

// Whether an engine requirement admits a version: a blank one admits all,
// one that does not read admits none.
bool engine_fits(std::string_view engine, const SemVer& version);
inline bool engine_fits(const Listed& listed, const SemVer& version) { return engine_fits(listed.engine, version); }
inline bool engine_fits(const CollectionItem& item, const SemVer& version) {
    return engine_fits(item.engine, version);
}

// An id as one path segment: percent-encoded, so that "/" or ".." in it
// cannot reach another endpoint.
std::string path_segment(std::string_view id);

}  // namespace kro_launcher

template <>
struct fmt::formatter<kro_launcher::StoreError> : fmt::formatter<std::string_view> {
    auto format(const kro_launcher::StoreError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
