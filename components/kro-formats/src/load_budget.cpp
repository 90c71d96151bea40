/*
 * Meters what one load spends against a fixed limit per LoadCost, and refuses whatever would pass
 * it. Plain charges go through take_locked, which books the amount or records the refusal; the
 * picture methods keep a state per key on top of the same counters. Counters and records are
 * guarded by mutex_, while refusal lines are gathered in a local vector under the lock and sent to
 * the sink after it is released. The budget in force is a thread-local pointer that a Scope sets
 * and puts back.
 */
#include "kro_formats/load_budget.hpp"

#include <fmt/format.h>

#include "kro_formats/text_helpers.hpp"
#include "kro_os/print.hpp"

namespace kro_formats {

namespace {

// Per thread: a thread started inside another thread's Scope begins with null here and needs a
// Scope of its own.
thread_local LoadBudget* current_budget = nullptr;

std::size_t index(LoadCost cost) { return static_cast<std::size_t>(cost); }

// Each phrase must hold exactly one {} for the limit: load_refusal_line passes it as a run-time
// format string, which fmt cannot check at compile time.
std::string_view limit_phrase(LoadCost cost) {
    switch (cost) {
        case LoadCost::Files: return "opens more than {} files";
        case LoadCost::Lists: return "opens more than {} lists";
        case LoadCost::Entries: return "reads more than {} entries";
        case LoadCost::Bytes: return "reads more than {} bytes";
        case LoadCost::Pictures: return "decodes more than {} pictures";
        case LoadCost::FailedPictures: return "stops decoding after {} pictures that do not decode";
        case LoadCost::CpuTexels: return "holds more than {} texels of pictures";
        case LoadCost::GpuTexels: return "holds more than {} texels on the GPU";
        case LoadCost::ShaderTrials: return "runs more than {} shader trials";
        case LoadCost::SkeletonBytes: return "reads more than {} bytes of skeleton files";
    }
    return "passes a limit of {}";
}

void to_stderr(std::string_view line) { kro_os::print::write(kro_os::print::Stream::Err, line); }

}  // namespace

LoadLimits LoadLimits::game() {
    LoadLimits l;
    l[LoadCost::Files] = 65536;
    l[LoadCost::Lists] = 1024;
    l[LoadCost::Entries] = std::uint64_t{1} << 22;
    // 4 GiB, shifted in 64 bits because 2^32 does not fit a 32-bit integer.
    l[LoadCost::Bytes] = std::uint64_t{4} << 30;
    l[LoadCost::Pictures] = 16384;
    l[LoadCost::FailedPictures] = 64;
    l[LoadCost::CpuTexels] = MAX_LOAD_TEXELS;
    l[LoadCost::GpuTexels] = MAX_LOAD_TEXELS;
    l[LoadCost::ShaderTrials] = 64;
    // A skeleton of 256 bones takes 22 KiB: this is hundreds of them.
    l[LoadCost::SkeletonBytes] = std::uint64_t{16} << 20;
    return l;
}

// The limit phrase is formatted on its own and inserted as an argument, so braces in a name are
// never read as format fields.
std::string load_refusal_line(std::string_view what, std::string_view load, LoadCost cost, std::uint64_t limit) {
    return fmt::format("{}: left out: {} {}", text::escape_controls(what), text::escape_controls(load),
                       fmt::format(fmt::runtime(limit_phrase(cost)), limit));
}

// An empty sink falls back to stderr, so sink_ can be called later without a check.
LoadBudget::LoadBudget(std::string load, LoadLimits limits, LineSink sink)
    : load_(std::move(load)), limits_(limits), sink_(sink ? std::move(sink) : LineSink(to_stderr)) {}

// The caller holds mutex_ and must pass the collected lines to say() once it has let go.
bool LoadBudget::take_locked(LoadCost cost, std::uint64_t n, std::string_view what, std::vector<std::string>& say) {
    const std::size_t i = index(cost);
    // Compared by subtraction so that used + n cannot wrap. With a limit of 64 and 60 used, n = 4
    // passes and lands on the limit, while n = 5 fails because 60 > 59.
    if (n <= limits_.max[i] && used_[i] <= limits_.max[i] - n) {
        used_[i] += n;
        if (keep_drawn_ && n > 0) {
            // The charge is also filed under the innermost key this thread is making, or under the
            // empty string when there is none.
            const auto& inside = making();
            const std::string_view under = inside.empty() ? std::string_view() : std::string_view(*inside.back());
            auto it = drawn_.find(under);
            if (it == drawn_.end()) it = drawn_.emplace(std::string(under), std::array<std::uint64_t, LOAD_COSTS>{}).first;
            it->second[i] += n;
        }
        return true;
    }
    // A refusal books nothing, so a smaller request may still pass later. The first refusal of a
    // cost produces a line; later ones raise the count alone.
    note_left_out_locked(cost, what);
    if (refused_[i]++ == 0) {
        lines_.push_back(load_refusal_line(what, load_, cost, limits_.max[i]));
        say.push_back(lines_.back());
    }
    return false;
}

void LoadBudget::say(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) sink_(line);
}

