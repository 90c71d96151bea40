#pragma once
// One budget per load (a match, a screen, a pack check): every reader of the
// load draws from it the files and lists it opens, the entries and bytes it
// reads, the pictures it decodes, the texels it holds on the CPU and the GPU
// and the shader trials it runs. Past a limit the reader leaves the thing
// out, the budget says one line naming it, and the load goes on.
//
// The budget is shared by the threads of a load: every call locks.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <utility>
#include <vector>

namespace kro_formats {

enum class LoadCost : std::uint8_t {
    Files,           // files opened
    Lists,           // list files opened, each include counted
    Entries,         // entries read from lists, scenes and tables
    Bytes,           // bytes read
    Pictures,        // pictures decoded
    FailedPictures,  // pictures that failed to decode
    CpuTexels,       // texels of decoded pictures held on the CPU
    GpuTexels,       // texels of textures made on the GPU
    ShaderTrials,    // trial runs of pack shaders
    SkeletonBytes,   // bytes of skeleton files read (each kept parsed by the load)
};
inline constexpr std::size_t LOAD_COSTS = 10;

// The texels of pictures one load holds, on the CPU and on the GPU each:
// sixteen pictures of 2048 x 2048. With their levels that is about 340 MiB
// a side, which a software GPU holds in the process's memory too.
inline constexpr std::uint64_t MAX_LOAD_TEXELS = std::uint64_t{1} << 26;

struct LoadLimits {
    std::array<std::uint64_t, LOAD_COSTS> max{};

    std::uint64_t& operator[](LoadCost c) { return max[static_cast<std::size_t>(c)]; }
    std::uint64_t operator[](LoadCost c) const { return max[static_cast<std::size_t>(c)]; }

    // The game's limits for one load.
    static LoadLimits game();
};

// What the load has learnt of one picture, by the file it resolves to.
struct PictureRecord {
    enum class State : std::uint8_t { New, Decoded, Failed, LeftOut };
    State state = State::New;
    std::uint64_t texels = 0;  // Decoded: its texels
    std::string error;         // Failed: the decoder's text; LeftOut: the budget's line
};

class LoadBudget {
public:
    // Where the budget's lines go; the default writes each to standard error.
    using LineSink = std::function<void(std::string_view line)>;

    // load: how the lines name the load ("the match", "the screen", "the pack check").
    explicit LoadBudget(std::string load = "the load", LoadLimits limits = LoadLimits::game(), LineSink sink = {});
    LoadBudget(const LoadBudget&) = delete;
    LoadBudget& operator=(const LoadBudget&) = delete;

    // Draws n of the cost for what (a file, an entry, a picture: as the line
    // names it). True when it fits; otherwise nothing is drawn, the line
    // "{what}: left out: {load} {passes the limit}" is said (once per cost;
    // later refusals of the same cost are counted) and false is returned.
    bool take(LoadCost cost, std::uint64_t n, std::string_view what);
    // Whether n more would fit, drawing nothing and saying nothing.
    bool fits(LoadCost cost, std::uint64_t n) const;
    // Gives back n taken before (a thing let go within the load).
    void give_back(LoadCost cost, std::uint64_t n);

    // A loader's own line about what it left out of the load (a file it
    // refused, a part past its own caps): said and kept with the budget's
    // lines, so a caller that judges the load sees every refusal.
    void tell(std::string_view line);

    std::uint64_t used(LoadCost cost) const;
    std::uint64_t limit(LoadCost cost) const;
    // How many takes of the cost were refused.
    std::uint64_t refused(LoadCost cost) const;
    // Whether anything at all was refused, and the lines said so far.
    bool refused_any() const;
    std::vector<std::string> lines() const;
    const std::string& load() const { return load_; }

    // Pictures by the file they resolve to (key: the caller's identity of
    // that file, the same for every spelling of its name). New the first
    // time a key is asked about.
    PictureRecord picture(const std::string& key) const;
    // Whether the picture of key is to be decoded now: true only the first
    // time, while the load's failed pictures and its pictures are within
    // their limits. Past one, the picture is remembered as left out with the
    // budget's line (said once per limit).
    bool may_decode(const std::string& key, std::string_view what);
    // A picture of key whose header declares that many texels, asked before
    // it is decoded: whether it would fit the load's pictures and CPU texels
    // (drawing nothing). Past one, the picture is remembered as left out with
    // the budget's line (said once per limit) and is not to be decoded. A
    // picture decoded before fits; one failed or left out does not.
    bool may_hold(const std::string& key, std::uint64_t texels, std::string_view what);
    // A picture of key decoded with that many texels: draws one picture and
    // its texels from the CPU's budget. False when past it: the picture is
    // then remembered as left out with the line.
    bool picture_decoded(const std::string& key, std::uint64_t texels, std::string_view what);
    // A picture of key that failed to decode, remembered with the decoder's
    // text and counted against the load's failed pictures.
    void picture_failed(const std::string& key, std::string error);

