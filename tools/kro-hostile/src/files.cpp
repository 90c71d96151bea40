// File helpers, the streaming PNG writer and the RON scanner of the hostile packs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <zlib.h>

#include "hostile.hpp"
#include "kro_os/file.hpp"

namespace kro_hostile {

// Puts the material of a case on disk or builds it in memory: plain files, PNG bytes, a game
// folder mirrored through links, and edited RON texts. write_text goes through write_file, which
// makes the parent folders first, and the picture functions only return bytes for a caller to
// save. write_overlay works in two passes, the second laying its entries over what the first made.
// ron_tokens and ron_replace are a pair: one gives byte ranges into a text, the other cuts at
// those ranges, so both must be given the same text.
void make_folders(const fs::path& folder) {
    if (auto made = kro_os::make_folders(folder); !made) throw std::runtime_error(made.error());
}

// A new file of a case's own fresh folder (make refuses a folder that is
// there), created exclusively: no save through a temporary and a flush to
// disk for each of the many thousand files a case may hold.
void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    make_folders(path.parent_path());
    ::unlink(path.c_str());  // a part of the base the case writes again
    // O_EXCL fails on a path that exists, which is why the unlink has to come first. Unlinking
    // takes away a link itself, so its target is never opened or changed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(kro_os::failure(path, errno));
    const auto written = kro_os::write_all(fd, path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ::close(fd);
    // The result is looked at only after the close, so a failed write does not leave the
    // descriptor open.
    if (!written) throw std::runtime_error(written.error());
}

void write_text(const fs::path& path, std::string_view text) {
    write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

namespace {

// Highest byte first, the order PNG uses: 0x00000140 goes out as 00 00 01 40.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Appends one PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers type and data, hence the start kept in `at`.
void chunk(std::vector<std::uint8_t>& out, const char* type, std::span<const std::uint8_t> data, bool bad_crc = false) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, out.data() + at, static_cast<uInt>(out.size() - at)));
    // Flipping every bit gives a sum that differs from the true one whatever the data is.
    if (bad_crc) crc ^= 0xFFFF'FFFFu;
    put_u32(out, crc);
}

// Only one raw row is held at a time; what grows is the compressed data, which a plain picture
// keeps small. `broken` 0 gives a whole picture.
std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height, bool one_bit, int broken) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put_u32(ihdr, width);
    put_u32(ihdr, height);
    ihdr.push_back(one_bit ? 1 : 8);
    ihdr.push_back(one_bit ? 0 : 6);  // grey, or RGBA
    // Compression, filter method and interlace, all zero: deflate, the standard filters, no
    // interlacing.
    ihdr.insert(ihdr.end(), {0, 0, 0});
    chunk(out, "IHDR", ihdr);
    // One-bit rows round up to whole bytes: a width of 9 takes (9 + 7) / 8 = 2 bytes, and 36 as
    // RGBA. Widening to 64 bits first keeps width * 4 from wrapping.
    const std::uint64_t row_bytes = one_bit ? (std::uint64_t{width} + 7) / 8 : std::uint64_t{width} * 4;
    // The extra byte in front is the row's filter type, left at 0 for none. The fill loop starts
    // at 1 to keep it so.
    std::vector<std::uint8_t> row(1 + row_bytes, 0);
    std::vector<std::uint8_t> data;
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<std::uint8_t> buffer(1 << 16);
    for (std::uint32_t y = 0; y < height; ++y) {
        // A plain picture with one line of another colour every 64 rows.
        for (std::uint64_t x = 1; x < row.size(); ++x) row[x] = (y % 64 == 0) ? 0x00 : 0x9F;
        z.next_in = row.data();
        z.avail_in = static_cast<uInt>(row.size());
        const bool last = y + 1 == height;
        // A buffer filled to the end may mean that deflate holds more output, so the same row goes
        // round again until some room is left over.
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            data.insert(data.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0 || (last && z.avail_in != 0));
    }
    // With no rows the loop above never asks for Z_FINISH, so the stream is ended here and the
    // data is still a complete, empty zlib stream.
    if (height == 0) {
        z.avail_in = 0;
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        deflate(&z, Z_FINISH);
        data.insert(data.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    }
    deflateEnd(&z);
    if (broken == 1) data.resize(data.size() / 2);             // the picture's data cut short
    // Starting at 2 keeps the two-byte zlib header; bytes 2, 9, 16 and so on change. The checksum
    // is taken afterwards and matches the garbled bytes, so the damage shows only when the data is
    // inflated.
    if (broken == 3) for (std::size_t i = 2; i < data.size(); i += 7) data[i] ^= 0x5A;  // garbled data
    chunk(out, "IDAT", data, broken == 2);                     // 2: a wrong checksum
    // A picture cut short also lacks its end chunk, so the file stops right after IDAT.
    if (broken != 1) chunk(out, "IEND", {});
    return out;
}

}  // namespace

std::vector<std::uint8_t> png_of_size(std::uint32_t width, std::uint32_t height, bool one_bit) {
    return png(width, height, one_bit, 0);
}

std::vector<std::uint8_t> broken_png(int how) {
    if (how == 0) return {0x89, 'P', 'N', 'G'};  // the signature only
    // `how` is passed on as png's `broken`: 1, 2 and 3 each choose a kind of damage.
    return png(64, 64, false, how);
}

