/*
 * Finds readable names for the 32-bit ids in screen scripts by hashing candidate strings until one
 * gives a wanted id. screen_display_names gathers the ids from the layer records and the text from
 * the scripts and, if given, the program file. It then feeds candidates to a Namer in passes:
 * tokens and their parts, script names with numbers, and pairs of words. The Namer keeps the first
 * fitting candidate for an id, so earlier passes take precedence. The pair pass steps the CRC-32
 * register backwards over the tail, which saves trying each head with each tail.
 */
#include "kro_frontend/names.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "kro_formats/name_hash.hpp"
#include "kro_formats/vso.hpp"

namespace kro_frontend {

namespace {

// These tests cover ASCII alone and ignore the locale, so bytes of multi-byte characters count as
// neither letter nor digit.
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool alnum(char c) { return upper(c) || lower(c) || digit(c); }

// Candidates longer than this are not tried, so a long run of "_" in the
// program file costs no more than a bounded number of tries per part.
constexpr std::size_t LONGEST_CANDIDATE = 128;

std::uint32_t hash_of(std::string_view s) { return kro_formats::name_hash(s); }

void collect_record_ids(const kro_formats::LayerRecord& record, std::unordered_set<std::uint32_t>& ids,
                        std::size_t depth) {
    ids.insert(record.tail[0]);
    // Checked after the insert: a record at the limit still gives its own id, but its children are
    // not visited, which bounds the recursion.
    if (depth >= kro_formats::LAYER_NESTING_LIMIT) return;
    for (const kro_formats::LayerItem& item : record.items) {
        if (const auto* child = std::get_if<kro_formats::LayerRecord>(&item.value))
            collect_record_ids(*child, ids, depth + 1);
    }
}

// The reflected CRC-32 table and, per top byte, the entry with that top byte.
struct BackTable {
    std::array<std::uint32_t, 256> table{};
    // The 256 table entries have distinct top bytes, so each slot is filled exactly once and the
    // lookup has one answer. Entry 1 is 0x77073096, so slot 0x77 holds 1.
    std::array<std::uint8_t, 256> index_of_top{};
    BackTable() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
            index_of_top[c >> 24] = static_cast<std::uint8_t>(i);
        }
    }
};

const BackTable& back_table() {
    static const BackTable t;
    return t;
}

// The register that n zero bytes carry to `state`.
std::uint32_t back_over_zeros(std::uint32_t state, std::size_t n) {
    const BackTable& t = back_table();
    for (std::size_t k = 0; k < n; ++k) {
        // A forward step over a zero byte is table[low byte] ^ (state >> 8). The shifted part has
        // an empty top byte, so the top byte of the result tells which entry was used, and its
        // index is the lost low byte. From 0x77073096 the index is 1, the XOR leaves 0, and the
        // earlier state is 1.
        const std::uint8_t i = t.index_of_top[state >> 24];
        state = ((state ^ t.table[i]) << 8) | i;
    }
    return state;
}

class Namer {
public:
    explicit Namer(std::unordered_set<std::uint32_t> ids) : ids_(std::move(ids)) {}

    void attempt(std::string_view candidate) {
        const std::uint32_t h = hash_of(candidate);
        // The hash test rejects most candidates before the costlier spelling test. An id that
        // already has a name keeps it.
        if (!ids_.contains(h) || names_.contains(h)) return;
        if (!looks_like_name(candidate)) return;
        names_.emplace(h, std::string(candidate));
    }
    bool named(std::uint32_t id) const { return names_.contains(id); }
    const std::unordered_set<std::uint32_t>& ids() const { return ids_; }
    // Moves the names out, so this has to be the last call on a Namer.
    std::unordered_map<std::uint32_t, std::string> take() { return std::move(names_); }

private:
    std::unordered_set<std::uint32_t> ids_;
    std::unordered_map<std::uint32_t, std::string> names_;
};

