#pragma once
// UPnP port mapping for a hosting game: the router found by SSDP, its
// description read over HTTP, the WAN connection service chosen, and the
// SOAP actions AddPortMapping, GetExternalIPAddress and DeletePortMapping,
// on plain sockets with small HTTP and XML readers of their own.
//
// All calls block the calling thread within the limits they are given.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kro_net/socket.hpp"

namespace kro_net {

struct HttpUrl {
    std::string host;  // an IPv6 address without brackets
    std::string path = "/";
    std::uint16_t port = 80;
    // "http://host:port/path" (an IPv6 host in brackets).
    std::string to_string() const;
    friend bool operator==(const HttpUrl&, const HttpUrl&) = default;
};

struct WanService {
    std::string service_type;
    HttpUrl control;
    std::uint8_t preference = 0;  // lower is preferred
    friend bool operator==(const WanService&, const WanService&) = default;
};

struct Gateway {
    HttpUrl location;
    WanService service;
};

// Where the search goes and how much an answer may hold.
struct UpnpSettings {
    std::string ssdp_target = "239.255.255.250:1900";
    // Largest HTTP reply read; reading stops there.
    std::size_t http_reply_max = 1 << 20;
    // Locations kept from one search.
    std::size_t locations_max = 16;
    // The library folder: a permanent mapping is recorded there so that the
    // next start deletes it; none records nothing.
    std::optional<std::filesystem::path> record_folder;
};

inline constexpr std::string_view MAPPING_RECORD = "upnp-mapping.txt";
inline constexpr std::string_view MAPPING_DESCRIPTION = "KRO Remastered";

// A mapping at the router, deleted (best effort, within 2 s) when released
// or dropped. Call release() before ending the program another way.
class PortMapping {
public:
    PortMapping(HttpUrl control, std::string service_type, std::uint16_t port,
                std::optional<IpAddress> external_address, bool permanent,
                std::optional<std::filesystem::path> record);
    PortMapping(PortMapping&& other) noexcept;
    PortMapping& operator=(PortMapping&&) = delete;
    PortMapping(const PortMapping&) = delete;
    ~PortMapping();

    // Deletes the mapping and its record; once.
    void release();

    HttpUrl control;
    std::string service_type;
    std::uint16_t port = 0;
    std::optional<IpAddress> external_address;
    bool permanent = false;  // the router took only a lease of 0

private:
    std::optional<std::filesystem::path> record_;
    bool released_ = false;
};

// The whole step (a recorded mapping's release, the search, each
// description fetch and the calls) within the one limit.
std::expected<PortMapping, std::string> map_port(const IpAddress& ip, std::uint16_t port,
                                                 std::chrono::nanoseconds limit,
                                                 const UpnpSettings& settings = {});
// The search and every description fetch within the one limit; a step
// whose time has run out fails "the router did not answer in time".
std::expected<Gateway, std::string> discover_gateway(const IpAddress& ip, std::chrono::nanoseconds limit,
                                                     const UpnpSettings& settings = {});
std::optional<IpAddress> external_address(const Gateway& gateway, std::chrono::nanoseconds limit,
                                          const UpnpSettings& settings = {});

// Deletes the mapping that an earlier run recorded in the folder and the
// record; nothing when there is none. Failures are ignored.
void release_recorded_mapping(const std::filesystem::path& folder, const UpnpSettings& settings = {});

// ---- the steps

std::vector<HttpUrl> ssdp_search(const IpAddress& ip, std::chrono::nanoseconds limit,
                                 const UpnpSettings& settings = {});
std::expected<Gateway, std::string> fetch_gateway(const HttpUrl& location, std::chrono::nanoseconds limit,
                                                  const UpnpSettings& settings = {});
std::optional<WanService> choose_wan_service(std::string_view description, const HttpUrl& location);
std::optional<HttpUrl> parse_http_url(std::string_view text);
std::optional<HttpUrl> join_url(const HttpUrl& base, std::string_view reference);

struct HttpReply {
    std::uint16_t status = 0;
    std::string body;
};
// Reads until the peer closes, a read fails, the limit has passed in all, or
// the reply reaches the settings' size bound. The URL's host must be an
// address on the local network (loopback, private, link-local): a host name
// is refused unresolved, and so is a public address. The search drops
// answers whose location names such a host.
std::expected<HttpReply, std::string> http_request(const HttpUrl& url, std::string_view method,
                                                   std::string_view extra_headers, std::string_view body,
                                                   std::chrono::nanoseconds limit,
                                                   const UpnpSettings& settings = {});
std::optional<HttpReply> parse_http_response(std::span<const std::uint8_t> bytes);
std::expected<std::string, std::string> soap_call(const HttpUrl& control, std::string_view service_type,
                                                  std::string_view action,
                                                  const std::vector<std::pair<std::string, std::string>>& arguments,
                                                  std::chrono::nanoseconds limit,
                                                  const UpnpSettings& settings = {});
std::optional<std::string> xml_text(std::string_view text, std::string_view name);
// Whether the router took only a permanent mapping, or the error.
std::expected<bool, std::string> add_port_mapping(const Gateway& gateway, const IpAddress& ip, std::uint16_t port,
                                                  std::chrono::nanoseconds limit,
                                                  const UpnpSettings& settings = {});
void delete_port_mapping(const HttpUrl& control, std::string_view service_type, std::uint16_t port,
                         const UpnpSettings& settings = {});

}  // namespace kro_net
