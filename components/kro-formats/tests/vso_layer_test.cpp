/*
 * Builds small VSO objects in memory, parses them and checks what is decoded from their data
 * section: the tree of layer records and the resource table. A test fills a VsoWriter with data,
 * symbols and relocations, Object builds and parses the file, and then layer_records() or
 * resource_names() walks the data from the symbol that marks its start. Layer records are a stream
 * of tagged words in which 1 and 0 close objects and the chain, while resource texts and choice
 * lists are found through relocations. Error texts carry offsets, so the layout of the test data
 * and the expected messages have to change together.
 */
#include <gtest/gtest.h>

#include "kro_formats/vso.hpp"
#include "kro_testkit/byte_writer.hpp"
#include "kro_testkit/vso_writer.hpp"

using namespace kro_formats;
using kro_testkit::ByteWriter;
using kro_testkit::layer_tag;
using kro_testkit::VsoWriter;

namespace {

// A parsed object over its own file bytes.
struct Object {
    // Parsing runs on this member and not on the temporary that build() returns, so the bytes live
    // as long as the parsed object beside them.
    std::vector<std::uint8_t> file;
    Vso vso;

    explicit Object(const VsoWriter& w) : file(w.build()) {
        auto parsed = Vso::parse(file);
        // EXPECT and not ASSERT, because a fatal assertion returns from the enclosing function in
        // a way a constructor does not allow. After a failed parse `vso` stays default-constructed
        // and the test goes on. The streamed error() is evaluated only when the check fails.
        EXPECT_TRUE(parsed.has_value()) << parsed.error().to_string();
        if (parsed) vso = std::move(*parsed);
    }
};

// An object whose data holds `data` with "_LayerData" at `at`.
Object layer_object(const ByteWriter& data, std::uint32_t at = 0) {
    VsoWriter w;
    w.data = data.bytes;
    // Layer reading starts at this symbol. With `at` left at 0, an offset such as data+0xc in a
    // message counts from the first byte of `data`.
    w.symbols = {{"_LayerData", VsoSection::Data, at}};
    return Object(w);
}

// std::get throws if the item holds the other alternative, so a property read as a nested object,
// or the reverse, fails the test at this point.
const LayerProperty& property(const LayerItem& item) { return std::get<LayerProperty>(item.value); }
const LayerRecord& child(const LayerItem& item) { return std::get<LayerRecord>(item.value); }

// The notes are compared as whole strings, so these have to match the parser's wording exactly.
constexpr const char* NOTE_FINAL_0 = "last object closed by the final 0; the loader reads on past it";
constexpr const char* NOTE_STRAY_1 = "stray 1 after the last object; the loader stops with an error here";

}  // namespace

TEST(LayerRecords, MissingSymbolOrLeadingZeroGivesNothing) {
    VsoWriter w;
    w.data = {0, 0, 0, 0};
    w.symbols = {{"_Other", VsoSection::Data, 0}};
    const Object none(w);
    auto r = none.vso.layer_records();
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->records.empty());
    EXPECT_FALSE(r->note.has_value());

    // The chain ends at the leading 0 before the NULL tag is looked at. That tag has no words
    // after it, so reading on would give an error instead of an empty list.
    const Object zero = layer_object(ByteWriter{}.u32(0).u32(layer_tag("NULL")));
    r = zero.vso.layer_records();
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->records.empty());
    EXPECT_FALSE(r->note.has_value());
}

