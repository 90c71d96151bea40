/*
 * Turns messages into datagrams and back: a "KRON" tag, a version, a kind byte and a session
 * number, then a body that depends on the kind. Encoding appends values to a growing buffer;
 * decoding checks the header first, then reads the body in the same order through a cursor that
 * remembers failure. Integers travel low byte first, and variable-length fields carry a u16 byte
 * count. A change to the body of one kind has to be made in both encode_message and
 * decode_message, since nothing in the datagram names its fields.
 */
#include "kro_net/wire.hpp"

#include <algorithm>
#include <cstring>

#include "kro_formats/text_helpers.hpp"

namespace kro_net {

namespace {

// The largest count a u16 prefix can hold.
constexpr std::size_t FIELD_MAX = 65535;

class Writer {
public:
    Writer() { out_.reserve(64); }
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v) {
        for (int i = 0; i < 2; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void raw(const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        out_.insert(out_.end(), p, p + n);
    }
    // A u16 count and at most 65535 bytes.
    void field(const void* data, std::size_t n) {
        // Longer data is cut to its first 65535 bytes, so the count written always matches the
        // bytes that follow.
        n = std::min(n, FIELD_MAX);
        u16(static_cast<std::uint16_t>(n));
        raw(data, n);
    }
    // Moves the buffer out, so this must be the last call on a Writer.
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
};

// Cursor over borrowed bytes with a sticky failure flag. After one failed read, later reads yield
// zero or empty values and leave the position alone, so a caller can read a whole body and test
// ok() once at the end. The bytes must outlive the Reader and the spans take() returns.
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, std::size_t pos) : bytes_(bytes), pos_(pos) {}
    bool ok() const { return ok_; }
    std::size_t pos() const { return pos_; }
    bool at_end() const { return pos_ == bytes_.size(); }
    std::span<const std::uint8_t> take(std::size_t n) {
        // The subtraction cannot wrap as long as the starting position lies within the bytes,
        // because pos_ only advances after this check has passed.
        if (!ok_ || bytes_.size() - pos_ < n) {
            ok_ = false;
            return {};
        }
        auto s = bytes_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    // Builds a value low byte first: the bytes 34 12 (hex) give 0x1234. A failed take() gives an
    // empty span, so the loop does not run and the result is 0; only ok() tells that from a real
    // zero.
    std::uint64_t le(std::size_t n) {
        auto s = take(n);
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < s.size(); ++i) v |= std::uint64_t{s[i]} << (8 * i);
        return v;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(le(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(le(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(le(4)); }
    std::uint64_t u64() { return le(8); }
    std::vector<std::uint8_t> bytes_field() {
        // If the count itself cannot be read, u16() gives 0 and take(0) still returns empty, since
        // the flag is already set.
        auto s = take(u16());
        return {s.begin(), s.end()};
    }
    std::string text_field() {
        if (!ok_) return {};
        // Works on a copy of the position, which is stored back only on success.
        std::size_t p = pos_;
        auto t = read_text_field(bytes_, p);
        if (!t) {
            ok_ = false;
            return {};
        }
        pos_ = p;
        return std::move(*t);
    }
    // 0 or 1; anything else fails the read.
    bool presence() {
        std::uint8_t b = u8();
        if (b > 1) ok_ = false;
        return b == 1;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_;
    bool ok_ = true;
};

DecodeError malformed() { return DecodeError{DecodeError::Kind::Malformed, 0}; }

}  // namespace

std::string DecodeError::to_string() const {
    switch (kind) {
    case Kind::NotOurs: return "not a datagram of this game";
    case Kind::WrongVersion: return fmt::format("datagram version {}", version);
    case Kind::Malformed: break;
    }
    // Reached by Malformed, and by any value outside the enumerators.
    return "malformed datagram";
}

// Reads a u16 count and that many bytes of UTF-8 starting at pos. pos moves only on success: a
// count of 5 advances it by 7. On a short buffer or invalid UTF-8 it returns nullopt and pos keeps
// its value.
std::optional<std::string> read_text_field(std::span<const std::uint8_t> bytes, std::size_t& pos) {
    // Testing pos against the size first keeps the unsigned subtraction from wrapping.
    if (pos > bytes.size() || bytes.size() - pos < 2) return std::nullopt;
    std::size_t n = std::size_t{bytes[pos]} | (std::size_t{bytes[pos + 1]} << 8);
    if (bytes.size() - pos - 2 < n) return std::nullopt;
    auto body = bytes.subspan(pos + 2, n);
    auto text = kro_formats::text::check_utf8(body);
    if (!text) return std::nullopt;
    pos += 2 + n;
    return std::string(*text);
}

std::vector<std::uint8_t> encode_message(const Message& message, std::uint32_t session) {
    Writer w;
    w.raw("KRON", 4);
    w.u16(WIRE_VERSION);
    // The kind is the variant index plus one, so the order of the alternatives in Message is part
    // of the wire format and must agree with the case numbers in decode_message. Reordering them
    // would change the meaning of kinds already in use.
    w.u8(static_cast<std::uint8_t>(message.index() + 1));
    w.u32(session);
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Hello>) {
                w.field(m.version.data(), m.version.size());
                w.u32(m.session);
                w.field(m.team.data(), m.team.size());
            } else if constexpr (std::is_same_v<T, SetupText>) {
                w.field(m.text.data(), m.text.size());
            } else if constexpr (std::is_same_v<T, Loaded>) {
                w.u64(m.hash);
            } else if constexpr (std::is_same_v<T, Ping> || std::is_same_v<T, Pong> ||
                                 std::is_same_v<T, Probe>) {
                w.u32(m.token);
            } else if constexpr (std::is_same_v<T, Start>) {
                w.u8(m.delay);
            } else if constexpr (std::is_same_v<T, Inputs>) {
                w.u32(m.first);
                w.u8(m.frame_size);
                // A frame size of 0 gives a count of 0 instead of a division by zero.
                std::size_t count = m.frame_size == 0 ? 0 : m.frames.size() / m.frame_size;
                w.u8(static_cast<std::uint8_t>(count));
                // Frames go out without a byte count, because the reader derives it from the two
                // bytes before: 3 frames of 4 bytes are 12 bytes.
                w.raw(m.frames.data(), m.frames.size());
                w.u32(m.ack);
                w.u32(m.stepped);
                // A presence byte of 0 or 1 tells the reader whether the optional part follows.
                w.u8(m.hash ? 1 : 0);
                if (m.hash) {
                    w.u32(m.hash->frame);
                    w.u64(m.hash->hash);
                }
                w.u32(m.time);
                w.u8(m.echo ? 1 : 0);
                if (m.echo) {
                    w.u32(m.echo->time);
                    w.u16(m.echo->hold);
                }
            } else if constexpr (std::is_same_v<T, Notice>) {
                w.field(m.text.data(), m.text.size());
            } else if constexpr (std::is_same_v<T, Info>) {
                w.field(m.version.data(), m.version.size());
                w.field(m.info.data(), m.info.size());
                w.u32(m.token);
            }
        },
        message);
    return w.take();
}

// Checks run from general to specific: foreign tag, short header, version, kind, then body. A
// datagram of another version is therefore reported with its number before its kind or body is
// interpreted.
std::expected<Decoded, DecodeError> decode_message(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "KRON", 4) != 0)
        return std::unexpected(DecodeError{DecodeError::Kind::NotOurs, 0});
    if (bytes.size() < HEADER_SIZE) return std::unexpected(malformed());
    // Starts just past the four tag bytes compared above.
    Reader r(bytes, 4);
    std::uint16_t version = r.u16();
    if (version != WIRE_VERSION) return std::unexpected(DecodeError{DecodeError::Kind::WrongVersion, version});
    std::uint8_t kind = r.u8();
    if (kind < 1 || kind > 10) return std::unexpected(malformed());
    Decoded d;
    d.session = r.u32();
    switch (kind) {
    case 1: {
        Hello h;
        h.version = r.text_field();
        h.session = r.u32();
        // Read as raw bytes with no UTF-8 check, unlike the version text before it.
        h.team = r.bytes_field();
        d.message = std::move(h);
        break;
    }
    case 2: d.message = SetupText{r.bytes_field()}; break;
    case 3: d.message = Loaded{r.u64()}; break;
    case 4: d.message = Ping{r.u32()}; break;
    case 5: d.message = Pong{r.u32()}; break;
    case 6: d.message = Start{r.u8()}; break;
    case 7: {
        Inputs in;
        in.first = r.u32();
        in.frame_size = r.u8();
        std::uint8_t count = r.u8();
        // Both factors are single bytes, so at most 255 * 255 = 65025 bytes are asked for. If
        // fewer remain, take() returns an empty span and sets the failure flag.
        auto frames = r.take(std::size_t{count} * in.frame_size);
        in.frames.assign(frames.begin(), frames.end());
        in.ack = r.u32();
        in.stepped = r.u32();
        // A failed read makes presence() false, so the optional part is skipped and the final
        // check rejects the datagram.
        if (r.presence()) {
            FrameHash fh;
            fh.frame = r.u32();
            fh.hash = r.u64();
            in.hash = fh;
        }
        in.time = r.u32();
        if (r.presence()) {
            Echo e;
            e.time = r.u32();
            e.hold = r.u16();
            in.echo = e;
        }
        d.message = std::move(in);
        break;
    }
    case 8: d.message = Notice{r.text_field()}; break;
    case 9: d.message = Probe{r.u32()}; break;
    case 10: {
        Info info;
        info.version = r.text_field();
        info.info = r.bytes_field();
        info.token = r.u32();
        d.message = std::move(info);
        break;
    }
    }
    // The one place where body failures surface. Leftover bytes are refused too, so a body must
    // match its kind's layout exactly; until this passes, the fields in d may be placeholder
    // zeros.
    if (!r.ok() || !r.at_end()) return std::unexpected(malformed());
    return d;
}

}  // namespace kro_net