namespace {

// The sizes are compared first, so std::equal never reads past the end of b. The casts matter
// because tolower is undefined for negative char values.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// rel under root, each part spelled as an entry already there spells it
// (letter case aside), as the game's data folder is read.
fs::path spelled_as_there(const fs::path& root, const fs::path& rel) {
    fs::path at = root;
    for (const fs::path& part : rel) {
        fs::path next = at / part;
        std::error_code ec;
        // The exact spelling wins, and the folder is scanned only when it is missing.
        // symlink_status makes a dangling link count as there. A part that matches nothing keeps
        // its own spelling.
        if (!fs::exists(fs::symlink_status(next, ec)))
            for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec))
                if (same_ignoring_case(it->path().filename().string(), part.string())) {
                    next = it->path();
                    break;
                }
        at = next;
    }
    return at;
}

// Does nothing while ec is clear, so it can follow each step directly.
void fail_at(const fs::path& path, const std::error_code& ec) {
    if (ec) throw std::runtime_error(path.string() + ": " + ec.message());
}

}  // namespace

void write_overlay(const fs::path& data, const fs::path& disc, const fs::path& out) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(out, ec))) throw std::runtime_error(out.string() + ": already there");
    make_folders(out);
    // The data: its folders made, its files linked (never written through).
    const fs::path root = fs::absolute(data, ec);
    fail_at(data, ec);
    // The root was made absolute because each link stores the entry's path as its target; a
    // relative one would be resolved from the link's own folder under out.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path to = out / it->path().lexically_relative(root);
        std::error_code made;
        if (it->is_directory(made) && !it->is_symlink(made)) fs::create_directory(to, made);
        else fs::create_symlink(it->path(), to, made);
        fail_at(to, made);
    }
    fail_at(data, ec);
    // The overlay's entries in their own kinds over the data's; a disc that is
    // no folder of the pack's own (a link out) lays nothing over it.
    const fs::file_status top = fs::symlink_status(disc, ec);
    // A disc that does not exist ends here as well, leaving a plain mirror of the data.
    if (ec || !fs::is_directory(top)) return;
    for (fs::recursive_directory_iterator it(disc, ec), end; !ec && it != end; it.increment(ec)) {
        // The lookup runs against out, so it finds the spellings of the data from the first pass
        // and also those of disc entries laid earlier.
        const fs::path to = spelled_as_there(out, it->path().lexically_relative(disc));
        std::error_code made;
        const fs::file_status kind = it->symlink_status(made);
        const fs::file_status there = fs::symlink_status(to, made);
        if (fs::is_directory(kind)) {
            if (fs::is_directory(there)) continue;
            // A link or file in the way of a folder goes first, so what the disc holds inside
            // lands under out and not behind a link.
            fs::remove(to, made);
            fs::create_directory(to, made);
        } else {
            fs::remove_all(to, made);  // a mirrored folder holds links and folders only
            if (fs::is_symlink(kind)) fs::copy_symlink(it->path(), to, made);
            else if (fs::is_fifo(kind)) {
                if (::mkfifo(to.c_str(), 0600) != 0) made = std::error_code(errno, std::generic_category());
            } else if (fs::is_regular_file(kind)) fs::copy_file(it->path(), to, made);
        }
        fail_at(to, made);
    }
    fail_at(disc, ec);
}

// One pass from left to right, so the ranges come out ascending and never overlap, which
// ron_replace relies on. Comments give no token, and identifiers are eaten whole, so the 2 in vec2
// is not taken for a number.
std::vector<RonToken> ron_tokens(std::string_view t) {
    std::vector<RonToken> out;
    std::size_t i = 0;
    const auto ident = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
    while (i < t.size()) {
        const char ch = t[i];
        if (ch == '/' && i + 1 < t.size() && t[i + 1] == '/') {
            while (i < t.size() && t[i] != '\n') ++i;
        } else if (ch == '"') {
            const std::size_t b = i++;
            while (i < t.size() && t[i] != '"') i += t[i] == '\\' ? 2 : 1;
            ++i;
            // The range includes both quotes, so a replacement must bring its own. An unclosed
            // string, or a backslash as the last byte, moves i past the end; the min brings the
            // range back to the text.
            out.push_back({RonToken::String, b, std::min(i, t.size())});
        } else if (ch == '[') {
            out.push_back({RonToken::ListOpen, i, i + 1});
            ++i;
        } else if (std::isdigit(static_cast<unsigned char>(ch)) ||
                   ((ch == '-' || ch == '+' || ch == '.') && i + 1 < t.size() &&
                    std::isdigit(static_cast<unsigned char>(t[i + 1])))) {
            const std::size_t b = i++;
            // Letters and underscores belong to the number, so 0xFF and 1_000 are one token each.
            // A sign continues it only after an e: 1.5e-3 is one token, but 3-2 gives 3 and -2.
            while (i < t.size() && (ident(t[i]) || t[i] == '.' ||
                                    ((t[i] == '-' || t[i] == '+') && (t[i - 1] == 'e' || t[i - 1] == 'E'))))
                ++i;
            out.push_back({RonToken::Number, b, i});
        } else if (ident(ch)) {
            while (i < t.size() && ident(t[i])) ++i;
        } else {
            ++i;
        }
    }
    return out;
}

std::string ron_replace(std::string_view text, const std::vector<RonToken>& tokens, const std::vector<std::size_t>& which,
                        std::string_view with) {
    std::string out;
    std::size_t at = 0;
    for (const std::size_t k : which) {  // in ascending order
        const RonToken& tok = tokens[k];
        // In "size: 12, max: 3" with only the second number chosen, bytes 0 to 14 are copied, the
        // new text follows and `at` becomes 16. A repeated or descending index would make
        // tok.begin - at wrap.
        out.append(text.substr(at, tok.begin - at));
        out.append(with);
        at = tok.end;
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace kro_hostile
