// Class and album edits by name, star and hit frequency: each change is in
// the store at once.
#include <gtest/gtest.h>

#include "engine_test_db.h"

namespace lorvex {
namespace {

using testing::EngineTest;
using testing::TestDbs;

std::string name_at(const label_table& table, int position) {
    // The string takes exactly label_name_length bytes, so a 64-byte name without a terminator
    // comes out whole.
    return std::string(table.entries[position].name, label_name_length(table.entries[position]));
}

TEST_F(EngineTest, AddToClassCreatesJoinsAndRefuses) {
    dbs.create(0, {{.id = 1}, {.id = 2}}, {"Family"});
    open(0);
    // A result of 1 means the name was new and a class was created for it. A result of 0 means the
    // item joined a class that already existed.
    EXPECT_EQ(engine->engine_add_to_class(0, 1, "Trip"), 1) << "created";
    EXPECT_EQ(engine->engine_add_to_class(0, 2, "Trip"), 0) << "joined";
    EXPECT_EQ(engine->engine_add_to_class(0, 2, "Family"), 0) << "joined";
    const label_table stored = dbs.stored_table(0, kKeyClassTable);
    EXPECT_EQ(stored.used, 2);
    // Position 0 holds Family, so Trip takes position 1, with id 1 | kLabelIdBase.
    EXPECT_EQ(name_at(stored, 1), "Trip");
    EXPECT_EQ(stored.entries[1].id, 1 | kLabelIdBase);
    EXPECT_EQ(stored.entries[1].checksum, name_checksum("Trip"));
    const auto rows = dbs.rows(0);
    // Item 1 carries only bit 1 (Trip), giving 2. Item 2 carries bit 0 (Family) and bit 1 (Trip),
    // giving 3.
    EXPECT_EQ(rows[0].classes[0], 2u);
    EXPECT_EQ(rows[1].classes[0], 3u);

    const std::string longest(64, 'n');
    const std::string too_long(65, 'n');
    struct Case {
        const char* reason;
        int32_t slot;
        int32_t item;
        const char* name;
    };
    // A name of 65 bytes, an empty name, a null name, an item that is not loaded, slot 32 and a
    // slot that was never opened are each refused with -1. The check after the loop shows none of
    // them touched the stored table.
    const Case refused[] = {
        {"name of 65 characters", 0, 1, too_long.c_str()},
        {"empty name", 0, 1, ""},
        {"no name", 0, 1, nullptr},
        {"item not loaded", 0, 9, "New"},
        {"slot 32", 32, 1, "New"},
        {"slot not open", 4, 1, "New"},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(engine->engine_add_to_class(c.slot, c.item, c.name), -1) << c.reason;
    }
    EXPECT_EQ(dbs.stored_table(0, kKeyClassTable).used, 2);
    // A 64-byte name, exactly the field size, is accepted and lands at the next free position, 2.
    EXPECT_EQ(engine->engine_add_to_class(0, 1, longest.c_str()), 1) << "64 bytes fit";
    EXPECT_EQ(name_at(dbs.stored_table(0, kKeyClassTable), 2), longest);
}

TEST_F(EngineTest, AddToClassRefusesWhenTheTableIsFull) {
    std::vector<std::string> names;
    for (int k = 0; k < 128; ++k) names.push_back("c" + std::to_string(k));
    dbs.create(0, {{.id = 1}}, names);
    open(0);
    // With all 128 positions taken a new name is refused, and item 1 gains no bit.
    EXPECT_EQ(engine->engine_add_to_class(0, 1, "one more"), -1);
    EXPECT_EQ(dbs.rows(0)[0].classes[0], 0u);
    EXPECT_EQ(engine->engine_add_to_class(0, 1, "c127"), 0) << "existing names still join";
    // c127 sits at position 127, which is word 127 / 32 = 3 and bit 127 % 32 = 31.
    EXPECT_EQ(dbs.rows(0)[0].classes[3], 1u << 31);
}

TEST_F(EngineTest, AlbumsHaveTheirOwnTable) {
    dbs.create(0, {{.id = 1}}, {"Trip"}, {});
    open(0);
    // Albums are looked up only in the album table, so a name that exists as a class still creates
    // a new album. That album sets albums bit 0 and leaves the class bits alone.
    EXPECT_EQ(engine->engine_add_to_album(0, 1, "Trip"), 1) << "a class name is no album";
    EXPECT_EQ(dbs.rows(0)[0].albums[0], 1u);
    EXPECT_EQ(dbs.rows(0)[0].classes[0], 0u);
    EXPECT_EQ(name_at(dbs.stored_table(0, kKeyAlbumTable), 0), "Trip");
    EXPECT_GE(engine->engine_remove_album(0, "Trip"), 0);
    // Removing the album empties the album table and clears the bit, and the class table keeps its
    // entry.
    EXPECT_EQ(dbs.stored_table(0, kKeyAlbumTable).used, 0);
    EXPECT_EQ(dbs.stored_table(0, kKeyClassTable).used, 1);
    EXPECT_EQ(dbs.rows(0)[0].albums[0], 0u);
}

TEST_F(EngineTest, RemovingFamLeavesFamily) {
    dbs.create(0, {{.id = 1, .classes = {0, 1}}, {.id = 2, .classes = {1}}}, {"Family", "Fam"});
    open(0);
    // Removal matches exact bytes, so Family survives. The freed entry is zeroed, id and checksum
    // included.
    EXPECT_EQ(engine->engine_remove_class(0, "Fam"), 1);
    const label_table stored = dbs.stored_table(0, kKeyClassTable);
    EXPECT_EQ(stored.used, 1);
    EXPECT_EQ(name_at(stored, 0), "Family");
    EXPECT_EQ(stored.entries[1].id, 0);
    EXPECT_EQ(stored.entries[1].checksum, 0);
    const auto rows = dbs.rows(0);
    // Bit 1 leaves every row: item 1 goes from 3 to 1 and item 2 from 2 to 0.
    EXPECT_EQ(rows[0].classes[0], 1u);
    EXPECT_EQ(rows[1].classes[0], 0u);
    EXPECT_EQ(engine->engine_remove_class(0, "Fam"), -1) << "gone already";
    EXPECT_EQ(engine->engine_remove_class(0, "family"), -1) << "letter case counts";
}

TEST_F(EngineTest, ANewClassReusesARemovedPosition) {
    dbs.create(0, {{.id = 1, .size = 1, .classes = {0}}, {.id = 2, .size = 9, .classes = {0}}},
               {"Old", "Keep"});
    open(0);
    // Only item 2 is loaded when Old goes: item 1 keeps its bit in the file.
    misc_filter misc;
    misc.size = {5, 100, 1};
    filter_request request;
    request.kind = kFilterMisc;
    request.count = 1;
    request.misc = &misc;
    hub.Send(MSG_FILTER, &request);
    ASSERT_EQ(engine->engine_order_count(), 1);
    EXPECT_EQ(engine->engine_remove_class(0, "Old"), 0);
    // New takes position 0, the first free one, rather than position 2 after Keep. The bit 0 that
    // item 1's row still carries now reads as New.
    EXPECT_EQ(engine->engine_add_to_class(0, 2, "New"), 1);
    const label_table stored = dbs.stored_table(0, kKeyClassTable);
    EXPECT_EQ(name_at(stored, 0), "New");
    EXPECT_EQ(name_at(stored, 1), "Keep");
    const auto rows = dbs.rows(0);
    EXPECT_EQ(rows[0].classes[0], 1u) << "the unloaded item now counts as a member of New";
    EXPECT_EQ(rows[1].classes[0], 1u);
}

// A damaged file may carry a used count that disagrees with its entries
// (0, or 128, beside a few names). A change then stores the count of the
// entries themselves, so the table still opens afterwards.
TEST_F(EngineTest, ClassChangeOnAMiscountedTableKeepsTheDatabaseOpenable) {
    struct Case {
        const char* reason;
        int32_t stored_used;
        bool add;  // add a new class, else remove "B"
        int32_t expected_used;
    };
    const Case cases[] = {
        {"count 0, a class added", 0, true, 3},
        {"count 0, a class removed", 0, false, 1},
        {"count 128, a class added", 128, true, 3},
        {"count 128, a class removed", 128, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each pass makes a fresh database. The table record is overwritten with the wrong used
        // count beside the two names A and B, and damaged closes slot 0 when it goes out of scope
        // at the end of the pass.
        TestDbs damaged;
        damaged.create(0, {{.id = 1, .classes = {1}}}, {"A", "B"});
        label_table table = TestDbs::make_table({"A", "B"});
        table.used = c.stored_used;
        damaged.put_raw_record(0, kKeyClassTable,
                               std::string(reinterpret_cast<const char*>(&table), sizeof table));
        open(0);
        if (c.add) {
            EXPECT_EQ(engine->engine_add_to_class(0, 1, "C"), 1);
        } else {
            EXPECT_EQ(engine->engine_remove_class(0, "B"), 1);
        }
        // The stored count follows the named entries: A and B plus C gives 3, and A alone after B
        // is removed gives 1.
        EXPECT_EQ(damaged.stored_table(0, kKeyClassTable).used, c.expected_used);
        close(0);
        EXPECT_EQ(engine->engine_load_slot(0), 0) << "the stored table opens again";
        close(0);
    }
}

TEST_F(EngineTest, StarAndHitFrequencyGoToTheStoreAndTheCopy) {
    dbs.create(0, {{.id = 1, .hits = 7}});
    open(0);
    struct Step {
        const char* reason;
        star_hit_request request;
        int32_t star;
        int32_t hits;
    };
    // Steps build on each other. The hit count starts at 7, rises to 8 and then 9, ignores unknown
    // operation 7 and is reset to 0. The star stays 3 whenever the hit flag is set or the star
    // flag is clear.
    const Step steps[] = {
        {"three stars", {1, 3, 0, 0}, 3, 7},
        {"count a hit", {0, 0, 1, kHitAddOne}, 3, 8},
        {"hit flag wins over the star flag", {1, 5, 1, kHitAddOne}, 3, 9},
        {"unknown hit operation", {0, 0, 1, 7}, 3, 9},
        {"clear", {0, 0, 1, kHitReset}, 3, 0},
        {"nothing flagged", {0, 4, 0, 0}, 3, 0},
    };
    for (const Step& s : steps) {
        ASSERT_EQ(engine->engine_set_star_hit(0, 1, s.request), 0) << s.reason;
        const item_record row = dbs.rows(0)[0];
        EXPECT_EQ(row.star, s.star) << s.reason;
        EXPECT_EQ(row.hits, s.hits) << s.reason;
        item_record copy;
        // Each step is checked both in the stored row and in the engine's own copy of the item, so
        // both must change together.
        ASSERT_EQ(engine->engine_find_item(0, 1, &copy), 0);
        EXPECT_EQ(copy.star, s.star) << s.reason;
        EXPECT_EQ(copy.hits, s.hits) << s.reason;
    }
    EXPECT_EQ(engine->engine_set_star_hit(0, 2, {1, 3, 0, 0}), -1) << "not loaded";
    // Slot 33 is out of range, like slot 32 in the class tests.
    EXPECT_EQ(engine->engine_set_star_hit(33, 1, {1, 3, 0, 0}), -1);
}

}  // namespace
}  // namespace lorvex
