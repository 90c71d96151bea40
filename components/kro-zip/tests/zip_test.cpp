/*
 * Checks the zip writer and reader against each other and against archives with false fields.
 * Well-formed archives come from ZipWriter and are read back with ZipReader, and also tried with
 * the system's zip tool where that gives a result; damaged or lying ones come from the test kit's
 * write_zip or from changed bytes. The fixture's temporary directory holds the files, and most
 * failures are compared by exact message, so a change of wording in the library shows up here.
 */
#include "kro_zip/zip.hpp"

#include <fcntl.h>
#include <fstream>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kro_os/file.hpp"
#include "kro_testkit/limited_child.hpp"
#include "kro_testkit/sparse_file.hpp"
#include "kro_testkit/zip_writer.hpp"

namespace {

namespace fs = std::filesystem;
using kro_testkit::system_zip_test;
using kro_testkit::write_zip;
using kro_testkit::ZipEntryPlan;
using kro_zip::Method;
using kro_zip::ZipReader;
using kro_zip::ZipWriter;

// Each test gets a fresh directory, which is removed with all its contents afterwards.
class ZipFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers in the name keep test processes that run at the same time apart.
        dir_ = fs::temp_directory_path() / ("kro-zip-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path p = dir_ / name;
        // The stream is a temporary, so the file is flushed and closed by the end of the
        // statement, before the path is returned. An existing file of that name is replaced, which
        // the loops over cases rely on.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::vector<std::uint8_t> slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir_;
};

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Reads at most 1 MiB. A failed read is reported here and gives an empty text, so the test
// continues and does not touch a missing value.
std::string read_text(const ZipReader& zip, std::size_t i) {
    auto data = zip.read(i, 1 << 20);
    EXPECT_TRUE(data.has_value()) << (data ? "" : data.error().message);
    return data ? std::string(data->begin(), data->end()) : "";
}

TEST_F(ZipFiles, WrittenArchiveReadsBackWithFixedLayout) {
    std::vector<std::uint8_t> big(300000);
    // Repeats every 13 bytes, so it deflates to far less than the tenth required below.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>((i * 7) % 13);
    const fs::path p = dir_ / "a.zip";
    {
        auto w = ZipWriter::create(p);
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->add("pack.ron", Method::Deflate, false, bytes_of("(id: \"a.b\")")));
        ASSERT_TRUE(w->add("icon.png", Method::Stored, false, bytes_of("PNG")));
        ASSERT_TRUE(w->add("big.bin", Method::Deflate, false, big));
        // A tiny entry with Zip64 sizes tests those fields without gigabytes of data.
        ASSERT_TRUE(w->add("zip64.txt", Method::Deflate, true, bytes_of("sixty-four")));
        ASSERT_TRUE(w->add("empty", Method::Deflate, false, {}));
        ASSERT_TRUE(w->finish());
    }
    auto zip = ZipReader::open(p);
    ASSERT_TRUE(zip) << zip.error().message;
    ASSERT_EQ(zip->entries().size(), 5u);
    EXPECT_EQ(zip->entries()[1].method, 0);
    EXPECT_EQ(zip->entries()[2].method, 8);
    EXPECT_LT(zip->entries()[2].compressed_size, big.size() / 10);
    EXPECT_EQ(read_text(*zip, *zip->find("pack.ron")), "(id: \"a.b\")");
    EXPECT_EQ(read_text(*zip, 3), "sixty-four");
    EXPECT_EQ(read_text(*zip, 4), "");
    auto got = zip->read(2, 1 << 20);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, big);
    // Names are matched exactly, including case.
    EXPECT_FALSE(zip->find("Pack.ron"));

    // Local header of the first entry: version 20, UTF-8 flag, Deflate, 1980-01-01.
    const auto file = slurp(p);
    // These 14 bytes end just before the CRC, so they do not depend on the content. The date
    // 0x0021 is month 1 shifted left by 5 plus day 1, with year 0 counted from 1980.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 14),
              (std::vector<std::uint8_t>{0x50, 0x4b, 3, 4, 20, 0, 0, 8, 8, 0, 0, 0, 0x21, 0}));

    // The same entries give the same bytes.
    const fs::path q = dir_ / "b.zip";
    auto w = ZipWriter::create(q);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->add("pack.ron", Method::Deflate, false, bytes_of("(id: \"a.b\")")));
    ASSERT_TRUE(w->add("icon.png", Method::Stored, false, bytes_of("PNG")));
    ASSERT_TRUE(w->add("big.bin", Method::Deflate, false, big));
    ASSERT_TRUE(w->add("zip64.txt", Method::Deflate, true, bytes_of("sixty-four")));
    ASSERT_TRUE(w->add("empty", Method::Deflate, false, {}));
    ASSERT_TRUE(w->finish());
    // Holds only because the headers carry a fixed date and nothing else that varies between runs.
    EXPECT_EQ(slurp(q), file);
}

