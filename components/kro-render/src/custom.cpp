// Pack shader checks and the matching of pack shader materials to meshes.

#include "kro_render/custom.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_formats/util.hpp"
#include "kro_render/remaster_look.hpp"
#include "kro_render/setup.hpp"

namespace kro_render::custom {

namespace {

// The text's characters, lower-cased.
std::vector<char32_t> lowered(std::string_view text) {
    // Lower-casing comes before decoding because it works on the whole text and may change its
    // byte length, so the loop below measures the lowered copy and not the input.
    const std::string lower = kro_formats::text::unicode_lower(text);
    std::vector<char32_t> out;
    out.reserve(lower.size());
    for (std::size_t i = 0; i < lower.size();) {
        const auto [c, len] = kro_formats::decode_utf8(lower, i);
        out.push_back(c);
        // Steps by the bytes the character took, so glob_match can later compare whole characters
        // and "?" stands for one letter even where UTF-8 needs several bytes.
        i += len;
    }
    return out;
}

// Skips white space and comments (line and nested block) from i.
std::size_t skip_blank(std::string_view t, std::size_t i) {
    while (i < t.size()) {
        const char c = t[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            ++i;
        } else if (t.substr(i, 2) == "//") {
            while (i < t.size() && t[i] != '\n') ++i;
        } else if (t.substr(i, 2) == "/*") {
            int depth = 0;
            while (i < t.size()) {
                if (t.substr(i, 2) == "/*") {
                    ++depth;
                    i += 2;
                } else if (t.substr(i, 2) == "*/") {
                    i += 2;
                    if (--depth == 0) break;
                } else {
                    ++i;
                }
            }
        } else {
            break;
        }
    }
    return i;
}

// Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as part of a word, so a name
// with such letters is not cut in two. The cast matters because plain char may be signed, which
// would make those bytes negative.
bool ident_char(char c) {
    return kro_formats::text::ascii_alnum(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// The identifier that starts exactly at i, or an empty view if a sign or the end of the text is
// there. i may equal t.size() but not exceed it, or substr throws. The view points into t.
std::string_view word_at(std::string_view t, std::size_t i) {
    std::size_t j = i;
    while (j < t.size() && ident_char(t[j])) ++j;
    return t.substr(i, j - i);
}

// Where and what the first compile error was. The line counts from the start of the joined text,
// engine part included, and 0 stands for no known position.
struct Place {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::string message;
};

}  // namespace

// Walks the text token by token, with comments skipped, so an entry point that is commented out
// does not count. For "@fragment fn fs_main" the attribute sets the flag, "fn" finds it still set,
// and the next word decides. "fn fs_main" alone gives false because the flag was never set.
bool has_fragment_main(std::string_view t) {
    std::size_t i = 0;
    bool fragment = false;  // inside the attributes that follow @fragment
    while (true) {
        i = skip_blank(t, i);
        if (i >= t.size()) return false;
        if (t[i] == '@') {
            i = skip_blank(t, i + 1);
            const std::string_view name = word_at(t, i);
            i += name.size();
            // The flag is set here but not cleared by a different attribute, so "@fragment" may
            // stand before or after others on the same function.
            if (name == "fragment") fragment = true;
            // Blanks may stand between the attribute's name and its arguments. i moves on only if
            // a parenthesis really follows.
            const std::size_t after = skip_blank(t, i);
            if (after < t.size() && t[after] == '(') {  // attribute arguments
                // Arguments may hold parentheses of their own, so the depth is counted: in "@a((1
                // + 2) * 3)" the first ")" brings it from 2 to 1 and the last one to 0, which ends
                // the skip.
                int depth = 0;
                i = after;
                while (i < t.size()) {
                    if (t[i] == '(') ++depth;
                    if (t[i] == ')' && --depth == 0) {
                        ++i;
                        break;
                    }
                    ++i;
                }
            }
            continue;
        }
        const std::string_view w = word_at(t, i);
        if (w.empty()) {
            // Quoted text never appears in WGSL; any other sign ends attributes.
            fragment = false;
            ++i;
            continue;
        }
        i += w.size();
        // Only "fn" directly after the attributes counts. If the function has a different name, i
        // still stands behind "fn", so that name is read as an ordinary word in the next round and
        // the search goes on.
        if (fragment && w == "fn") {
            const std::size_t n = skip_blank(t, i);
            if (word_at(t, n) == "fs_main") return true;
        }
        fragment = false;
    }
}

// Compiles the engine's text and the pack's text as one module and returns it, or a message for
// the pack's author. Failures are reported in order of usefulness: the first compile error with
// its position, then a missing answer, then the validation error from the scope, then the missing
// entry point.
std::expected<ShaderModule, std::string> checked_module(const Gpu& gpu, std::string_view engine,
                                                        std::string_view pack, std::string_view label) {
    const std::string joined = fmt::format("{}\n{}", engine, pack);
    const std::uint64_t n = static_cast<std::uint64_t>(std::count(engine.begin(), engine.end(), '\n')) + 1;

    // The device's compiler reads and validates; its messages carry lines.
    gpu.push_error_scope(WGPUErrorFilter_Validation);
    ShaderModule module = shader_module(gpu.device(), joined, label);
    std::optional<Place> first;
    const bool answered = gpu.compilation_messages(module.get(), [&](const WGPUCompilationMessage& m) {
        // Warnings and notes are passed over, and only the first error is kept, since later ones
        // often follow from it.
        if (first || m.type != WGPUCompilationMessageType_Error) return;
        Place p;
        p.line = m.lineNum;
        p.column = m.linePos;
        // A WebGPU string may have null data, or a length of WGPU_STRLEN, which means that it ends
        // at a zero byte instead of having a counted length.
        if (m.message.data != nullptr)
            p.message = m.message.length == WGPU_STRLEN ? std::string(m.message.data)
                                                        : std::string(m.message.data, m.message.length);
        first = std::move(p);
    });
    // Popped before any return, so each push above has its pop and a failed check cannot leave a
    // scope behind for later GPU work.
    const auto scope = gpu.pop_error_scope();
    if (first) {
        std::string prefix;
        if (first->line > n && !joined.empty())
            prefix = fmt::format("line {}:{}: ", first->line - n, first->column);
        else if (first->line > 0 && !joined.empty())
            prefix = fmt::format("(the engine's interface, line {}) ", first->line);
        return std::unexpected(prefix + first->message);
    }
    if (!answered) return std::unexpected(std::string("the GPU gave no compilation result"));
    if (scope) return std::unexpected(*scope);
    // The compiler accepts a module without this entry point, so it needs its own test.
    if (!has_fragment_main(joined)) return std::unexpected(std::string("no `@fragment fn fs_main`"));
    return module;
}

// Keeps only the verdict: the module built for the check is dropped on return.
std::expected<void, std::string> check_shader(const Gpu& gpu, std::string_view engine, std::string_view pack) {
    auto module = checked_module(gpu, engine, pack, "pack shader check");
    if (!module) return std::unexpected(std::move(module.error()));
    return {};
}

// Only words the message; comparing the size with the limit is left to the caller.
std::string too_large_reason(std::uint64_t bytes) {
    return fmt::format("the shader is {} bytes, more than the {} a pack shader may have: it is left out", bytes,
                       MAX_PACK_SHADER_BYTES);
}

// Gives a message for just one index, the first past the cap, so a pack with many extras is
// reported once. With a cap of 4 and a count of 7, index 4 yields "this one and the 2 after it" (7
// - 4 - 1), while indices 5 and 6 yield nothing.
std::optional<std::string> past_cap_reason(bool posts, std::size_t index, std::size_t count) {
    const std::size_t cap = posts ? MAX_PACK_POST_PASSES : MAX_PACK_MATERIALS;
    if (index != cap || count <= cap) return std::nullopt;
    const std::string_view what = posts ? "post passes" : "materials";
    if (count == cap + 1) return fmt::format("more than {} {} in one pack: this one is left out", cap, what);
    return fmt::format("more than {} {} in one pack: this one and the {} after it are left out", cap, what,
                       count - cap - 1);
}

// The pack text is compiled behind the post pass text, so it may use what that declares, and its
// error lines are counted from the pack's own start.
std::expected<void, std::string> check_post_shader(const Gpu& gpu, std::string_view pack) {
    return check_shader(gpu, remaster::post_text(), pack);
}

// Same check as for post shaders, but behind the remaster text, so the two kinds of pack shader
// see different declarations.
std::expected<void, std::string> check_lighting_shader(const Gpu& gpu, std::string_view pack) {
    return check_shader(gpu, remaster::remaster_text(), pack);
}

// Matches the whole text without regard to case; "*" takes any run of characters, slashes
// included, and "?" exactly one. An empty pattern matches only an empty text.
bool glob_match(std::string_view pattern_text, std::string_view text_text) {
    const std::vector<char32_t> p = lowered(pattern_text), t = lowered(text_text);
    std::size_t pi = 0, ti = 0;
    std::optional<std::size_t> star_p, star_t;
    while (ti < t.size()) {
        // Tested before the literal comparison, so a "*" in the pattern stays a wildcard even if
        // the text has a "*" at the same place. The star first takes nothing.
        if (pi < p.size() && p[pi] == U'*') {
            star_p = pi++;
            star_t = ti;
        } else if (pi < p.size() && (p[pi] == U'?' || p[pi] == t[ti])) {
            ++pi;
            ++ti;
        } else if (star_p) {
            // On a mismatch the last star takes one more character and matching resumes behind it.
            // "*ab" on "aab" fails at the second "a", the star then takes the first "a", and "ab"
            // fits the rest. Going back to the latest star is enough.
            pi = *star_p + 1;
            ti = ++*star_t;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'*') ++pi;
    // The text is used up here, so what is left of the pattern may only be stars.
    return pi == p.size();
}

// Returns the matching entry's place counted from 1, with 0 for no match. The first entry that
// fits wins, so the order of materials sets their priority. Without a source, only the texture
// patterns can match.
std::uint16_t material_for(std::span<const PackMaterialShader> materials, std::string_view texture,
                           std::optional<std::string_view> source) {
    std::optional<std::string> path;
    if (source) {
        path = std::string(*source);
        // Patterns are compared with forward slashes in the path; the patterns themselves are not
        // converted.
        std::replace(path->begin(), path->end(), '\\', '/');
    }
    // The bound keeps i + 1 within 16 bits: the last index tried is 65534, which returns 65535 and
    // does not wrap to 0, the value for no match.
    for (std::size_t i = 0; i < materials.size() && i < 65535; ++i) {
        const PackMaterialShader& m = materials[i];
        const auto matches = [](const std::vector<std::string>& patterns, std::string_view s) {
            return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& g) { return glob_match(g, s); });
        };
        if (matches(m.texture_patterns, texture) || (path && matches(m.source_patterns, *path)))
            return static_cast<std::uint16_t>(i + 1);
    }
    return 0;
}

}  // namespace kro_render::custom
