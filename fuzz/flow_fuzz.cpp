/*
 * Parses the bytes as a flow graph and follows links from every node, then reads the same bytes as
 * a screen list.
 */
#include <cstddef>
#include <cstdint>

#include "kro_formats/flow.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kro_formats::Bytes bytes(data, size);
    if (auto flow = kro_formats::Flow::parse(bytes); flow && !flow->nodes.empty()) {
        for (std::uint32_t n = 0; n < flow->nodes.size(); ++n) {
            (void)flow->follow(n, flow->nodes[n].hash);
            // The bound is inclusive: with link_count 2, p runs 0, 1, 2, and a node without links
            // still gets one call.
            for (std::uint32_t p = 0; p <= flow->nodes[n].link_count; ++p) (void)flow->links_to(n, p);
        }
    }
    (void)kro_formats::ScreenList::parse(bytes);
    return 0;
}
