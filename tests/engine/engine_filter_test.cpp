// The database item order under the sort commands, the filter requests and
// the membership request, driven through the hub.
#include <gtest/gtest.h>

#include "engine_test_db.h"

namespace lorvex {
namespace {

using testing::EngineTest;
using testing::order_ids;
using testing::order_pairs;
using testing::TestDbs;
using testing::TestItem;

// Builds a filter entry as the panes send it: the name's checksum, the name bytes copied without a
// terminator, the length, and the tick as 0 or 1. The name must fit the entry's name field, which
// a 64-byte name fills.
filter_entry entry_for(const std::string& name, bool selected) {
    filter_entry e;
    e.checksum = name_checksum(name.c_str());
    std::memcpy(e.name, name.data(), name.size());
    e.name_length = static_cast<int32_t>(name.size());
    e.selected = selected ? 1 : 0;
    return e;
}

// The kind picks the array: kFilterClass fills classes and any other kind fills albums. The
// request points into entries, which stays alive only until this function returns.
void send_label_filter(MessageHub& hub, int32_t kind, std::vector<filter_entry> entries) {
    filter_request request;
    request.kind = kind;
    request.count = static_cast<int32_t>(entries.size());
    (kind == kFilterClass ? request.classes : request.albums) = entries.data();
    hub.Send(MSG_FILTER, &request);
}

TEST_F(EngineTest, FreshEngineListsLargestFirstAndForwardSmallestFirst) {
    // A new engine sorts by size in reverse, so sizes 50, 20 and 10 give ids 2, 1, 3.
    dbs.create(0, {{.id = 1, .size = 20}, {.id = 2, .size = 50}, {.id = 3, .size = 10}});
    open(0);
    EXPECT_EQ(engine->engine_sort_key(), SORT_SIZE);
    EXPECT_EQ(engine->engine_direction(), kSortReverse);
    EXPECT_EQ(order_ids(*engine), (std::vector<int32_t>{2, 1, 3}));
    // Clearing the recorder first means only the two sort commands' messages are counted.
    recorder.seen.clear();
    engine->engine_set_sort_key(SORT_SIZE);
    engine->engine_set_forward();
    EXPECT_EQ(order_ids(*engine), (std::vector<int32_t>{3, 1, 2}));
    const auto ready = recorder.of(MSG_LIST_READY);
    ASSERT_EQ(ready.size(), 2u) << "each sort command refreshes";
    EXPECT_EQ(ready[1].kind, kListDatabase);
}

TEST_F(EngineTest, EqualKeysFollowTheQuicksortNotInsertionOrder) {
    // Sizes 2, 1, 2, 1: the partitioning puts ids 4, 2, 1, 3 ascending.
    dbs.create(
        0,
        {{.id = 1, .size = 2}, {.id = 2, .size = 1}, {.id = 3, .size = 2}, {.id = 4, .size = 1}});
    open(0);
    // The reverse order is the forward order read backwards, so ties keep insertion order in
    // neither direction.
    EXPECT_EQ(order_ids(*engine), (std::vector<int32_t>{3, 1, 2, 4}));
    engine->engine_set_forward();
    EXPECT_EQ(order_ids(*engine), (std::vector<int32_t>{4, 2, 1, 3}));
}

TEST_F(EngineTest, EachSortKeyOrdersByItsAttributeAcrossDatabases) {
    dbs.create(0, {{.id = 1, .size = 5, .date = 300, .star = 1, .hits = 9},
                   {.id = 2, .size = 6, .date = 100, .star = 5, .hits = 0}});
    dbs.create(1, {{.id = 1, .size = 7, .date = 200, .star = 3, .hits = 4}});
    open(0);
    open(1);
    // Forward orders, mixing items of both databases: size 5, 6, 7; date 100, 200, 300; star 1, 3,
    // 5; hits 0, 4, 9.
    engine->engine_set_forward();
    struct Case {
        int32_t key;
        std::vector<std::pair<int32_t, int32_t>> order;
    };
    const Case cases[] = {
        {SORT_SIZE, {{0, 1}, {0, 2}, {1, 1}}},
        {SORT_DATE, {{0, 2}, {1, 1}, {0, 1}}},
        {SORT_STAR, {{0, 1}, {1, 1}, {0, 2}}},
        {SORT_HITS, {{0, 2}, {1, 1}, {0, 1}}},
    };
    for (const Case& c : cases) {
        engine->engine_set_sort_key(c.key);
        EXPECT_EQ(order_pairs(*engine), c.order) << c.key;
    }
}

TEST_F(EngineTest, ByNameOrdersByTheNameRecordInEitherDirection) {
    dbs.create(0, {{.id = 1, .size = 3, .name = "c.jpg"},
                   {.id = 2, .size = 1, .name = "a.jpg"},
                   {.id = 3, .size = 2, .name = "b.png"}});
    dbs.create(1, {{.id = 1, .size = 9, .name = "ab.jpg"}});
    open(0);
    open(1);
    // SORT_NAME keeps the current reverse direction: c.jpg, b.png, ab.jpg, a.jpg.
    engine->engine_set_sort_key(SORT_NAME);
    using P = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(order_pairs(*engine), (P{{0, 1}, {0, 3}, {1, 1}, {0, 2}})) << "reverse";
    engine->engine_set_forward();
    // a.jpg comes before ab.jpg because '.' sorts before 'b'.
    EXPECT_EQ(order_pairs(*engine), (P{{0, 2}, {1, 1}, {0, 3}, {0, 1}}));
    // The order follows later changes instead of going stale.
    close(1);
    EXPECT_EQ(order_pairs(*engine), (P{{0, 2}, {0, 3}, {0, 1}}));
}

TEST_F(EngineTest, OrderPositionsMoveWithinTheList) {
    dbs.create(0, {{.id = 1, .size = 1}, {.id = 2, .size = 2}, {.id = 3, .size = 3}});
    open(0);
    EXPECT_EQ(engine->engine_order_current(), 0);
    // Positions outside 0 to 2 are refused with -1 and leave the current position at 0; a valid
    // position returns 0.
    EXPECT_EQ(engine->engine_order_set_current(3), -1);
    EXPECT_EQ(engine->engine_order_set_current(-1), -1);
    ASSERT_EQ(engine->engine_order_set_current(2), 0);
    // next at the last position stays at 2 rather than wrapping, and previous at 0 stays at 0
    // below.
    engine->engine_order_next();
    EXPECT_EQ(engine->engine_order_current(), 2);
    engine->engine_order_previous();
    EXPECT_EQ(engine->engine_order_current(), 1);
    engine->engine_order_first();
    engine->engine_order_previous();
    EXPECT_EQ(engine->engine_order_current(), 0);
    engine->engine_order_last();
    EXPECT_EQ(engine->engine_order_current(), 2);
    order_triple t;
    // In reverse size order, position 2 holds the smallest item, id 1, whose key is its size, 1.
    ASSERT_EQ(engine->engine_order_at(2, &t), 0);
    EXPECT_EQ(t.item_id, 1);
    EXPECT_EQ(t.key, 1);
    EXPECT_EQ(engine->engine_order_at(3, &t), -1);
    engine->engine_refresh();
    EXPECT_EQ(engine->engine_order_current(), 0) << "a rebuild starts over";
}

TEST_F(EngineTest, ClassMissingInOneDatabaseEmptiesOnlyThatOne) {
    // Class indexes refer to each database's own name list. In database 0, index 0 is Red and 1 is
    // Blue, so item 1 is Blue, item 2 Red and item 3 both; database 1 has only Red.
    dbs.create(0,
               {{.id = 1, .classes = {1}}, {.id = 2, .classes = {0}}, {.id = 3, .classes = {0, 1}}},
               {"Red", "Blue"});
    dbs.create(1, {{.id = 1, .classes = {0}}, {.id = 2}}, {"Red"});
    open(0);
    open(1);
    recorder.seen.clear();

    send_label_filter(hub, kFilterClass, {entry_for("Red", false), entry_for("Blue", true)});
    auto pairs = order_pairs(*engine);
    // Every size is equal, so the pairs are sorted to compare membership without depending on tie
    // order.
    std::sort(pairs.begin(), pairs.end());
    using P = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(pairs, (P{{0, 1}, {0, 3}})) << "database 1 has no Blue: it lists nothing";
    // One filter request gives exactly one list refresh.
    EXPECT_EQ(recorder.of(MSG_LIST_READY).size(), 1u);

    send_label_filter(hub, kFilterClass, {entry_for("Red", true), entry_for("Blue", false)});
    pairs = order_pairs(*engine);
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (P{{0, 2}, {0, 3}, {1, 1}}));

