// Measuring and breaking front-end texts into positioned segments.

#include <algorithm>

#include "kro_plix/text.hpp"

namespace kro_plix {

namespace {

// Runs past this many are not recorded; a picture past it also takes no width.
constexpr std::size_t MAX_RUNS = 16;
enum class Align : std::uint8_t { Left, Centre, Right };

// A colour change or inline picture met while measuring. It is kept aside until the segments have
// their final x, then apply_runs cuts the segments at it.
struct Run {
    bool picture = false;
    bool at_start = false;  // nothing taken in its segment before it
    std::array<float, 4> colour{};
    std::uint32_t id = 0;
    std::size_t segment = 0;
    // Character widths since the segment or line began, leaving out pictures, whose widths
    // apply_runs adds to x itself.
    std::int32_t offset = 0;
    std::int32_t width = 0;
    std::size_t index = 0;
    // Length of the control code with its operands: a picture has two id units after it, a colour
    // four components.
    std::uint16_t units() const { return picture ? 3 : 5; }
};

// State of one layout. run() measures the text in a single pass, opening and closing segments, and
// apply_runs() then splits them at the recorded runs. The references belong to the caller and must
// outlive the layout.
struct Layout {
    const FontMetrics& font;
    const TextLayoutOptions& options;
    std::span<const std::uint16_t> text;
    const PictureSize& pictures;
    TextLayout out;
    std::vector<Run> runs;
    Align mode = Align::Left;
    // Width of the open segment on the current line, pictures included; run_offset is the same
    // without pictures.
    std::int32_t extent = 0;
    std::int32_t run_offset = 0;
    std::optional<std::pair<std::size_t, std::int32_t>> break_point;  // index, extent before it
    std::optional<std::uint16_t> previous;
    // line_taken lets the first character of a line through whatever its width; segment_taken
    // tells whether a run comes before the segment's first character.
    bool line_taken = false;
    bool segment_taken = false;
    bool coloured = false;
    std::array<float, 4> colour{};
    std::int32_t line_height = 0;
    float y = 0.0f;

    TextSegment& segment() { return out.segments.back(); }

    void start_segment(std::size_t first, float x, float at_y) {
        TextSegment s;
        s.first = static_cast<std::uint16_t>(first);
        s.x = x;
        s.y = at_y;
        // A colour set earlier carries over into each segment opened after it.
        if (coloured) {
            s.has_colour = 1;
            s.colour = colour;
        }
        out.segments.push_back(s);
        extent = 0;
        run_offset = 0;
        segment_taken = false;
    }

    void widen(float x) { out.width = std::max<std::uint16_t>(out.width, static_cast<std::uint16_t>(std::max(0.0f, x))); }

    // Ends the open segment before `end` and only now fixes its x, since alignment needs the full
    // width. With wrap_right 512 and extent 100, right gives 412 and centre 206. Left keeps the x
    // the segment began with, which may be a tab stop.
    void close_segment(std::size_t end) {
        TextSegment& s = segment();
        s.count = static_cast<std::uint16_t>(end - s.first);
        const std::int32_t free = static_cast<std::int32_t>(options.wrap_right) - extent;
        if (mode == Align::Right) s.x = static_cast<float>(free);
        else if (mode == Align::Centre) s.x = static_cast<float>(free / 2);
        widen(s.x + static_cast<float>(extent));
    }

    void next_line() {
        y += static_cast<float>(line_height);
        out.height = static_cast<std::uint16_t>(out.height + line_height);
        extent = 0;
        run_offset = 0;
        // The break point and the kerning partner belong to the line just ended, so neither may
        // reach into the next.
        break_point.reset();
        previous.reset();
        line_taken = false;
    }

    // Takes a character of `width`; false when the line wraps before it.
    bool take(std::int32_t width, std::uint16_t code) {
        const auto reach = static_cast<std::uint16_t>(extent + width);
        // Reaching wrap_right exactly already wraps: at origin 0 with a limit of 100, extent 90
        // plus width 10 does not fit. Letting the first character pass regardless is what keeps
        // run() from wrapping forever on a glyph wider than the line.
        if (options.origin[0] + static_cast<float>(reach) < static_cast<float>(options.wrap_right) || !line_taken) {
            extent += width;
            run_offset += width;
            previous = code;
            line_taken = true;
            segment_taken = true;
            return true;
        }
        return false;
    }

