// Sectioned tag streams: header bytes and checks, section state per handle, reading section by
// section.
#include <gtest/gtest.h>

#include "frame/state.h"
#include "record_files.h"
#include "records/sections.h"

using strata::test::Bytes;
using strata::test::Hex;
using strata::test::RecordFiles;

namespace {

// FS_InitTag clears the whole value first, so the bytes above the 16-bit part are zero.
FS_Tag Word(uint16_t id, uint16_t v) {
    FS_Tag t;
    FS_InitTag(&t);
    t.id = id;
    t.value.u16 = v;
    return t;
}

// The bytes of a 16-bit tag.
Bytes W(uint16_t id, uint16_t v) {
    return {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(v),
            static_cast<uint8_t>(v >> 8)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The end tag is an id alone, with no value behind it.
const Bytes kEnd = {0xFF, 0xFF};

class Sections : public RecordFiles {};

TEST_F(Sections, HeaderBytesPerKind) {
    // A header is itself a section of four 16-bit tags: 101 opens section 3, 99 holds the kind,
    // 100 the version and 102 closes section 3. The bytes are spelled out once here, which also
    // pins the helper W that the later expectations use.
    EXPECT_EQ(Written([](int16_t h) { EXPECT_EQ(FS_STTAG_SaveHeader(h, 1), FS_OK); }),
              (Bytes{0x65, 0, 3, 0, 0x63, 0, 1, 0, 0x64, 0, 1, 0, 0x66, 0, 3, 0}));
    EXPECT_EQ(Written([](int16_t h) { EXPECT_EQ(FS_STTAG_SaveHeader(h, 2), FS_OK); }),
              Cat({W(101, 3), W(99, 2), W(100, 0), W(102, 3)}));
    EXPECT_EQ(Written([](int16_t h) { EXPECT_EQ(FS_STTAG_SaveHeader(h, 0), FS_OK); }),
              Cat({W(101, 3), W(99, 0), W(100, 1), W(102, 3)}));
    EXPECT_EQ(Written([](int16_t h) {
                  // Kinds outside 0 to 2 are refused before the first byte goes out.
                  EXPECT_EQ(FS_STTAG_SaveHeader(h, 3), FS_ERR_NULL_ARG);
                  EXPECT_EQ(FS_STTAG_SaveHeader(h, -1), FS_ERR_NULL_ARG);
              }),
              Bytes{});
    EXPECT_EQ(FS_STTAG_SaveHeader(1, 0), FS_ERR_NOT_OPEN);
}

TEST_F(Sections, HeaderChecks) {
    const Bytes v1kind1 = Cat({W(101, 3), W(99, 1), W(100, 1), W(102, 3)});
    // A version up to the kind's own is accepted: 0 passes for kind 0, whose version is 1, but 1
    // fails for kind 2, whose version is 0. The comparison is unsigned, since 0xFFFF taken as -1
    // would pass as older. The order of the tags is fixed, so swapping 99 and 100 fails like
    // leaving one out.
    struct Case { const char *what; Bytes stream; int32_t kind; FS_ErrorCode expected; } cases[] = {
        {"matching", v1kind1, 1, FS_OK},
        {"older version", Cat({W(101, 3), W(99, 0), W(100, 0), W(102, 3)}), 0, FS_OK},
        {"newer version", Cat({W(101, 3), W(99, 2), W(100, 1), W(102, 3)}), 2, FS_ERR_VERSION},
        {"version 0xFFFF", Cat({W(101, 3), W(99, 0), W(100, 0xFFFF), W(102, 3)}), 0, FS_ERR_VERSION},
        {"other kind", v1kind1, 0, FS_ERR_STREAM_KIND},
        {"begin of section 4", Cat({W(101, 4), W(99, 1), W(100, 1), W(102, 3)}), 1, FS_ERR_BAD_TAG},
        {"kind tag missing", Cat({W(101, 3), W(100, 1), W(99, 1), W(102, 3)}), 1, FS_ERR_BAD_TAG},
        {"version tag missing", Cat({W(101, 3), W(99, 1), W(102, 3)}), 1, FS_ERR_BAD_TAG},
        {"end of section 4", Cat({W(101, 3), W(99, 1), W(100, 1), W(102, 4)}), 1, FS_ERR_BAD_TAG},
        {"not a begin tag", Cat({W(25, 3), W(99, 1), W(100, 1), W(102, 3)}), 1, FS_ERR_BAD_TAG},
        {"end tag first", kEnd, 1, FS_REC_END},
        {"bad id", {0x70, 0x00}, 1, FS_ERR_BAD_TAG},
        {"cut short", Cat({W(101, 3), W(99, 1)}), 1, FS_ERR_EOF},
        {"empty", {}, 1, FS_ERR_EOF},
    };
    for (const Case &c : cases) {
        const int16_t r = Open(c.stream);
        EXPECT_EQ(FS_STTAG_LoadHeader(r, c.kind), c.expected) << c.what;
        // The header's section 3 must not leave the handle inside a section, whether the load
        // succeeds or stops halfway.
        EXPECT_FALSE(strata::IsInSection(r)) << c.what;
        FS_CloseR(r);
    }
    const int16_t r = Open(v1kind1);
    EXPECT_EQ(FS_STTAG_LoadHeader(r, 3), FS_ERR_NULL_ARG);
    EXPECT_EQ(FS_STTAG_LoadHeader(r, -1), FS_ERR_NULL_ARG);
    EXPECT_EQ(Rest(r), v1kind1);  // nothing was read
}

TEST_F(Sections, WritingFollowsTheSectionState) {
    // Tag 66 allows 9000 to 11000, so the value 1 is refused.
    const FS_Tag a = Word(25, 1000), b = Word(66, 9000), bad = Word(66, 1);
    const Bytes bytes = Written([&](int16_t h) {
        EXPECT_EQ(FS_STTAG_SaveHeader(h, 1), FS_OK);
        EXPECT_EQ(FS_STTAG_WriteTag(h, &a), FS_ERR_NO_SECTION);
        EXPECT_EQ(FS_STTAG_SectionBegin(h, 7), FS_OK);
        // The refused begin must not replace the open id: the later end still writes 7.
        EXPECT_EQ(FS_STTAG_SectionBegin(h, 8), FS_ERR_SECTION_OPEN);
        EXPECT_EQ(FS_STTAG_WriteTag(h, &a), FS_OK);
        EXPECT_EQ(FS_STTAG_WriteTag(h, &bad), FS_ERR_BAD_TAG);
        EXPECT_EQ(FS_STTAG_WriteTag(h, nullptr), FS_ERR_NULL_ARG);
        EXPECT_EQ(FS_STTAG_WriteTag(h, &b), FS_OK);
        EXPECT_EQ(FS_STTAG_SectionEnd(h), FS_OK);
        EXPECT_EQ(FS_STTAG_SectionEnd(h), FS_OK);  // nothing open: writes nothing
        // 0xFFFF is a usable section id. It stands in the value part of the tag, so it is not
        // taken for the end tag, which has 0xFFFF as its id.
        EXPECT_EQ(FS_STTAG_SectionBegin(h, 0xFFFF), FS_OK);
        EXPECT_EQ(FS_STTAG_SectionEnd(h), FS_OK);
        EXPECT_EQ(FS_SaveEndTag(h), FS_OK);
    });
    // Only the successful calls appear here; a refused tag or begin leaves no partial bytes
    // between them.
    const Bytes expected = Cat({W(101, 3), W(99, 1), W(100, 1), W(102, 3), W(101, 7), W(25, 1000), W(66, 9000),
                                W(102, 7), W(101, 0xFFFF), W(102, 0xFFFF), kEnd});
    EXPECT_EQ(bytes, expected) << Hex(bytes);
}

TEST_F(Sections, AFailedBeginOrEndKeepsTheState) {
    EXPECT_EQ(FS_STTAG_SectionBegin(1, 7), FS_ERR_NOT_OPEN);
    EXPECT_FALSE(strata::IsInSection(1));
    // The state is set by hand because a begin on a closed handle fails. The end must then fail
    // too and leave the section open, so the state may change only after its tag has been written.
    strata::SetInSection(1, true);
    strata::SetSectionId(1, 7);
    EXPECT_EQ(FS_STTAG_SectionEnd(1), FS_ERR_NOT_OPEN);
    EXPECT_TRUE(strata::IsInSection(1));
}

TEST_F(Sections, ReadingSectionBySection) {
    // The header is followed by sections 7, 9 and 11 and the end tag.
    const Bytes stream = Cat({W(101, 3), W(99, 0), W(100, 1), W(102, 3), W(101, 7), W(25, 1), W(29, 2), W(102, 7),
                              W(101, 9), W(25, 3), W(102, 9), W(101, 11), W(25, 4), W(25, 5), W(102, 11), kEnd});
    const int16_t r = Open(stream);
    ASSERT_EQ(FS_STTAG_LoadHeader(r, 0), FS_OK);
    FS_Tag t;
    // This call must not consume anything, or the search below would miss the begin of section 7.
    EXPECT_EQ(FS_STTAG_ReadTag(r, &t), FS_SECTION_END);  // not in a section yet
    int32_t id = -5;
    ASSERT_EQ(FS_STTAG_ToNextSection(r, &id), FS_OK);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(FS_STTAG_ReadTag(r, &t), FS_OK);
    EXPECT_EQ(t.id, 25);
    EXPECT_EQ(FS_STTAG_ReadTag(r, &t), FS_OK);
    EXPECT_EQ(t.id, 29);
    EXPECT_EQ(t.value.u16, 2);
    EXPECT_EQ(FS_STTAG_ReadTag(r, &t), FS_SECTION_END);
    EXPECT_EQ(FS_STTAG_ReadTag(r, &t), FS_SECTION_END);  // again, without reading
    // The id pointer is optional; the id can still be asked for by handle.
    ASSERT_EQ(FS_STTAG_ToNextSection(r, nullptr), FS_OK);
    EXPECT_EQ(strata::GetSectionId(r), 9);
    // Entering the next section from inside one skips the rest of it.
    ASSERT_EQ(FS_STTAG_ToNextSection(r, &id), FS_OK);
    EXPECT_EQ(id, 11);
    // Value 4 is the first tag of section 11. The unread tag of section 9, with value 3, has been
    // passed over.
    EXPECT_EQ(FS_STTAG_ReadTag(r, &t), FS_OK);
    EXPECT_EQ(t.value.u16, 4);
    // The search runs over the unread value 5 and the end of section 11 until it meets the end
    // tag. It has consumed the stream by then, but id keeps its old value.
    EXPECT_EQ(FS_STTAG_ToNextSection(r, &id), FS_REC_END);
    EXPECT_EQ(id, 11);
    EXPECT_TRUE(strata::IsInSection(r));  // a failed search leaves the state as it was
    EXPECT_EQ(Rest(r), Bytes{});
}

TEST_F(Sections, BadTagsInsideASection) {
    // Each body follows the begin of section 7. Only an end tag with the same id leaves the
    // section; after any of the other results the handle still counts as inside.
    struct Case { const char *what; Bytes body; FS_ErrorCode expected; bool stillInside; } cases[] = {
        {"end of another section", W(102, 8), FS_ERR_BAD_TAG, true},
        {"begin inside a section", W(101, 8), FS_ERR_BAD_TAG, true},
        {"end tag", kEnd, FS_REC_END, true},
        {"file ends", {}, FS_ERR_EOF, true},
        {"bad value", W(66, 5), FS_ERR_BAD_TAG, true},
        {"section end", W(102, 7), FS_SECTION_END, false},
    };
    for (const Case &c : cases) {
        const int16_t r = Open(Cat({W(101, 7), c.body}));
        ASSERT_EQ(FS_STTAG_ToNextSection(r, nullptr), FS_OK) << c.what;
        FS_Tag t;
        EXPECT_EQ(FS_STTAG_ReadTag(r, &t), c.expected) << c.what;
        EXPECT_EQ(strata::IsInSection(r), c.stillInside) << c.what;
        // The null check comes before the section check: the last case is already outside the
        // section and would otherwise answer FS_SECTION_END.
        EXPECT_EQ(FS_STTAG_ReadTag(r, nullptr), FS_ERR_NULL_ARG) << c.what;
        FS_CloseR(r);
    }
}

TEST_F(Sections, NextSectionStopsAtTheEndOfTheStream) {
    // Ordinary tags outside a section are skipped, so a lone tag 25 leads to the end of the file.
    // Id 0x99 is 153, beyond the table, and stops the search.
    struct Case { Bytes stream; FS_ErrorCode expected; } cases[] = {
        {kEnd, FS_REC_END}, {W(25, 1), FS_ERR_EOF}, {{}, FS_ERR_EOF}, {{0x99, 0x00}, FS_ERR_BAD_TAG}};
    for (const Case &c : cases) {
        const int16_t r = Open(c.stream);
        // 42 shows that a failed search does not write to the caller's id.
        int32_t id = 42;
        EXPECT_EQ(FS_STTAG_ToNextSection(r, &id), c.expected) << Hex(c.stream);
        EXPECT_EQ(id, 42);
        EXPECT_FALSE(strata::IsInSection(r));
        FS_CloseR(r);
    }
}

TEST_F(Sections, ReopeningAFileLeavesItsHandleOutsideAnySection) {
    // Handles are just 0 and 1 and get reused, so an open section left in a slot would leak into
    // the next file opened there.
    const int16_t w = Create();
    ASSERT_EQ(FS_STTAG_SectionBegin(w, 7), FS_OK);
    ASSERT_TRUE(strata::IsInSection(w));
    const Bytes bytes = Finish(w);  // closed with the section open
    const int16_t r = Open(bytes);
    EXPECT_FALSE(strata::IsInSection(r));
    FS_Tag t;
    // The file does begin with the tag that opens section 7, but the reader is outside until
    // FS_STTAG_ToNextSection has found it.
    EXPECT_EQ(FS_STTAG_ReadTag(r, &t), FS_SECTION_END);
}

TEST(SectionState, OnlyTheTwoSlotsHaveState) {
    // Setters given a handle other than 0 or 1 do nothing, and the getters answer 0xFFFF and false
    // for one.
    strata::SetSectionId(2, 5);
    strata::SetInSection(-1, true);
    EXPECT_EQ(strata::GetSectionId(2), 0xFFFF);
    EXPECT_FALSE(strata::IsInSection(-1));
    strata::SetSectionId(1, 5);
    strata::SetInSection(1, true);
    EXPECT_EQ(strata::g.slots[1].sectionId, 5);
    EXPECT_EQ(strata::g.slots[1].inSection, 1);
    // The argument is a stream kind here, not a handle; kinds outside 0 to 2 give 0xFFFF.
    EXPECT_EQ(strata::GetStreamVersion(0), 1);
    EXPECT_EQ(strata::GetStreamVersion(1), 1);
    EXPECT_EQ(strata::GetStreamVersion(2), 0);
    EXPECT_EQ(strata::GetStreamVersion(3), 0xFFFF);
    EXPECT_EQ(strata::GetStreamVersion(-1), 0xFFFF);
    FS_Tag t;
    // A handle without a slot counts as outside any section, so both calls answer from that alone.
    EXPECT_EQ(FS_STTAG_ReadTag(5, &t), FS_SECTION_END);
    EXPECT_EQ(FS_STTAG_WriteTag(5, &t), FS_ERR_NO_SECTION);
}

}  // namespace
