/*
 * Talks to the store over HTTP: builds its URLs, sends requests and turns answers into values or
 * into messages fit to show. store_request hands back raw bytes and keeps a signed-out answer
 * apart as its own kind of error, while the browsing calls read JSON and report failures as plain
 * strings. The browsing calls take the base URL from their caller and put paths onto it with
 * store_url.
 */
#include "kro_launcher/store/store_client.hpp"

#include <cstdlib>

#include "net/http.hpp"
#include "kro_launcher/net/encode.hpp"
#include "kro_formats/util.hpp"

namespace kro_launcher {

namespace {

http::Request make_request(std::string_view method, const std::string& url, const HeaderList& headers,
                           std::string_view body) {
    http::Request r;
    r.method = std::string(method);
    r.url = url;
    for (const auto& [name, value] : headers) r.headers.push_back({name, value});
    r.body = std::string(body);
    return r;
}

}  // namespace

std::string StoreError::to_string() const { return job_error_text(*this); }

// A signed-out error gets one fixed sentence whatever message it holds; other kinds pass their
// message on.
std::string job_error_text(const StoreError& error) {
    if (error.kind == StoreError::Kind::SignedOut) return "You're signed out; log in again.";
    return error.message;
}

std::string store_base_url() {
    if (const char* v = std::getenv("KRO_STORE_URL")) {
        const std::string_view s(v);
        if (http::valid_utf8(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())))
            return std::string(s);
    }
    return std::string(DEFAULT_STORE_URL);
}

// Each path brings its own leading slash, so the base loses its trailing ones: a base ending in
// "///" joined to "/packs" has a single slash between them.
std::string store_url(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string out(base);
    out += path;
    return out;
}

// Without encoding, an id holding a slash or a question mark would change the path it is put into.
std::string path_segment(std::string_view id) { return percent_encode(id); }

std::expected<std::vector<std::uint8_t>, StoreError> store_request(std::string_view method, const std::string& url,
                                                                   const HeaderList& headers,
                                                                   std::string_view body) {
    // With false the agent hands error statuses back as answers, so the code below can read both
    // the status and the store's own message.
    const http::Agent agent{http::Timing::Exchange, false};
    auto answer = http::fetch(make_request(method, url, headers, body), agent, STORE_ANSWER_LIMIT);
    if (!answer) {
        if (answer.error().kind == http::FailKind::Body) return std::unexpected(StoreError::text(answer.error().description));
        return std::unexpected(StoreError::text("Could not reach the store: " + answer.error().description));
    }
    const long status = answer->head.status;
    // The order matters: 401 is caught before the body is searched for a message, so it comes out
    // as signed out and not as plain text. A status left without a message is named by number, as
    // in "The store answered 503."
    if (status == 204) return std::vector<std::uint8_t>{};
    if (status >= 200 && status <= 299) return std::move(answer->body);
    if (status == 401) return std::unexpected(StoreError::signed_out());
    if (auto m = store_error_message(std::span<const std::uint8_t>(answer->body))) return std::unexpected(StoreError::text(std::move(*m)));
    return std::unexpected(StoreError::text(fmt::format("The store answered {}.", status)));
}

namespace {

// A GET read whole as UTF-8 text; fail_on_status as the agent says.
std::expected<std::pair<long, std::string>, http::Failure> get_text(const std::string& url, const HeaderList& headers,
                                                                    bool fail_on_status) {
    const http::Agent agent{http::Timing::Exchange, fail_on_status};
    auto answer = http::fetch(make_request("GET", url, headers, {}), agent, PUBLIC_ANSWER_LIMIT);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!http::valid_utf8(answer->body))
        return std::unexpected(http::Failure{http::FailKind::Body, "the answer is not UTF-8 text", answer->head.status});
    return std::pair{answer->head.status, std::string(answer->body.begin(), answer->body.end())};
}

std::string store_failure_text(const http::Failure& f) {
    if (f.kind == http::FailKind::Body) return f.description;
    return "Could not reach the store: " + f.description;
}

}  // namespace