    // Ends the line before `at` (or at the break point); gives where measuring restarts.
    std::size_t wrap(std::size_t at) {
        std::size_t end = at, restart = at;
        // With a break point the line ends before that space, which falls in neither segment, and
        // extent goes back to the width measured up to it. Without one the line is cut at `at`,
        // and that character is measured again on the new line.
        if (break_point) {
            end = break_point->first;
            restart = end + 1;
            extent = break_point->second;
        }
        close_segment(end);
        // Runs in the part measured again are found again.
        std::erase_if(runs, [&](const Run& r) { return r.index >= restart; });
        next_line();
        start_segment(restart, 0.0f, y);
        return restart;
    }

    // Must be called before the picture's own width is added, so that the offset is where the run
    // begins.
    void record(Run r) {
        if (runs.size() >= MAX_RUNS) return;
        r.segment = out.segments.size() - 1;
        r.offset = run_offset;
        r.at_start = !segment_taken;
        runs.push_back(r);
    }

    void run() {
        line_height = font.line_height();
        out.height = static_cast<std::uint16_t>(line_height);
        // Spaces take the advance of the letter 's'.
        const std::int32_t space = font.advance('s');
        // Bit 4 wins over bit 2 when both are set.
        if ((options.flags & 4) != 0) mode = Align::Right;
        else if ((options.flags & 2) != 0) mode = Align::Centre;
        start_segment(0, 0.0f, 0.0f);

        std::size_t i = 0;
        while (i < text.size()) {
            const std::uint16_t c = text[i];
            if (c == 0) break;
            // A 64 is a glyph only as the first unit; elsewhere it takes a space's width but
            // offers no place to break.
            const bool character = c >= 65 || c == 13 || (c >= 16 && c <= 31) || (c >= 33 && c <= 63) ||
                                   (c == 64 && i == 0);
            if (character) {
                const std::int32_t width = font.advance(c) + (previous ? font.kerning(c, *previous) : 0);
                if (!take(width, c)) {
                    i = wrap(i);
                    continue;
                }
            } else if (c == 32 || c == 64) {
                // Set before take(), so a space that does not fit becomes the break itself and is
                // dropped.
                if (c == 32) break_point = std::pair{i, extent};
                if (!take(space, c)) {
                    i = wrap(i);
                    continue;
                }
            } else if (c == 10) {
                // In left mode the open segment runs on across the newline, so its width has to be
                // noted here before next_line() clears extent.
                widen(segment().x + static_cast<float>(extent));
                if (mode != Align::Left) {
                    close_segment(i);
                    next_line();
                    start_segment(i + 1, 0.0f, y);
                } else {
                    next_line();
                }
            } else if (c == 1 || c == 2 || c == 3) {
                const Align want = c == 1 ? Align::Left : c == 2 ? Align::Centre : Align::Right;
                if (want != mode) {
                    const bool holds = i > segment().first;
                    // Going back to left always opens a new segment. A change to centre or right
                    // while the segment is still empty only switches the mode, which applies when
                    // the segment closes. close_segment() comes before the switch because it
                    // aligns by the old mode.
                    if (c == 1 || holds) {
                        close_segment(i);
                        mode = want;
                        start_segment(i + 1, 0.0f, y);
                    } else {
                        mode = want;
                    }
                }
            } else if (c == 9) {
                if (mode == Align::Left) {
                    const float at = segment().x + static_cast<float>(extent);
                    close_segment(i);
                    float stop = at;
                    // The first stop beyond the current x is taken: at 60 with stops 50 and 120,
                    // the text goes on at 120. Entries of 0xFFFF are passed over, and with no stop
                    // left the x stays as it is.
                    for (const std::uint16_t t : options.tab_stops)
                        if (t != 0xFFFF && static_cast<float>(t) > at) {
                            stop = t;
                            break;
                        }
                    start_segment(i + 1, stop, y);
                    // The saved extent was measured in the segment just closed and means nothing
                    // in the new one.
                    break_point.reset();
                }
            } else if (c == 8) {
                std::array<float, 4> next{};
                for (std::size_t k = 0; k < 4; ++k)
                    next[k] = i + 1 + k < text.size() ? static_cast<float>(text[i + 1 + k]) / 255.0f : 0.0f;
                colour = next;
                coloured = true;
                Run r;
                r.colour = next;
                r.index = i;
                record(r);
                // Steps over the operands so they are not measured as characters; the loop's own
                // increment passes the code itself.
                i += 4;
            } else if (c == 11) {
                const std::uint32_t hi = i + 1 < text.size() ? text[i + 1] : 0;
                const std::uint32_t lo = i + 2 < text.size() ? text[i + 2] : 0;
                Run r;
                r.picture = true;
                // Units 0x0001 and 0x0002 make id 0x00010002.
                r.id = (hi << 16) | lo;
                r.index = i;
                if (pictures) {
                    if (const auto size = pictures(r.id); size && runs.size() < MAX_RUNS) {
                        r.width = size->first;
                        record(r);
                        // A picture does not wrap by itself, but its width counts when the next
                        // character is tested.
                        extent += r.width;
                    }
                }
                i += 2;
            }
            ++i;
        }
        // Operands cut off by the end of the text can carry i past it.
        close_segment(std::min(i, text.size()));
        apply_runs();
    }

