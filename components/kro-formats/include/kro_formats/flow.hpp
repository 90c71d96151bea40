#pragma once
// The front end's screen list ("Screens.lst", text) and screen flow
// ("game.flo", a binary graph of nodes, groups and links), both under
// "frontend/ScrnLst/".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kro_formats/util.hpp"

namespace kro_formats {

struct ScreenListLayer {
    std::string first_name;
    std::string second_name;
    std::int64_t number = 0;
    bool reload = false;
    friend bool operator==(const ScreenListLayer&, const ScreenListLayer&) = default;
};

struct ScreenListEntry {
    std::string name;
    std::vector<std::pair<std::string, std::uint32_t>> load_sets;     // text and its name hash
    std::vector<std::pair<std::string, std::uint32_t>> at_load_sets;  // written "@text"
    std::vector<ScreenListLayer> layers;
    std::vector<std::string> extra_words;
    std::uint32_t hash = 0;
    friend bool operator==(const ScreenListEntry&, const ScreenListEntry&) = default;
};

struct ScreenList {
    std::vector<ScreenListEntry> screens;

    static Result<ScreenList> parse(Bytes data);
};

struct FlowGroup {
    std::optional<std::uint32_t> parent;  // absent for root groups
    std::optional<std::string> name;
    std::uint32_t hash = 0;
    std::uint32_t entry = 0;  // the node at which the group begins
    std::uint32_t child_count = 0;
    friend bool operator==(const FlowGroup&, const FlowGroup&) = default;
};

struct FlowNode {
    std::optional<std::string> name;
    std::optional<std::array<std::string, 3>> strings;
    std::uint32_t group = 0;
    std::uint32_t hash = 0;
    std::array<std::uint32_t, 3> string_hashes{};
    std::uint32_t id = 0;
    std::uint32_t first_link = 0;
    std::uint32_t link_count = 0;
    friend bool operator==(const FlowNode&, const FlowNode&) = default;
};

struct FlowLink {
    std::uint32_t target = 0;
    std::uint32_t kind = 0;  // 0: target is a node, 1: target is a group
    friend bool operator==(const FlowLink&, const FlowLink&) = default;
};

struct Flow {
    std::vector<std::uint32_t> roots;
    std::vector<FlowGroup> groups;
    std::vector<FlowNode> nodes;
    std::vector<FlowLink> links;
    std::uint32_t version = 0;
    std::uint32_t has_names = 0;

    static Result<Flow> parse(Bytes data);

    // The lowest-numbered node with this hash.
    std::optional<std::uint32_t> node_by_hash(std::uint32_t hash) const;
    // Position of the node's first link whose target (node or group) has this hash.
    std::optional<std::uint32_t> follow(std::uint32_t node, std::uint32_t value) const;
    // The node that the node's link at `position` leads to (a group's entry
    // node). Named links_to because `links` is the field above.
    std::optional<std::uint32_t> links_to(std::uint32_t node, std::uint32_t position) const;

    friend bool operator==(const Flow&, const Flow&) = default;
};

}  // namespace kro_formats