// Lets the agent fail on error statuses, which is why the status can be dropped here and the text
// alone returned.
std::expected<std::string, std::string> fetch_store_text(const std::string& url, const HeaderList& headers) {
    auto text = get_text(url, headers, true);
    if (!text) return std::unexpected(store_failure_text(text.error()));
    return std::move(text->second);
}

// ---- Browsing --------------------------------------------------------------

std::string_view sort_word(PackSort sort) {
    // These words go into the URL, while sort_label holds the wording for people; the two can
    // change separately. The return after the switch covers a value outside the four cases.
    switch (sort) {
        case PackSort::New: return "new";
        case PackSort::Rating: return "rating";
        case PackSort::Installs: return "installs";
        case PackSort::Name: return "name";
    }
    return "new";
}

std::string_view sort_label(PackSort sort) {
    switch (sort) {
        case PackSort::New: return "Newest";
        case PackSort::Rating: return "Best rated";
        case PackSort::Installs: return "Most installed";
        case PackSort::Name: return "Name";
    }
    return "Newest";
}

// Page 0 is raised to 1, and a search of nothing but white space adds no q: sorted by newest, with
// page 0, a blank search and no kind, the path is "/packs?sort=new&page=1".
std::string packs_url(std::string_view base, const PackQuery& query) {
    std::string path = fmt::format("/packs?sort={}&page={}", sort_word(query.sort), std::max<std::uint32_t>(query.page, 1));
    const auto search = kro_formats::trim_unicode_space(query.search);
    if (!search.empty()) path += "&q=" + percent_encode(search);
    if (query.kind) path += "&kind=" + percent_encode(*query.kind);
    return store_url(base, path);
}

std::string collections_url(std::string_view base, std::string_view search, bool by_name, std::uint32_t page) {
    std::string path =
        fmt::format("/collections?sort={}&page={}", by_name ? "name" : "new", std::max<std::uint32_t>(page, 1));
    const auto trimmed = kro_formats::trim_unicode_space(search);
    if (!trimmed.empty()) path += "&q=" + percent_encode(trimmed);
    return store_url(base, path);
}

std::expected<Page, std::string> fetch_packs(std::string_view base, const PackQuery& query) {
    return fetch_store_json<Page>(packs_url(base, query), {{"Accept", "application/json"}});
}

std::expected<CollectionPage, std::string> fetch_collections(std::string_view base, std::string_view search,
                                                             bool by_name, std::uint32_t page) {
    return fetch_store_json<CollectionPage>(collections_url(base, search, by_name, page), {});
}

std::expected<Collection, std::string> fetch_collection(std::string_view base, std::string_view id) {
    return fetch_store_json<Collection>(store_url(base, "/collections/" + path_segment(id)), {});
}

std::expected<std::optional<PackPage>, std::string> fetch_pack_page(std::string_view base, std::string_view id) {
    // Statuses come back as answers here because 404 is an expected result: it gives an empty
    // optional, not an error. Only an answer below 400 is parsed as a page.
    auto text = get_text(store_url(base, "/packs/" + path_segment(id)), {}, false);
    if (!text) return std::unexpected(store_failure_text(text.error()));
    const long status = text->first;
    if (status == 404) return std::optional<PackPage>{};
    // A failed answer is the store's failure, not a page that does not read.
    if (status >= 400) return std::unexpected(fmt::format("Could not reach the store: the server answered with status {}", status));
    auto page = parse_json_body<PackPage>(text->second);
    if (!page) return std::unexpected("The store's answer does not read: " + page.error().to_string());
    return std::optional<PackPage>(std::move(*page));
}

// A blank requirement fits every version, whereas one that does not parse fits none.
bool engine_fits(std::string_view engine, const SemVer& version) {
    if (kro_formats::trim_unicode_space(engine).empty()) return true;
    auto req = kro_packs::semver::VersionReq::parse(engine);
    if (!req) return false;
    return req->matches(version);
}

}  // namespace kro_launcher
