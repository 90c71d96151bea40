/*
 * Carries the launcher's requests to the pack store: account, avatar, submissions, ratings,
 * reports, collections and review. Requests go through call, which builds the address, adds the
 * sign-in when a token is given and hands over to store_request; read_answer or dropped then turns
 * the reply into a typed value or plain success. A submission runs in order: read_submission_file
 * hashes the pack and reads its manifest, check_and_submit proves that the link gives the same
 * bytes, and submit_listing posts the listing. Nothing is remembered between calls, so the base
 * address and token are passed in each time.
 */
#include "kro_launcher/account/account.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <kro_formats/text_helpers.hpp>
#include <kro_os/file.hpp>

#include "net/http.hpp"
#include "kro_launcher/net/download.hpp"
#include "kro_launcher/store/store_install.hpp"
#include "files/read_chunks.hpp"
#include "files/sha256.hpp"

namespace kro_launcher {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Only the exact value 1 turns this on; unset, empty or "true" leaves it off. The environment is
// read again at each call.
bool plain_loopback_allowed() {
    const char* v = std::getenv("KRO_STORE_PLAIN_LOOPBACK");
    return v && std::string_view(v) == "1";
}

// One signed-in (token set) or public request through the store agent.
std::expected<Bytes, StoreError> call(std::string_view base, const BearerToken* token, std::string_view method,
                                      std::string_view path, std::optional<std::string> json,
                                      std::optional<std::string_view> content_type = std::nullopt,
                                      std::string_view raw_body = {}) {
    // The token check below judges this finished address, not the base, so what is checked is
    // exactly what is requested.
    const std::string url = store_url(base, path);
    HeaderList headers;
    // A null token means a public request, which goes out without an authorization header.
    if (token) {
        // This must come before expose: a refused address ends the call before the token is put in
        // a header and before anything is sent.
        if (!token_may_go_to(url))
            return std::unexpected(StoreError::text(
                fmt::format("Could not reach the store: {} is not an https:// address; the sign-in is sent to "
                            "https:// only",
                            url)));
        headers.emplace_back("authorization", "Bearer " + token->expose());
    }
    // The body is only a view. It may point into json, which is a by-value parameter and so lives
    // until store_request has returned. When json is given it wins over both raw_body and
    // content_type.
    std::string_view body = raw_body;
    if (json) {
        headers.emplace_back("content-type", "application/json");
        body = *json;
    } else if (content_type) {
        // Without json or a content type, as in the GET and DELETE calls here, no content-type
        // header is sent and the body stays empty.
        headers.emplace_back("content-type", std::string(*content_type));
    }
    return store_request(method, url, headers, body);
}

// An error passes through unchanged, so parsing is only tried on bytes that really arrived.
template <class T>
std::expected<T, StoreError> read_answer(std::expected<Bytes, StoreError> bytes) {
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return read_store_json<T>(*bytes);
}

// For requests where only success matters: the reply's bytes are thrown away unparsed, so an empty
// or unexpected body can't turn a success into a failure.
std::expected<void, StoreError> dropped(std::expected<Bytes, StoreError> bytes) {
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return {};
}

// Without an indent argument dump writes everything on one line with no extra spaces.
std::string compact(const JsonValue& v) { return v.dump(); }

}  // namespace

// An https address passes on its prefix alone. Any other address needs three things at once: the
// environment switch, link_allowed and a loopback host. Dropping one of them would let the sign-in
// travel unencrypted to more places.
bool token_may_go_to(std::string_view url) {
    if (url.starts_with("https://")) return true;
    return plain_loopback_allowed() && link_allowed(url) && http::is_loopback(url);
}

// ---- Account ----------------------------------------------------------------

std::expected<Me, StoreError> get_me(std::string_view base, const BearerToken& token) {
    return read_answer<Me>(call(base, &token, "GET", "/me", std::nullopt));
}

// Only the fields given are put in the body, so an absent one is not mentioned to the store at
// all. An empty name is still a given name and is sent as "". With both absent the body is {}.
std::expected<Me, StoreError> update_me(std::string_view base, const BearerToken& token,
                                        std::optional<std::string> name, std::optional<bool> show_discord) {
    JsonValue body = JsonValue::object();
    if (name) body["name"] = *name;
    if (show_discord) body["show_discord"] = *show_discord;
    return read_answer<Me>(call(base, &token, "PUT", "/me", compact(body)));
}

// Speaks to the store only. The copy kept on this machine stays until forget_token removes it.
std::expected<void, StoreError> post_logout(std::string_view base, const BearerToken& token) {
    return dropped(call(base, &token, "POST", "/auth/logout", std::nullopt));
}

