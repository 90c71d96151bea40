/*
 * Reads two kinds of game data: binary FLOW files, which describe a tree of groups and nodes
 * joined by links, and the text list Screens.lst. A FLOW file is first loaded table by table, then
 * checked for ranges, hashes and link runs, and only then walked to give groups and nodes their
 * owners, since the walk indexes the tables on the strength of those checks. The queries
 * afterwards move from node to node through the links. The screen list is split into tokens first
 * and parsed from those, with names hashed as they are stored.
 */
#include "kro_formats/flow.hpp"

#include <algorithm>
#include <unordered_map>

#include "kro_formats/name_hash.hpp"
#include "kro_formats/text_helpers.hpp"
#include "reader_support.hpp"

namespace kro_formats {

namespace {

constexpr std::uint32_t FLOW_MAGIC = 0x574F4C46;  // "FLOW"

// A 32-bit byte count and that many Latin-1 bytes.
Result<std::string> read_counted_text(Cursor& c) {
    KRO_READ_TRY(n, c.u32());
    KRO_READ_TRY(bytes, c.bytes(n));
    return latin1_string(bytes);
}

// An empty string is stored with hash 0 instead of a computed one.
std::uint32_t string_hash(const std::string& s) { return s.empty() ? 0 : name_hash(s); }

// Checks all that walk_tree and the link queries take for granted. Names are compared with their
// hashes only where the file carried names.
Result<void> check_consistency(const Flow& f) {
    const std::uint64_t group_count = f.groups.size();
    const std::uint64_t node_count = f.nodes.size();
    for (std::uint32_t r : f.roots)
        if (r >= group_count) return fail(fmt::format("root group {} out of range", r));
    for (std::size_t i = 0; i < f.groups.size(); ++i) {
        const FlowGroup& g = f.groups[i];
        if (g.entry >= node_count) return fail(fmt::format("group {} entry {} out of range", i, g.entry));
        if (g.name && g.hash != name_hash(*g.name))
            return fail(fmt::format("group {}: hash {:#010x} != crc of its name", *g.name, g.hash));
    }
    std::uint64_t used = 0;
    if (!f.nodes.empty()) {
        // The nodes' link runs must fill the link table in node order without gaps or overlap:
        // counts of 2, 0 and 3 require starts 0, 2 and 2 and a table of 5 links.
        if (f.nodes[0].first_link != 0)
            return fail(fmt::format("node {}: links start at {}, expected {}", 0, f.nodes[0].first_link, 0));
        for (std::size_t i = 0; i < f.nodes.size(); ++i) {
            const FlowNode& n = f.nodes[i];
            used += n.link_count;
            if (n.id != 0) return fail(fmt::format("node {}: id field {:#x} (0 expected in the file)", i, n.id));
            if (n.name && n.strings) {
                if (n.hash != name_hash(*n.name))
                    return fail(fmt::format("node {}: hash {:#010x} != crc of its name", *n.name, n.hash));
                for (std::size_t k = 0; k < 3; ++k)
                    if (n.string_hashes[k] != string_hash((*n.strings)[k]))
                        return fail(fmt::format("node {}: string {} does not match hash {:#010x}", *n.name,
                                                (*n.strings)[k], n.string_hashes[k]));
            }
            if (i + 1 < f.nodes.size() && f.nodes[i + 1].first_link != used)
                return fail(fmt::format("node {}: links start at {}, expected {}", i + 1,
                                        f.nodes[i + 1].first_link, used));
        }
    }
    // With no nodes used stays 0, so such a file may not hold links either.
    if (used != f.links.size()) return fail(fmt::format("nodes use {} links, file has {}", used, f.links.size()));
    for (std::size_t i = 0; i < f.links.size(); ++i) {
        const FlowLink& l = f.links[i];
        // Kind 0 points at a node and kind 1 at a group, and the target is bounded by the matching
        // table.
        if (l.kind >= 2) return fail(fmt::format("link {}: unknown flags {:#x}", i, l.kind));
        if (l.target >= (l.kind == 0 ? node_count : group_count))
            return fail(fmt::format("link {}: target {} out of range", i, l.target));
    }
    return {};
}

// Depth-first walk that gives every group its parent and every node its
// group. An explicit stack keeps deep nesting off the call stack; each step
// consumes a group or a node, so the walk ends after at most G + N steps.
Result<void> walk_tree(Flow& f) {
    const std::uint32_t group_count = static_cast<std::uint32_t>(f.groups.size());
    const std::uint32_t node_count = static_cast<std::uint32_t>(f.nodes.size());
    // g and n are the next group and node not yet placed. They only ever rise, which is why the
    // tables must be stored in walk order.
    std::uint32_t g = 0;
    std::uint32_t n = 0;
    // left counts the children of group that are still to be placed.
    struct Frame {
        std::uint32_t group;
        std::uint32_t left;
    };
    std::vector<Frame> stack;
    for (std::uint32_t r : f.roots) {
        // Comparing r with g first also bars a repeated root. The index is in range because
        // check_consistency has already tested the roots.
        if (r != g || f.groups[r].entry != n) return fail(fmt::format("root group {} is not next in the walk", r));
        g = r + 1;
        stack.push_back({r, f.groups[r].child_count});
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.left == 0) {
                stack.pop_back();
                continue;
            }
            --top.left;
            // push_back below may move the stack's storage and leave top dangling, so the count is
            // lowered and the group copied out beforehand.
            const std::uint32_t x = top.group;
            // The next child is a group if the next group's entry is the next node, otherwise it
            // is that node. Take group 0 with two children and group 1 with one, both with entry
            // 0: group 1 is placed under group 0, node 0 goes to group 1, and node 1 goes back to
            // group 0.
            if (g < group_count && f.groups[g].entry == n) {
                f.groups[g].parent = x;
                ++g;
                stack.push_back({g - 1, f.groups[g - 1].child_count});
            } else {
                if (n >= node_count) return fail(fmt::format("group {}: more children than nodes", x));
                f.nodes[n].group = x;
                ++n;
            }
        }
    }
    // Groups or nodes that no root reaches are an error, so after a successful walk every node has
    // its group.
    if (g != group_count || n != node_count)
        return fail(fmt::format("tree covers {}/{} groups, {}/{} nodes", g, group_count, n, node_count));
    return {};
}

}  // namespace

