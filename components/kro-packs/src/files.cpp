#include "files.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "kro_formats/util.hpp"
#include "kro_ron/error.hpp"
#include "kro_ron/text.hpp"

namespace kro_packs::detail {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string system_text(int err) { return std::generic_category().message(err); }

bool is_white(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

// Start of the code point that ends at text[end - 1].
std::size_t last_start(std::string_view text, std::size_t end) {
    std::size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) --i;
    return i;
}

}  // namespace

std::expected<std::string, ReadError> read_text(const fs::path& path) {
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(open_file(path, false));
    if (!file) {
        const int err = errno;
        return std::unexpected(ReadError{err == ENOENT, system_text(err)});
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, n);
        if (n < sizeof buffer) break;
        // A device or pipe in a pack folder could give bytes without end.
        if (text.size() > MAX_TEXT_FILE) {
            return std::unexpected(
                ReadError{false, fmt::format("file is larger than {} bytes", MAX_TEXT_FILE)});
        }
    }
    if (std::ferror(file.get())) {
        const int err = errno != 0 ? errno : EIO;
        return std::unexpected(ReadError{false, system_text(err)});
    }
    if (!is_utf8(text)) return std::unexpected(ReadError{false, kro_ron::INVALID_UTF8});
    return text;
}

std::FILE* open_file(const fs::path& path, bool write) {
#ifdef _WIN32
    return ::_wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
    return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

bool is_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        auto [c, len] = kro_formats::decode_utf8(bytes, i);
        if (c == 0xfffd && !(len == 3 && bytes.substr(i, 3) == "\xef\xbf\xbd")) return false;
        i += len;
    }
    return true;
}

std::string lossy(std::string_view bytes) {
    if (is_utf8(bytes)) return std::string(bytes);
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        auto [c, len] = kro_formats::decode_utf8(bytes, i);
        if (c == 0xfffd) {
            out += "\xef\xbf\xbd";
        } else {
            out.append(bytes.substr(i, len));
        }
        i += len;
    }
    return out;
}

#ifdef _WIN32
namespace {
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD, or fails when strict.
std::optional<std::string> from_wide(std::wstring_view w, bool strict) {
    std::string out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t c = static_cast<char16_t>(w[i]);
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < w.size() && w[i + 1] >= 0xdc00 && w[i + 1] <= 0xdfff) {
            c = 0x10000 + ((c - 0xd800) << 10) + (static_cast<char16_t>(w[++i]) - 0xdc00);
        } else if (c >= 0xd800 && c <= 0xdfff) {
            if (strict) return std::nullopt;
            c = 0xfffd;
        }
        kro_ron::append_utf8(out, c);
    }
    return out;
}
}  // namespace

std::optional<std::string> path_utf8(const fs::path& path) { return from_wide(path.native(), true); }
fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }
std::string display(const fs::path& path) { return *from_wide(path.native(), false); }
#else
std::optional<std::string> path_utf8(const fs::path& path) {
    if (!is_utf8(path.native())) return std::nullopt;
    return path.native();
}
fs::path utf8_path(std::string_view text) { return fs::path(std::string(text)); }
std::string display(const fs::path& path) { return lossy(path.native()); }
#endif

std::string_view trim_white(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto [c, len] = kro_formats::decode_utf8(text, start);
        if (!is_white(c)) break;
        start += len;
    }
    std::size_t end = text.size();
    while (end > start) {
        const std::size_t at = last_start(text, end);
        auto [c, len] = kro_formats::decode_utf8(text, at);
        if (at + len != end || !is_white(c)) break;
        end = at;
    }
    return text.substr(start, end - start);
}

bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace kro_packs::detail
