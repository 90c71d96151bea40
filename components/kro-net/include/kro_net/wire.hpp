#pragma once
// The datagram format of network play: an 11-byte header ("KRON", version 2,
// kind, session value) and the payload of the kind, little-endian. One
// message is one UDP datagram.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace kro_net {

inline constexpr std::uint16_t WIRE_VERSION = 2;
inline constexpr std::size_t HEADER_SIZE = 11;
// Every receiver reads into a buffer of this size.
inline constexpr std::size_t RECEIVE_BUFFER = 2048;

struct Hello {
    std::string version;
    std::uint32_t session = 0;
    std::vector<std::uint8_t> team;
    friend bool operator==(const Hello&, const Hello&) = default;
};
struct SetupText {
    std::vector<std::uint8_t> text;
    friend bool operator==(const SetupText&, const SetupText&) = default;
};
struct Loaded {
    std::uint64_t hash = 0;
    friend bool operator==(const Loaded&, const Loaded&) = default;
};
struct Ping {
    std::uint32_t token = 0;
    friend bool operator==(const Ping&, const Ping&) = default;
};
struct Pong {
    std::uint32_t token = 0;
    friend bool operator==(const Pong&, const Pong&) = default;
};
struct Start {
    std::uint8_t delay = 0;
    friend bool operator==(const Start&, const Start&) = default;
};
struct FrameHash {
    std::uint32_t frame = 0;
    std::uint64_t hash = 0;
    friend bool operator==(const FrameHash&, const FrameHash&) = default;
};
struct Echo {
    std::uint32_t time = 0;  // the last time value received from the receiver
    std::uint16_t hold = 0;  // milliseconds it was held before this send
    friend bool operator==(const Echo&, const Echo&) = default;
};
struct Inputs {
    std::uint32_t first = 0;
    std::uint8_t frame_size = 0;
    std::vector<std::uint8_t> frames;  // count = frames.size() / frame_size
    std::uint32_t ack = 0;
    std::uint32_t stepped = 0;
    std::optional<FrameHash> hash;
    std::uint32_t time = 0;
    std::optional<Echo> echo;
    friend bool operator==(const Inputs&, const Inputs&) = default;
};
struct Notice {
    std::string text;
    friend bool operator==(const Notice&, const Notice&) = default;
};
struct Probe {
    std::uint32_t token = 0;
    friend bool operator==(const Probe&, const Probe&) = default;
};
struct Info {
    std::string version;
    std::vector<std::uint8_t> info;
    std::uint32_t token = 0;
    friend bool operator==(const Info&, const Info&) = default;
};

// The kind byte is the alternative's index + 1.
using Message = std::variant<Hello, SetupText, Loaded, Ping, Pong, Start, Inputs, Notice, Probe, Info>;

struct DecodeError {
    enum class Kind : std::uint8_t { NotOurs, WrongVersion, Malformed };
    Kind kind = Kind::Malformed;
    std::uint16_t version = 0;  // WrongVersion: the version found
    std::string to_string() const;
    friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

struct Decoded {
    std::uint32_t session = 0;
    Message message;
};

// Never fails; texts and byte strings longer than 65535 bytes are cut there.
std::vector<std::uint8_t> encode_message(const Message& message, std::uint32_t session);
std::expected<Decoded, DecodeError> decode_message(std::span<const std::uint8_t> bytes);

// At pos: a u16 count and that many bytes of UTF-8; pos moves past them.
std::optional<std::string> read_text_field(std::span<const std::uint8_t> bytes, std::size_t& pos);

}  // namespace kro_net

template <>
struct fmt::formatter<kro_net::DecodeError> : fmt::formatter<std::string> {
    auto format(const kro_net::DecodeError& e, format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};
