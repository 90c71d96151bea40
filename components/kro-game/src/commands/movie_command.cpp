// The movie subcommand: a disc .tgq movie as one PNG picture, all its
// pictures as raw YUV 4:2:0 or its sound as WAV; a remastered MP4 as one
// picture or its soundtrack.

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "kro_formats/jv_audio.hpp"
#include "kro_formats/text_helpers.hpp"
#include "kro_game/commands/tools.hpp"
#include "kro_game/base/fatal.hpp"
#include "kro_game/base/png.hpp"
#include "kro_game/frontend/tgq.hpp"
#include "kro_os/file.hpp"
#include "kro_video/decoders.hpp"
#include "kro_os/print.hpp"

namespace kro_game {

namespace {

namespace tx = kro_formats::text;

// Pictures per second of a disc movie, used both to turn --time into a picture number and to print
// the length: 250 pictures are 10.00 s.
constexpr double DISC_MOVIE_RATE = 25.0;
constexpr std::uint32_t REMASTERED_BOX = 4096;  // pictures of a remastered movie at their own size up to this

// The extension of --out picks what is written. Its case does not matter, and any other extension,
// or none, means png.
std::string out_kind(const fs::path& out) {
    const std::string ext = tx::ascii_lower(out.extension().string());
    if (ext == ".yuv") return "yuv";
    if (ext == ".wav") return "wav";
    return "png";
}

// The picture on show at a time, rounded down and held to the last one: 1.5 s is 37.5, so picture
// 37, and in a movie of 30 pictures it is 29. Negative times and NaN give picture 0. count must be
// at least 1, since count - 1 is unsigned and would wrap.
std::size_t picture_index(double time, std::size_t count) {
    const double product = time * DISC_MOVIE_RATE;
    std::uint64_t index = 0;
    // Converting a double that does not fit the integer type is undefined, so a huge time is set
    // to the largest value before any cast. The literal rounds to 2^64 as a double.
    if (product >= 18446744073709551615.0) index = std::numeric_limits<std::uint64_t>::max();
    else if (product > 0.0) index = static_cast<std::uint64_t>(product);
    return static_cast<std::size_t>(std::min<std::uint64_t>(index, count - 1));
}

void save_or_fail(const fs::path& path, std::span<const std::uint8_t> bytes) {
    // Callers go on to use their results straight after checks like this one, which relies on
    // fail_with_text not returning.
    if (auto saved = kro_os::save(path, bytes); !saved) fail_with_text(saved.error());
}

void save_wav_or_fail(const fs::path& path, const kro_formats::Pcm& pcm) {
    const auto wav = pcm.to_wav();
    if (!wav) fail_with_text(fmt::format("{}: {}", path.string(), wav.error().to_string()));
    save_or_fail(path, *wav);
}

// Reads and opens the movie once, then writes the one kind of output asked for. The file's bytes
// are needed past the opening, because the sound branch decodes them again on its own.
void disc_movie(const Args& args, const kro_assets::GameData& data, const std::string& file, const fs::path& out) {
    auto bytes = data.read(file, MAX_TGQ_FILE_BYTES);
    if (!bytes) fail_with_text(fmt::format("{}: {}", file, bytes.error().after(file)));
    auto movie = Tgq::open(*bytes);
    if (!movie) fail_with_text(fmt::format("{}: {}", file, movie.error().to_string()));
    const std::size_t count = movie->pictures.size();
    kro_os::print::err("{}: {}x{}, {} frames ({:.2f} s)", file, movie->width, movie->height, count,
               static_cast<double>(count) / DISC_MOVIE_RATE);
    const std::string kind = out_kind(out);
    if (kind == "png") {
        const std::size_t index = picture_index(args.time, count);
        auto picture = movie->frame(index);
        if (!picture) fail_with_text(fmt::format("{}: frame {}: {}", file, index, picture.error().to_string()));
        save_png(out, picture->width, picture->height, picture->to_rgba());
    } else if (kind == "yuv") {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::uint8_t> planes;
        // Each picture adds its whole Y plane, then U, then V, with no header between pictures.
        // All are gathered before saving, so a picture that fails to decode leaves no partial
        // file.
        for (std::size_t i = 0; i < count; ++i) {
            auto picture = movie->frame(i);
            if (!picture) fail_with_text(fmt::format("{}: frame {}: {}", file, i, picture.error().to_string()));
            planes.insert(planes.end(), picture->y.begin(), picture->y.end());
            planes.insert(planes.end(), picture->u.begin(), picture->u.end());
            planes.insert(planes.end(), picture->v.begin(), picture->v.end());
        }
        kro_os::print::err("decoded in {:.2f} s",
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        save_or_fail(out, planes);
    } else {
        auto pcm = kro_formats::jv_audio::decode_stream(bytes->bytes());
        if (!pcm) fail_with_text(fmt::format("{}: {}", file, pcm.error().to_string()));
        // A sample rate of zero would divide by zero, so the length is then given as 0. Otherwise
        // 44100 frames at 22050 Hz make 2.00 s.
        const double seconds = pcm->sample_rate == 0 ? 0.0
                                                     : static_cast<double>(pcm->frames().first) / pcm->sample_rate;
        kro_os::print::err("{} Hz, {} channels, {:.2f} s", pcm->sample_rate, pcm->channels, seconds);
        save_wav_or_fail(out, *pcm);
    }
}

// A remastered movie: a file on disk, else the first of that name in the
// movie folders (--remastered, else the active packs', as the command line
// settled them).
void remastered_movie(const Args& args, const std::string& file, const fs::path& out) {
    std::optional<fs::path> path;
    // A file at the given path wins over the movie folders, which are then tried in order until
    // one has the movie.
    if (fs::is_regular_file(file)) path = fs::path(file);
    for (const fs::path& folder : args.remastered) {
        if (path) break;
        path = kro_video::find_remastered_movie(folder, file);
    }
    if (!path) fail_with_text(fmt::format("{}: no such remastered movie", file));
    auto movie = kro_video::open_remastered_movie(*path, REMASTERED_BOX, REMASTERED_BOX, args.openh264);
    if (!movie) fail_with_text(movie.error());
    kro_os::print::err("{} through {} at {}x{}", path->string(), movie->decoder, movie->width, movie->height);
    const std::string kind = out_kind(out);
    // Sound is settled before the wait for pictures below, so writing a WAV needs no picture to be
    // decoded.
    if (kind == "wav") {
        if (!movie->sound) fail_with_text(fmt::format("{}: no sound", path->string()));
        kro_os::print::err("{} Hz, {} channels, {:.2f} s", movie->sound->sample_rate, movie->sound->channels,
                   movie->sound_seconds());
        save_wav_or_fail(out, *movie->sound);
        return;
    }
    if (kind != "png") fail_with_text("a remastered movie gives a PNG picture or its WAV sound");
    // The newest picture due at --time: wait until a later one is pending or the movie ends.
    std::optional<kro_video::MovieFrame> shown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Each picture that comes due replaces the one before it. The deadline is looked at only when
    // no picture came, so a decoder that is slow but still delivering is not cut off, while a
    // silent one fails after 120 s.
    while (!movie->ended && !movie->pending) {
        if (auto f = movie->frame_at(args.time)) shown = std::move(f);
        else if (std::chrono::steady_clock::now() > deadline) fail_with_text(fmt::format("{}: no picture in time", path->string()));
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A picture may have come due between the last call in the loop and the loop's own test, so it
    // is asked for once more.
    if (auto f = movie->frame_at(args.time)) shown = std::move(f);
    if (!shown) fail_with_text(fmt::format("{}: no picture at {} s", path->string(), args.time));
    std::vector<std::uint8_t>& px = shown->pixels;
    // Swaps the first and third byte of each four-byte pixel: 10 20 30 255 becomes 30 20 10 255.
    // The bound i + 3 keeps the loop off an incomplete last pixel and cannot wrap on an empty
    // buffer.
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) std::swap(px[i], px[i + 2]);  // blue first to red first
    save_png(out, movie->width, movie->height, std::move(px));
}

}  // namespace

// The input's extension picks the reader: .mp4 in any case is a remastered movie, anything else is
// read from the game data. Both readers take *args.out, so its presence is checked first.
void movie_command(const Args& args, const kro_assets::GameData& data) {
    if (args.words.empty()) fail_with_text("movie needs a file");
    if (!args.out) fail_with_text("movie needs --out FILE.png|.yuv|.wav");
    const std::string& file = args.words[0];
    if (tx::ascii_lower(file).ends_with(".mp4"))
        remastered_movie(args, file, *args.out);
    else
        disc_movie(args, data, file, *args.out);
    kro_os::print::err("wrote {}", args.out->string());
}

}  // namespace kro_game