// Loads the header, the four tables and the optional names in file order, then validates. The Flow
// is returned only if both passes succeed.
Result<Flow> Flow::parse(Bytes data) {
    KRO_READ_TRY(magic, read_u32(data, 0));
    if (magic != FLOW_MAGIC) return fail("not a FLOW file");
    Cursor c{data, 4};
    Flow f;
    KRO_READ_TRY(version, c.u32());
    KRO_READ_TRY(has_names, c.u32());
    KRO_READ_TRY(root_count, c.u32());
    KRO_READ_TRY(group_count, c.u32());
    KRO_READ_TRY(node_count, c.u32());
    KRO_READ_TRY(link_count, c.u32());
    // The version is tested after the whole header is read, so a truncated header is reported as
    // missing data first.
    if (version >= 2) return fail(fmt::format("version {} (the loader accepts < 2)", version));
    f.version = version;
    f.has_names = has_names;
    const std::uint64_t size = data.size();

    f.roots.reserve(bounded_count(root_count, 4, c.pos, size));
    for (std::uint32_t i = 0; i < root_count; ++i) {
        KRO_READ_TRY(r, c.u32());
        f.roots.push_back(r);
    }
    f.groups.reserve(bounded_count(group_count, 12, c.pos, size));
    for (std::uint32_t i = 0; i < group_count; ++i) {
        FlowGroup g;
        KRO_READ_TRY(hash, c.u32());
        KRO_READ_TRY(entry, c.u32());
        KRO_READ_TRY(children, c.u32());
        g.hash = hash;
        g.entry = entry;
        g.child_count = children;
        f.groups.push_back(std::move(g));
    }
    // A node takes 28 bytes: its hash, three string hashes, the id, the first link and the link
    // count.
    f.nodes.reserve(bounded_count(node_count, 28, c.pos, size));
    for (std::uint32_t i = 0; i < node_count; ++i) {
        FlowNode n;
        KRO_READ_TRY(hash, c.u32());
        n.hash = hash;
        for (auto& h : n.string_hashes) {
            KRO_READ_TRY(v, c.u32());
            h = v;
        }
        KRO_READ_TRY(id, c.u32());
        KRO_READ_TRY(first_link, c.u32());
        KRO_READ_TRY(links, c.u32());
        n.id = id;
        n.first_link = first_link;
        n.link_count = links;
        f.nodes.push_back(std::move(n));
    }
    f.links.reserve(bounded_count(link_count, 8, c.pos, size));
    for (std::uint32_t i = 0; i < link_count; ++i) {
        KRO_READ_TRY(target, c.u32());
        KRO_READ_TRY(kind, c.u32());
        f.links.push_back({target, kind});
    }
    // Names come after all the tables, groups first and then nodes, each node with its name and
    // three strings.
    if (has_names != 0) {
        for (auto& g : f.groups) {
            KRO_READ_TRY(name, read_counted_text(c));
            g.name = std::move(name);
        }
        for (auto& n : f.nodes) {
            KRO_READ_TRY(name, read_counted_text(c));
            std::array<std::string, 3> strings;
            for (auto& s : strings) {
                KRO_READ_TRY(text, read_counted_text(c));
                s = std::move(text);
            }
            n.name = std::move(name);
            n.strings = std::move(strings);
        }
    }
    // Leftover bytes mean the counts and the contents disagree, so they are refused.
    if (c.pos != size) return fail(fmt::format("data not fully consumed: {:#x} of {:#x}", c.pos, size));

    // The order matters: walk_tree indexes groups by root without a range check of its own.
    if (auto checked = check_consistency(f); !checked) return std::unexpected(checked.error());
    if (auto walked = walk_tree(f); !walked) return std::unexpected(walked.error());
    return f;
}