TEST(LayerRecords, HowTheChainEnds) {
    struct Case {
        const char* what;
        ByteWriter data;
        std::size_t records;
        const char* note;   // nullptr: none
        const char* error;  // nullptr: succeeds
    };
    // The first letter of a tag sits in the highest byte: "POS " is 0x504f5320, the number that
    // the error for a misplaced tag shows.
    const auto null_tag = layer_tag("NULL");
    // A NULL object is its tag and two words, so its first item lies at 0xc. There a 0 directly
    // after the two words is taken as an unknown tag, while a 0 after at least one item closes the
    // object and ends the chain with a note. After a closing 1, a 0 or the end of the data
    // finishes the chain quietly. The huge UDTA value must not wrap: in 32 bits 0xFFFFFFFF + 2
    // would be 1 and the block would seem to fit; instead the read fails at 12 + 4 + 8 = 0x18.
    const Case cases[] = {
        {"closed by 1, then 0", ByteWriter{}.u32(null_tag).u32(7).u32(8).u32(1).u32(0), 1, nullptr, nullptr},
        {"closed by 1, data ends", ByteWriter{}.u32(null_tag).u32(7).u32(8).u32(1), 1, nullptr, nullptr},
        {"two objects", ByteWriter{}.u32(null_tag).u32(0).u32(0).u32(1).u32(null_tag).u32(0).u32(0).u32(1).u32(0),
         2, nullptr, nullptr},
        {"itemless closed by 0", ByteWriter{}.u32(null_tag).u32(7).u32(8).u32(0), 0, nullptr,
         "unknown layer tag 0x00000000 at data+0xc"},
        {"stray 1", ByteWriter{}.u32(null_tag).u32(0).u32(0).u32(1).u32(1), 1, NOTE_STRAY_1, nullptr},
        {"items closed by 0, more follows",
         ByteWriter{}.u32(layer_tag("TEXT")).zeros(24).u32(layer_tag("POSX")).u32(3).u32(0)
             .u32(null_tag).u32(0).u32(0).u32(1),
         1, NOTE_FINAL_0, nullptr},
        {"items end at the data's end", ByteWriter{}.u32(null_tag).u32(0).u32(0).u32(layer_tag("HEAD")).u32(9),
         1, NOTE_FINAL_0, nullptr},
        {"not an object", ByteWriter{}.u32(layer_tag("POS ")).u32(0), 0, nullptr,
         "layer record 0x504f5320 at data+0x0 is not an object"},
        {"unknown item", ByteWriter{}.u32(null_tag).u32(0).u32(0).u32(0x41424344), 0, nullptr,
         "unknown layer tag 0x41424344 at data+0xc"},
        {"fields cut short", ByteWriter{}.u32(layer_tag("SPRT")).zeros(20), 0, nullptr, "read of 4 bytes at 0x18"},
        {"values cut short", ByteWriter{}.u32(null_tag).u32(0).u32(0).u32(layer_tag("POS ")).u32(1).u32(2), 0,
         nullptr, "read of 4 bytes at 0x18"},
        {"UDTA count from a huge first value", ByteWriter{}.u32(null_tag).u32(0).u32(0).u32(layer_tag("UDTA"))
             .u32(0xFFFFFFFF).u32(0), 0, nullptr, "read of 4 bytes at 0x18"},
        {"ASPD without end", ByteWriter{}.u32(null_tag).u32(0).u32(0).u32(layer_tag("ASPD")).u32(1).u32(2), 0,
         nullptr, "ASPD without its end tag"},
    };
    for (const Case& c : cases) {
        const Object obj = layer_object(c.data);
        const auto r = obj.vso.layer_records();
        if (c.error) {
            // An unexpected success shows up as "(ok)" in the mismatch instead of calling error()
            // on a result that holds a value.
            EXPECT_EQ(r.has_value() ? "(ok)" : r.error().to_string(), c.error) << c.what;
            // The checks below dereference the result, which holds no records in an error case.
            continue;
        }
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().to_string();
        EXPECT_EQ(r->records.size(), c.records) << c.what;
        // value_or gives both sides a text, so a missing note and a null expectation meet as
        // "(none)".
        EXPECT_EQ(r->note.value_or("(none)"), c.note ? c.note : "(none)") << c.what;
    }
}

