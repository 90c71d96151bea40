// The router's HTTP replies and device descriptions: the reply, its XML
// texts, the WAN service chosen from a description, and URLs parsed and
// joined onto the description's location.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kro_net/upnp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)kro_net::parse_http_response(bytes);
    (void)kro_net::xml_text(text, "NewExternalIPAddress");
    (void)kro_net::xml_text(text, "controlURL");
    const auto location = kro_net::parse_http_url("http://192.168.1.1:5000/rootDesc.xml");
    if (location) {
        (void)kro_net::choose_wan_service(text, *location);
        (void)kro_net::join_url(*location, text);
    }
    if (auto url = kro_net::parse_http_url(text)) (void)kro_net::join_url(*url, "/ctl/IPConn");
    return 0;
}
