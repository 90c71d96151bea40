/*
 * Serves script code that runs in the VM: it answers native calls by hash, reads and writes
 * globals through an index over the store entries, swaps string tables, and caps the log and the
 * queues per tick. A native call runs its handler first and then the callback the handler may have
 * requested, which enters the VM again with this front end. begin_queue_tick has to run once per
 * tick, or queue_room ends up refusing everything. Lookups that miss are mostly quiet, while
 * script failures travel back as VmResult errors.
 */
#include "kro_plix/frontend.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "kro_formats/name_hash.hpp"
#include "natives.hpp"
#include "kro_os/print.hpp"

namespace kro_plix {

std::span<const NativeName> native_table_names() {
    // Built on the first call and kept until the program ends, so the returned span stays valid.
    static const std::vector<NativeName> names = [] {
        std::vector<NativeName> out;
        for (const natives::Entry& e : natives::all()) out.push_back({e.name, e.hash});
        return out;
    }();
    return names;
}

FrontEnd::FrontEnd() {
    for (const natives::Entry& e : natives::all()) native_names.emplace(e.hash, std::string(e.name));
}

// An unknown hash and an unreadable address both give nullopt, so a caller can't tell the two
// apart.
std::optional<std::uint32_t> FrontEnd::global(const Vm& vm, std::uint32_t hash) const {
    const DataStoreEntry* e = find_store_entry(hash);
    if (e == nullptr) return std::nullopt;
    auto v = vm.memory.read_u32(e->address);
    if (!v) return std::nullopt;
    return *v;
}

std::optional<std::uint16_t> FrontEnd::global_u16(const Vm& vm, std::uint32_t hash, std::uint32_t index) const {
    const DataStoreEntry* e = find_store_entry(hash);
    if (e == nullptr) return std::nullopt;
    // A count of 0 is taken as one element: index 0 is then allowed and index 1 is not.
    const std::uint32_t count = e->count == 0 ? 1 : e->count;
    if (index >= count) return std::nullopt;
    auto v = vm.memory.read_u16(e->address + index * e->element_size);
    if (!v) return std::nullopt;
    return *v;
}

// Looks the hash up in an index that is brought up to date on demand, which lets store_entries be
// appended to freely. The pointer refers into store_entries, so don't keep it across changes to
// that container.
const DataStoreEntry* FrontEnd::find_store_entry(std::uint32_t hash) const {
    const auto sync = [&] {
        // More positions indexed than entries present means the list shrank, so old positions may
        // point past its end and the index starts over.
        if (store_indexed_ > store_entries.size()) {
            store_index_.clear();
            store_indexed_ = 0;
        }
        // try_emplace keeps the first position for a repeated hash, so the earliest entry wins.
        for (; store_indexed_ < store_entries.size(); ++store_indexed_)
            store_index_.try_emplace(store_entries[store_indexed_].hash, store_indexed_);
    };
    sync();
    auto it = store_index_.find(hash);
    // Replaced entries can leave the size unchanged, which sync does not notice. A hash that no
    // longer matches its slot reveals this and forces a full rebuild.
    if (it != store_index_.end() && store_entries[it->second].hash != hash) {
        store_index_.clear();
        store_indexed_ = 0;
        sync();
        it = store_index_.find(hash);
    }
    return it == store_index_.end() ? nullptr : &store_entries[it->second];
}

// An unknown hash or a failed write is dropped without a report.
void FrontEnd::set_global(Vm& vm, std::uint32_t hash, std::uint32_t value) const {
    if (const DataStoreEntry* e = find_store_entry(hash)) (void)vm.memory.write_u32(e->address, value);
}

// True means a table for the language exists, even when there is no text_state to hand it to.
bool FrontEnd::switch_strings(Vm& vm, std::uint32_t language_id) {
    for (const kro_formats::StsTable& t : languages)
        if (t.header_a == language_id) {
            if (text_state) {
                text_state->set_table(t, StoreValues(vm.memory, *this));
                // The notes are taken out as they are logged, so the next switch does not log them
                // again.
                for (std::string& note : std::exchange(text_state->notes, {})) log(std::move(note));
            }
            return true;
        }
    return false;
}

// The strings go first: with no table for the id, neither language nor the global changes.
void FrontEnd::set_language(Vm& vm, std::uint32_t language_id) {
    if (!switch_strings(vm, language_id)) return;
    language = language_id;
    set_global(vm, LANGUAGE_ENTRY, language_id);
}

void FrontEnd::set_display_modes(Vm& vm) const {
    struct Known {
        std::uint32_t width, height, entry;
    };
    static constexpr Known KNOWN[] = {
        {640, 480, 0x49D6243D}, {800, 600, 0x49254310}, {1024, 768, 0xD2A61CDC}, {1152, 864, 0xE47ED966}};
    for (const Known& k : KNOWN)
        for (const DisplayMode& m : display_modes)
            if (m.width == k.width && m.height == k.height) {
                // Entries for modes that are not found are left as they are, not set to 0.
                set_global(vm, k.entry, 1);
                break;
            }
}

void FrontEnd::log(std::string line) {
    // The caps are tested before the line is added, so the last accepted line may run past them.
    // The total cap comes first, and exchange makes each notice appear once while its flag stays
    // set.
    if (log_bytes >= MAX_LOG_BYTES) {
        if (!std::exchange(log_dropped, true))
            log_lines.push_back(fmt::format("log: {} MiB written; later lines dropped", MAX_LOG_BYTES >> 20));
        return;
    }
    if (log_tick_bytes >= MAX_LOG_TICK_BYTES) {
        if (!std::exchange(log_tick_dropped, true))
            log_lines.push_back(
                fmt::format("log: {} KiB written in one tick; the rest of such ticks dropped", MAX_LOG_TICK_BYTES >> 10));
        return;
    }
    if (line.size() > MAX_LOG_TICK_BYTES) line.resize(MAX_LOG_TICK_BYTES);
    // A line costs what it keeps, so many empty lines fill the caps too.
    const std::uint64_t cost = line.size() + sizeof(std::string);
    log_tick_bytes += cost;
    log_bytes += cost;
    log_lines.push_back(std::move(line));
}

void HostCommands::push_back(HostCommand command) {
    // The kind must be read before the command is moved away. Kinds 32 apart would share a count.
    counts_[static_cast<std::size_t>(command.kind) % 32] += 1;
    add(std::move(command));
}

// Lets go of what lay before the mark set by the previous call, then moves the mark to the present
// end. Commands queued since that call thus remain for another tick.
void HostCommands::begin_tick() {
    let_go_before(mark_);
    mark_ = size();
}

std::string_view queue_name(Queue queue) {
    switch (queue) {
        case Queue::HostCommands: return "host commands";
        case Queue::AudioEvents: return "audio events";
        case Queue::CliCommands: return "console commands";
        case Queue::FlowRequests: return "screen flow requests";
        case Queue::WipeWatchers: return "wipe watchers";
    }
    return "queue";
}

void FrontEnd::begin_queue_tick() {
    // queue_dropped is not reset here, so a drop stays on record after its tick.
    queued_this_tick = {};
    host_commands.begin_tick();
    cli_commands.clear();
    // A host that does not take its audio events keeps at most a tick's.
    if (audio_events.size() > MAX_QUEUED_PER_TICK) audio_events.clear();
}

// Takes a place as well as testing for one, so call it once per item, before queueing it. The item
// that finds the count at the cap is refused and marks the queue as having dropped something.
bool FrontEnd::queue_room(Queue queue) {
    const auto k = static_cast<std::size_t>(queue);
    if (queued_this_tick[k] >= MAX_QUEUED_PER_TICK) {
        queue_dropped[k] = true;
        return false;
    }
    queued_this_tick[k] += 1;
    return true;
}

// When modules export the same name hash, the later module's name replaces the earlier one.
// call_native uses these names to label natives it can't find.
void FrontEnd::learn_symbol_names(const Vm& vm) {
    for (const Module& m : vm.modules)
        for (const Export& e : m.exports) symbol_names.insert_or_assign(kro_formats::name_hash(e.name), e.name);
}

VmResult<std::size_t> FrontEnd::object_at(std::span<const LayerObject> objects, std::uint32_t handle) {
    if (!is_object_handle(handle)) return std::unexpected(VmError::native(fmt::format("{:#x} is not an object", handle)));
    const auto index = object_of_handle(objects, handle);
    if (!index) return std::unexpected(VmError::native(fmt::format("no object {}", object_handle_slot(handle))));
    return *index;
}

bool FrontEnd::has_native(std::uint32_t hash) const {
    // The unknown hash counts as present without a look at the table.
    return hash == UNKNOWN_NATIVE_HASH || natives::find(hash) != nullptr;
}

VmResult<std::uint32_t> FrontEnd::call_native(Vm& vm, std::uint32_t hash, std::span<const std::uint32_t> args,
                                              std::uint32_t /*mask*/) {
    const natives::Entry* entry = natives::find(hash);
    // A missing native does not stop the script: it is counted under its export name, or under its
    // hash such as 0x00001234, and returns 0.
    if (entry == nullptr) {
        const auto name = symbol_names.find(hash);
        const std::string key = name != symbol_names.end() ? name->second : fmt::format("{:#010x}", hash);
        native_counts[key] += 1;
        return 0;
    }
    if (entry->memcard && std::getenv("KRO_MC_LOG") != nullptr) {
        std::string line(entry->name);
        line += '[';
        for (std::size_t k = 0; k < args.size(); ++k) line += fmt::format("{}{:x}", k == 0 ? "" : ", ", args[k]);
        line += ']';
        kro_os::print::err("{}", line);
    }
    // The handler can fill this through the Call. The callback waits until the handler has
    // returned successfully, and its failure replaces the handler's result.
    std::optional<CallbackRequest> request;
    natives::Call call{*this, args, vm, request, entry->name};
    auto result = entry->handler(call);
    if (!result) {
        VmError e = std::move(result.error());
        if (e.code == VmError::Code::Native) e.text = fmt::format("{}: {}", entry->name, e.text);
        return std::unexpected(std::move(e));
    }
    if (request) {
        if (auto ran = run_callback(vm, *request); !ran) return std::unexpected(std::move(ran.error()));
    }
    return *result;
}

VmResult<void> FrontEnd::run_callback(Vm& vm, const CallbackRequest& request) {
    // A layer that is gone or inactive makes the request a quiet no-op, whereas a missing or
    // non-function export is an error.
    if (request.layer >= layers.size() || !layers[request.layer].active) return {};
    const std::size_t module = layers[request.layer].module;
    const Export* e = module < vm.modules.size() ? vm.modules[module].find_export(request.hash) : nullptr;
    if (e == nullptr || !e->is_function) return std::unexpected(VmError::no_function(request.hash));
    auto r = vm.call(*this, e->address, request.args);
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
}

}  // namespace kro_plix
