#pragma once
// Writer of screen-flow files ("game.flo") and a builder of valid flows.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kro_formats/flow.hpp"

namespace kro_testkit {

// The flow's records as they stand (hashes, entries, counts are not
// recomputed); the name section when `has_names` is set, absent texts
// written empty.
std::vector<std::uint8_t> write_flow(const kro_formats::Flow& flow);

// Builds a consistent named flow in walk order: groups open and close
// around the nodes they hold, links are added to the latest node.
class FlowBuilder {
public:
    // Opens a group as a child of the open group (or as a root).
    std::uint32_t open_group(std::string_view name);
    void close_group();
    std::uint32_t node(std::string_view name, std::string_view a = "", std::string_view b = "",
                       std::string_view c = "");
    // Links of the latest node, in order.
    void link_node(std::uint32_t target);
    void link_group(std::uint32_t target);

    // The flow with names, hashes, counts and first links filled in.
    kro_formats::Flow flow() const;

private:
    kro_formats::Flow flow_ = named();
    std::vector<std::uint32_t> open_;

    static kro_formats::Flow named() {
        kro_formats::Flow f;
        f.version = 1;
        f.has_names = 1;
        return f;
    }
};

}  // namespace kro_testkit