// Bytes that deflate neither to nothing nor not at all.
std::vector<std::uint8_t> mixed_bytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    // The fixed seed gives the same bytes for the same n on each call, so a test can build the
    // expected content again instead of keeping it.
    std::mt19937 random(7);
    for (std::size_t i = 0; i < n; ++i) {
        // Blocks of 4096 bytes alternate between random and repeating content. Inputs shorter than
        // one block, such as the 300-byte cases, are entirely random.
        out[i] = (i / 4096) % 2 == 0 ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(i % 13);
    }
    return out;
}

TEST_F(ZipFiles, StreamedEntriesReadBackAndAreTheBytesOfWholeOnes) {
    const std::size_t chunk = ZipWriter::STREAM_CHUNK;
    struct Case {
        const char* name;
        std::size_t size;
        Method method;
        bool zip64;
    };
    // The sizes cover no content, less than one buffer, and content that needs several, each with
    // different method and Zip64 settings. One byte over a chunk leaves a last piece of a single
    // byte for a buffer-sized source.
    const Case cases[] = {
        {"empty", 0, Method::Deflate, false},
        {"empty.png", 0, Method::Stored, true},
        {"small", 300, Method::Deflate, false},
        {"small.png", 300, Method::Stored, false},
        {"over-a-chunk", 2 * chunk + 12345, Method::Deflate, false},
        {"over-a-chunk-64", 2 * chunk + 12345, Method::Deflate, true},
        {"over-a-chunk.png", chunk + 1, Method::Stored, false},
    };
    const fs::path streamed = dir_ / "streamed.zip";
    const fs::path whole = dir_ / "whole.zip";
    {
        auto s = ZipWriter::create(streamed);
        auto w = ZipWriter::create(whole);
        ASSERT_TRUE(s && w);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto data = mixed_bytes(c.size);
            // Pieces of changing sizes, a whole buffer among them.
            const std::size_t steps[] = {1, 4093, chunk, 70000};
            std::size_t at = 0;
            std::size_t call = 0;
            auto source = [&](std::span<std::uint8_t> buffer) -> std::expected<std::size_t, kro_zip::ZipError> {
                // The smallest of buffer, step and remaining data. Once all is delivered this is
                // 0, which tells add_stream that the entry is complete.
                const std::size_t n = std::min({buffer.size(), steps[call++ % 4], data.size() - at});
                std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
                at += n;
                return n;
            };
            ASSERT_TRUE(s->add_stream(c.name, c.method, c.zip64, source));
            ASSERT_TRUE(w->add(c.name, c.method, c.zip64, data));
        }
        ASSERT_TRUE(s->finish());
        ASSERT_TRUE(w->finish());
    }
    // The sizes of the pieces must leave no trace in the output, neither in the deflate stream nor
    // in the headers.
    EXPECT_EQ(slurp(streamed), slurp(whole));
    auto zip = ZipReader::open(streamed);
    ASSERT_TRUE(zip) << zip.error().message;
    ASSERT_EQ(zip->entries().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(zip->entries()[i].method, static_cast<std::uint16_t>(cases[i].method));
        auto got = zip->read(i, 16 << 20);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(*got, mixed_bytes(cases[i].size));
    }
    // Empty when the tool gives no verdict; the check is then left out instead of failing.
    const auto system = system_zip_test(streamed);
    if (system) {
        EXPECT_TRUE(*system) << "the system's zip tool refuses the archive";
    }
}

