/*
 * Reads the store's JSON records into their structs, driven by one table per record. read_record
 * turns a key into its position in the table, and read_nth reads the value into the member at the
 * same position. The two orders must therefore agree, since two swapped members of one type would
 * still compile and trade values. Collection has a loop of its own instead, which reads items at
 * once and the summary fields afterwards. The functions near the end wrap these overloads for
 * callers that want a finished value or an error.
 */
#include "kro_launcher/store/store_records.hpp"

#include <ostream>

#include "store/read_nth.hpp"


namespace kro_launcher {

using detail::read_nth;

namespace {

constexpr Presence REQ = Presence::Required;
constexpr Presence DEF = Presence::Defaulted;
constexpr Presence OPT = Presence::Optional;

constexpr FieldLayout AUTHOR_FIELDS[] = {{"id", REQ}, {"name", REQ}};
constexpr RecordLayout AUTHOR{"struct Author", "struct Author with 2 elements", AUTHOR_FIELDS};

// average is optional because a pack may have no ratings yet, which rating_text words as "not
// rated yet"; count is required even then.
constexpr FieldLayout RATING_FIELDS[] = {{"average", OPT}, {"count", REQ}};
constexpr RecordLayout RATING{"struct Rating", "struct Rating with 2 elements", RATING_FIELDS};

// Positions count from 0: sha256 is 10 and size is 11, just as o.sha256 and o.size are in the
// reader for Listed. A field added in the middle shifts those behind it in both places.
constexpr FieldLayout LISTED_FIELDS[] = {
    {"id", REQ},      {"name", REQ}, {"version", REQ}, {"kind", REQ},   {"description", DEF},
    {"author", REQ},  {"engine", DEF}, {"licence", DEF}, {"listing", REQ}, {"url", REQ},
    {"sha256", REQ},  {"size", REQ}, {"rating", REQ},  {"installs", DEF}, {"updated", DEF}};
constexpr RecordLayout LISTED{"struct Listed", "struct Listed with 15 elements", LISTED_FIELDS};

constexpr FieldLayout PAGE_FIELDS[] = {{"packs", REQ}, {"more", REQ}};
constexpr RecordLayout PAGE{"struct Page", "struct Page with 2 elements", PAGE_FIELDS};

constexpr FieldLayout VERSION_FIELDS[] = {{"listing", REQ}, {"version", REQ}};
constexpr RecordLayout VERSION{"struct Version", "struct Version with 2 elements", VERSION_FIELDS};

constexpr FieldLayout PACK_PAGE_FIELDS[] = {{"id", REQ}, {"versions", REQ}};
constexpr RecordLayout PACK_PAGE{"struct PackPage", "struct PackPage with 2 elements", PACK_PAGE_FIELDS};

constexpr FieldLayout SUMMARY_FIELDS[] = {{"id", REQ},       {"name", REQ},  {"description", DEF},
                                        {"author", REQ},   {"revision", REQ}, {"packs", REQ},
                                        {"complete", REQ}, {"updated", REQ}};
constexpr RecordLayout SUMMARY{"struct CollectionSummary", "struct CollectionSummary with 8 elements",
                             SUMMARY_FIELDS};

constexpr FieldLayout ITEM_FIELDS[] = {{"enabled", REQ}, {"listing", REQ}, {"id", REQ},     {"name", REQ},
                                     {"version", REQ}, {"kind", REQ},    {"engine", DEF}, {"url", REQ},
                                     {"sha256", REQ},  {"size", REQ},    {"listed", REQ}};
constexpr RecordLayout ITEM{"struct CollectionItem", "struct CollectionItem with 11 elements", ITEM_FIELDS};

constexpr FieldLayout COLLECTION_PAGE_FIELDS[] = {{"collections", REQ}, {"more", REQ}};
constexpr RecordLayout COLLECTION_PAGE{"struct CollectionPage", "struct CollectionPage with 2 elements",
                                     COLLECTION_PAGE_FIELDS};

constexpr FieldLayout ME_FIELDS[] = {{"id", REQ},   {"name", REQ},   {"discord_username", OPT},
                                   {"show_discord", REQ}, {"uploaded_avatar", REQ}, {"role", REQ},
                                   {"joined", REQ}, {"name_change_after", OPT}};
constexpr RecordLayout ME{"struct Me", "struct Me with 8 elements", ME_FIELDS};

constexpr FieldLayout SESSION_FIELDS[] = {{"token", REQ}, {"account", REQ}};
constexpr RecordLayout SESSION{"struct Session", "struct Session with 2 elements", SESSION_FIELDS};

constexpr FieldLayout PROFILE_FIELDS[] = {{"id", REQ},   {"name", REQ},  {"discord_username", OPT},
                                        {"joined", REQ}, {"role", REQ}, {"packs", REQ},
                                        {"collections", DEF}};
constexpr RecordLayout PROFILE{"struct Profile", "struct Profile with 7 elements", PROFILE_FIELDS};

constexpr FieldLayout SUBMISSION_FIELDS[] = {{"listing", REQ}, {"id", REQ},   {"name", REQ},     {"version", REQ},
                                           {"status", REQ},  {"note", OPT}, {"submitted", REQ}};
constexpr RecordLayout SUBMISSION{"struct MySubmission", "struct MySubmission with 7 elements", SUBMISSION_FIELDS};

constexpr FieldLayout MY_RATING_FIELDS[] = {{"pack", REQ}, {"listing", REQ}, {"stars", REQ}};
constexpr RecordLayout MY_RATING{"struct MyRating", "struct MyRating with 3 elements", MY_RATING_FIELDS};

// The three fields are defaulted, so an empty object will do, though PENDING requires the
// provenance key itself.
constexpr FieldLayout PROVENANCE_FIELDS[] = {{"own_work", DEF}, {"recipes", DEF}, {"credits", DEF}};
constexpr RecordLayout PROVENANCE{"struct Provenance", "", PROVENANCE_FIELDS};

// The key requires, at position 6, goes into the member requires_, because requires is a C++20
// keyword. Only the position ties a key to its member, so the names may differ.
constexpr FieldLayout PENDING_FIELDS[] = {
    {"listing", REQ},     {"id", REQ},         {"name", REQ},    {"version", REQ},       {"kind", REQ},
    {"engine", DEF},      {"requires", DEF},   {"conflicts", DEF}, {"description", DEF}, {"licence", REQ},
    {"url", REQ},         {"sha256", REQ},     {"size", REQ},    {"screenshots", DEF},   {"provenance", REQ},
    {"submitted", REQ},   {"author", REQ},     {"listed_before", REQ}};
constexpr RecordLayout PENDING{"struct Pending", "struct Pending with 18 elements", PENDING_FIELDS};

constexpr FieldLayout REPORT_FIELDS[] = {{"id", REQ},   {"target_kind", REQ}, {"target_id", REQ},
                                       {"reason", REQ}, {"note", DEF},      {"at", REQ},
                                       {"reporter", OPT}, {"about", OPT},   {"state", OPT}};
constexpr RecordLayout REPORT{"struct OpenReport", "struct OpenReport with 9 elements", REPORT_FIELDS};

template <class T>
std::expected<T, JsonReadError> read_whole(JsonReader& r) {
    // Starts from a value-initialised T, so that members the JSON leaves out do not hold garbage.
    // On failure the partly filled value is dropped. Text after the value is left for the caller
    // to deal with.
    T value{};
    if (auto s = read_value(r, value); !s) return std::unexpected(std::move(s.error()));
    return value;
}

}  // namespace

ReadStatus read_value(JsonReader& r, Author& o) {
    // The key name gives i = 1, and read_nth, counting from 0, reads into the second member,
    // o.name. The members it passes over stay as they were.
    return read_record(r, AUTHOR, [&](std::size_t i) { return read_nth(r, i, o.id, o.name); });
}

ReadStatus read_value(JsonReader& r, Rating& o) {
    return read_record(r, RATING, [&](std::size_t i) { return read_nth(r, i, o.average, o.count); });
}

ReadStatus read_value(JsonReader& r, Listed& o) {
    return read_record(r, LISTED, [&](std::size_t i) {
        return read_nth(r, i, o.id, o.name, o.version, o.kind, o.description, o.author, o.engine, o.licence,
                        o.listing, o.url, o.sha256, o.size, o.rating, o.installs, o.updated);
    });
}

ReadStatus read_value(JsonReader& r, Page& o) {
    return read_record(r, PAGE, [&](std::size_t i) { return read_nth(r, i, o.packs, o.more); });
}

ReadStatus read_value(JsonReader& r, Version& o) {
    return read_record(r, VERSION, [&](std::size_t i) { return read_nth(r, i, o.listing, o.version); });
}

ReadStatus read_value(JsonReader& r, PackPage& o) {
    return read_record(r, PACK_PAGE, [&](std::size_t i) { return read_nth(r, i, o.id, o.versions); });
}

namespace {
// Pairs the SUMMARY positions with their members in one place, because both the reader for
// CollectionSummary and the loop in the one for Collection need it.
ReadStatus read_summary_field(JsonReader& r, CollectionSummary& o, std::size_t i) {
    return read_nth(r, i, o.id, o.name, o.description, o.author, o.revision, o.packs, o.complete, o.updated);
}
}  // namespace

ReadStatus read_value(JsonReader& r, CollectionSummary& o) {
    return read_record(r, SUMMARY, [&](std::size_t i) { return read_summary_field(r, o, i); });
}

ReadStatus read_value(JsonReader& r, CollectionItem& o) {
    return read_record(r, ITEM, [&](std::size_t i) {
        return read_nth(r, i, o.enabled, o.listing, o.id, o.name, o.version, o.kind, o.engine, o.url, o.sha256,
                        o.size, o.listed);
    });
}

// The summary's members are set aside (as their places in the body, after
// a check as dynamic values) until the object ends; "items" is read at
// once. Then "items" must have been there, and the summary is read from the
// set-aside members in their order.
ReadStatus read_value(JsonReader& r, Collection& o) {
    // Only an object is accepted; the error for another kind of value is made before the reader
    // enters it.
    if (r.peek() != '{') return std::unexpected(r.invalid_type("struct Collection"));
    if (auto open = r.begin_record("struct Collection"); !open) return std::unexpected(std::move(open.error()));
    // The depth of the members, kept because the summary values are read after the object has
    // ended, when the reader's own depth is a different one.
    const std::size_t inner_depth = r.depth();
    // A member put aside: its position in SUMMARY and where its value begins. The value is not
    // copied but parsed a second time from that place.
    struct Held {
        std::size_t field;
        std::size_t value_at;
    };
    std::vector<Held> held;
    bool items_seen = false, first = true;
    for (;;) {
        auto more = r.next_member(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        // A second items fails here at once, whereas a repeated summary key comes to light only
        // after the object ends.
        if (r.key() == "items") {
            if (items_seen) return std::unexpected(r.error("duplicate field `items`"));
            if (auto s = r.expect_colon(); !s) return s;
            if (auto s = read_list(r, o.items); !s) return s;
            items_seen = true;
            continue;
        }
        const auto field = SUMMARY.field_of(r.key());
        if (auto s = r.expect_colon(); !s) return s;
        r.peek();
        const std::size_t value_at = r.offset();
        // Checks the value and moves past it, under unknown keys too. Those are then forgotten, so
        // a new field from the store does not break the read, but a malformed one does.
        if (auto s = r.check_value(); !s) return s;
        if (field) held.push_back({*field, value_at});
    }
    // The loop below jumps back into the object. Restoring this place and depth afterwards lets
    // the caller read on behind the object and not from the last held value.
    const std::size_t end_at = r.offset(), end_depth = r.depth();
    // Comes before the summary is read, so a missing items is reported ahead of a duplicate or
    // wrongly typed summary field.
    if (!items_seen) return std::unexpected(r.error("missing field `items`"));
    // One bit per SUMMARY field, eight in use. After id and name the mask is 3; a second name is
    // field 1, and 3 shifted right by 1 leaves the low bit set, so it is refused. A packs key,
    // field 5, would make the mask 35 instead.
    std::uint32_t seen = 0;
    for (const Held& h : held) {
        r.seek(h.value_at);
        if (seen >> h.field & 1u)
            return std::unexpected(r.error(fmt::format("duplicate field `{}`", SUMMARY.fields[h.field].key)));
        seen |= 1u << h.field;
        // The first round begins with the depth from the object's end, so the members' depth is
        // set before each value.
        r.set_depth(inner_depth);
        if (auto s = read_summary_field(r, o.summary, h.field); !s) return s;
    }
    r.seek(end_at);
    r.set_depth(end_depth);
    return detail::missing_or_short(r, SUMMARY, seen, false, 0);
}

ReadStatus read_value(JsonReader& r, CollectionPage& o) {
    return read_record(r, COLLECTION_PAGE, [&](std::size_t i) { return read_nth(r, i, o.collections, o.more); });
}

ReadStatus read_value(JsonReader& r, Me& o) {
    return read_record(r, ME, [&](std::size_t i) {
        return read_nth(r, i, o.id, o.name, o.discord_username, o.show_discord, o.uploaded_avatar, o.role, o.joined,
                        o.name_change_after);
    });
}

ReadStatus read_value(JsonReader& r, BearerToken& o) {
    std::string text;
    if (auto s = r.read_text(text); !s) return s;
    o = BearerToken(std::move(text));
    return {};
}

ReadStatus read_value(JsonReader& r, Session& o) {
    return read_record(r, SESSION, [&](std::size_t i) { return read_nth(r, i, o.token, o.account); });
}

// Prints a fixed word in place of the token, so streaming a Session does not show it either.
std::ostream& operator<<(std::ostream& out, const BearerToken&) { return out << "[redacted]"; }

std::ostream& operator<<(std::ostream& out, const Session& session) {
    return out << "Session { token: " << session.token << ", account: " << session.account.id << " }";
}

namespace account {
// Stands in Profile's own namespace so that the unqualified read_value call in
// read_whole<account::Profile> finds it by argument-dependent lookup.
ReadStatus read_value(JsonReader& r, Profile& o) {
    return read_record(r, PROFILE, [&](std::size_t i) {
        return read_nth(r, i, o.id, o.name, o.discord_username, o.joined, o.role, o.packs, o.collections);
    });
}
}  // namespace account

ReadStatus read_value(JsonReader& r, MySubmission& o) {
    return read_record(r, SUBMISSION, [&](std::size_t i) {
        return read_nth(r, i, o.listing, o.id, o.name, o.version, o.status, o.note, o.submitted);
    });
}

ReadStatus read_value(JsonReader& r, MyRating& o) {
    return read_record(r, MY_RATING, [&](std::size_t i) { return read_nth(r, i, o.pack, o.listing, o.stars); });
}

ReadStatus read_value(JsonReader& r, Provenance& o) {
    return read_record(r, PROVENANCE, [&](std::size_t i) { return read_nth(r, i, o.own_work, o.recipes, o.credits); });
}

ReadStatus read_value(JsonReader& r, Pending& o) {
    return read_record(r, PENDING, [&](std::size_t i) {
        return read_nth(r, i, o.listing, o.id, o.name, o.version, o.kind, o.engine, o.requires_, o.conflicts,
                        o.description, o.licence, o.url, o.sha256, o.size, o.screenshots, o.provenance, o.submitted,
                        o.author, o.listed_before);
    });
}

ReadStatus read_value(JsonReader& r, OpenReport& o) {
    return read_record(r, REPORT, [&](std::size_t i) {
        return read_nth(r, i, o.id, o.target_kind, o.target_id, o.reason, o.note, o.at, o.reporter, o.about, o.state);
    });
}

// read_whole is local to this source file, so these plain functions are how other code reaches it,
// one for each type offered. In the list forms T is a vector, and a failed read gives the error
// without the elements read so far.
std::expected<Me, JsonReadError> read_me(JsonReader& r) { return read_whole<Me>(r); }
std::expected<Session, JsonReadError> read_session(JsonReader& r) { return read_whole<Session>(r); }
std::expected<account::Profile, JsonReadError> read_profile(JsonReader& r) { return read_whole<account::Profile>(r); }
std::expected<OpenReport, JsonReadError> read_open_report(JsonReader& r) { return read_whole<OpenReport>(r); }
std::expected<MySubmission, JsonReadError> read_my_submission(JsonReader& r) { return read_whole<MySubmission>(r); }
std::expected<MyRating, JsonReadError> read_my_rating(JsonReader& r) { return read_whole<MyRating>(r); }
std::expected<Pending, JsonReadError> read_pending(JsonReader& r) { return read_whole<Pending>(r); }
std::expected<Provenance, JsonReadError> read_provenance(JsonReader& r) { return read_whole<Provenance>(r); }
std::expected<std::vector<MySubmission>, JsonReadError> read_submission_list(JsonReader& r) {
    return read_whole<std::vector<MySubmission>>(r);
}
std::expected<std::vector<MyRating>, JsonReadError> read_rating_list(JsonReader& r) {
    return read_whole<std::vector<MyRating>>(r);
}
std::expected<std::vector<Pending>, JsonReadError> read_pending_list(JsonReader& r) {
    return read_whole<std::vector<Pending>>(r);
}

// Gives the position of a key in the table, the same number read_nth takes: status is 4 for a
// submission and url is 10 for a pending one. A key outside the table gives an empty optional.
std::optional<std::size_t> submission_key(std::string_view key) { return SUBMISSION.field_of(key); }
std::optional<std::size_t> pending_key(std::string_view key) { return PENDING.field_of(key); }

}  // namespace kro_launcher