// Scans from the start, so if two nodes share a hash the lower index is returned.
std::optional<std::uint32_t> Flow::node_by_hash(std::uint32_t hash) const {
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].hash == hash) return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

// Finds which of the node's links leads to a node or group with hash value. The result is a
// position within that node's links, the form links_to expects, not an index into links.
std::optional<std::uint32_t> Flow::follow(std::uint32_t node, std::uint32_t value) const {
    if (node >= nodes.size()) return std::nullopt;
    const FlowNode& n = nodes[node];
    for (std::uint32_t p = 0; p < n.link_count; ++p) {
        const std::uint64_t at = std::uint64_t{n.first_link} + p;
        if (at >= links.size()) return std::nullopt;
        const FlowLink& l = links[at];
        const std::optional<std::uint32_t> target_hash = [&]() -> std::optional<std::uint32_t> {
            if (l.kind == 0 && l.target < nodes.size()) return nodes[l.target].hash;
            if (l.kind == 1 && l.target < groups.size()) return groups[l.target].hash;
            return std::nullopt;
        }();
        // An empty optional never equals a value, so a link whose target is out of range is simply
        // passed over.
        if (target_hash == value) return p;
    }
    return std::nullopt;
}

// Turns a link position into a node index. A link to a group leads to that group's entry node.
std::optional<std::uint32_t> Flow::links_to(std::uint32_t node, std::uint32_t position) const {
    if (node >= nodes.size()) return std::nullopt;
    const FlowNode& n = nodes[node];
    if (position >= n.link_count) return std::nullopt;
    const std::uint64_t at = std::uint64_t{n.first_link} + position;
    if (at >= links.size()) return std::nullopt;
    const FlowLink& l = links[at];
    if (l.kind == 0) return l.target;
    if (l.target < groups.size()) return groups[l.target].entry;
    return std::nullopt;
}

// ---- Screens.lst ----

namespace {

bool is_separator(std::uint8_t b) { return (b >= 9 && b <= 13) || b == 32; }

// Raw tokens (bytes); quotes group bytes and mark a token as present.
std::vector<std::string> tokenise(Bytes data) {
    std::vector<std::string> tokens;
    std::string current;
    // present tells an empty quoted token from no token at all, so "" yields an empty string while
    // a run of blanks yields nothing.
    bool present = false;
    bool quoted = false;
    for (std::uint8_t b : data) {
        // Quotes are dropped and do not split: ab"c d"e is the single token abc de. Braces get no
        // special treatment, so they need blanks around them to count as tokens.
        if (b == '"') {
            quoted = !quoted;
            present = true;
        } else if (!quoted && is_separator(b)) {
            if (present) tokens.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next token
            // is built.
            current.clear();
            present = false;
        } else {
            current.push_back(static_cast<char>(b));
            present = true;
        }
    }
    // The last token needs no separator after it, and an unclosed quote runs to the end of the
    // data.
    if (present) tokens.push_back(std::move(current));
    return tokens;
}

bool keyword(std::string_view token, std::string_view word) { return text::ascii_iequals(token, word); }

// Optional sign and decimal digits, wrapping in 64 bits; trailing bytes ignored.
std::int64_t layer_number(std::string_view token) {
    // A quoted token can start with blanks, which are skipped here. A token without digits gives
    // 0.
    std::size_t i = 0;
    while (i < token.size() && is_separator(static_cast<std::uint8_t>(token[i]))) ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    std::uint64_t v = 0;
    // Unsigned arithmetic makes an oversized number wrap, where signed overflow would be
    // undefined.
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) v = v * 10 + static_cast<std::uint64_t>(token[i] - '0');
    // Two's complement negation, done while still unsigned: 5 turns into the bit pattern of -5.
    if (negative) v = ~v + 1;
    return static_cast<std::int64_t>(v);
}