TEST_F(ZipFiles, AFileThatChangesSizeWhileItIsStreamedFails) {
    // Three buffers long, so that content is still unread when the file changes after the first
    // read.
    const std::size_t size = 3 * ZipWriter::STREAM_CHUNK;
    struct Case {
        const char* what;
        std::function<bool(int)> change;
    };
    // Growing adds 4 bytes after the old end, so the total passes the promised size. Shrinking to
    // half makes the file end after one and a half buffers, short of it.
    const Case cases[] = {
        {"grows", [](int fd) { return ::pwrite(fd, "more", 4, static_cast<off_t>(size)) == 4; }},
        {"shrinks", [](int fd) { return ::ftruncate(fd, static_cast<off_t>(size / 2)) == 0; }},
    };
    for (const Case& c : cases) {
        for (const Method method : {Method::Deflate, Method::Stored}) {
            SCOPED_TRACE(c.what);
            // Written anew for each run, because the one before changed the file's size.
            const fs::path file = put("content", mixed_bytes(size));
            // Opened for reading and writing, as the same descriptor feeds the source and makes
            // the change. Neither pwrite nor ftruncate moves its read position.
            kro_os::Fd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
            ASSERT_GE(fd.get(), 0);
            auto from_file = ZipWriter::file_source(fd.get(), size);
            bool changed = false;
            // The file changes once its first bytes are read.
            auto source = [&](std::span<std::uint8_t> buffer) {
                auto got = from_file(buffer);
                // Set from the result of the change, so the expectation below also proves that the
                // change itself worked.
                if (!changed) changed = c.change(fd.get());
                return got;
            };
            auto w = ZipWriter::create(dir_ / "c.zip");
            ASSERT_TRUE(w);
            auto r = w->add_stream("content", method, false, source);
            EXPECT_TRUE(changed);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, kro_zip::FILE_CHANGED_SIZE);
            // Tells the caller that the content failed, not the archive file.
            EXPECT_TRUE(r.error().source_failed);
            // Half an entry is written: the archive takes nothing more.
            EXPECT_EQ(w->add("next", Method::Stored, false, {}).error().message, "the archive is closed");
            EXPECT_EQ(w->finish().error().message, "the archive is closed");
        }
    }
}