TEST(LayerRecords, ObjectFieldsTailAndProperties) {
    ByteWriter d;
    d.u32(layer_tag("SPRT"));
    // SPRT takes ten fields and then two tail words. The rising numbers and the separate 0xAA and
    // 0xBB show a field that is lost, swapped or counted into the tail.
    for (std::uint32_t i = 1; i <= 10; ++i) d.u32(i);
    d.u32(0xAA).u32(0xBB);
    d.u32(layer_tag("POS ")).u32(1).u32(2).u32(3);
    d.u32(0);  // last object: note, the rest is not read
    d.u32(layer_tag("NULL")).u32(0).u32(0).u32(1);
    const Object obj = layer_object(d);
    const auto r = obj.vso.layer_records();
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    ASSERT_EQ(r->records.size(), 1u);
    const LayerRecord& sprite = r->records[0];
    EXPECT_EQ(sprite.kind, "SPRT");
    EXPECT_EQ(sprite.fields, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(sprite.tail, (std::array<std::uint32_t, 2>{0xAA, 0xBB}));
    ASSERT_EQ(sprite.items.size(), 1u);
    // The tag is written as "POS " but the name comes back without its padding blank.
    EXPECT_EQ(property(sprite.items[0]).name, "POS");
    EXPECT_EQ(property(sprite.items[0]).values, (std::vector<std::uint32_t>{1, 2, 3}));
    // The NULL object after the 0 is complete and would parse, so the record count of 1 together
    // with this note shows that reading stopped at the 0.
    EXPECT_EQ(r->note, NOTE_FINAL_0);
}

TEST(LayerRecords, PropertyValueCounts) {
    struct Case {
        const char* tag;
        std::vector<std::uint32_t> words;  // after the tag; the count taken is `count`
        std::size_t count;
    };
    const std::uint32_t aspd_end = layer_tag("ASPd");
    // How many words belong to a property depends on its tag and sometimes on its first word. UDTA
    // takes the first word plus two: 3 gives 5 and 0 gives 2. COL takes five words when the first
    // is 4 but two when it is 3. BMNP takes two for 0 or 1 and one for 2. ASPD runs up to and
    // including its end tag, so a lone end tag counts as one value. TEXt with a small t is a
    // property, unlike the object tag TEXT.
    const Case cases[] = {
        {"COL ", {4, 1, 2, 3, 4}, 5}, {"COL ", {3, 1}, 2},    {"BMNP", {0, 9}, 2},
        {"BMNP", {1, 9}, 2},          {"BMNP", {2}, 1},        {"UDTA", {3, 1, 2, 3, 4}, 5},
        {"UDTA", {0, 7}, 2},          {"ASPD", {5, 6, aspd_end}, 3}, {"ASPD", {aspd_end}, 1},
        {"TEXt", {44}, 1},            {"OVNT", {1, 2}, 2},     {"SIZE", {1, 2}, 2},
    };
    for (const Case& c : cases) {
        ByteWriter d;
        d.u32(layer_tag("NULL")).u32(0).u32(0);
        d.u32(layer_tag(c.tag));
        for (auto v : c.words) d.u32(v);
        // HEAD acts as a marker: one word too few or too many for the tested property and this tag
        // would no longer be found where an item starts.
        d.u32(layer_tag("HEAD")).u32(77);  // the next item starts right after the counted values
        // The 1 closes the object and the 0 ends the chain, which is the ending without a note
        // that is expected below.
        d.u32(1).u32(0);
        const Object obj = layer_object(d);
        const auto r = obj.vso.layer_records();
        ASSERT_TRUE(r.has_value()) << c.tag << ": " << r.error().to_string();
        ASSERT_EQ(r->records.size(), 1u);
        const auto& items = r->records[0].items;
        ASSERT_EQ(items.size(), 2u) << c.tag;
        EXPECT_EQ(property(items[0]).values,
                  std::vector<std::uint32_t>(c.words.begin(), c.words.begin() + c.count))
            << c.tag;
        EXPECT_EQ(property(items[1]).name, "HEAD");
        EXPECT_FALSE(r->note.has_value());
    }
}

TEST(LayerRecords, NestedObjectsAndParentItemsContinue) {
    ByteWriter d;
    d.u32(layer_tag("BMNU")).u32(5).u32(0).u32(0);
    d.u32(layer_tag("TEXT")).u32(1).u32(2).u32(3).u32(4).u32(0).u32(0);  // child
    d.u32(layer_tag("POSX")).u32(11);
    // Inside a nested object a 0 closes just that object and its parent reads on. At the top level
    // the same word would end the chain with a note.
    d.u32(0);  // closes the child's items
    d.u32(layer_tag("POSY")).u32(12);  // back in the parent
    d.u32(1);
    // An object without items: the tag, two fields, two tail words and the closing 1.
    d.u32(layer_tag("MODL")).u32(1).u32(2).u32(0).u32(0).u32(1);
    d.u32(0);
    const Object obj = layer_object(d);
    const auto r = obj.vso.layer_records();
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    ASSERT_EQ(r->records.size(), 2u);
    const LayerRecord& menu = r->records[0];
    EXPECT_EQ(menu.kind, "BMNU");
    ASSERT_EQ(menu.items.size(), 2u);
    const LayerRecord& text = child(menu.items[0]);
    EXPECT_EQ(text.kind, "TEXT");
    // Six words follow the TEXT tag, four of them fields and the last two the tail.
    EXPECT_EQ(text.fields.size(), 4u);
    ASSERT_EQ(text.items.size(), 1u);
    EXPECT_EQ(property(text.items[0]).values, std::vector<std::uint32_t>{11});
    EXPECT_EQ(property(menu.items[1]).name, "POSY");
    EXPECT_EQ(r->records[1].kind, "MODL");
    EXPECT_FALSE(r->note.has_value());

    const auto one = read_layer_object(obj.vso, 0);
    ASSERT_TRUE(one.has_value());
    // The end is the offset just after the closing 1. The menu takes 4 words, the child 7, POSX 2,
    // the 0 one, POSY 2 and the 1 one, 17 words or 68 bytes, and that is where the MODL tag
    // starts.
    EXPECT_EQ(one->end, 4u * 17);
}

TEST(LayerRecords, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    ByteWriter d;
    // An object tag in the place of an item opens a child, so this row of 12-byte headers nests
    // 100000 deep. A reader that recursed without a limit could use up the stack long before the
    // data ends.
    for (int i = 0; i < 100000; ++i) d.u32(layer_tag("NULL")).u32(0).u32(0);
    d.u32(1);
    const Object obj = layer_object(d);
    const auto r = obj.vso.layer_records();
    ASSERT_FALSE(r.has_value());
    // Headers lie 12 bytes apart, so the object at depth N starts at 12 * N. Counting from 0, the
    // one at depth LAYER_NESTING_LIMIT is the first to be refused.
    EXPECT_EQ(r.error().to_string(),
              fmt::format("layer objects nested deeper than {} at data+{:#x}", LAYER_NESTING_LIMIT,
                          12 * LAYER_NESTING_LIMIT));
}

TEST(LayerRecords, TruncatedDataNeverReadsOutside) {
    ByteWriter d;
    d.u32(layer_tag("CMRA")).zeros(64).u32(layer_tag("COL ")).u32(4).zeros(16);
    d.u32(layer_tag("ASPD")).u32(3).u32(layer_tag("ASPd"));
    d.u32(layer_tag("PTCL")).u32(0).u32(0).u32(layer_tag("UDTA")).u32(1).zeros(12).u32(0);
    d.u32(1).u32(0);
    const Object full = layer_object(d);
    // The whole data has to parse first; otherwise the cuts below might all stop at one early
    // fault and never reach the later property kinds.
    ASSERT_TRUE(full.vso.layer_records().has_value());
    // The cut can fall inside a word as well as between words, and n = 0 covers empty data.
    for (std::size_t n = 0; n < d.size(); ++n) {
        ByteWriter cut;
        cut.raw(std::span(d.bytes).first(n));
        const Object obj = layer_object(cut);
        (void)obj.vso.layer_records();  // any result; the sanitizer build checks the reads
    }
}

// ---- resources ----

namespace {

// A writer whose resource table starts at data offset 0, so that record offsets and data offsets
// are the same numbers in the tests.
struct ResourceFixture {
    VsoWriter w;
    ResourceFixture() { w.symbols = {{"_ResourceData", VsoSection::Data, 0}}; }
    // Relocates the data word at `offset` to lit text `text`.
    void text(std::uint32_t offset, const std::string& s) {
        // add_lit gives the position of the text in the lit section, which becomes the addend. The
        // data word itself may stay 0, because the text is found through the relocation.
        w.relocations.push_back({VsoSection::Data, offset, VsoSection::Lit, static_cast<std::int32_t>(w.add_lit(s))});
    }
};

}  // namespace

TEST(VsoResources, RecordsWithTextsAndChoices) {
    ResourceFixture f;
    // A resource record is seven words, 28 bytes: the id at 0, the package at 4, the stem at 8,
    // the kind at 12 and the choice list at 24. An all-zero record ends the table. With two
    // records and that end, the list starts at 84.
    ByteWriter d;
    d.u32(7).u32(0).u32(0).u32(4).u32(0xEE).u32(0xEE).u32(0);  // record 0 (words 1, 2, 6 relocated)
    d.u32(8).u32(0).u32(0).u32(0).zeros(12);                   // record 1: no relocations
    d.zeros(28);                                               // end of the table
    const std::uint32_t list = static_cast<std::uint32_t>(d.size());
    // A choice list is one head word and then choices of four words, with package at +0, stem at
    // +4 and kind at +8. Choice 0 therefore starts at list + 4 and choice 1 at list + 20. A choice
    // whose package has no relocation ends the list.
    d.u32(5);                                 // head
    d.u32(0).u32(0).u32(6).u32(0);            // choice 0
    d.u32(0).u32(0xFFFF).u32(1).u32(0);       // choice 1: no stem relocation
    d.u32(0).u32(0).u32(2).u32(0);            // third record: no relocation, list ends
    f.w.data = d.bytes;
    f.text(4, "FE_Common_Misc");
    f.text(8, "button");
    f.w.relocations.push_back({VsoSection::Data, 24, VsoSection::Data, static_cast<std::int32_t>(list)});
    f.text(list + 4, "FE_A");
    f.text(list + 8, "alt");
    f.text(list + 20, "FE_\xE9");
    const Object obj(f.w);
    const auto r = obj.vso.resource_names();
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    ASSERT_EQ(r->size(), 2u);
    const VsoResource& a = (*r)[0];
    EXPECT_EQ(a.id, 7u);
    EXPECT_EQ(a.package, "FE_Common_Misc");
    EXPECT_EQ(a.stem, "button");
    EXPECT_EQ(a.kind, 4u);
    ASSERT_TRUE(a.choices.has_value());
    EXPECT_EQ(a.choices->head, 5u);
    ASSERT_EQ(a.choices->entries.size(), 2u);
    EXPECT_EQ(a.choices->entries[0].package, "FE_A");
    EXPECT_EQ(a.choices->entries[0].stem, "alt");
    EXPECT_EQ(a.choices->entries[0].kind, 6u);
    EXPECT_EQ(a.choices->entries[1].package, "FE_\xC3\xA9");
    // The stem word holds 0xFFFF, yet without a relocation it is no text reference and the stem is
    // empty.
    EXPECT_EQ(a.choices->entries[1].stem, "");
    const VsoResource& b = (*r)[1];
    EXPECT_EQ(b.id, 8u);
    EXPECT_EQ(b.package, "");
    EXPECT_EQ(b.stem, "");
    EXPECT_FALSE(b.choices.has_value());
}

TEST(VsoResources, NoSymbolGivesAnEmptyList) {
    VsoWriter w;
    // The data is non-zero and exactly one record long, so the empty result comes from the missing
    // symbol and not from an end-of-table record.
    w.data.assign(28, 1);
    const Object obj(w);
    const auto r = obj.vso.resource_names();
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->empty());
}