bool LoadBudget::take(LoadCost cost, std::uint64_t n, std::string_view what) {
    std::vector<std::string> lines;
    bool ok = false;
    {
        std::lock_guard lock(mutex_);
        ok = take_locked(cost, n, what, lines);
    }
    // Called without the lock, so a slow sink blocks no other thread and a sink that calls back
    // into the budget does not deadlock.
    say(lines);
    return ok;
}

void LoadBudget::tell(std::string_view line) {
    {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
        // Makes refused_any() true even when no cost was refused.
        told_ = true;
    }
    sink_(line);
}

bool LoadBudget::fits(LoadCost cost, std::uint64_t n) const {
    std::lock_guard lock(mutex_);
    const std::size_t i = index(cost);
    return n <= limits_.max[i] && used_[i] <= limits_.max[i] - n;
}

void LoadBudget::give_back(LoadCost cost, std::uint64_t n) {
    std::lock_guard lock(mutex_);
    std::uint64_t& u = used_[index(cost)];
    // Stops at zero: an unsigned wrap would leave a huge use that refuses everything after it.
    u = n > u ? 0 : u - n;
}

std::uint64_t LoadBudget::used(LoadCost cost) const {
    std::lock_guard lock(mutex_);
    return used_[index(cost)];
}

std::uint64_t LoadBudget::limit(LoadCost cost) const { return limits_[cost]; }

std::uint64_t LoadBudget::refused(LoadCost cost) const {
    std::lock_guard lock(mutex_);
    return refused_[index(cost)];
}

bool LoadBudget::refused_any() const {
    std::lock_guard lock(mutex_);
    if (told_) return true;
    for (const std::uint64_t r : refused_)
        if (r > 0) return true;
    return false;
}

std::vector<std::string> LoadBudget::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// Once the set is full, only an item it does not already hold marks it as cut; a repeat loses
// nothing.
void LoadBudget::note_left_out_locked(LoadCost cost, std::string_view what) {
    if (!keep_left_out_) return;
    if (left_out_.size() >= MAX_KEPT_LEFT_OUT) {
        left_out_cut_ = left_out_cut_ || !left_out_.contains(std::pair{cost, std::string(what)});
        return;
    }
    left_out_.emplace(cost, std::string(what));
}

void LoadBudget::keep_left_out() {
    std::lock_guard lock(mutex_);
    keep_left_out_ = true;
}

LoadBudget::LeftOut LoadBudget::left_out() const {
    std::lock_guard lock(mutex_);
    return left_out_;
}

bool LoadBudget::left_out_cut() const {
    std::lock_guard lock(mutex_);
    return left_out_cut_;
}

// Looks up with find, so asking about an unknown key returns a default record and does not insert
// one.
PictureRecord LoadBudget::picture(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = pictures_.find(key);
    return it == pictures_.end() ? PictureRecord{} : it->second;
}

// Every left-out picture keeps its own refusal line in its record, though only the first per cost
// reaches lines_ and the sink. Needs mutex_ held.
void LoadBudget::leave_out_locked(PictureRecord& record, LoadCost passed, std::string_view what,
                                  std::vector<std::string>& say) {
    const std::string line = load_refusal_line(what, load_, passed, limits_[passed]);
    note_left_out_locked(passed, what);
    if (refused_[index(passed)]++ == 0) {
        lines_.push_back(line);
        say.push_back(line);
    }
    record = {PictureRecord::State::LeftOut, 0, line};
}

