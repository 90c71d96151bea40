#include "kro_os/print.hpp"
#include "kro_os/print_lines.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace kro_os::print {

namespace {

// One code point at s[i] and its length; a byte that does not start a valid
// UTF-8 sequence (overlong forms, surrogates and values past U+10FFFF
// included) is its own sequence of one byte, returned as none.
struct Decoded {
    char32_t c = 0;
    std::size_t len = 1;
    bool valid = true;
};

Decoded decode(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else return {0, 1, false};
    if (i + len > s.size()) return {0, 1, false};
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0, 1, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 1, false};
    return {cp, len, true};
}

bool is_bidi_control(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

constexpr char HEX[] = "0123456789abcdef";

// The escape of the character at s[i], appended to out; false when the
// character is kept as it is.
bool append_escape(std::string& out, const Decoded& d, unsigned char byte) {
    if (!d.valid || d.c < 0x20 || d.c == 0x7F) {
        out += "\\x";
        out += HEX[byte >> 4];
        out += HEX[byte & 0xF];
        return true;
    }
    if ((d.c >= 0x80 && d.c <= 0x9F) || is_bidi_control(d.c) || d.c == 0x2028 || d.c == 0x2029) {
        out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(d.c));
        return true;
    }
    return false;
}

std::string cut_mark(std::size_t bytes) { return fmt::format("…({} bytes cut)", bytes); }

// The most characters a cut mark takes: "…(", twenty digits, " bytes cut)".
constexpr std::size_t MARK_ROOM = 2 + 20 + 11;
// Tabs kept as they are at the start of a line.
constexpr std::size_t INDENT_CAP = 8;

std::mutex& stream_mutex() {
    static std::mutex m;
    return m;
}

// The hold in force, under stream_mutex.
HeldErrors* held = nullptr;

}  // namespace

struct HeldAccess {
    // Whether a line to stream was held (stream_mutex held by the caller).
    static bool hold(Stream stream, std::string_view text) {
        if (stream != Stream::Err || held == nullptr) return false;
        std::string kept(text.substr(0, HeldErrors::MAX_LINE_BYTES));
        if (std::find(held->lines_.begin(), held->lines_.end(), kept) != held->lines_.end()) return true;
        if (held->lines_.size() < HeldErrors::MAX_HELD) held->lines_.push_back(std::move(kept));
        else ++held->dropped_;
        return true;
    }
    static void release() { held = nullptr; }
};

HeldErrors::HeldErrors() {
    const std::lock_guard lock(stream_mutex());
    before_ = held;
    held = this;
}

HeldErrors::~HeldErrors() {
    const std::lock_guard lock(stream_mutex());
    if (held == this) held = before_;
}

std::vector<std::string> HeldErrors::lines() const {
    const std::lock_guard lock(stream_mutex());
    return lines_;
}

std::size_t HeldErrors::dropped() const {
    const std::lock_guard lock(stream_mutex());
    return dropped_;
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        if (!append_escape(out, d, static_cast<unsigned char>(text[i]))) out += text.substr(i, d.len);
        i += d.len;
    }
    return out;
}

std::string line(std::string_view text) {
    std::string out;
    out.reserve(std::min(text.size(), LINE_CAP + 64));
    std::size_t i = 0;
    // Tabs that open the line are the program's own indentation: a few, and
    // counted with the line.
    while (i < text.size() && i < INDENT_CAP && text[i] == '\t') out += text[i++];
    std::size_t line_chars = i;
    std::size_t word_chars = 0;
    // The last place where the line could end with a cut mark and still be
    // within LINE_CAP: where a line that turns out longer is cut.
    std::size_t fit_out = out.size();
    std::size_t fit_in = i;
    while (i < text.size()) {
        if (line_chars + MARK_ROOM <= LINE_CAP) {
            fit_out = out.size();
            fit_in = i;
        }
        if (line_chars > LINE_CAP) break;
        if (text[i] == ' ') {
            out += ' ';
            ++i;
            ++line_chars;
            word_chars = 0;
            continue;
        }
        if (word_chars >= WORD_CAP) {
            // The rest of the word goes; the line goes on after it.
            std::size_t end = text.find(' ', i);
            if (end == std::string_view::npos) end = text.size();
            const std::string mark = cut_mark(end - i);
            out += mark;
            line_chars += mark.size();
            i = end;
            continue;
        }
        const Decoded d = decode(text, i);
        const std::size_t before = out.size();
        if (!append_escape(out, d, static_cast<unsigned char>(text[i]))) {
            out += text.substr(i, d.len);
            line_chars += 1;
            word_chars += 1;
        } else {
            line_chars += out.size() - before;
            word_chars += out.size() - before;
        }
        i += d.len;
    }
    if (line_chars > LINE_CAP) {
        out.resize(fit_out);
        out += cut_mark(text.size() - fit_in);
    }
    return out;
}

std::string file_line(std::string_view text) { return line(text) + '\n'; }

void write(Stream stream, std::string_view text) {
    const std::string shown = file_line(text);
    std::FILE* f = stream == Stream::Err ? stderr : stdout;
    const std::lock_guard lock(stream_mutex());
    if (HeldAccess::hold(stream, text)) return;
    (void)std::fwrite(shown.data(), 1, shown.size(), f);
    (void)std::fflush(f);
}

void write_lines(Stream stream, std::span<const std::string> lines) {
    std::string shown;
    for (const std::string& l : lines) shown += file_line(l);
    std::FILE* f = stream == Stream::Err ? stderr : stdout;
    const std::lock_guard lock(stream_mutex());
    if (stream == Stream::Err && held != nullptr) {
        for (const std::string& l : lines) HeldAccess::hold(stream, l);
        return;
    }
    (void)std::fwrite(shown.data(), 1, shown.size(), f);
    (void)std::fflush(f);
}

void Lines::own(std::string_view text) {
    if (text.empty()) return;
    if (text.back() == '\n') text.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

std::string Lines::text() const {
    std::string shown;
    for (const std::string& l : lines) shown += file_line(l);
    return shown;
}

void write_lines(Stream stream, const Lines& lines) { write_lines(stream, std::span<const std::string>(lines.lines)); }

void lines(Stream stream, std::string_view text) {
    if (text.empty()) return;
    if (text.back() == '\n') text.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        write(stream, text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

namespace {

// An exception that ends the program uncaught is told through the writer
// too: its text may quote a path or a name from outside.
[[noreturn]] void on_terminate() {
    std::string told = "terminated";
    if (const std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            told = std::string("terminated by an uncaught exception: ") + x.what();
        } catch (...) {
            told = "terminated by an uncaught exception";
        }
    }
    {
        // The program's end is told, whatever holds its lines.
        const std::lock_guard lock(stream_mutex());
        HeldAccess::release();
    }
    write(Stream::Err, told);
    std::abort();
}

// Set before main: every program links the writer.
[[maybe_unused]] const std::terminate_handler PREVIOUS_TERMINATE = std::set_terminate(on_terminate);

}  // namespace

void payload(std::span<const std::uint8_t> bytes) {
    const std::lock_guard lock(stream_mutex());
    (void)std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    (void)std::fflush(stdout);
}

}  // namespace kro_os::print