// Public, so no token is sent. The picture's bytes come back as they are, without the JSON step
// the other getters use.
std::expected<Bytes, StoreError> get_avatar(std::string_view base, std::string_view account) {
    return call(base, nullptr, "GET", "/avatars/" + path_segment(account), std::nullopt);
}

std::expected<account::Profile, StoreError> get_profile(std::string_view base, std::string_view account) {
    return read_answer<account::Profile>(call(base, nullptr, "GET", "/accounts/" + path_segment(account), std::nullopt));
}

// There are two roles to choose from: false does not mean "leave alone" but sets the account back
// to player.
std::expected<void, StoreError> set_role(std::string_view base, const BearerToken& token, std::string_view account,
                                         bool reviewer) {
    const JsonValue body = {{"role", reviewer ? "reviewer" : "player"}};
    return dropped(send_json(base, token, "PUT", "/accounts/" + path_segment(account) + "/role", body));
}

// Any method other than exactly "PUT" is sent as POST, lower-case "put" included. The token is a
// reference, so requests made this way are signed in.
std::expected<Bytes, StoreError> send_json(std::string_view base, const BearerToken& token, std::string_view method,
                                           std::string_view path, const JsonValue& value) {
    return call(base, &token, method == "PUT" ? "PUT" : "POST", path, compact(value));
}