std::string latin1_text(const std::string& raw) { return latin1_string(std::string_view(raw)); }

std::pair<std::string, std::uint32_t> hashed(std::string s) {
    // The hash has to be taken first, because the return statement moves s away.
    const std::uint32_t h = name_hash(s);
    return {std::move(s), h};
}

}  // namespace

// Parses screens of the form name { ... } up to the word eof. Inside a screen, loadsets and layers
// open blocks of their own, and unknown words are kept in extra_words instead of being rejected.
Result<ScreenList> ScreenList::parse(Bytes data) {
    const std::vector<std::string> tokens = tokenise(data);
    std::size_t at = 0;
    const auto ends = [] { return fail("Screens.lst ends before EOF"); };
    // The pointers handed out stay valid because tokens is const and never grows.
    const auto next = [&]() -> const std::string* { return at < tokens.size() ? &tokens[at++] : nullptr; };

    ScreenList out;
    std::unordered_map<std::uint32_t, std::size_t> by_hash;
    for (;;) {
        const std::string* tok = next();
        if (!tok) return ends();
        // Quotes are gone by now, so even a quoted eof ends the list and no screen can have that
        // name.
        if (keyword(*tok, "eof")) break;
        ScreenListEntry screen;
        screen.name = latin1_text(*tok);
        const std::string* open = next();
        if (!open) return ends();
        if (*open != "{") return fail(fmt::format("{}: expected {{", screen.name));
        for (bool closed = false; !closed;) {
            const std::string* t = next();
            if (!t) return ends();
            const bool loadsets = keyword(*t, "loadsets");
            if (loadsets || keyword(*t, "layers")) {
                const std::string* brace = next();
                if (!brace) return ends();
                if (*brace != "{") return fail(fmt::format("{}: expected {{ after {}", screen.name, latin1_text(*t)));
                for (;;) {
                    const std::string* e = next();
                    if (!e) return ends();
                    if (*e == "}") break;
                    if (loadsets) {
                        // Names with a leading @ go to their own list, and both the stored text
                        // and the hash leave the @ out. The test for an empty token protects the
                        // index.
                        if (!e->empty() && (*e)[0] == '@')
                            screen.at_load_sets.push_back(hashed(latin1_text(e->substr(1))));
                        else
                            screen.load_sets.push_back(hashed(latin1_text(*e)));
                        continue;
                    }
                    // A layer is four tokens: number, two names and reload or noreload. After the
                    // number the next three are taken as they come, so a closing brace among them
                    // is read as a name or word.
                    ScreenListLayer layer;
                    layer.number = layer_number(*e);
                    const std::string* first = next();
                    if (!first) return ends();
                    const std::string* second = next();
                    if (!second) return ends();
                    const std::string* fourth = next();
                    if (!fourth) return ends();
                    layer.first_name = latin1_text(*first);
                    layer.second_name = latin1_text(*second);
                    layer.reload = keyword(*fourth, "reload");
                    // Any other fourth word leaves reload false and is kept with the screen's
                    // extra words.
                    if (!layer.reload && !keyword(*fourth, "noreload")) screen.extra_words.push_back(latin1_text(*fourth));
                    screen.layers.push_back(std::move(layer));
                }
            } else if (*t == "}") {
                closed = true;
            } else {
                screen.extra_words.push_back(latin1_text(*t));
            }
        }
        screen.hash = name_hash(screen.name);
        // Screens are told apart by hash alone, so two with the same name are refused just like a
        // true collision.
        if (auto it = by_hash.find(screen.hash); it != by_hash.end())
            return fail(fmt::format("screens {} and {} share a hash", out.screens[it->second].name, screen.name));
        // size() is the index the screen is about to get, so it must be read before push_back.
        by_hash.emplace(screen.hash, out.screens.size());
        out.screens.push_back(std::move(screen));
    }
    // eof has to be the last token of the file.
    if (at < tokens.size()) return fail(fmt::format("{} tokens after EOF", tokens.size() - at));
    return out;
}

}  // namespace kro_formats
