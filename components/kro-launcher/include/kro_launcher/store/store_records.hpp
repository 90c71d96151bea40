#pragma once
// The pack store's records, read from its JSON answers by json_read's rules.
// Field order in each struct is the declared order (the array form's order
// and the order in which missing fields are named). Plain read-only values;
// the launcher builds its own request bodies.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kro_launcher/store/json_read.hpp"

namespace kro_launcher {

// The account that shared a pack or a collection.
struct Author {
    std::string id;
    std::string name;
    friend bool operator==(const Author&, const Author&) = default;
};

// The players' stars of a listed pack; no average while it has no rating.
struct Rating {
    std::optional<float> average;
    std::uint32_t count = 0;
    friend bool operator==(const Rating&, const Rating&) = default;
};

// One listed version of a pack.
struct Listed {
    std::string id;
    std::string name;
    std::string version;
    std::string kind;
    std::string description;
    Author author;
    std::string engine;
    std::string licence;
    std::uint64_t listing = 0;
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    Rating rating;
    std::uint64_t installs = 0;
    std::string updated;
    friend bool operator==(const Listed&, const Listed&) = default;
};

// One page of the store's list of packs.
struct Page {
    std::vector<Listed> packs;
    bool more = false;
    friend bool operator==(const Page&, const Page&) = default;
};

// One listed version of a pack, as a pack's page names it.
struct Version {
    std::uint64_t listing = 0;
    std::string version;
    friend bool operator==(const Version&, const Version&) = default;
};

// One pack with every version the store lists.
struct PackPage {
    std::string id;
    std::vector<Version> versions;
    friend bool operator==(const PackPage&, const PackPage&) = default;
};

// A collection as lists show it.
struct CollectionSummary {
    std::string id;
    std::string name;
    std::string description;
    Author author;
    std::uint32_t revision = 0;
    std::uint32_t packs = 0;
    bool complete = false;
    std::string updated;
    friend bool operator==(const CollectionSummary&, const CollectionSummary&) = default;
};

// One pack of a collection, with what its installation needs.
struct CollectionItem {
    bool enabled = false;
    std::uint64_t listing = 0;
    std::string id;
    std::string name;
    std::string version;
    std::string kind;
    std::string engine;
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    bool listed = false;
    friend bool operator==(const CollectionItem&, const CollectionItem&) = default;
};

// One whole collection: the summary's members stand in the collection's own
// object beside "items". Read from an object only.
struct Collection {
    CollectionSummary summary;
    std::vector<CollectionItem> items;
    friend bool operator==(const Collection&, const Collection&) = default;
};

// One page of the store's list of collections.
struct CollectionPage {
    std::vector<CollectionSummary> collections;
    bool more = false;
    friend bool operator==(const CollectionPage&, const CollectionPage&) = default;
};

// The signed-in account.
struct Me {
    std::string id;
    std::string name;
    std::optional<std::string> discord_username;
    bool show_discord = false;
    bool uploaded_avatar = false;
    std::string role;
    std::string joined;
    std::optional<std::string> name_change_after;
    friend bool operator==(const Me&, const Me&) = default;
};

// The sign-in token. A secret: every formatted or printed form shows
// "[redacted]"; only expose() gives the text, for the authorization header
// and the credential store.
class BearerToken {
public:
    BearerToken() = default;
    explicit BearerToken(std::string text) : text_(std::move(text)) {}
    const std::string& expose() const { return text_; }
    bool empty() const { return text_.empty(); }
    friend bool operator==(const BearerToken&, const BearerToken&) = default;
    // Printing (streams, test output) never shows the text.
    friend std::ostream& operator<<(std::ostream& out, const BearerToken&);

private:
    std::string text_;
};

// The result of signing in.
struct Session {
    BearerToken token;
    Me account;
    friend bool operator==(const Session&, const Session&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Session& session);
};

// One pack version that the signed-in user submitted.
struct MySubmission {
    std::uint64_t listing = 0;
    std::string id;
    std::string name;
    std::string version;
    std::string status;
    std::optional<std::string> note;
    std::string submitted;
    friend bool operator==(const MySubmission&, const MySubmission&) = default;
};

// One rating that the signed-in user gave.
struct MyRating {
    std::string pack;
    std::uint64_t listing = 0;
    std::uint8_t stars = 0;
    friend bool operator==(const MyRating&, const MyRating&) = default;
};

// The submitter's statement about a submission's content; every field is
// defaulted.
struct Provenance {
    bool own_work = false;
    bool recipes = false;
    std::string credits;
    friend bool operator==(const Provenance&, const Provenance&) = default;
};

// One submitted pack version waiting in the review queue.
struct Pending {
    std::uint64_t listing = 0;
    std::string id;
    std::string name;
    std::string version;
    std::string kind;
    std::string engine;
    std::vector<std::string> requires_;  // "requires" (a C++ keyword)
    std::vector<std::string> conflicts;
    std::string description;
    std::string licence;
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    std::vector<std::string> screenshots;
    Provenance provenance;
    std::string submitted;
    Author author;
    std::uint32_t listed_before = 0;
    friend bool operator==(const Pending&, const Pending&) = default;
};

// One open report that reviewers see.
struct OpenReport {
    std::uint64_t id = 0;
    std::string target_kind;
    std::string target_id;
    std::string reason;
    std::string note;
    std::string at;
    std::optional<std::string> reporter;
    std::optional<std::string> about;
    std::optional<std::string> state;
    friend bool operator==(const OpenReport&, const OpenReport&) = default;
};

namespace account {

// Another account's public page (not the player's pack profile).
struct Profile {
    std::string id;
    std::string name;
    std::optional<std::string> discord_username;
    std::string joined;
    std::string role;
    std::vector<Listed> packs;
    std::vector<CollectionSummary> collections;
    friend bool operator==(const Profile&, const Profile&) = default;
};

ReadStatus read_value(JsonReader& r, Profile& out);

}  // namespace account

// Record readers at the reader's place (the kind readers of json_read).
ReadStatus read_value(JsonReader& r, Author& out);
ReadStatus read_value(JsonReader& r, Rating& out);
ReadStatus read_value(JsonReader& r, Listed& out);
ReadStatus read_value(JsonReader& r, Page& out);
ReadStatus read_value(JsonReader& r, Version& out);
ReadStatus read_value(JsonReader& r, PackPage& out);
ReadStatus read_value(JsonReader& r, CollectionSummary& out);
ReadStatus read_value(JsonReader& r, CollectionItem& out);
ReadStatus read_value(JsonReader& r, Collection& out);
ReadStatus read_value(JsonReader& r, CollectionPage& out);
ReadStatus read_value(JsonReader& r, Me& out);
ReadStatus read_value(JsonReader& r, BearerToken& out);
ReadStatus read_value(JsonReader& r, Session& out);
ReadStatus read_value(JsonReader& r, MySubmission& out);
ReadStatus read_value(JsonReader& r, MyRating& out);
ReadStatus read_value(JsonReader& r, Provenance& out);
ReadStatus read_value(JsonReader& r, Pending& out);
ReadStatus read_value(JsonReader& r, OpenReport& out);

// The named readers of the signed-in records.
std::expected<Me, JsonReadError> read_me(JsonReader& r);
std::expected<Session, JsonReadError> read_session(JsonReader& r);
std::expected<account::Profile, JsonReadError> read_profile(JsonReader& r);
std::expected<OpenReport, JsonReadError> read_open_report(JsonReader& r);
std::expected<MySubmission, JsonReadError> read_my_submission(JsonReader& r);
std::expected<MyRating, JsonReadError> read_my_rating(JsonReader& r);
std::expected<Pending, JsonReadError> read_pending(JsonReader& r);
std::expected<Provenance, JsonReadError> read_provenance(JsonReader& r);
std::expected<std::vector<MySubmission>, JsonReadError> read_submission_list(JsonReader& r);
std::expected<std::vector<MyRating>, JsonReadError> read_rating_list(JsonReader& r);
std::expected<std::vector<Pending>, JsonReadError> read_pending_list(JsonReader& r);

// The field (declared position) of a key of a MySubmission or a Pending
// object, compared exactly; none for a key to skip.
std::optional<std::size_t> submission_key(std::string_view key);
std::optional<std::size_t> pending_key(std::string_view key);

}  // namespace kro_launcher

template <>
struct fmt::formatter<kro_launcher::BearerToken> : fmt::formatter<std::string_view> {
    auto format(const kro_launcher::BearerToken&, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format("[redacted]", ctx);
    }
};
