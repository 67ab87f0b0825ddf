// A command table: which ids it covers, the states its rules give, and that
// a disabled command does not run.
#include "shell/commands.h"

#include <gtest/gtest.h>

#include <vector>

namespace lorvex {
namespace {

// The state the row rules read. run appends each id it is called with to ran, so the tests can see
// what actually ran.
struct Owner {
    bool open = false;
    bool checked = false;
    std::vector<int> ran;
};

// Three rows: a single id, a family from id to last, and one with a checked rule. A row without
// last covers its id alone.
constexpr CommandRow<Owner> kRows[] = {
    {.id = ID_SORT_NAME,
     .enabled = [](const Owner&) { return true; },
     .run = [](Owner& o, int id) { o.ran.push_back(id); }},
    {.id = ID_SET_STAR_1,
     .last = ID_SET_STAR_5,
     .enabled = [](const Owner& o) { return o.open; },
     .run = [](Owner& o, int id) { o.ran.push_back(id); }},
    {.id = ID_EDIT_MODE,
     .enabled = [](const Owner&) { return true; },
     .checked = [](const Owner& o) { return o.checked; },
     .run = [](Owner& o, int id) { o.ran.push_back(id); }},
};

TEST(CommandTableTest, RowsCoverTheirIdsAndRunOnlyWhenEnabled) {
    Owner owner;
    CommandTable<Owner> table(&owner, kRows);
    struct Case {
        int id;
        bool handled;
        const char* why;
    };
    const Case cases[] = {
        {ID_SORT_NAME, true, "a single id"},        {ID_SORT_SIZE, false, "the id next to it"},
        {ID_SET_STAR_1, true, "first of a family"}, {ID_SET_STAR_3, true, "inside a family"},
        {ID_SET_STAR_5, true, "last of a family"},  {ID_CLEAR_HITS, false, "just past the family"},
    };
    // Each case checks an edge: a single id, the id beside it, both ends and the middle of the
    // family, and the id just past it.
    for (const Case& c : cases) EXPECT_EQ(table.handles_command(c.id), c.handled) << c.why;

    EXPECT_FALSE(table.command_state(ID_SET_STAR_3).enabled);
    EXPECT_FALSE(table.run_if_enabled(ID_SET_STAR_3));
    // run_command also checks the enabled rule: with owner.open false, ran stays empty.
    table.run_command(ID_SET_STAR_3);
    EXPECT_TRUE(owner.ran.empty());
    owner.open = true;
    EXPECT_TRUE(table.command_state(ID_SET_STAR_3).enabled);
    EXPECT_TRUE(table.run_if_enabled(ID_SET_STAR_3));
    // An id that no row covers is never run, and run_if_enabled returns false.
    EXPECT_FALSE(table.run_if_enabled(ID_SORT_SIZE));
    EXPECT_EQ(owner.ran, std::vector<int>{ID_SET_STAR_3});

    // An id that no row covers reports a state with every flag false.
    const CommandState unhandled = table.command_state(ID_SORT_SIZE);
    EXPECT_FALSE(unhandled.enabled || unhandled.checkable || unhandled.checked);
}

TEST(CommandTableTest, OnlyRowsWithACheckRuleAreCheckable) {
    Owner owner;
    CommandTable<Owner> table(&owner, kRows);
    // A row without a checked rule is not checkable, even though it is enabled.
    EXPECT_FALSE(table.command_state(ID_SORT_NAME).checkable);
    CommandState mode = table.command_state(ID_EDIT_MODE);
    EXPECT_TRUE(mode.checkable);
    EXPECT_FALSE(mode.checked);
    owner.checked = true;
    EXPECT_TRUE(table.command_state(ID_EDIT_MODE).checked);
}

}  // namespace
}  // namespace lorvex