// The file is sparse, so it costs no disk, and deflates to little; the
// memory limit is far below its size.
TEST_F(ZipFiles, ALargeFileStreamsInBoundedMemory) {
    // 256 MiB of content against an address space of 96 MiB: buffering the whole file in the
    // writer or the reader would fail.
    const std::uint64_t size = std::uint64_t{256} << 20;
    const fs::path file = dir_ / "sparse";
    const fs::path archive = dir_ / "sparse.zip";
    ASSERT_TRUE(kro_testkit::write_sparse(file, size, "end"));
    // Runs in a child process, where test assertions would not reach the parent. Each step has its
    // own exit code instead, and the details go to stderr.
    auto run = [&]() -> int {
        auto w = ZipWriter::create(archive);
        kro_os::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!w || fd.get() < 0) return 1;
        if (auto r = w->add_stream("sparse", Method::Deflate, false, ZipWriter::file_source(fd.get(), size)); !r) {
            std::fprintf(stderr, "add_stream: %s\n", r.error().message.c_str());
            return 2;
        }
        if (!w->finish()) return 3;
        auto zip = ZipReader::open(archive);
        if (!zip) return 4;
        kro_testkit::SparseContent content(size, "end");
        // The content is compared as it arrives, and a mismatch can stop the extraction through
        // the returned value. whole() is asked as well, so that a short result does not pass.
        auto r = zip->extract(0, [&](std::span<const std::uint8_t> b) { return content.take(b); });
        if (!r || !content.whole()) {
            std::fprintf(stderr, "read back: %s, %llu bytes\n", r ? "" : r.error().message.c_str(),
                         static_cast<unsigned long long>(content.seen()));
            return 5;
        }
        return 0;
    };
    // The empty pattern matches any stderr output, so only the exit code decides.
    EXPECT_EXIT(kro_testkit::run_limited({.address_space = 96u << 20, .cpu_seconds = 120}, run),
                ::testing::ExitedWithCode(0), "");
    // The child's archive is on disk, so the parent can still examine it, outside the memory
    // limit.
    const auto system = system_zip_test(archive);
    if (system) {
        EXPECT_TRUE(*system) << "the system's zip tool refuses the archive";
    }
}

TEST_F(ZipFiles, ContentChecksCatchLies) {
    std::vector<std::uint8_t> zeros(1 << 20, 0);
    // One MiB of zeros that claims to be 100 bytes: extraction must stop at the claim, not after
    // inflating everything.
    auto bomb = ZipEntryPlan{.name = "bomb", .data = zeros, .deflate = true, .declared_size = 100};
    struct Case {
        const char* what;
        ZipEntryPlan entry;
        std::string error;
    };
    // "hello" has 5 bytes, so a declared 2 is too small and 9 too large. Both methods are tried
    // with a wrong CRC, since they take different paths to the same check.
    const Case cases[] = {
        {"wrong crc", {.name = "a", .data = bytes_of("hello"), .crc = 1234}, "Invalid checksum"},
        {"wrong crc deflated", {.name = "a", .data = bytes_of("hello"), .deflate = true, .crc = 1}, "Invalid checksum"},
        {"understated deflate", bomb, "File is larger than its declared uncompressed size"},
        {"understated stored", {.name = "a", .data = bytes_of("hello"), .declared_size = 2},
         "File is larger than its declared uncompressed size"},
        {"overstated", {.name = "a", .data = bytes_of("hello"), .deflate = true, .declared_size = 9},
         "File is smaller than its declared uncompressed size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = put("c.zip", write_zip({c.entry}));
        auto zip = ZipReader::open(p);
        // Opening succeeds, because these lies show only once the content is decoded.
        ASSERT_TRUE(zip) << zip.error().message;
        std::uint64_t delivered = 0;
        auto r = zip->extract(0, [&](std::span<const std::uint8_t> b) {
            delivered += b.size();
            return true;
        });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.error);
        // Even a failed extraction must not have passed on more than the entry declared.
        EXPECT_LE(delivered, zip->entries()[0].size);
    }
}