// Every run of parts i..j-1 of each token, joined with "_".
void token_pass(Namer& namer, std::string_view s, std::set<std::string>* script_names) {
    const auto token_char = [](char c) { return alnum(c) || c == '_'; };
    for (std::size_t i = 0; i < s.size();) {
        if (!token_char(s[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < s.size() && token_char(s[end])) ++end;
        const std::string_view token = s.substr(i, end - i);
        std::vector<std::size_t> starts{0};  // where each part starts
        for (std::size_t k = 0; k < token.size(); ++k)
            if (token[k] == '_') starts.push_back(k + 1);
        const std::size_t parts = starts.size();
        for (std::size_t a = 0; a < parts; ++a) {
            for (std::size_t b = a + 1; b <= parts; ++b) {
                const std::size_t from = starts[a];
                // For "icon_big" the starts are 0 and 5. A run that ends before the second part
                // stops at 5 - 1 = 4 and gives "icon"; the others are "icon_big" and "big".
                const std::size_t to = b < parts ? starts[b] - 1 : token.size();
                // A larger b only makes the run longer, so the remaining ones can be skipped.
                if (to - from > LONGEST_CANDIDATE) break;
                const std::string_view candidate = token.substr(from, to - from);
                namer.attempt(candidate);
                // Short candidates are collected for the numbering pass; for program text the set
                // is null and nothing is collected.
                if (script_names && !candidate.empty() && candidate.size() <= 40)
                    script_names->emplace(candidate);
            }
        }
        i = end;
    }
}

}  // namespace

// Splits at zero bytes. A run with a byte outside 32 to 126 is dropped whole, not cut at that
// byte.
std::vector<std::string> printable_runs(std::span<const std::uint8_t> bytes, std::size_t min_len) {
    std::vector<std::string> out;
    std::size_t start = 0;
    const auto take = [&](std::size_t end) {
        if (end - start < min_len) return;
        for (std::size_t k = start; k < end; ++k)
            if (bytes[k] < 32 || bytes[k] > 126) return;
        out.emplace_back(reinterpret_cast<const char*>(bytes.data()) + start, end - start);
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0) {
            take(i);
            start = i + 1;
        }
    }
    // The last run may have no zero byte after it.
    take(bytes.size());
    return out;
}

// Cuts before a capital that follows a lowercase letter or digit, before the last capital of a run
// when a lowercase letter follows, and where digits start or end. "HUDScale2" gives "HUD", "Scale"
// and "2".
std::vector<std::string> split_name_words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t k = 1; k < text.size(); ++k) {
        const char c = text[k];
        const char prev = text[k - 1];
        bool cut = false;
        if (upper(c)) {
            cut = lower(prev) || digit(prev) || (upper(prev) && k + 1 < text.size() && lower(text[k + 1]));
        } else {
            cut = digit(c) != digit(prev);
        }
        if (cut) {
            out.emplace_back(text.substr(from, k - from));
            from = k;
        }
    }
    if (from < text.size()) out.emplace_back(text.substr(from));
    return out;
}

// Filters out chance hash matches. Lowercase or capitalised words of two or more letters need a
// vowel, with y counted as one; runs of digits or capitals pass as they are.
bool looks_like_name(std::string_view text) {
    if (text.empty()) return false;
    std::size_t from = 0;
    while (true) {
        const std::size_t end = std::min(text.find('_', from), text.size());
        const std::string_view part = text.substr(from, end - from);
        // Refuses a leading, trailing or doubled "_", each of which leaves an empty part.
        if (part.empty()) return false;
        const std::vector<std::string> words = split_name_words(part);
        for (const std::string& w : words) {
            const bool all_lower = std::all_of(w.begin(), w.end(), lower);
            const bool plain = all_lower || (w.size() >= 2 && upper(w[0]) && std::all_of(w.begin() + 1, w.end(), lower));
            const bool solid = std::all_of(w.begin(), w.end(), digit) || std::all_of(w.begin(), w.end(), upper);
            if (!plain) {
                if (!solid) return false;
                continue;
            }
            if (w.size() >= 2) {
                // A single lowercase letter has to be a whole part: "pos_x" passes, while "2d"
                // splits into "2" and "d" and fails.
                if (w.find_first_of("aeiouyAEIOUY") == std::string::npos) return false;
            } else if (words.size() != 1) {
                return false;
            }
        }
        if (end == text.size()) return true;
        from = end + 1;
    }
}