TEST(VsoResources, LitTextsAndFaults) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> lit;
        std::int32_t addend;
        std::string result;  // a text, or the error
        bool ok;
    };
    // A negative addend counts back from the end of the lit section: with 3 bytes, -1 is index 2,
    // and -100 is held at index 0. An index equal to the size is an unterminated string, while one
    // beyond it is a failed read.
    const Case cases[] = {
        {"addend -1 at a final 0", {'a', 'b', 0}, -1, "", true},
        {"addend -1 at a final letter", {'a', 0, 'b'}, -1, "unterminated string at 0x2", false},
        {"far negative addend clamps to 0", {'a', 'b', 0}, -100, "ab", true},
        {"index at the lit size", {'a', 0}, 2, "unterminated string at 0x2", false},
        {"index beyond the lit size", {'a', 0}, 3, "read of 1 bytes at 0x3", false},
    };
    for (const Case& c : cases) {
        ResourceFixture f;
        f.w.data = ByteWriter{}.u32(1).u32(0).u32(0).u32(0).zeros(12).bytes;
        f.w.lit = c.lit;
        // Offset 8 is the stem word of record 0, so the addend under test decides the stem alone.
        f.w.relocations = {{VsoSection::Data, 8, VsoSection::Lit, c.addend}};
        const Object obj(f.w);
        const auto r = obj.vso.resource_names();
        if (c.ok) {
            ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().to_string();
            EXPECT_EQ((*r)[0].stem, c.result) << c.what;
        } else {
            EXPECT_EQ(r.has_value() ? "(ok)" : r.error().to_string(), c.result) << c.what;
        }
    }
}