    void apply_runs() {
        // Each segment's pieces as runs split it, with the offset each piece begins at.
        std::vector<std::vector<std::pair<TextSegment, std::int32_t>>> pieces;
        for (const TextSegment& s : out.segments) pieces.push_back({{s, 0}});
        for (const Run& r : runs) {
            auto& list = pieces[r.segment];
            auto& [holder, begins] = list.back();
            const std::size_t end = std::size_t{holder.first} + holder.count;
            const std::size_t after = std::min(end, r.index + r.units());
            // A run ahead of the segment's first character needs no split: the segment's start
            // moves past the code and takes the colour, or shifts right by the picture's width.
            if (r.at_start && list.size() == 1) {
                holder.count = static_cast<std::uint16_t>(end - after);
                holder.first = static_cast<std::uint16_t>(after);
                if (r.picture) {
                    out.pictures.push_back({r.id, holder.x, holder.y + options.origin[1]});
                    holder.x += static_cast<float>(r.width);
                } else {
                    holder.has_colour = 1;
                    holder.colour = r.colour;
                }
                continue;
            }
            // Distance from the start of the current last piece. Pictures before that piece are
            // already in holder.x, so only character widths are added.
            const float d = static_cast<float>(r.offset - begins);
            TextSegment next = holder;
            next.first = static_cast<std::uint16_t>(after);
            next.count = static_cast<std::uint16_t>(end - after);
            next.x = holder.x + d + (r.picture ? static_cast<float>(r.width) : 0.0f);
            if (r.picture) {
                out.pictures.push_back({r.id, holder.x + d, holder.y + options.origin[1]});
            } else {
                next.has_colour = 1;
                next.colour = r.colour;
            }
            // Cut only after `next` has been copied from it. With a colour code at index 2 in a
            // segment of units 0 to 7, the holder keeps 2 units and the next piece starts at 7
            // with 1.
            holder.count = static_cast<std::uint16_t>(r.index - std::min<std::size_t>(r.index, holder.first));
            // holder and begins refer into this list and may dangle once it grows, so this has to
            // come last.
            list.emplace_back(next, r.offset);
        }
        out.segments.clear();
        for (const auto& list : pieces)
            for (const auto& [s, begins] : list) out.segments.push_back(s);
    }
};

}  // namespace

TextLayout layout_text(std::span<const std::uint16_t> text, const FontMetrics& font, const PictureSize& pictures,
                       const TextLayoutOptions& options) {
    Layout l{font, options, text, pictures};
    l.run();
    // A member is not moved out implicitly on return; without the move the segments would be
    // copied.
    return std::move(l.out);
}

}  // namespace kro_plix