// Asks before decoding and charges nothing. Failures are tested first: with a limit of 64, the
// 64th failure closes the gate for every key that is still New.
bool LoadBudget::may_decode(const std::string& key, std::string_view what) {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        auto& record = pictures_[key];
        if (record.state != PictureRecord::State::New) return false;
        LoadCost passed = LoadCost::FailedPictures;
        if (used_[index(LoadCost::FailedPictures)] < limits_[LoadCost::FailedPictures]) {
            if (used_[index(LoadCost::Pictures)] < limits_[LoadCost::Pictures]) return true;
            passed = LoadCost::Pictures;
        }
        leave_out_locked(record, passed, what, lines);
    }
    say(lines);
    return false;
}

// Asks, once the size is known, whether the picture would fit. It reserves nothing, so another
// thread may take the room meanwhile and picture_decoded has to check again.
bool LoadBudget::may_hold(const std::string& key, std::uint64_t texels, std::string_view what) {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        auto& record = pictures_[key];
        if (record.state != PictureRecord::State::New) return record.state == PictureRecord::State::Decoded;
        const auto room = [&](LoadCost cost, std::uint64_t n) {
            return n <= limits_[cost] && used_[index(cost)] <= limits_[cost] - n;
        };
        LoadCost passed = LoadCost::Pictures;
        if (room(LoadCost::Pictures, 1)) {
            if (room(LoadCost::CpuTexels, texels)) return true;
            passed = LoadCost::CpuTexels;
        }
        leave_out_locked(record, passed, what, lines);
    }
    say(lines);
    return false;
}

bool LoadBudget::picture_decoded(const std::string& key, std::uint64_t texels, std::string_view what) {
    std::vector<std::string> lines;
    bool ok = false;
    {
        std::lock_guard lock(mutex_);
        auto& record = pictures_[key];
        // A second report for the same key returns here, so a picture is not charged twice.
        if (record.state == PictureRecord::State::Decoded) return true;
        LoadCost passed = LoadCost::Pictures;
        ok = take_locked(LoadCost::Pictures, 1, what, lines);
        if (ok && !take_locked(LoadCost::CpuTexels, texels, what, lines)) {
            // The two charges stand or fall together: the picture slot is returned when its texels
            // do not fit.
            used_[index(LoadCost::Pictures)] -= 1;
            passed = LoadCost::CpuTexels;
            ok = false;
        }
        record = ok ? PictureRecord{PictureRecord::State::Decoded, texels, {}}
                    : PictureRecord{PictureRecord::State::LeftOut, 0,
                                    load_refusal_line(what, load_, passed, limits_[passed])};
    }
    say(lines);
    return ok;
}

void LoadBudget::picture_failed(const std::string& key, std::string error) {
    std::lock_guard lock(mutex_);
    auto& record = pictures_[key];
    // A key that is already Failed is not counted again, so repeated reports do not use up the
    // failure limit.
    if (record.state == PictureRecord::State::Failed) return;
    record = {PictureRecord::State::Failed, 0, std::move(error)};
    ++used_[index(LoadCost::FailedPictures)];
}

// Value and done change under one lock, so whoever sees done while holding mutex_ also sees the
// value.
void LoadBudget::finish_memo(const MemoKey& key, std::shared_ptr<const void> value) {
    {
        std::lock_guard lock(mutex_);
        auto& entry = memo_[key];
        entry.value = std::move(value);
        entry.done = true;
    }
    made_.notify_all();
}

LoadBudget* LoadBudget::current() { return current_budget; }

// A stack of pointers, not copies: the strings must outlive their place on it.
std::vector<const std::string*>& LoadBudget::making() {
    thread_local std::vector<const std::string*> keys;
    return keys;
}

void LoadBudget::keep_drawn() {
    std::lock_guard lock(mutex_);
    keep_drawn_ = true;
}

LoadBudget::Drawn LoadBudget::drawn() const {
    std::lock_guard lock(mutex_);
    return drawn_;
}

// Scopes nest by remembering the previous budget, so they must end in reverse order, on the thread
// that opened them.
LoadBudget::Scope::Scope(LoadBudget& budget) : previous_(current_budget) { current_budget = &budget; }

LoadBudget::Scope::~Scope() { current_budget = previous_; }

}  // namespace kro_formats