TEST(VsoResources, TableEndsAndCutRecords) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::size_t count;
        const char* error;
    };
    // Record 1 starts at 28, so its id is read at 0x1c and its kind at 28 + 12 = 0x28. A cut
    // record is an error if its remaining bytes hold something other than 0; ten zero bytes just
    // end the table.
    const Case cases[] = {
        {"ends at the data's end", ByteWriter{}.u32(1).zeros(24).u32(2).zeros(24).bytes, 2, nullptr},
        {"cut record without kind", ByteWriter{}.u32(1).zeros(24).u32(2).u32(3).bytes, 0, "read of 4 bytes at 0x28"},
        {"cut record without id", ByteWriter{}.u32(1).zeros(24).u8(0).u8(3).bytes, 0, "read of 4 bytes at 0x1c"},
        {"zero tail of a cut record ends it", ByteWriter{}.u32(1).zeros(24).zeros(10).bytes, 1, nullptr},
    };
    for (const Case& c : cases) {
        ResourceFixture f;
        f.w.data = c.data;
        const Object obj(f.w);
        const auto r = obj.vso.resource_names();
        if (c.error) {
            EXPECT_EQ(r.has_value() ? "(ok)" : r.error().to_string(), c.error) << c.what;
        } else {
            ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().to_string();
            EXPECT_EQ(r->size(), c.count) << c.what;
        }
    }
}