// The picture is sent as the raw body, not wrapped in JSON; json has to stay nullopt or call would
// ignore the content type and bytes.
std::expected<void, StoreError> upload_avatar(std::string_view base, const BearerToken& token,
                                              std::span<const std::uint8_t> bytes, std::string_view content_type) {
    // A view of the caller's bytes without a copy, so they must stay alive until the call returns.
    const std::string_view body(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return dropped(call(base, &token, "PUT", "/me/avatar", std::nullopt, content_type, body));
}

std::expected<void, StoreError> reset_avatar(std::string_view base, const BearerToken& token) {
    return dropped(call(base, &token, "DELETE", "/me/avatar", std::nullopt));
}

// ---- Submissions ---------------------------------------------------------------

std::expected<SubmissionFile, std::string> read_submission_file(const fs::path& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the
    // regular-file check below then refuses it.
    kro_os::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::unexpected(kro_os::failure(path, errno));
    struct stat st {};
    // Asks about the open descriptor rather than the path, so the file type checked belongs to the
    // same file that is hashed.
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(kro_os::failure(path, errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("{}: not a regular file", path.string()));
    Sha256 digest;
    // One buffer is reused for each chunk, so memory use does not grow with the pack.
    std::vector<std::uint8_t> buffer(DOWNLOAD_CHUNK);
    std::uint64_t size = 0;
    // The size is counted from the chunks instead of taken from st_size, so size and digest
    // describe the same run of bytes. check_and_submit later holds the download to both.
    auto read = read_chunks(fd.get(), path, buffer, [&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
        digest.update(chunk);
        size += chunk.size();
        return {};
    });
    if (!read) return std::unexpected(std::move(read.error()));
    auto pack = read_archive_pack(path);
    if (!pack) return std::unexpected(std::move(pack.error()));
    return SubmissionFile{digest.hex(), std::move(*pack), size};
}

// Two descriptions go out: the outer one is the text passed in, the one inside manifest is the
// pack's own. The link is sent just as given, not in its normalised form.
JsonValue submission_body(const SubmissionFile& file, std::string_view link, std::string_view description,
                          const std::vector<std::string>& screenshots) {
    const auto& m = file.manifest;
    // A pack without a declaration sends an explicit null, so the key is there either way.
    JsonValue declaration = nullptr;
    if (m.declaration)
        declaration = {{"credits", m.declaration->credits},
                       {"licence", m.declaration->licence},
                       {"own_work", m.declaration->own_work},
                       {"recipes", m.declaration->recipes}};
    // Two kinds are written: Visual by name, and whatever else the manifest holds as Gameplay.
    JsonValue manifest = {{"conflicts", m.conflicts},
                          {"declaration", declaration},
                          {"description", m.description},
                          {"engine", m.engine},
                          {"id", m.id},
                          {"kind", m.kind == kro_packs::Kind::Visual ? "Visual" : "Gameplay"},
                          {"name", m.name},
                          {"requires", m.requires_},
                          {"version", m.version}};
    return {{"description", std::string(description)},
            {"manifest", manifest},
            {"screenshots", screenshots},
            {"sha256", file.sha256},
            {"size", file.size},
            {"url", std::string(link)}};
}

// Has three outcomes: an error when the request or the parsing fails, a listing number, or success
// without a number. Callers must not take the empty optional for a failure, since the store did
// accept the request.
std::expected<std::optional<std::uint64_t>, StoreError> submit_listing(std::string_view base, const BearerToken& token,
                                                                       const SubmissionFile& file,
                                                                       std::string_view link,
                                                                       std::string_view description,
                                                                       const std::vector<std::string>& screenshots) {
    auto answer = read_answer<JsonValue>(call(base, &token, "POST", "/listings",
                                              compact(submission_body(file, link, description, screenshots))));
    if (!answer) return std::unexpected(std::move(answer.error()));
    // The number is taken only from an object with an unsigned integer: {"listing": 12} gives 12,
    // while {"listing": "12"}, a negative number or a list gives the empty optional.
    if (answer->is_object()) {
        auto it = answer->find("listing");
        if (it != answer->end() && it->is_number_unsigned()) return std::optional(it->get<std::uint64_t>());
    }
    return std::optional<std::uint64_t>{};
}

// Downloads the link in full before posting, so a listing is only submitted when the link gives
// the very file that was read locally. Each step's failure ends the job with a text for the user.
std::expected<std::optional<std::uint64_t>, std::string> check_and_submit(
    std::string_view base, const BearerToken& token, const SubmissionFile& file, std::string_view link,
    std::string_view description, const std::vector<std::string>& screenshots, Progress& progress) {
    // Refused links stop here, before a folder is made or anything is downloaded.
    if (!link_allowed(link)) return std::unexpected("The link doesn't give this file: " + link_refused(link));
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (ec) return std::unexpected(fmt::format("no temporary folder: {}", ec.message()));
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and name
    // holds the real folder only after the call. The folder is new and open to this user alone, so
    // two checks at once don't collide.
    std::string name = (tmp / "kro-submission-check-XXXXXX").string();
    if (!::mkdtemp(name.data())) return std::unexpected(fmt::format("{}: {}", name, std::strerror(errno)));
    const fs::path scratch = name;
    progress.set_stage("Checking the link");
    // The expected size and digest come from the local file, so a link that leads to a web page or
    // to another build of the pack fails here.
    auto got = download_file(normalise_link(link), scratch / "submission.kropack", file.size, file.sha256, progress);
    // Runs before got is looked at, so the folder is cleared after a failed download too. The
    // error code version does not throw, and a folder that can't be removed does not stop the
    // submission.
    fs::remove_all(scratch, ec);
    if (!got) return std::unexpected("The link doesn't give this file: " + got.error());
    auto sent = submit_listing(base, token, file, link, description, screenshots);
    // This function reports plain text, so the store's structured error is turned into words here.
    if (!sent) return std::unexpected(job_error_text(sent.error()));
    return *sent;
}

std::expected<std::vector<MySubmission>, StoreError> get_my_listings(std::string_view base, const BearerToken& token) {
    return read_answer<std::vector<MySubmission>>(call(base, &token, "GET", "/me/listings", std::nullopt));
}

// ---- Ratings, installs, reports, deletion --------------------------------------

std::expected<std::vector<MyRating>, StoreError> get_my_ratings(std::string_view base, const BearerToken& token) {
    return read_answer<std::vector<MyRating>>(call(base, &token, "GET", "/me/ratings", std::nullopt));
}

std::expected<void, StoreError> put_rating(std::string_view base, const BearerToken& token, std::uint64_t listing,
                                           std::uint8_t stars) {
    return dropped(send_json(base, token, "PUT", fmt::format("/ratings/{}", listing), {{"stars", stars}}));
}

std::expected<void, StoreError> count_install(std::string_view base, const BearerToken& token, std::uint64_t listing) {
    return dropped(send_json(base, token, "POST", "/installs", {{"listing", listing}}));
}

// Ids made of digits become JSON numbers and the rest stay strings: "42" and "+42" give 42, "007"
// gives 7, while "", "+", "-5" and "12a" are sent as text.
JsonValue report_target_id(std::string_view id) {
    std::string_view digits = id;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // Starts false for an empty text, since the loop would otherwise leave it true with no digit
    // seen.
    bool all_digits = !digits.empty();
    for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
    std::uint64_t n = 0;
    if (all_digits) {
        // Twenty digits can exceed 64 bits: 18446744073709551616 is one too many, from_chars
        // reports it out of range, and the id falls through to the string below.
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec == std::errc{} && p == digits.data() + digits.size()) return n;
    }
    // Uses the untouched id, so a leading plus sign is kept when the text is not a number.
    return std::string(id);
}

std::expected<void, StoreError> post_report(std::string_view base, const BearerToken& token, std::string_view kind,
                                            std::string_view target_id, std::string_view reason,
                                            std::string_view note) {
    const JsonValue body = {{"note", std::string(note)},
                            {"reason", std::string(reason)},
                            {"target_id", report_target_id(target_id)},
                            {"target_kind", std::string(kind)}};
    return dropped(send_json(base, token, "POST", "/reports", body));
}

// No account is named, because the token alone says whose it is. The stored token is left for
// forget_token.
std::expected<void, StoreError> delete_me(std::string_view base, const BearerToken& token) {
    return dropped(call(base, &token, "DELETE", "/me", std::nullopt));
}

// Judges by wording: one of these fragments anywhere in the message is enough, and case counts.
// Whoever rewords the messages that carry them must change this list as well, or the answer
// quietly becomes false.
bool install_failure_reports_change(std::string_view error) {
    for (std::string_view mark : {"checksum", "larger than", "bytes, not the", "not the listed"})
        if (error.find(mark) != std::string_view::npos) return true;
    return false;
}

// ---- Collections -----------------------------------------------------------------

std::vector<std::string> collection_items_json(const std::vector<CollectionEntry>& items) {
    // Gives one JSON text for each entry, in the given order and with duplicates kept. No entries
    // give an empty list.
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        JsonValue j = JsonValue::object();
        j["listing"] = item.listing;
        j["enabled"] = item.enabled;
        out.push_back(j.dump());
    }
    return out;
}

