/*
 * Parses script blocks of the form <KIND NAME="name"> { key = value } into kinds, names and
 * ordered entries. Matching runs on the raw Latin-1 bytes, and the pieces are converted to UTF-8
 * only once they are cut out. Comments go first, then blocks are found in the whole text, then
 * each body is read line by line.
 */
#include "kro_formats/cs_script.hpp"

#include <algorithm>

#include <re2/re2.h>

#include "kro_formats/text_helpers.hpp"
#include "latin1_regex.hpp"

namespace kro_formats {

namespace {

using latin1_regex::expand_classes;

const RE2& comment_pattern() {
    static const RE2 re(R"(#[^\n]*)", latin1_regex::options());
    return re;
}

const RE2& block_pattern() {
    // The lazy body stops at the first closing brace, so blocks cannot nest and a value cannot
    // contain one.
    static const RE2 re(expand_classes(R"re((?s)<\s*(\w+)\s+NAME\s*=\s*"([^"]*)"\s*>\s*\{(.*?)\})re"),
                        latin1_regex::options());
    return re;
}

const RE2& entry_pattern() {
    static const RE2 re(expand_classes(R"(^\s*(\w+)\s*=\s*(.+?)\s*$)"), latin1_regex::options());
    return re;
}

std::string strip_quotes(std::string_view v) { return latin1_string(text::strip_quotes(v)); }

}  // namespace

// The comparison is exact and parse stores keys in upper case, so callers must ask in upper case.
std::optional<std::string_view> CsBlock::get(std::string_view key) const {
    for (const auto& [k, v] : entries)
        if (k == key) return v;
    return std::nullopt;
}

CsScript CsScript::parse(Bytes bytes) {
    // Removing comments first keeps a brace or quote inside one from ending a block early. A #
    // within quotes also starts a comment.
    const std::string text = latin1_regex::remove_all(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), comment_pattern());
    CsScript script;
    for (const auto& m : latin1_regex::find_all<3>(block_pattern(), text)) {
        CsBlock block;
        block.kind = text::latin1_upper_utf8(m[1]);
        block.name = latin1_string(m[2]);
        for (std::string_view line : text::latin1_split_lines(m[3])) {
            re2::StringPiece key, value;
            // Lines that do not fit key = value are passed over without an error.
            if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), entry_pattern(), &key, &value))
                continue;
            std::string k = text::latin1_upper_utf8(std::string_view(key.data(), key.size()));
            std::string v = strip_quotes(text::latin1_trim_unicode_space(std::string_view(value.data(), value.size())));
            // A repeated key keeps its first position but takes the last value: A=1, B=2, a=3 ends
            // as A=3, B=2.
            auto same = std::find_if(block.entries.begin(), block.entries.end(),
                                     [&](const auto& e) { return e.first == k; });
            if (same != block.entries.end()) same->second = std::move(v);
            else block.entries.emplace_back(std::move(k), std::move(v));
        }
        script.blocks.push_back(std::move(block));
    }
    return script;
}

}  // namespace kro_formats