    send_label_filter(hub, kFilterClass, {entry_for("Red", true), entry_for("Blue", true)});
    pairs = order_pairs(*engine);
    EXPECT_EQ(pairs, (P{{0, 3}})) << "every ticked class must be held";
}

TEST_F(EngineTest, ClassAlbumAndMiscFiltersHoldTogether) {
    // What the list shows always matches every pane's ticks: a request of
    // one kind replaces only its own part of the filter.
    dbs.create(0,
               {{.id = 1, .size = 1, .date = 10, .classes = {0}, .albums = {}},
                {.id = 2, .size = 2, .date = 10, .classes = {}, .albums = {0}},
                {.id = 3, .size = 3, .date = 10, .classes = {0}, .albums = {0}},
                {.id = 4, .size = 4, .date = 99, .classes = {0}, .albums = {0}}},
               {"Red"}, {"Trip"});
    open(0);
    send_label_filter(hub, kFilterClass, {entry_for("Red", true)});
    // Red holds items 1, 3 and 4, listed largest size first.
    EXPECT_EQ(order_ids(*engine), (std::vector<int32_t>{4, 3, 1}));
    send_label_filter(hub, kFilterAlbum, {entry_for("Trip", true)});
    EXPECT_EQ(order_ids(*engine), (std::vector<int32_t>{4, 3})) << "Red and Trip";

    misc_filter misc;
    // The fields are a lower bound, an upper bound and the enabled flag, as misc.date.enabled = 0
    // later shows; date 10 passes 0 to 50 and 99 does not.
    misc.date = {0, 50, 1};
    filter_request request;
    request.kind = kFilterMisc;
    request.count = 1;
    request.misc = &misc;
    hub.Send(MSG_FILTER, &request);
    EXPECT_EQ(order_ids(*engine), (std::vector<int32_t>{3})) << "Red, Trip and the date";

    // Unticking Trip replaces only the album part of the filter; Red and the date still apply.
    send_label_filter(hub, kFilterAlbum, {entry_for("Trip", false)});
    EXPECT_EQ(order_ids(*engine), (std::vector<int32_t>{3, 1})) << "Red and the date";
    send_label_filter(hub, kFilterClass, {entry_for("Red", false)});
    EXPECT_EQ(order_ids(*engine), (std::vector<int32_t>{3, 2, 1})) << "the date alone";
    misc.date.enabled = 0;
    // The same request object is sent again with the date disabled, so no criterion is left.
    hub.Send(MSG_FILTER, &request);
    EXPECT_EQ(order_ids(*engine), (std::vector<int32_t>{4, 3, 2, 1})) << "nothing ticked";
}

TEST_F(EngineTest, TickedNamesLeaveTheFilterWithTheirLastDatabase) {
    // The class page drops a box once no open database has its name, and a
    // name that comes back starts unticked; the engine's filter follows, so
    // a later date or size filter never applies a tick nobody can see.
    dbs.create(0, {{.id = 1, .size = 1, .classes = {0}}, {.id = 2, .size = 2}}, {"Red"});
    // Red lives only in database 0, Blue only in database 1, and Trip in databases 1 and 2.
    dbs.create(1, {{.id = 1, .size = 3, .classes = {0}}, {.id = 2, .size = 4}}, {"Blue"}, {"Trip"});
    dbs.create(2, {{.id = 1, .size = 5, .albums = {0}}, {.id = 2, .size = 6}}, {}, {"Trip"});
    open(0);
    open(1);
    open(2);
    send_label_filter(hub, kFilterClass, {entry_for("Red", true), entry_for("Blue", false)});
    send_label_filter(hub, kFilterAlbum, {entry_for("Trip", true)});
    using P = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(order_pairs(*engine), P{}) << "no database holds both Red and Trip";

    misc_filter misc;
    // A size range of 0 to 100 covers every item, so after each close only the label ticks decide
    // what is listed.
    misc.size = {0, 100, 1};
    filter_request request;
    request.kind = kFilterMisc;
    request.count = 1;
    request.misc = &misc;

    close(0);  // Red leaves with its only database; Trip stays with two
    hub.Send(MSG_FILTER, &request);
    EXPECT_EQ(order_pairs(*engine), (P{{2, 1}})) << "Trip and the size";

    close(2);  // Trip is still held by database 1
    hub.Send(MSG_FILTER, &request);
    EXPECT_EQ(order_pairs(*engine), P{}) << "database 1's items are not in Trip";
    close(1);
    open(0);  // Red is back, unticked
    open(1);
    hub.Send(MSG_FILTER, &request);
    // Red is back but unticked, so no label tick remains and all four items of databases 0 and 1
    // show, largest size first.
    EXPECT_EQ(order_pairs(*engine), (P{{1, 2}, {1, 1}, {0, 2}, {0, 1}}));

    // A class deleted from its last database leaves the filter as well.
    send_label_filter(hub, kFilterClass, {entry_for("Red", true), entry_for("Blue", false)});
    EXPECT_EQ(order_pairs(*engine), (P{{0, 1}}));
    // Red's only holder loses it here, so its tick leaves the filter and the next misc request
    // lists everything again.
    ASSERT_GE(engine->engine_remove_class(0, "Red"), 0);
    hub.Send(MSG_FILTER, &request);
    EXPECT_EQ(order_pairs(*engine), (P{{1, 2}, {1, 1}, {0, 2}, {0, 1}}));
}

TEST_F(EngineTest, ClosingTheLastHolderOfATickListsTheOthersAgain) {
    // Database 1 listed nothing while Red was ticked; once Red's only
    // database closes, no box is ticked and database 1 lists everything.
    dbs.create(0, {{.id = 1, .size = 1, .classes = {0}}}, {"Red"});
    dbs.create(1, {{.id = 1, .size = 3, .classes = {0}}, {.id = 2, .size = 4}}, {"Blue"});
    open(0);
    open(1);
    send_label_filter(hub, kFilterClass, {entry_for("Red", true), entry_for("Blue", false)});
    using P = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(order_pairs(*engine), (P{{0, 1}}));
    close(0);
    // The close alone refreshes the list, with no further filter request.
    EXPECT_EQ(order_pairs(*engine), (P{{1, 2}, {1, 1}}));

    // A close that takes no tick away keeps the lists as filtered.
    send_label_filter(hub, kFilterClass, {entry_for("Blue", true)});
    open(0);
    recorder.seen.clear();
    close(0);
    EXPECT_EQ(order_pairs(*engine), (P{{1, 1}}));
    // Database 0 never held Blue, so closing it leaves the Blue filter in place and sends exactly
    // one refresh.
    EXPECT_EQ(recorder.of(MSG_LIST_READY).size(), 1u);
}

TEST_F(EngineTest, DeletingATickedNameFiltersTheGridAgainAtOnce) {
    // The grid follows a deletion without another click on "Filter": when the
    // name leaves its last database the other databases come back, and while
    // another database still holds it the deleting database's items go.
    dbs.create(0, {{.id = 1, .size = 1, .classes = {0}}, {.id = 2, .size = 2}}, {"Fam"});
    dbs.create(1, {{.id = 1, .size = 3, .classes = {0}}, {.id = 2, .size = 4}}, {"Fam"});
    dbs.create(2, {{.id = 1, .size = 5, .classes = {0}}, {.id = 2, .size = 6}}, {"Red"});
    open(0);
    open(1);
    open(2);
    using P = std::vector<std::pair<int32_t, int32_t>>;
    send_label_filter(hub, kFilterClass, {entry_for("Fam", true), entry_for("Red", false)});
    // Fam is in databases 0 and 1, and only item 1 of each holds it.
    EXPECT_EQ(order_pairs(*engine), (P{{1, 1}, {0, 1}}));

    ASSERT_GE(engine->engine_remove_class(0, "Fam"), 0);
    // Removal filters the list again at once: database 0 no longer has the ticked name, so none of
    // its items show.
    EXPECT_EQ(order_pairs(*engine), (P{{1, 1}})) << "database 1 still holds Fam";
    ASSERT_GE(engine->engine_remove_class(1, "Fam"), 0);
    EXPECT_EQ(order_pairs(*engine), (P{{2, 2}, {2, 1}, {1, 2}, {1, 1}, {0, 2}, {0, 1}}))
        << "Fam left with its last database: nothing is ticked";

    // Deleting a name that is not ticked leaves the list as it is.
    send_label_filter(hub, kFilterClass, {entry_for("Red", false)});
    const P all = order_pairs(*engine);
    // Red was unticked above, so removing it from its only database must not change the list.
    ASSERT_GE(engine->engine_remove_class(2, "Red"), 0);
    EXPECT_EQ(order_pairs(*engine), all);
}

TEST_F(EngineTest, FilterEntryWithoutALengthIsMatchedByItsNameField) {
    // The filter panes send names with the length word left 0; a 64-byte
    // name fills its field without a terminator.
    const std::string long_name(64, 'L');
    dbs.create(0, {{.id = 1, .classes = {0}}, {.id = 2, .classes = {1}}, {.id = 3}},
               {"Red", long_name});
    open(0);
    struct Case {
        const char* reason;
        std::string name;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {
        {"short name", "Red", {1}},
        {"64-byte name", long_name, {2}},
        {"prefix of a name is another name", "Re", {}},
    };
    for (const Case& c : cases) {
        filter_entry e = entry_for(c.name, true);
        // With the length word 0 the match has to use the name field itself; "Re" must not match
        // "Red", so a prefix is not enough.
        e.name_length = 0;
        send_label_filter(hub, kFilterClass, {e});
        EXPECT_EQ(order_ids(*engine), c.ids) << c.reason;
    }
}

TEST_F(EngineTest, SizeAndDateFilterNarrowsAndRefusedRequestsChangeNothing) {
    dbs.create(0, {{.id = 1, .size = 100, .date = 10},
                   {.id = 2, .size = 200, .date = 20},
                   {.id = 3, .size = 300, .date = 30}});
    open(0);
    misc_filter misc;
    // Size 150 to 400 and date 0 to 25 leave only item 2, with size 200 and date 20.
    misc.size = {150, 400, 1};
    misc.date = {0, 25, 1};
    filter_request request;
    request.kind = kFilterMisc;
    request.count = 1;
    request.misc = &misc;
    hub.Send(MSG_FILTER, &request);
    EXPECT_EQ(order_ids(*engine), (std::vector<int32_t>{2}));

    struct Case {
        const char* reason;
        int32_t kind;
        int32_t count;
        filter_criterion star;
        filter_criterion hits;
    };
    const Case cases[] = {
        {"star criterion enabled", kFilterMisc, 1, {1, 5, 1}, {}},
        {"hit criterion enabled", kFilterMisc, 1, {}, {0, 3, 1}},
        {"count not 1", kFilterMisc, 2, {}, {}},
        {"unknown kind", 0x44, 1, {}, {}},
    };
    for (const Case& c : cases) {
        misc_filter all;  // would list everything if taken
        all.star = c.star;
        all.hits = c.hits;
        filter_request bad;
        bad.kind = c.kind;
        bad.count = c.count;
        bad.misc = &all;
        recorder.seen.clear();
        hub.Send(MSG_FILTER, &bad);
        // A refused request sends no message and keeps the earlier filter.
        EXPECT_TRUE(recorder.seen.empty()) << c.reason;
        EXPECT_EQ(order_ids(*engine), (std::vector<int32_t>{2})) << c.reason;
    }
}

TEST_F(EngineTest, MembershipStopsAtTheItemWhoseDatabaseLacksTheClass) {
    dbs.create(0, {{.id = 1, .size = 30}, {.id = 2, .size = 10}}, {"Other", "Red"});
    dbs.create(1, {{.id = 1, .size = 20}}, {"Blue"});
    open(0);
    open(1);
    // Order by size, largest first: (0,1), (1,1), (0,2).
    recorder.seen.clear();
    // The selection holds list positions, not ids: 0, 1 and 2 are (0,1), (1,1) and (0,2).
    recorder.selection = {0, 1, 2};
    membership_request request;
    request.kind = kMembershipClass;
    request.checksum = name_checksum("Red");
    std::memcpy(request.name, "Red", 3);
    request.name_length = 3;
    request.set = 1;
    // Database 1 has no Red, so setting stops at position 1 and the item (0,2) after it stays as
    // it was.
    hub.Send(MSG_MEMBERSHIP_SET, &request);

    const auto rows0 = dbs.rows(0);
    ASSERT_EQ(rows0.size(), 2u);
    // classes[0] is a bit mask over the database's class indexes; Red is index 1 in database 0, so
    // its bit is 1 << 1 = 2.
    EXPECT_EQ(rows0[0].classes[0], 2u) << "first item joined Red (position 1)";
    EXPECT_EQ(rows0[1].classes[0], 0u) << "after the stop nothing changes";
    EXPECT_EQ(dbs.rows(1)[0].classes[0], 0u);
    item_record copy;
    // The engine's own copy of the item shows the same change as the stored row.
    ASSERT_EQ(engine->engine_find_item(0, 1, &copy), 0);
    EXPECT_EQ(copy.classes[0], 2u);

    // Clearing with only database 0's items selected.
    recorder.selection = {2, 0};
    // Positions 2 and 0 both lie in database 0, so clearing reaches both without a stop.
    request.set = 0;
    hub.Send(MSG_MEMBERSHIP_SET, &request);
    EXPECT_EQ(dbs.rows(0)[0].classes[0], 0u);
    EXPECT_TRUE(recorder.of(MSG_LIST_READY).empty()) << "membership refreshes nothing";
    EXPECT_TRUE(recorder.of(MSG_TAGS_CHANGED).empty());
}

TEST_F(EngineTest, MembershipSetsAlbumsAndIgnoresOtherKinds) {
    dbs.create(0, {{.id = 1}}, {}, {"Trip"});
    open(0);
    recorder.selection = {0};
    membership_request request;
    request.checksum = name_checksum("Trip");
    std::memcpy(request.name, "Trip", 4);
    request.name_length = 4;
    request.set = 1;
    // kMembershipClass must not touch albums even with an album's name, and kMembershipNone and
    // kind 20 are ignored.
    for (int32_t kind : {kMembershipNone, 20, kMembershipClass}) {
        request.kind = kind;
        hub.Send(MSG_MEMBERSHIP_SET, &request);
        EXPECT_EQ(dbs.rows(0)[0].albums[0], 0u) << kind;
    }
    request.kind = kMembershipAlbum;
    hub.Send(MSG_MEMBERSHIP_SET, &request);
    // Trip is album index 0 in its database, so its bit is 1.
    EXPECT_EQ(dbs.rows(0)[0].albums[0], 1u);
}

}  // namespace
}  // namespace lorvex