    // A value made once per load and kind of key: the first call makes it
    // (outside the budget's lock, so make may draw from the budget and use
    // memo for other keys); later calls give the one made, a call on another
    // thread while it is made waiting for it. A key asked for again on the
    // thread that is making it (a cycle) gives null.
    template <class T, class Make>
    std::shared_ptr<const T> memo(const std::string& key, Make&& make) {
        const MemoKey k{std::type_index(typeid(T)), key};
        {
            std::unique_lock lock(mutex_);
            auto it = memo_.find(k);
            if (it != memo_.end()) {
                if (!it->second.done && it->second.maker == std::this_thread::get_id()) return nullptr;
                made_.wait(lock, [&] { return it->second.done; });
                return std::static_pointer_cast<const T>(it->second.value);
            }
            memo_.emplace(k, MemoEntry{nullptr, std::this_thread::get_id(), false});
        }
        std::shared_ptr<const T> value;
        making().push_back(&k.second);
        try {
            value = std::make_shared<const T>(std::forward<Make>(make)());
        } catch (...) {
            making().pop_back();
            finish_memo(k, nullptr);
            throw;
        }
        making().pop_back();
        finish_memo(k, value);
        return value;
    }

    // What the load drew of each cost since keep_drawn, by the key of the
    // value made once per load (memo) it was drawn while making, "" for the
    // rest: what two loads drew under one key is what a load holding both
    // draws once. Kept only for a load that asks (a probe), so that other
    // loads' takes do no more.
    using Drawn = std::map<std::string, std::array<std::uint64_t, LOAD_COSTS>, std::less<>>;
    void keep_drawn();
    Drawn drawn() const;

    // What each refusal since keep_left_out left out (as its line would name
    // it), by the cost it passed, each once: kept only for a load that asks,
    // at most MAX_KEPT_LEFT_OUT; left_out_cut says whether more were refused.
    using LeftOut = std::set<std::pair<LoadCost, std::string>, std::less<>>;
    static constexpr std::size_t MAX_KEPT_LEFT_OUT = 4096;
    void keep_left_out();
    LeftOut left_out() const;
    bool left_out_cut() const;

    // The budget of the load running on this thread, if one is in scope.
    static LoadBudget* current();
    // Puts a budget in scope on this thread for its lifetime (a worker of a
    // load opens one with the load's budget); scopes nest.
    class Scope {
    public:
        explicit Scope(LoadBudget& budget);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        LoadBudget* previous_;
    };

private:
    using MemoKey = std::pair<std::type_index, std::string>;
    struct MemoEntry {
        std::shared_ptr<const void> value;
        std::thread::id maker;
        bool done = false;
    };

    void finish_memo(const MemoKey& key, std::shared_ptr<const void> value);
    // The keys of the values this thread is making, innermost last.
    static std::vector<const std::string*>& making();
    bool take_locked(LoadCost cost, std::uint64_t n, std::string_view what, std::vector<std::string>& say);
    // The picture left out past the cost passed: its line kept and, the
    // first time that cost is passed, to be said.
    void leave_out_locked(PictureRecord& record, LoadCost passed, std::string_view what, std::vector<std::string>& say);
    void say(const std::vector<std::string>& lines);

    std::string load_;
    LoadLimits limits_;
    LineSink sink_;
    mutable std::mutex mutex_;
    std::array<std::uint64_t, LOAD_COSTS> used_{};
    std::array<std::uint64_t, LOAD_COSTS> refused_{};
    std::vector<std::string> lines_;
    bool told_ = false;
    std::map<std::string, PictureRecord, std::less<>> pictures_;
    std::map<MemoKey, MemoEntry> memo_;
    bool keep_drawn_ = false;
    Drawn drawn_;
    bool keep_left_out_ = false;
    bool left_out_cut_ = false;
    LeftOut left_out_;
    void note_left_out_locked(LoadCost cost, std::string_view what);
    std::condition_variable made_;
};

// The line a refusal says: "{what}: left out: {load} {passes the limit}",
// what's control characters escaped.
std::string load_refusal_line(std::string_view what, std::string_view load, LoadCost cost, std::uint64_t limit);

}  // namespace kro_formats