std::expected<std::optional<std::string>, StoreError> create_collection(std::string_view base,
                                                                        const BearerToken& token,
                                                                        std::string_view name,
                                                                        std::string_view description,
                                                                        const std::vector<CollectionEntry>& items) {
    JsonValue list = JsonValue::array();
    // Parses the texts written just above, so the request uses the one item shape that
    // collection_items_json defines.
    for (const std::string& item : collection_items_json(items)) list.push_back(JsonValue::parse(item));
    // Both texts lose their outer ASCII white space, so a name of only spaces is sent as an empty
    // string.
    const JsonValue body = {{"description", std::string(kro_formats::text::ascii_trim(description))},
                            {"items", list},
                            {"name", std::string(kro_formats::text::ascii_trim(name))}};
    auto answer = read_answer<JsonValue>(call(base, &token, "POST", "/collections", compact(body)));
    if (!answer) return std::unexpected(std::move(answer.error()));
    // As in submit_listing, an empty optional means success without a usable id. Here the id must
    // be a string, so {"id": 7} gives none.
    if (answer->is_object()) {
        auto it = answer->find("id");
        if (it != answer->end() && it->is_string()) return std::optional(it->get<std::string>());
    }
    return std::optional<std::string>{};
}

// The id is free text, unlike the numeric ids elsewhere, so it goes through path_segment before it
// joins the path.
std::expected<void, StoreError> delete_collection(std::string_view base, const BearerToken& token,
                                                  std::string_view id) {
    return dropped(call(base, &token, "DELETE", "/collections/" + path_segment(id), std::nullopt));
}

// ---- Review ----------------------------------------------------------------------

std::expected<std::vector<Pending>, StoreError> get_review_queue(std::string_view base, const BearerToken& token) {
    return read_answer<std::vector<Pending>>(call(base, &token, "GET", "/review/queue", std::nullopt));
}

std::expected<std::vector<OpenReport>, StoreError> get_open_reports(std::string_view base, const BearerToken& token) {
    return read_answer<std::vector<OpenReport>>(call(base, &token, "GET", "/review/reports", std::nullopt));
}

// The listing's number goes in the path, and the note is sent even when it is empty.
std::expected<void, StoreError> post_review(std::string_view base, const BearerToken& token, std::uint64_t listing,
                                            bool approve, std::string_view note) {
    const JsonValue body = {{"decision", approve ? "approve" : "reject"}, {"note", std::string(note)}};
    return dropped(send_json(base, token, "POST", fmt::format("/review/{}", listing), body));
}

std::expected<void, StoreError> act_on_report(std::string_view base, const BearerToken& token, std::uint64_t report,
                                              std::string_view action) {
    return dropped(
        send_json(base, token, "POST", fmt::format("/review/reports/{}", report), {{"action", std::string(action)}}));
}

// Dismissing is offered first for each kind. Collections and listings add removal, and admin makes
// no difference there. Any other kind, an unknown one included, is treated as a person: reset the
// picture, and for an admin also close the account.
std::vector<ReportAction> report_actions(std::string_view target_kind, bool admin) {
    std::vector<ReportAction> out = {{"dismiss", "Dismiss", "dismissed"}};
    if (target_kind == "collection" || target_kind == "listing") {
        out.push_back({"remove", "Remove it from the store", "removed from the store"});
    } else {
        out.push_back({"reset-picture", "Reset their picture", "back to their Discord avatar"});
        if (admin) out.push_back({"close", "Close the account", "closed"});
    }
    return out;
}

}  // namespace kro_launcher