TEST(VsoResources, ChoiceListFaultsAndRelocationOrder) {
    {  // a choice list whose head word lies past the data
        ResourceFixture f;
        f.w.data = ByteWriter{}.u32(1).zeros(24).bytes;
        // The list would start at byte 26 of 28, so two bytes of its head word are missing.
        f.w.relocations = {{VsoSection::Data, 24, VsoSection::Data, 26}};
        const Object obj(f.w);
        EXPECT_EQ(obj.vso.resource_names().error().to_string(), "read of 4 bytes at 0x1a");
    }
    {  // a negative list addend gives no choices; a later relocation replaces an earlier one
        ResourceFixture f;
        f.w.data = ByteWriter{}.u32(1).zeros(24).bytes;
        f.text(8, "first");
        f.text(8, "second");
        // Unlike a lit addend, a negative data addend does not count from the end of its section.
        f.w.relocations.push_back({VsoSection::Data, 24, VsoSection::Data, -4});
        const Object obj(f.w);
        const auto r = obj.vso.resource_names();
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        EXPECT_EQ((*r)[0].stem, "second");
        EXPECT_FALSE((*r)[0].choices.has_value());
    }
    {  // a choice cut by the data's end is not read
        ResourceFixture f;
        // The data is 44 bytes long. The list head is at 28 and the first choice would take 32 to
        // 47, four bytes more than there are. Record 1 also starts at 28, but its kind at 40 still
        // fits, so the table itself reads without an error.
        f.w.data = ByteWriter{}.u32(1).zeros(24).u32(0).u32(0).u32(0).u32(0).bytes;
        f.w.relocations = {{VsoSection::Data, 24, VsoSection::Data, 28}};
        f.text(32, "pkg");
        const Object obj(f.w);
        const auto r = obj.vso.resource_names();
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        ASSERT_EQ(r->size(), 2u);  // the list words also read as a second, non-zero record
        EXPECT_TRUE((*r)[0].choices->entries.empty());
    }
}
