/*
 * Downloads a file over HTTP so that its destination changes only after the whole answer has
 * passed its checks. download_file hands a FileSink to http::send, which feeds it the head and
 * then the body; finish then verifies size and checksum and moves the temporary file into place.
 * check_link uses the same path to measure a shared link, after link_allowed has accepted it and
 * normalise_link has turned known sharing pages into direct downloads. Progress is shared with the
 * caller, who reads the counts and can set stop.
 */
#include "kro_launcher/net/download.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <kro_os/file.hpp>
#include <kro_formats/text_helpers.hpp>

#include "net/http.hpp"
#include "kro_launcher/net/encode.hpp"
#include "files/sha256.hpp"

namespace kro_launcher {

namespace {

constexpr std::string_view ONEDRIVE_WEB = "onedrive.live.com";
constexpr std::string_view ONEDRIVE_SHORT = "1drv.ms";
constexpr std::string_view ONEDRIVE_API = "api.onedrive.com";
constexpr std::string_view SHAREPOINT_DOMAIN = ".sharepoint.com";
constexpr std::string_view DRIVE_WEB = "drive.google.com";
constexpr std::string_view DRIVE_DOWNLOAD = "drive.usercontent.google.com";

bool id_shaped(std::string_view id) {
    // Short values are turned down, so an ordinary word in a link isn't taken for a file id;
    // exactly ten characters pass.
    if (id.size() < 10) return false;
    for (char c : id)
        if (!kro_formats::text::ascii_name_char(c))
            return false;
    return true;
}

}  // namespace

bool link_allowed(std::string_view link) {
    if (link.starts_with("https://")) return true;
    for (std::string_view local : {"http://127.0.0.1", "http://localhost"}) {
        // The host as curl reads it must be that machine too: in
        // "http://localhost:1@example.org/" the "localhost:1" is user info.
        if (link.starts_with(local) && link.size() > local.size() &&
            (link[local.size()] == ':' || link[local.size()] == '/'))
            return http::is_loopback(link);
    }
    return false;
}

std::string link_refused(std::string_view link) { return fmt::format("{}: only https:// links are downloaded", link); }

// Looks for the id in the path first, then in the query. A path such as /file/d/abcdefghij/view
// gives "abcdefghij"; once /file/d/ is found, an unfit id gives none and the query isn't tried.
std::optional<std::string> drive_file_id(std::string_view link) {
    constexpr std::string_view FILE_D = "/file/d/";
    if (auto at = link.find(FILE_D); at != std::string_view::npos) {
        std::string_view rest = link.substr(at + FILE_D.size());
        rest = rest.substr(0, std::min(rest.size(), rest.find_first_of("#/?")));
        if (id_shaped(rest)) return std::string(rest);
        return std::nullopt;
    }
    const auto q = link.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = link.substr(q + 1);
    for (;;) {
        const auto amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        // Tested at the start of each parameter, so "fileid=" doesn't count. The first "id="
        // decides, even when its value is unfit.
        if (part.starts_with("id=")) {
            const std::string_view id = part.substr(3);
            if (id_shaped(id)) return std::string(id);
            return std::nullopt;
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

// Rewrites links by their host and returns all others unchanged. The scheme is stripped only to
// find the host, which runs to the first slash or question mark; a host written with a port
// therefore matches none of the names.
std::string normalise_link(std::string_view link) {
    std::string_view rest = link;
    while (rest.starts_with("https://")) rest.remove_prefix(8);
    const std::string host = kro_formats::text::ascii_lower(rest.substr(0, std::min(rest.size(), rest.find_first_of("/?"))));
    if (host == ONEDRIVE_WEB || host == ONEDRIVE_SHORT) {
        // The sharing API takes the entire original link, scheme included, as one base64url token.
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(link.data()), link.size());
        return fmt::format("https://{}/v1.0/shares/u!{}/root/content", ONEDRIVE_API, base64url(bytes));
    }
    if (host.ends_with(SHAREPOINT_DOMAIN)) {
        // A link that already asks for the download is left alone, so the parameter isn't added
        // twice. Otherwise it is joined with "&" after an existing query and with "?" when there
        // is none.
        if (link.find("download=1") != std::string_view::npos) return std::string(link);
        return fmt::format("{}{}download=1", link, link.find('?') != std::string_view::npos ? "&" : "?");
    }
    if (host == DRIVE_WEB || host == DRIVE_DOWNLOAD) {
        // Without a usable id, a folder link for instance, the link falls through unchanged.
        if (auto id = drive_file_id(link))
            return fmt::format("https://{}/download?id={}&export=download&confirm=t", DRIVE_DOWNLOAD, *id);
    }
    return std::string(link);
}

namespace {

// Streams the final answer into this download's own temporary file.
class FileSink final : public http::Sink {
public:
    FileSink(const fs::path& dest, std::string name, std::optional<std::uint64_t> expected, Progress& progress)
        : dest_(dest), name_(std::move(name)), expected_(expected), progress_(progress) {}
    // Removes the temporary file on every early end, so the error returns need no clean-up of
    // their own. After a successful finish part_ is empty and nothing is removed.
    ~FileSink() override { discard(); }

    std::expected<void, std::string> head(const http::Head& head) override {
        // Only a whole answer is the file: not an empty one (204, 304), a
        // part (206), nor a redirect that was not followed (300, 305, ...).
        if (head.status != 200)
            return std::unexpected(fmt::format("the server answered with status {}, not the file", head.status));
        if (head.content_type && printable(*head.content_type) &&
            kro_formats::text::ascii_lower(*head.content_type).starts_with("text/html"))
            return std::unexpected(fmt::format(
                "{}: the link gave a web page, not the file (is it shared with anyone who has the link? Google "
                "Drive also refuses a file downloaded too often, for a day)",
                name_));
        // The caller's expected size wins over the length the server states; 0 means that neither
        // is known.
        progress_.total.store(expected_ ? *expected_ : head.length.value_or(0));
        progress_.done.store(0);
        // Created only after the status and type checks, so a refused answer leaves no file. Until
        // finish, the bytes go here and dest keeps its old content.
        auto part = kro_os::create_temporary_beside(dest_, fd_);
        if (!part) return std::unexpected(std::move(part.error()));
        part_ = std::move(*part);
        return {};
    }

    std::expected<void, std::string> chunk(std::span<const std::uint8_t> bytes) override {
        // Counted before writing, so a chunk that crosses a limit isn't written. With 100 bytes
        // expected and 60 received, a chunk of 50 makes 110 and ends the download.
        total_ += bytes.size();
        if (expected_ && total_ > *expected_)
            return std::unexpected(fmt::format("{} is larger than the file reviewed: not installed", name_));
        if (total_ > MAX_DOWNLOAD) return std::unexpected(fmt::format("the file is larger than {} bytes", MAX_DOWNLOAD));
        digest_.update(bytes);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (auto w = kro_os::write_all(fd_.get(), dest_, text); !w) return std::unexpected(std::move(w.error()));
        progress_.done.fetch_add(bytes.size());
        if (progress_.stop.load()) return std::unexpected(std::string("stopped"));
        return {};
    }

    // After the body: the checks, then the file in dest's place.
    std::expected<Downloaded, std::string> finish() {
        if (part_.empty()) {
            // An answer with no head given (cannot happen after a success).
            return std::unexpected(fmt::format("{}: no answer", name_));
        }
        // Catches a body that ended early; chunk has already refused one that is too long.
        if (expected_ && total_ != *expected_)
            return std::unexpected(
                fmt::format("{} is {} bytes, not the {} expected: not installed", name_, total_, *expected_));
        std::string digest = digest_.hex();
        // Hex digits may be in either case. install_found_changed_file searches for the words of
        // this error, so the two must change together.
        if (expected_digest_ && !kro_formats::text::ascii_iequals(digest, *expected_digest_))
            return std::unexpected(fmt::format("{} does not match its checksum: not installed", name_));
        // The data must be on disk before the file takes dest's name; otherwise a crash could
        // leave dest with missing content. A write error may also show up only at close, so that
        // is checked before the swap too.
        if (::fsync(fd_.get()) != 0) return std::unexpected(kro_os::failure(dest_, errno));
        if (const int err = fd_.close(); err != 0) return std::unexpected(kro_os::failure(dest_, err));
        if (auto r = kro_os::replace(part_, dest_); !r) return std::unexpected(std::move(r.error()));
        // The file now belongs to dest, so the destructor must find nothing to discard.
        part_.clear();
        return Downloaded{std::move(digest), total_};
    }

    // Set by download_file before the request starts; without a value the checksum comparison is
    // skipped.
    std::optional<std::string> expected_digest_;

private:
    static bool printable(std::string_view s) {
        for (char c : s)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
        return true;
    }
    void discard() {
        if (part_.empty()) return;
        fd_.close();
        // Runs from the destructor, where an exception would end the program, so a failed removal
        // is ignored.
        std::error_code ec;
        fs::remove(part_, ec);
        part_.clear();
    }

    fs::path dest_;
    std::string name_;
    std::optional<std::uint64_t> expected_;
    Progress& progress_;
    kro_os::Fd fd_{-1};
    fs::path part_;
    std::uint64_t total_ = 0;
    Sha256 digest_;
};

}  // namespace

std::expected<Downloaded, std::string> download_file(const std::string& url, const fs::path& dest,
                                                     std::optional<std::uint64_t> expected_size,
                                                     std::optional<std::string> expected_digest, Progress& progress) {
    FileSink sink(dest, dest.filename().string(), expected_size, progress);
    sink.expected_digest_ = std::move(expected_digest);
    http::Agent agent{http::Timing::Download, true};
    // The agent keeps a pointer into progress, which must outlive the request; chunk checks the
    // same flag after each write.
    agent.stop = &progress.stop;
    http::Request request;
    request.url = url;
    auto head = http::send(request, agent, sink);
    if (!head) return std::unexpected(std::move(head.error().description));
    return sink.finish();
}

// Fetches the whole file just to learn its checksum and size, which no server header is relied on
// for. The result carries the rewritten link, the one those values were measured from.
std::expected<LinkCheck, std::string> check_link(std::string_view link, const fs::path& scratch) {
    if (!link_allowed(link)) return std::unexpected(link_refused(link));
    std::error_code ec;
    fs::create_directories(scratch, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", scratch.string(), ec.message()));
    const fs::path dest = scratch / "link-check.kropack";
    const std::string url = normalise_link(link);
    Progress progress;
    auto got = download_file(url, dest, std::nullopt, std::nullopt, progress);
    // Removed before the result is looked at, so the scratch file doesn't outlast the check either
    // way.
    fs::remove(dest, ec);
    if (!got) return std::unexpected(std::move(got.error()));
    return LinkCheck{url, std::move(got->sha256), got->size};
}

}  // namespace kro_launcher