TEST_F(ZipFiles, BadDirectoriesAreRefusedAtOpen) {
    const auto good = write_zip({ZipEntryPlan::file("a.txt", "hello"), ZipEntryPlan::file("b.txt", "world")});
    // The untouched archive has to open, so that the refusals below come from the changes made to
    // it.
    ASSERT_TRUE(ZipReader::open(put("good.zip", good)));

    std::vector<std::uint8_t> zeros(1 << 16, 0);
    ZipEntryPlan body{.name = "x", .data = zeros, .deflate = true};
    std::vector<ZipEntryPlan> shared{body};
    // Five more names that point to the first entry's data, which makes a small file declare many
    // times its content.
    for (int i = 0; i < 5; ++i) shared.push_back({.name = "y" + std::to_string(i), .share_body_of = 0});

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // Removes the 22-byte end record and the last 8 bytes of the directory before it.
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 30);
    std::vector<std::uint8_t> huge_count = good;
    // Counted from the start of the 22-byte end record, size - 12 is offset 10, the total count,
    // and size - 14 is offset 8, the count for this disk. 65535 entries would need about 3 MB of
    // directory.
    huge_count[huge_count.size() - 12] = 0xff;  // total entries
    huge_count[huge_count.size() - 11] = 0xff;
    huge_count[huge_count.size() - 14] = 0xff;
    huge_count[huge_count.size() - 13] = 0xff;
    // The empty file fails the minimum size check, while the text is 34 bytes long and reaches the
    // search for the end record; both give the same message. The last case declares 20 GiB against
    // a default limit of 16 GiB.
    const Case cases[] = {
        {"empty file", {}, "not a zip archive: no end of central directory"},
        {"text", bytes_of("just some text that is long enough"), "not a zip archive: no end of central directory"},
        {"truncated", truncated, "not a zip archive: no end of central directory"},
        {"count past directory", huge_count, "central directory is too small for its entry count"},
        {"shared bodies", write_zip(shared), "entries overlap"},
        {"huge total",
         write_zip({{.name = "a", .data = bytes_of("x"), .declared_size = std::uint64_t{20} << 30, .zip64 = true}}),
         "entries declare more than 17179869184 bytes in all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto zip = ZipReader::open(put("c.zip", c.bytes));
        ASSERT_FALSE(zip);
        EXPECT_EQ(zip.error().message, c.error);
    }
    EXPECT_EQ(ZipReader::open(dir_ / "missing.zip").error().message, "No such file or directory");
}

TEST_F(ZipFiles, EntryCountLimitAndFilesThatAreNotRegular) {
    const auto three = write_zip({ZipEntryPlan::file("a", "1"), ZipEntryPlan::file("b", "2"),
                                  ZipEntryPlan::file("c", "3")});
    const fs::path p = put("three.zip", three);
    // The limit is inclusive: three entries pass with a limit of 3 and fail with 2.
    EXPECT_TRUE(ZipReader::open(p, {.max_entries = 3}));
    EXPECT_EQ(ZipReader::open(p, {.max_entries = 2}).error().message, "more than 2 entries");

    // Neither a FIFO without a writer nor a device may block or stream for ever.
    const fs::path fifo = dir_ / "fifo.zip";
    // Opening a FIFO for reading normally waits until a writer appears, so a mistake here would
    // show as a hanging test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ZipReader::open(fifo).error().message, "not a regular file");
    EXPECT_EQ(ZipReader::open("/dev/zero").error().message, "not a regular file");
    EXPECT_EQ(ZipReader::open(dir_).error().message, "Is a directory");
}

TEST(ZipNames, Cp437WhenNotUtf8) {
    EXPECT_EQ(kro_zip::name_text("plain/a.txt"), "plain/a.txt");
    // The literal is split because a hex escape takes all hex digits that follow, and the b and e
    // of "ber" are such digits.
    EXPECT_EQ(kro_zip::name_text("\xc3\xbc" "ber"), "\xc3\xbc" "ber");
    EXPECT_EQ(kro_zip::name_text("\x81" "ber"), "\xc3\xbc" "ber");        // ü
    EXPECT_EQ(kro_zip::name_text("\xb0\xff"), "\xe2\x96\x91\xc2\xa0");  // ░ and no-break space
    // C0 AF is an overlong form of the slash. It must not turn into a path separator, so its bytes
    // are converted one by one.
    EXPECT_EQ(kro_zip::name_text("\xc0\xaf"), "\xe2\x94\x94\xc2\xbb");      // overlong: not UTF-8
    // ED A0 80 would encode U+D800, which is not a valid character, so these three bytes become
    // three characters as well.
    EXPECT_EQ(kro_zip::name_text("\xed\xa0\x80"), "\xcf\x86\xc3\xa1\xc3\x87");  // a surrogate
}

}  // namespace
