/*
 * Renders effect plans as text in two layouts: tagged blocks of key and value lines with CRLF
 * endings, and named groups of nested layers with LF endings. Names, values and lines are copied
 * unescaped and in the given order.
 */
#include "kro_testkit/fx_writer.hpp"

namespace kro_testkit {

std::string fx_blocks(const std::vector<FxBlockPlan>& blocks) {
    std::string out;
    for (const FxBlockPlan& b : blocks) {
        out += "<" + b.kind + " name = \"" + b.name + "\">\r\n{\r\n";
        for (const auto& [key, value] : b.entries) out += "\t" + key + " = " + value + "\r\n";
        out += "}\r\n";
    }
    return out;
}

std::string fx_groups(const std::vector<FxGroupPlan>& groups) {
    std::string out;
    for (const FxGroupPlan& g : groups) {
        out += g.name + "\n{\n";
        for (const auto& layer : g.layers) {
            out += "\t{\n";
            for (const std::string& line : layer) out += "\t\t" + line + "\n";
            out += "\t}\n";
        }
        out += "}\n";
    }
    return out;
}

}  // namespace kro_testkit