std::unordered_map<std::uint32_t, std::string> screen_display_names(
    std::span<const std::vector<std::uint8_t>> scripts, std::optional<std::span<const std::uint8_t>> program) {
    std::unordered_set<std::uint32_t> ids;
    std::vector<std::string> first;
    for (const std::vector<std::uint8_t>& bytes : scripts) {
        auto vso = kro_formats::Vso::parse(bytes);
        // A script that does not parse is skipped, and the others still count.
        if (!vso) continue;
        if (auto records = vso->layer_records()) {
            for (const kro_formats::LayerRecord& r : records->records) collect_record_ids(r, ids, 0);
        }
        for (const kro_formats::VsoSymbol& s : vso->symbols) first.push_back(s.name);
        if (auto resources = vso->resource_names()) {
            for (const kro_formats::VsoResource& r : *resources) {
                first.push_back(r.stem);
                first.push_back(r.package);
            }
        }
        for (std::string& s : printable_runs(vso->lit, 2)) first.push_back(std::move(s));
        for (std::string& s : printable_runs(vso->data, 2)) first.push_back(std::move(s));
    }
    const std::vector<std::string> second = program ? printable_runs(*program, 3) : std::vector<std::string>{};
    if (ids.empty()) return {};

    Namer namer(std::move(ids));
    // 1. Tokens and their runs of parts.
    std::set<std::string> script_names;
    // Scripts go before the program file, so on a shared hash the name from a script is kept.
    for (const std::string& s : first) token_pass(namer, s, &script_names);
    for (const std::string& s : second) token_pass(namer, s, nullptr);

    // 2. Script names with a number.
    for (const std::string& w : script_names) {
        // For k = 3 the forms are w3, w03, w_3 and w_03; from 10 on the padded and plain forms are
        // the same.
        for (int k = 0; k < 40; ++k) {
            namer.attempt(fmt::format("{}{}", w, k));
            namer.attempt(fmt::format("{}{:02}", w, k));
            namer.attempt(fmt::format("{}_{}", w, k));
            namer.attempt(fmt::format("{}_{:02}", w, k));
        }
    }

    // 3. Words of the scripts.
    std::set<std::string> words;
    for (const std::string& s : first) {
        for (std::size_t i = 0; i < s.size();) {
            if (!alnum(s[i])) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < s.size() && alnum(s[end])) ++end;
            const std::string_view run(s.data() + i, end - i);
            if (run.size() >= 2 && run.size() <= 24) words.emplace(run);
            // "MainMenu2" adds itself, "Main" and "Menu". The "2" is too short here; numbers join
            // as tails below.
            for (std::string& w : split_name_words(run))
                if (w.size() >= 2) words.insert(std::move(w));
            i = end;
        }
    }

    // 4. Pairs of words: the head's register is found by running the hash
    // backwards from the id over the tail.
    std::unordered_map<std::uint32_t, std::string> by_hash;
    for (const std::string& w : words) by_hash.emplace(hash_of(w), w);
    std::vector<std::string> tails(words.begin(), words.end());
    for (int k = 0; k < 20; ++k) {
        tails.push_back(fmt::format("{}", k));
        tails.push_back(fmt::format("{:02}", k));
    }
    // A fixed order of tails makes the result repeatable when several pairs match one id. Pairs
    // without a separator are tried before those with "_".
    std::sort(tails.begin(), tails.end());
    std::vector<std::uint32_t> unnamed;
    for (const std::uint32_t id : namer.ids())
        if (!namer.named(id)) unnamed.push_back(id);
    std::sort(unnamed.begin(), unnamed.end());
    for (const std::string_view sep : {std::string_view(), std::string_view("_")}) {
        for (const std::string& y : tails) {
            const std::string t = fmt::format("{}{}", sep, y);
            const std::uint32_t ht = hash_of(t);
            for (const std::uint32_t id : unnamed) {
                if (namer.named(id)) continue;
                // XOR with the tail's own hash cancels what the tail's bytes added, leaving the
                // head's hash as carried over t.size() zero bytes. Stepping back that many bytes
                // gives a value to look up among the words.
                const auto head = by_hash.find(back_over_zeros(id ^ ht, t.size()));
                // The joined string is hashed again in attempt, so a head that does not fit is
                // discarded there.
                if (head != by_hash.end()) namer.attempt(head->second + t);
            }
        }
    }
    return namer.take();
}

}  // namespace kro_frontend
