#pragma once
// The one way out for printed text. Every line the programs print leaves
// through here: controls escaped, overlong words and lines cut with a mark,
// so a terminal or a parent reading the pipe sees one printable line per call.
// Code never writes to standard output or standard error itself; the only
// raw writes are the named payloads at the end of this header.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace kro_os::print {

// Characters of one word (a run without spaces) and of one whole line.
inline constexpr std::size_t WORD_CAP = 300;
inline constexpr std::size_t LINE_CAP = 1000;

// Text made safe to show: C0 controls, DEL and bytes that are not UTF-8 as
// "\x1b"; C1 controls, the bidirectional embeddings, overrides, isolates and
// marks, and the line and paragraph separators U+2028 and U+2029 as
// "\u{2028}". Everything else is kept. Nothing is cut.
std::string escape(std::string_view text);

// One printed line as it leaves: escaped as above (up to eight tabs that
// open the line are kept, as indentation), each word past WORD_CAP
// characters cut, and a line past LINE_CAP cut so that it ends within
// LINE_CAP characters, with "…(N bytes cut)" where the cut falls.
std::string line(std::string_view text);

enum class Stream { Err, Out };

// line(text) and a line feed, written in one piece (lines from several
// threads never mix); standard output is flushed after each line.
void write(Stream stream, std::string_view text);

// One line to standard error or standard output, formatted with {fmt}; the
// line feed is added here, so the text carries none.
template <typename... Args>
void err(fmt::format_string<Args...> format, Args&&... args) {
    write(Stream::Err, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void out(fmt::format_string<Args...> format, Args&&... args) {
    write(Stream::Out, fmt::format(format, std::forward<Args>(args)...));
}

// Several lines, each written as write does, together (no other line comes
// between them).
void write_lines(Stream stream, std::span<const std::string> lines);

// The program's own text of several lines (a usage text): split at its line
// feeds, each line written as write does; an empty text writes nothing.
void lines(Stream stream, std::string_view text);

// A line for a log or result file: line(text) and a line feed, for a caller
// that appends it to its file.
std::string file_line(std::string_view text);

// While one is alive, the lines written to standard error (from any thread)
// are held in it instead of written: for a report that shows among its own
// lines what the readers it ran said, through this writer again. Each line
// is held once, as its text was given (its first MAX_LINE_BYTES), at most
// MAX_HELD; past them only counted. The newest one alive holds; ending it
// gives the hold back to the one before.
class HeldErrors {
public:
    static constexpr std::size_t MAX_HELD = 256;
    static constexpr std::size_t MAX_LINE_BYTES = 8192;
    HeldErrors();
    ~HeldErrors();
    HeldErrors(const HeldErrors&) = delete;
    HeldErrors& operator=(const HeldErrors&) = delete;
    // The lines held, in the order first written.
    std::vector<std::string> lines() const;
    // Lines past MAX_HELD, not held.
    std::size_t dropped() const;

private:
    friend struct HeldAccess;
    HeldErrors* before_ = nullptr;
    std::vector<std::string> lines_;
    std::size_t dropped_ = 0;
};

// Named exception: deliberate payloads on standard output, written as they
// are (a WAV to pipe into a player). Nothing else goes out raw.
void payload(std::span<const std::uint8_t> bytes);

}  // namespace kro_os::print
