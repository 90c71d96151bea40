/*
 * Writes a flow graph as counts followed by flat arrays of roots, groups, nodes and links, with
 * the names at the end if the flow has them. FlowBuilder assembles such a graph in call order:
 * groups nest through a stack of open indexes, and links attach to the node added last.
 */
#include "kro_testkit/flow_writer.hpp"

#include "kro_formats/name_hash.hpp"
#include "kro_testkit/byte_writer.hpp"
#include "latin1_bytes.hpp"

namespace kro_testkit {

namespace {

// The length is taken after conversion to Latin-1, since a character may need more bytes in UTF-8.
void counted(ByteWriter& w, std::string_view utf8) {
    const std::string bytes = latin1_bytes(utf8);
    w.u32(static_cast<std::uint32_t>(bytes.size())).raw(bytes);
}
}  // namespace

std::vector<std::uint8_t> write_flow(const kro_formats::Flow& f) {
    ByteWriter w;
    w.tag("FLOW").u32(f.version).u32(f.has_names);
    w.u32(static_cast<std::uint32_t>(f.roots.size())).u32(static_cast<std::uint32_t>(f.groups.size()));
    w.u32(static_cast<std::uint32_t>(f.nodes.size())).u32(static_cast<std::uint32_t>(f.links.size()));
    for (std::uint32_t r : f.roots) w.u32(r);
    for (const auto& g : f.groups) w.u32(g.hash).u32(g.entry).u32(g.child_count);
    for (const auto& n : f.nodes) {
        w.u32(n.hash);
        for (std::uint32_t h : n.string_hashes) w.u32(h);
        w.u32(n.id).u32(n.first_link).u32(n.link_count);
    }
    for (const auto& l : f.links) w.u32(l.target).u32(l.kind);
    if (f.has_names) {
        for (const auto& g : f.groups) counted(w, g.name.value_or(""));
        for (const auto& n : f.nodes) {
            counted(w, n.name.value_or(""));
            for (int k = 0; k < 3; ++k) counted(w, n.strings ? (*n.strings)[k] : "");
        }
    }
    return w.bytes;
}

// The entry is the index the next added node will get. A nested group counts as a child of the
// innermost open group; only a group opened with none open becomes a root.
std::uint32_t FlowBuilder::open_group(std::string_view name) {
    const auto index = static_cast<std::uint32_t>(flow_.groups.size());
    kro_formats::FlowGroup g;
    g.name = std::string(name);
    g.hash = kro_formats::name_hash(name);
    g.entry = static_cast<std::uint32_t>(flow_.nodes.size());
    if (open_.empty()) {
        flow_.roots.push_back(index);
    } else {
        g.parent = open_.back();
        ++flow_.groups[open_.back()].child_count;
    }
    flow_.groups.push_back(std::move(g));
    open_.push_back(index);
    return index;
}

// Needs an open group, since it pops the stack unconditionally.
void FlowBuilder::close_group() { open_.pop_back(); }

std::uint32_t FlowBuilder::node(std::string_view name, std::string_view a, std::string_view b, std::string_view c) {
    const auto index = static_cast<std::uint32_t>(flow_.nodes.size());
    kro_formats::FlowNode n;
    n.name = std::string(name);
    n.strings = std::array<std::string, 3>{std::string(a), std::string(b), std::string(c)};
    n.hash = kro_formats::name_hash(name);
    // An empty string is stored with hash 0 instead of being passed to name_hash.
    for (int k = 0; k < 3; ++k)
        n.string_hashes[k] = (*n.strings)[k].empty() ? 0 : kro_formats::name_hash((*n.strings)[k]);
    n.first_link = static_cast<std::uint32_t>(flow_.links.size());
    if (!open_.empty()) {
        n.group = open_.back();
        ++flow_.groups[open_.back()].child_count;
    }
    flow_.nodes.push_back(std::move(n));
    return index;
}

// Needs at least one node. A node's links must all be added before the next node, because they are
// stored as one run from first_link. The target isn't checked, so it may name a node that is added
// later.
void FlowBuilder::link_node(std::uint32_t target) {
    flow_.links.push_back({target, 0});
    ++flow_.nodes.back().link_count;
}

void FlowBuilder::link_group(std::uint32_t target) {
    flow_.links.push_back({target, 1});
    ++flow_.nodes.back().link_count;
}

kro_formats::Flow FlowBuilder::flow() const { return flow_; }

}  // namespace kro_testkit
