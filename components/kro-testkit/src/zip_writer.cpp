/*
 * Writes ZIP archives in memory from a list of entry plans, and can ask a system tool whether an
 * archive on disk is sound. A first pass writes a local header and body for each entry that owns
 * its bytes and records where they landed; a second pass turns those records into the central
 * directory, and the end record closes the archive. Plans may declare a false checksum or size, or
 * point at another entry's body, so archives that contradict themselves can be made on purpose.
 */
#include "kro_testkit/zip_writer.hpp"

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "kro_testkit/byte_writer.hpp"

namespace kro_testkit {

namespace {

// The negative window size asks zlib for a bare deflate stream without its own header and
// checksum, which is the form ZIP stores. The input is compressed in one call, so the output
// buffer must hold the whole result; anything but the end of the stream throws.
std::vector<std::uint8_t> raw_deflate(const std::vector<std::uint8_t>& data) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // Above deflate's worst case: 5 bytes per 16 KiB stored block and a few more.
    std::vector<std::uint8_t> out(data.size() + data.size() / 1024 + 1024);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    // What is left in avail_out was never written, so the difference is the compressed length.
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// The exit status of the program found on PATH, run with the arguments
// and its output thrown away; none when it cannot be started.
std::optional<int> run_quietly(std::vector<std::string> args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which is taken by value so that they are
    // writable and outlive the spawn call. The list must end in a null pointer.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    // A signal can interrupt the wait before the child ends, so only that error is retried.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    // Status 127 is how a spawned child reports that the program could not be executed. It counts
    // as not started, as does death by a signal, so the caller can go on to its next tool.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace

// Tries unzip first and Python only when unzip gave no status; a failed test by unzip is final. No
// value means that neither tool gave an answer, which differs from a bad archive.
std::optional<bool> system_zip_test(const std::filesystem::path& archive) {
    if (auto status = run_quietly({"unzip", "-tqq", archive.string()})) return *status == 0;
    const char* script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    sys.exit(0 if z.testzip() is None else 1)\n";
    if (auto status = run_quietly({"python3", "-c", script, archive.string()})) return *status == 0;
    return std::nullopt;
}

ZipEntryPlan ZipEntryPlan::file(std::string name, std::string_view text, bool deflate) {
    ZipEntryPlan e;
    e.name = std::move(name);
    e.data.assign(text.begin(), text.end());
    e.deflate = deflate;
    return e;
}

// The name is stored as given, so the trailing slash that marks a folder in a ZIP must already be
// in it.
ZipEntryPlan ZipEntryPlan::folder(std::string name) {
    ZipEntryPlan e;
    e.name = std::move(name);
    return e;
}

std::vector<std::uint8_t> write_zip(const std::vector<ZipEntryPlan>& entries) {
    struct Placed {
        std::uint64_t offset;
        std::uint32_t crc;
        std::uint64_t compressed;
        std::uint64_t size;
    };
    ByteWriter w;
    std::vector<Placed> placed;
    for (const ZipEntryPlan& e : entries) {
        const std::uint32_t real_crc =
            static_cast<std::uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
        const std::uint32_t crc = e.crc.value_or(real_crc);
        const std::uint64_t size = e.declared_size.value_or(e.data.size());
        // A sharing entry gets no local header; it copies the place, checksum and sizes of an
        // earlier entry, and its own data and overrides go unused. The index must be lower than
        // its own, or at() throws. Pushing the copy keeps placed in step with entries for the
        // second pass.
        if (e.share_body_of) {
            Placed p = placed.at(*e.share_body_of);
            placed.push_back(p);
            continue;
        }
        const std::vector<std::uint8_t> body = e.deflate ? raw_deflate(e.data) : e.data;
        const std::uint64_t offset = w.size();
        w.u32(0x04034b50);
        w.u16(e.zip64 ? 45 : 20);
        w.u16(e.utf8_flag ? 0x0800 : 0);
        w.u16(e.deflate ? 8 : 0);
        w.u16(0);
        // A DOS date packs years since 1980, month and day as year << 9 | month << 5 | day, so 1
        // January 1980 is 32 + 1 = 0x21. A fixed date keeps the output the same from run to run.
        w.u16(0x0021);
        w.u32(crc);
        // With zip64 the 32-bit fields hold all ones, which sends readers to the extra field. That
        // takes 20 bytes: two for the id, two for the length and 16 for the sizes. There the
        // uncompressed size comes first, the reverse of the order here.
        w.u32(e.zip64 ? 0xffffffffu : static_cast<std::uint32_t>(body.size()));
        w.u32(e.zip64 ? 0xffffffffu : static_cast<std::uint32_t>(size));
        w.u16(static_cast<std::uint16_t>(e.name.size()));
        w.u16(e.zip64 ? 20 : 0);
        w.raw(e.name);
        if (e.zip64) {
            w.u16(1);
            w.u16(16);
            w.u64(size);
            w.u64(body.size());
        }
        w.raw(std::span<const std::uint8_t>(body));
        placed.push_back({offset, crc, body.size(), size});
    }
    const std::uint64_t cd_start = w.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipEntryPlan& e = entries[i];
        const Placed& p = placed[i];
        w.u32(0x02014b50);
        w.u16(e.zip64 ? 45 : 20);
        w.u16(e.zip64 ? 45 : 20);
        w.u16(e.utf8_flag ? 0x0800 : 0);
        // The method has to describe the bytes at the recorded offset, so a sharing entry uses the
        // flag of the entry it names instead of its own.
        const bool deflated = e.share_body_of ? entries[*e.share_body_of].deflate : e.deflate;
        w.u16(deflated ? 8 : 0);
        w.u16(0);
        w.u16(0x0021);
        w.u32(p.crc);
        w.u32(e.zip64 ? 0xffffffffu : static_cast<std::uint32_t>(p.compressed));
        w.u32(e.zip64 ? 0xffffffffu : static_cast<std::uint32_t>(p.size));
        w.u16(static_cast<std::uint16_t>(e.name.size()));
        w.u16(e.zip64 ? 20 : 0);
        w.u16(0);
        w.u16(0);
        w.u16(0);
        w.u32(0);
        // The offset stays in its 32-bit field even for zip64 entries, which is why the extra
        // field below carries only the two sizes.
        w.u32(static_cast<std::uint32_t>(p.offset));
        w.raw(e.name);
        if (e.zip64) {
            w.u16(1);
            w.u16(16);
            w.u64(p.size);
            w.u64(p.compressed);
        }
    }
    const std::uint64_t cd_size = w.size() - cd_start;
    w.u32(0x06054b50);
    w.u16(0);
    w.u16(0);
    // Both the count on this disk and the total are 16 bits wide, and no zip64 end record is
    // written, so the list must stay below 65535 entries.
    w.u16(static_cast<std::uint16_t>(entries.size()));
    w.u16(static_cast<std::uint16_t>(entries.size()));
    w.u32(static_cast<std::uint32_t>(cd_size));
    w.u32(static_cast<std::uint32_t>(cd_start));
    w.u16(0);
    return std::move(w.bytes);
}

}  // namespace kro_testkit
