/*
 * Writes and reads zip archives, with Zip64 support, on top of zlib. The writer appends each entry
 * as a local header and content, then goes back to fill in CRC and sizes, and keeps a record in
 * written_; finish() turns those records into the central directory and end records, so an archive
 * is complete only after it succeeds. offset_ holds the append position throughout. The reader
 * works from the back: open() finds the end record, loads the directory and checks where each
 * entry lies, and extract() then decodes one entry into a sink while checking its declared size
 * and CRC.
 */
#include "kro_zip/zip.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "kro_ron/text.hpp"

namespace kro_zip {

namespace {

// The signatures are written low byte first, so 0x04034b50 appears in the file as 50 4b 03 04,
// beginning with the letters PK.
constexpr std::uint32_t LOCAL_SIG = 0x04034b50;
constexpr std::uint32_t CENTRAL_SIG = 0x02014b50;
constexpr std::uint32_t END_SIG = 0x06054b50;
constexpr std::uint32_t END64_SIG = 0x06064b50;
constexpr std::uint32_t LOCATOR64_SIG = 0x07064b50;
constexpr std::uint16_t FLAG_UTF8 = 0x0800;
// Sizes of the fixed part of each record; names, extra fields and comments follow and are not
// counted.
constexpr std::size_t LOCAL_SIZE = 30;
constexpr std::size_t CENTRAL_SIZE = 46;
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t END64_SIZE = 56;
constexpr std::size_t LOCATOR64_SIZE = 20;
constexpr std::size_t CHUNK = 256 * 1024;

std::string system_text(int err) { return std::generic_category().message(err); }
// Some stdio failures leave errno at 0, and EIO then stands in so the message never reads as
// success. Callers clear errno before the operation, otherwise an older error would be reported.
std::string errno_text() { return system_text(errno != 0 ? errno : EIO); }

bool seek(std::FILE* f, std::uint64_t offset) {
#ifdef _WIN32
    // Plain fseek takes a long, which is 32 bits on Windows and cannot reach offsets past 2 GiB.
    return ::_fseeki64(f, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return ::fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::FILE* open_file(const fs::path& path, bool write) {
#ifdef _WIN32
    // A Windows path holds wide characters, so it needs the wide open call and a wide mode string.
    return ::_wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
    return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

// Little-endian field writing into a byte vector.
struct Out {
    std::vector<std::uint8_t> bytes;
    // The low byte goes first, and u32 and u64 are built from this by writing their low half
    // first.
    void u16(std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void text(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
};

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const std::uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by
    // 24 would run into the sign bit.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
// None of these readers checks bounds: the caller must have 2, 4 or 8 bytes at p.
std::uint64_t get64(const std::uint8_t* p) { return get32(p) | (std::uint64_t{get32(p + 4)} << 32); }

// Start with crc 0 and feed each result into the next call; pieces then give the same value as the
// whole. Empty data skips zlib entirely, since crc32 with a null pointer returns its start value
// instead of the running one.
std::uint32_t crc_of(std::uint32_t crc, std::span<const std::uint8_t> data) {
    // zlib takes at most a uInt per call.
    while (!data.empty()) {
        const std::size_t n = std::min<std::size_t>(data.size(), 1u << 30);
        crc = static_cast<std::uint32_t>(::crc32(crc, data.data(), static_cast<uInt>(n)));
        data = data.subspan(n);
    }
    return crc;
}

ZipError fail(std::string message) { return ZipError{std::move(message)}; }

// Indexed by the byte minus 0x80: byte 0x81 takes element 1, U+00FC. Bytes below 0x80 are ASCII
// and do not use the table.
constexpr std::array<char16_t, 128> CP437_HIGH = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

// ---------------------------------------------------------------- names

std::string name_text(std::string_view raw) {
    // Valid UTF-8 is taken as it is, whatever the entry's flags say. Only a name that fails this
    // check is converted, byte by byte.
    if (kro_ron::is_utf8(raw)) return std::string(raw);
    std::string out;
    for (const char ch : raw) {
        // char may be signed; without the cast a byte such as 0x81 would be negative, pass the
        // test for ASCII and come out as a wrong character.
        const auto b = static_cast<unsigned char>(ch);
        kro_ron::append_utf8(out, b < 0x80 ? char32_t{b} : char32_t{CP437_HIGH[b - 0x80]});
    }
    return out;
}

// A backslash counts too, as some Windows tools store it as the separator. The empty test comes
// first because back() on an empty string is undefined.
bool Entry::is_directory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// ---------------------------------------------------------------- writer

std::expected<ZipWriter, ZipError> ZipWriter::create(const fs::path& path) {
    // Cleared so that a failed open reports its own error and not one left from earlier.
    errno = 0;
    ZipWriter w;
    w.file_.reset(open_file(path, true));
    if (!w.file_) return std::unexpected(fail(errno_text()));
    return w;
}

// Takes over fd whatever the outcome: the stream closes it on success, and this method closes it
// on failure, so the caller must not. The descriptor must be seekable, because each entry's header
// is patched after its content.
std::expected<ZipWriter, ZipError> ZipWriter::adopt(int fd) {
    errno = 0;
    ZipWriter w;
    w.file_.reset(::fdopen(fd, "wb"));
    if (!w.file_) {
        // The text is taken before close(), which may change errno.
        const std::string text = errno_text();
        ::close(fd);
        return std::unexpected(fail(text));
    }
    return w;
}

std::expected<void, ZipError> ZipWriter::add(std::string_view name, Method method, bool zip64,
                                             std::span<const std::uint8_t> data) {
    // Refusing here, before a byte is written, leaves the writer open for more entries. The same
    // limit hit inside write_entry closes the archive.
    if (!zip64 && data.size() >= ZIP64_LIMIT) {
        return std::unexpected(fail("entry too large without Zip64 sizes"));
    }
    // The lambda advances rest on each call. Once it is used up the pieces are empty, which is how
    // write_entry learns that the content has ended.
    std::span<const std::uint8_t> rest = data;
    return write_entry_or_close(name, method, zip64, [&]() -> std::expected<std::span<const std::uint8_t>, ZipError> {
        // zlib takes at most a uInt per call.
        const std::span<const std::uint8_t> piece = rest.first(std::min<std::size_t>(rest.size(), 1u << 30));
        rest = rest.subspan(piece.size());
        return piece;
    });
}

// The source fills the buffer it is given and returns the number of bytes, with 0 for the end. Its
// errors are passed on unchanged, and since part of the entry is written by then, they also close
// the archive.
std::expected<void, ZipError> ZipWriter::add_stream(std::string_view name, Method method, bool zip64,
                                                    const Source& source) {
    // One member buffer serves each streamed entry, so memory use does not depend on the entry's
    // size.
    input_.resize(STREAM_CHUNK);
    return write_entry_or_close(name, method, zip64, [&]() -> std::expected<std::span<const std::uint8_t>, ZipError> {
        auto got = source(input_);
        if (!got) return std::unexpected(std::move(got.error()));
        // A larger count would make the span below reach past the end of the buffer.
        if (*got > input_.size()) return std::unexpected(fail("the source gave more bytes than it was asked for"));
        return std::span<const std::uint8_t>(input_.data(), *got);
    });
}

std::expected<void, ZipError> ZipWriter::write_entry_or_close(std::string_view name, Method method, bool zip64,
                                                              const Next& next) {
    // These two refusals happen before any output, so they leave the state alone. The name limit
    // comes from the 16-bit length field in the headers.
    if (!file_) return std::unexpected(fail("the archive is closed"));
    if (name.size() > 0xffff) return std::unexpected(fail("entry name too long"));
    auto r = write_entry(name, method, zip64, next);
    // A part of an entry is written: nothing more may follow it.
    if (!r) file_.reset();
    return r;
}

// Borrows fd, which must stay open while the source is in use, and reads from its current
// position. The running count lives in the lambda, so one source serves one pass over the file.
ZipWriter::Source ZipWriter::file_source(int fd, std::uint64_t size) {
    return [fd, size, done = std::uint64_t{0}](std::span<std::uint8_t> buffer) mutable
           -> std::expected<std::size_t, ZipError> {
        ssize_t n = 0;
        // A signal may interrupt the read before any byte arrives; that is not a failure, so it is
        // tried again.
        do {
            n = ::read(fd, buffer.data(), buffer.size());
        } while (n < 0 && errno == EINTR);
        // The last flag marks the error as coming from the source, so a caller can tell it from a
        // failure to write the archive.
        if (n < 0) return std::unexpected(ZipError{errno_text(), false, true});
        done += static_cast<std::uint64_t>(n);
        // With size 100, a running total of 104 means the file grew, and an end at 50 means it
        // shrank. Growth is noticed because reading goes on until read() returns 0, not just until
        // size is reached.
        if (done > size || (n == 0 && done < size)) {
            return std::unexpected(ZipError{std::string(FILE_CHANGED_SIZE), false, true});
        }
        return static_cast<std::size_t>(n);
    };
}

std::expected<void, ZipError> ZipWriter::write_entry(std::string_view name, Method method, bool zip64,
                                                     const Next& next) {
    const std::uint64_t header_at = offset_;
    // The version a reader needs: 4.5 for Zip64 fields, 2.0 for Deflate.
    const std::uint16_t needed = zip64 ? 45 : 20;

    // CRC-32 and sizes are patched in once the content is written.
    Out h;
    h.u32(LOCAL_SIG);
    h.u16(needed);
    // The names are marked as UTF-8 without being checked here, so the caller must pass UTF-8.
    h.u16(FLAG_UTF8);
    h.u16(static_cast<std::uint16_t>(method));
    // A fixed time and date make the output depend only on the entries, not on when they are
    // written.
    h.u16(DOS_TIME);
    h.u16(DOS_DATE);
    // Position 14 in the header, where CRC, compressed size and size lie side by side; the patch
    // below starts here.
    const std::size_t crc_at = h.bytes.size();
    h.u32(0);
    // All ones sends a reader to the Zip64 extra field for the real sizes.
    h.u32(zip64 ? 0xffffffffu : 0);
    h.u32(zip64 ? 0xffffffffu : 0);
    h.u16(static_cast<std::uint16_t>(name.size()));
    // 20 is the 4-byte field header plus two 8-byte sizes.
    h.u16(zip64 ? 20 : 0);
    h.text(name);
    std::size_t size64_at = 0;
    if (zip64) {
        h.u16(0x0001);
        h.u16(16);
        // Counted from the start of the header: 30 + 9 + 4 = 43 for the 9-byte name "zip64.txt".
        size64_at = h.bytes.size();
        h.u64(0);
        h.u64(0);
    }
    // Appends at the end of the archive and moves offset_ only when all bytes were taken. Patches
    // go around this helper because they overwrite and must not advance offset_.
    auto put = [&](const void* bytes, std::size_t n) -> std::expected<void, ZipError> {
        errno = 0;
        if (n != 0 && std::fwrite(bytes, 1, n, file_.get()) != n) return std::unexpected(fail(errno_text()));
        offset_ += n;
        return {};
    };
    if (auto r = put(h.bytes.data(), h.bytes.size()); !r) return r;

    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t compressed = 0;
    // Takes the next piece, counting and checking it.
    auto take = [&]() -> std::expected<std::span<const std::uint8_t>, ZipError> {
        auto piece = next();
        if (!piece) return piece;
        size += piece->size();
        // The length of a stream is not known beforehand, so the limit is tested as the content
        // grows, before the piece that crosses it is written.
        if (!zip64 && size >= ZIP64_LIMIT) return std::unexpected(fail("entry too large without Zip64 sizes"));
        // The CRC covers the uncompressed bytes for both methods, which is what extract() computes
        // again.
        crc = crc_of(crc, *piece);
        return piece;
    };
    if (method == Method::Stored) {
        for (;;) {
            auto piece = take();
            if (!piece) return std::unexpected(std::move(piece.error()));
            if (piece->empty()) break;
            if (auto r = put(piece->data(), piece->size()); !r) return r;
        }
        compressed = size;
    } else {
        z_stream z{};
        // Negative window bits select raw deflate, without the zlib header and trailer; zip
        // carries its own CRC instead.
        if (::deflateInit2(&z, DEFLATE_LEVEL, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            return std::unexpected(fail("deflate could not start"));
        }
        // Frees the deflate state on each of the returns below, including the early ones after a
        // failed write.
        struct End {
            z_stream* z;
            ~End() { ::deflateEnd(z); }
        } end{&z};
        chunk_.resize(CHUNK);
        int ret = Z_OK;
        bool last = false;
        while (!last) {
            auto piece = take();
            if (!piece) return std::unexpected(std::move(piece.error()));
            // The empty piece that ends the content still goes through deflate once, with Z_FINISH
            // and no input, to bring out what zlib has buffered. Empty entries take this path too
            // and get a valid stream.
            last = piece->empty();
            // Without ZLIB_CONST zlib declares next_in as non-const, though deflate does not write
            // to its input.
            z.next_in = const_cast<Bytef*>(piece->data());
            z.avail_in = static_cast<uInt>(piece->size());
            const int flush = last ? Z_FINISH : Z_NO_FLUSH;
            // All of the piece taken in; at the end, all of the stream out.
            do {
                z.next_out = chunk_.data();
                z.avail_out = static_cast<uInt>(chunk_.size());
                ret = ::deflate(&z, flush);
                // A repeated call with nothing left to do returns Z_BUF_ERROR, which only means no
                // progress, so it is not treated as a failure.
                if (ret == Z_STREAM_ERROR) return std::unexpected(fail("deflate failed"));
                // A completely filled buffer may mean that more output waits inside zlib, so the
                // loop goes round again even when all input is used. A piece may also produce
                // nothing yet, and put() accepts 0 bytes.
                const std::size_t produced = chunk_.size() - z.avail_out;
                if (auto r = put(chunk_.data(), produced); !r) return r;
                compressed += produced;
            } while (last ? ret != Z_STREAM_END : (z.avail_in != 0 || z.avail_out == 0));
        }
    }
    // Deflate makes incompressible data slightly larger, so content just under the limit can still
    // end up over it.
    if (!zip64 && compressed >= ZIP64_LIMIT) {
        return std::unexpected(fail("compressed entry too large without Zip64 sizes"));
    }

    // Patch the CRC-32 and the sizes into the local header.
    auto patch = [&](std::size_t at, const Out& field) -> std::expected<void, ZipError> {
        errno = 0;
        // The position is relative to this entry's header. It leaves the stream in the middle of
        // the file, which the final seek below undoes.
        if (!seek(file_.get(), header_at + at) ||
            std::fwrite(field.bytes.data(), 1, field.bytes.size(), file_.get()) != field.bytes.size()) {
            return std::unexpected(fail(errno_text()));
        }
        return {};
    };
    Out fixed;
    fixed.u32(crc);
    // Without Zip64 the three fields are patched in one 12-byte write. With Zip64 only the CRC is,
    // so that the 0xffffffff markers stay in place.
    if (!zip64) {
        fixed.u32(static_cast<std::uint32_t>(compressed));
        fixed.u32(static_cast<std::uint32_t>(size));
    }
    if (auto r = patch(crc_at, fixed); !r) return r;
    if (zip64) {
        Out sizes;
        // The Zip64 field holds the uncompressed size first, the reverse of the order in the
        // header itself.
        sizes.u64(size);
        sizes.u64(compressed);
        if (auto r = patch(size64_at, sizes); !r) return r;
    }
    errno = 0;
    // Back to the end of the entry; otherwise the next header would overwrite what follows the
    // patched fields.
    if (!seek(file_.get(), offset_)) return std::unexpected(fail(errno_text()));
    // Recorded last, so the central directory lists only entries that were written in full.
    written_.push_back({std::string(name), method, zip64, crc, compressed, size, header_at});
    return {};
}

// Builds the directory in memory, in the order the entries were added, then writes it with the end
// records and closes the file. After success file_ is empty, so further calls report a closed
// archive.
std::expected<void, ZipError> ZipWriter::finish() {
    if (!file_) return std::unexpected(fail("the archive is closed"));
    const std::uint64_t cd_start = offset_;
    Out cd;
    for (const Written& w : written_) {
        // An entry that starts beyond the limit needs a 64-bit offset even if its own sizes are
        // small, so the two Zip64 reasons are tracked separately.
        const bool far = w.offset >= ZIP64_LIMIT;
        const bool any64 = w.zip64 || far;
        cd.u32(CENTRAL_SIG);
        cd.u16(any64 ? 45 : 20);  // made by: MS-DOS host
        cd.u16(any64 ? 45 : 20);
        cd.u16(FLAG_UTF8);
        cd.u16(static_cast<std::uint16_t>(w.method));
        cd.u16(DOS_TIME);
        cd.u16(DOS_DATE);
        cd.u32(w.crc);
        cd.u32(w.zip64 ? 0xffffffffu : static_cast<std::uint32_t>(w.compressed));
        cd.u32(w.zip64 ? 0xffffffffu : static_cast<std::uint32_t>(w.size));
        cd.u16(static_cast<std::uint16_t>(w.name.size()));
        // The extra field takes 20 bytes for 64-bit sizes alone, 12 for the offset alone and 28
        // for both.
        cd.u16(static_cast<std::uint16_t>((w.zip64 ? 16 : 0) + (far ? 8 : 0) + (any64 ? 4 : 0)));
        cd.u16(0);  // comment
        cd.u16(0);  // disk
        cd.u16(0);  // internal attributes
        cd.u32(0);  // external attributes
        cd.u32(far ? 0xffffffffu : static_cast<std::uint32_t>(w.offset));
        cd.text(w.name);
        if (any64) {
            cd.u16(0x0001);
            cd.u16(static_cast<std::uint16_t>((w.zip64 ? 16 : 0) + (far ? 8 : 0)));
            // Only values whose header field is all ones appear, in this fixed order and without
            // gaps. apply_zip64 reads them back by the same rule.
            if (w.zip64) {
                cd.u64(w.size);
                cd.u64(w.compressed);
            }
            if (far) cd.u64(w.offset);
        }
    }
    const std::uint64_t cd_size = cd.bytes.size();
    const std::uint64_t count = written_.size();
    // A count of 0xffff is already the marker for "see the Zip64 record", so an archive with
    // exactly 65535 entries needs that record too.
    const bool end64 = count >= 0xffff || cd_start >= ZIP64_LIMIT || cd_size >= ZIP64_LIMIT;
    Out end;
    if (end64) {
        const std::uint64_t end64_at = cd_start + cd_size;
        end.u32(END64_SIG);
        // The size field leaves out the signature and itself, 12 bytes, which gives 44.
        end.u64(END64_SIZE - 12);
        end.u16(45);
        end.u16(45);
        end.u32(0);
        end.u32(0);
        // Entries on this disk, then entries in all; with a single disk they are the same.
        end.u64(count);
        end.u64(count);
        end.u64(cd_size);
        end.u64(cd_start);
        end.u32(LOCATOR64_SIG);
        end.u32(0);
        // The locator stands right before the end record, where a reader can find it, and points
        // back to the Zip64 record.
        end.u64(end64_at);
        end.u32(1);
    }
    end.u32(END_SIG);
    end.u16(0);
    end.u16(0);
    // Values too large are capped at the marker: 70000 entries are stored here as 65535, with the
    // true count in the Zip64 record.
    end.u16(static_cast<std::uint16_t>(std::min<std::uint64_t>(count, 0xffff)));
    end.u16(static_cast<std::uint16_t>(std::min<std::uint64_t>(count, 0xffff)));
    end.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(cd_size, 0xffffffffu)));
    end.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(cd_start, 0xffffffffu)));
    end.u16(0);
    errno = 0;
    if (std::fwrite(cd.bytes.data(), 1, cd.bytes.size(), file_.get()) != cd.bytes.size() ||
        std::fwrite(end.bytes.data(), 1, end.bytes.size(), file_.get()) != end.bytes.size()) {
        return std::unexpected(fail(errno_text()));
    }
    errno = 0;
    // On the disk before the caller renames the file into place.
    if (std::fflush(file_.get()) != 0 || ::fsync(::fileno(file_.get())) != 0) {
        return std::unexpected(fail(errno_text()));
    }
    errno = 0;
    // release() gives up ownership first, so the stream is not closed a second time by file_. The
    // result matters because closing can still report a failed write.
    const bool closed = std::fclose(file_.release()) == 0;
    if (!closed) return std::unexpected(fail(errno_text()));
    return {};
}

// ---------------------------------------------------------------- reader

namespace {

// Reads exactly n bytes at offset; false at an error (errno set) or at the end of the file (errno 0).
bool read_at(int fd, std::uint64_t offset, void* out, std::size_t n) {
    auto* to = static_cast<std::uint8_t*>(out);
    errno = 0;
    while (n > 0) {
        // pread takes its own offset and leaves the descriptor's position alone. It may return
        // fewer bytes than asked, hence the loop.
        const ssize_t got = ::pread(fd, to, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Fields of the Zip64 extra that stand for the ones saturated in the record.
bool apply_zip64(std::span<const std::uint8_t> extra, Entry& e, bool size64, bool csize64, bool offset64) {
    // The extra field is a chain of blocks, each with a 2-byte id, a 2-byte length and its
    // payload. Blocks with other ids are skipped by their length.
    while (extra.size() >= 4) {
        const std::uint16_t id = get16(extra.data());
        const std::uint16_t len = get16(extra.data() + 2);
        // A block that claims more bytes than are left makes the whole field invalid.
        if (extra.size() - 4 < len) return false;
        if (id == 0x0001) {
            std::span<const std::uint8_t> f = extra.subspan(4, len);
            auto take = [&](std::uint64_t& v) {
                if (f.size() < 8) return false;
                v = get64(f.data());
                f = f.subspan(8);
                return true;
            };
            // The payload holds only the saturated values, in this order. If only the offset is
            // saturated, the first 8 bytes are the offset and not the size.
            if (size64 && !take(e.size)) return false;
            if (csize64 && !take(e.compressed_size)) return false;
            if (offset64 && !take(e.header_offset)) return false;
            return true;
        }
        extra = extra.subspan(4u + len);
    }
    // Having no Zip64 block is fine unless a value in the record was waiting for one.
    return !(size64 || csize64 || offset64);
}

}  // namespace

std::expected<ZipReader, ZipError> ZipReader::open(const fs::path& path, const Limits& limits) {
    ZipReader r;
    // A FIFO or device is refused without waiting for a writer.
    auto opened = kro_os::open_regular(path);
    if (!opened) return std::unexpected(fail(kro_os::reason_of(opened.error(), path)));
    r.fd_ = std::move(*opened);
    const int f = r.fd_.get();
    struct stat st {};
    if (::fstat(f, &st) != 0) return std::unexpected(fail(errno_text()));
    r.file_size_ = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t size = r.file_size_;
    // The scan below subtracts END_SIZE from the tail length, which would wrap around for a
    // smaller file.
    if (size < END_SIZE) return std::unexpected(fail("not a zip archive: no end of central directory"));

    // The end record lies in the last 22 + 65535 bytes; take the last one
    // whose comment reaches exactly to the end of the file.
    const std::size_t tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(size, END_SIZE + 0xffff));
    std::vector<std::uint8_t> tail(tail_len);
    if (!read_at(f, size - tail_len, tail.data(), tail_len)) return std::unexpected(fail(errno_text()));
    std::optional<std::size_t> end_at;
    // Goes backwards from the last place where a record fits, which also keeps all reads within
    // the tail. For a 22-byte file the only candidate is 0.
    for (std::size_t i = tail_len - END_SIZE + 1; i-- > 0;) {
        if (get32(&tail[i]) == END_SIG && i + END_SIZE + get16(&tail[i + 20]) == tail_len) {
            end_at = i;
            break;
        }
    }
    if (!end_at) return std::unexpected(fail("not a zip archive: no end of central directory"));
    const std::uint8_t* e = &tail[*end_at];
    const std::uint64_t end_pos = size - tail_len + *end_at;
    // The number of this disk and of the one where the directory starts; both are 0 in a
    // single-file archive.
    if (get16(e + 4) != 0 || get16(e + 6) != 0) {
        return std::unexpected(fail("archives on several disks are not supported"));
    }
    std::uint64_t count = get16(e + 10);
    std::uint64_t cd_size = get32(e + 12);
    std::uint64_t cd_start = get32(e + 16);
    std::uint64_t cd_limit = end_pos;  // the central directory ends before this

    // A Zip64 locator, if there is one, ends exactly where the end record begins. A file too short
    // to hold one is read with the 32-bit values.
    if (end_pos >= LOCATOR64_SIZE) {
        std::array<std::uint8_t, LOCATOR64_SIZE> loc{};
        if (!read_at(f, end_pos - LOCATOR64_SIZE, loc.data(), loc.size())) {
            return std::unexpected(fail(errno_text()));
        }
        if (get32(loc.data()) == LOCATOR64_SIG) {
            const std::uint64_t at = get64(loc.data() + 8);
            std::array<std::uint8_t, END64_SIZE> rec{};
            // The record must fit before the locator. With end_pos 200 the locator is at 180, so
            // the record may start at 124 at the latest. Testing at first keeps the subtraction
            // from wrapping.
            if (at > end_pos - LOCATOR64_SIZE || end_pos - LOCATOR64_SIZE - at < END64_SIZE ||
                !read_at(f, at, rec.data(), rec.size()) || get32(rec.data()) != END64_SIG) {
                return std::unexpected(fail("invalid Zip64 end of central directory"));
            }
            // Once the Zip64 record is found, its values replace all three, saturated or not.
            count = get64(rec.data() + 32);
            cd_size = get64(rec.data() + 40);
            cd_start = get64(rec.data() + 48);
            cd_limit = at;
        }
    }
    // Compared by subtraction because cd_start + cd_size could overflow with 64-bit values from
    // the file.
    if (cd_start > cd_limit || cd_limit - cd_start < cd_size) {
        return std::unexpected(fail("central directory lies outside the archive"));
    }
    if (count > limits.max_entries) {
        return std::unexpected(fail(fmt::format("more than {} entries", limits.max_entries)));
    }
    // Each entry takes at least 46 bytes, so a 100-byte directory can hold at most 2. This keeps
    // the reservation below in proportion to the file's real size.
    if (count > cd_size / CENTRAL_SIZE) {
        return std::unexpected(fail("central directory is too small for its entry count"));
    }

    // The earlier check holds cd_size to less than the file's size, so a false value cannot cause
    // a larger allocation.
    std::vector<std::uint8_t> cd(static_cast<std::size_t>(cd_size));
    if (!read_at(f, cd_start, cd.data(), cd.size())) return std::unexpected(fail(errno_text()));
    r.entries_.reserve(static_cast<std::size_t>(count));
    std::uint64_t total = 0;
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // pos never passes the end of cd, because each record's full length is checked before pos
        // moves on; the subtraction cannot wrap.
        if (cd.size() - pos < CENTRAL_SIZE || get32(&cd[pos]) != CENTRAL_SIG) {
            return std::unexpected(fail("invalid central directory entry"));
        }
        const std::uint8_t* c = &cd[pos];
        const std::size_t name_len = get16(c + 28);
        const std::size_t extra_len = get16(c + 30);
        const std::size_t comment_len = get16(c + 32);
        if (cd.size() - pos - CENTRAL_SIZE < name_len + extra_len + comment_len) {
            return std::unexpected(fail("invalid central directory entry"));
        }
        Entry en;
        en.flags = get16(c + 8);
        en.method = get16(c + 10);
        en.crc = get32(c + 16);
        en.compressed_size = get32(c + 20);
        en.size = get32(c + 24);
        en.header_offset = get32(c + 42);
        en.name.assign(reinterpret_cast<const char*>(c + CENTRAL_SIZE), name_len);
        const std::span<const std::uint8_t> extra(c + CENTRAL_SIZE + name_len, extra_len);
        // The three conditions are evaluated before the call, so replacing one value does not
        // affect the test of another.
        if (!apply_zip64(extra, en, en.size == 0xffffffffu, en.compressed_size == 0xffffffffu,
                         en.header_offset == 0xffffffffu)) {
            return std::unexpected(fail(fmt::format("invalid Zip64 fields of {}", name_text(en.name))));
        }
        pos += CENTRAL_SIZE + name_len + extra_len + comment_len;

        // The local header and the data must lie before the central directory.
        std::array<std::uint8_t, LOCAL_SIZE> local{};
        if (en.header_offset > cd_start || cd_start - en.header_offset < LOCAL_SIZE ||
            !read_at(f, en.header_offset, local.data(), local.size()) || get32(local.data()) != LOCAL_SIG) {
            return std::unexpected(fail(fmt::format("invalid local header of {}", name_text(en.name))));
        }
        // The name and extra lengths come from the local header, since they may differ from those
        // in the directory: an entry with only a 64-bit offset has an extra field there but none
        // here.
        en.data_offset = en.header_offset + LOCAL_SIZE + get16(&local[26]) + get16(&local[28]);
        if (en.data_offset > cd_start || cd_start - en.data_offset < en.compressed_size) {
            return std::unexpected(fail(fmt::format("data of {} lies outside the archive", name_text(en.name))));
        }
        // total never exceeds the limit, so the subtraction cannot wrap. The sum uses declared
        // sizes, which extract() then enforces on the content.
        if (en.size > limits.max_total_size - total) {
            return std::unexpected(fail(fmt::format("entries declare more than {} bytes in all",
                                                    limits.max_total_size)));
        }
        total += en.size;
        r.entries_.push_back(std::move(en));
    }

    // Entries that share bytes (one body behind many names) are refused.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    spans.reserve(r.entries_.size());
    // Each span runs from the local header to the end of the data. After sorting by start,
    // comparing neighbours is enough: 0-50 and 50-90 may touch, while 0-50 and 40-90 overlap.
    for (const Entry& en : r.entries_) spans.emplace_back(en.header_offset, en.data_offset + en.compressed_size);
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second) return std::unexpected(fail("entries overlap"));
    }
    return r;
}

// Compares the raw bytes of the names, so case matters and nothing is converted. With duplicate
// names the first one is returned.
std::optional<std::size_t> ZipReader::find(std::string_view name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name == name) return i;
    }
    return std::nullopt;
}

// Content reaches the sink piece by piece before the final size and CRC checks, so a caller must
// discard what it received if this fails. An index out of range throws from at().
std::expected<void, ZipError> ZipReader::extract(std::size_t index, const Sink& sink) const {
    const Entry& en = entries_.at(index);
    // Bit 0 of the flags marks an encrypted entry.
    if (en.flags & 0x0001) return std::unexpected(fail("encrypted entries are not supported"));
    if (en.method != 0 && en.method != 8) {
        return std::unexpected(fail(fmt::format("compression method {} is not supported", en.method)));
    }
    const int f = fd_.get();
    std::uint64_t at = en.data_offset;

    std::vector<std::uint8_t> in(CHUNK);
    std::vector<std::uint8_t> out(en.method == 8 ? CHUNK : 0);
    std::uint64_t left = en.compressed_size;
    std::uint64_t produced = 0;
    std::uint32_t crc = 0;
    auto deliver = [&](std::span<const std::uint8_t> bytes) -> std::expected<void, ZipError> {
        // Tested before the bytes are passed on, so the sink never gets more than the declared
        // size, even from a deflate stream that expands much further.
        if (bytes.size() > en.size - produced) return std::unexpected(fail(std::string(LARGER_THAN_DECLARED)));
        produced += bytes.size();
        crc = crc_of(crc, bytes);
        // A sink stops the extraction by returning false; the error then has no message, only its
        // second flag set.
        if (!bytes.empty() && !sink(bytes)) return std::unexpected(ZipError{{}, true});
        return {};
    };

    z_stream z{};
    const bool inflating = en.method == 8;
    if (inflating && ::inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        return std::unexpected(fail("inflate could not start"));
    }
    // Stored entries leave the pointer null, as no inflate state exists to be freed.
    struct End {
        z_stream* z;
        ~End() {
            if (z) ::inflateEnd(z);
        }
    } end{inflating ? &z : nullptr};

    bool done = false;
    while (!done) {
        // n is 0 for an empty stored entry: nothing is read, and the first pass ends the loop.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
        if (n > 0 && !read_at(f, at, in.data(), n)) {
            return std::unexpected(fail(errno != 0 ? errno_text() : "unexpected end of archive"));
        }
        at += n;
        left -= n;
        if (!inflating) {
            if (auto r = deliver({in.data(), n}); !r) return r;
            done = left == 0;
            continue;
        }
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        for (;;) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int ret = ::inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR means that no progress was possible, for instance because more input is
            // needed; the checks below decide whether that is a truncated stream.
            if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) {
                return std::unexpected(fail(fmt::format("invalid deflate data: {}", z.msg ? z.msg : "error")));
            }
            if (auto r = deliver({out.data(), out.size() - z.avail_out}); !r) return r;
            if (ret == Z_STREAM_END) {
                done = true;
                break;
            }
            // Output room left over: all input taken, more is needed.
            if (z.avail_out != 0) break;
        }
        // Without this a stream cut short would keep the loop running for ever on empty reads.
        if (!done && left == 0) return std::unexpected(fail("invalid deflate data: unexpected end of stream"));
    }
    // Only too little content can get here, as deliver() has already refused too much.
    if (produced != en.size) return std::unexpected(fail("File is smaller than its declared uncompressed size"));
    if (crc != en.crc) return std::unexpected(fail(std::string(INVALID_CHECKSUM)));
    return {};
}

std::expected<std::vector<std::uint8_t>, ZipError> ZipReader::read(std::size_t index,
                                                                   std::uint64_t max_size) const {
    const Entry& en = entries_.at(index);
    // Checked before reserve(), so a large declared size is refused without allocating. extract()
    // holds the content to the same size, so data does not outgrow the reservation.
    if (en.size > max_size) {
        return std::unexpected(fail(fmt::format("entry declares {} bytes, more than the {} allowed", en.size, max_size)));
    }
    std::vector<std::uint8_t> data;
    data.reserve(static_cast<std::size_t>(en.size));
    auto r = extract(index, [&](std::span<const std::uint8_t> b) {
        data.insert(data.end(), b.begin(), b.end());
        return true;
    });
    if (!r) return std::unexpected(std::move(r.error()));
    return data;
}

}  // namespace kro_zip
