// The SQL wrappers: scalar queries, cursors, statements, a closed
// connection, and the errors they throw.

#include "store/internal/sql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "store_test_util.h"
#include "support/temp_dir.h"

namespace lorvex {
namespace {

using testing::expect_throw;
using testing::TempDir;

// The cases pin the message layout "NAME[code]: detail". A null detail prints as an empty tail.
// Codes without a name in the table, such as 26 or -7, print UNKNOWN_ERROR. The codes 100, 101 and
// 1000 have names of their own outside the 0 to 25 run.
TEST(SqlException, MessageIsNameCodeAndDetail) {
    struct Case {
        int code;
        const char* detail;
        const char* expected;
    };
    const Case cases[] = {
        {0, "x", "SQLITE_OK[0]: x"},
        {5, "database is locked", "SQLITE_BUSY[5]: database is locked"},
        {25, "", "SQLITE_RANGE[25]: "},
        {26, "file is encrypted or is not a database",
         "UNKNOWN_ERROR[26]: file is encrypted or is not a database"},
        {100, "r", "SQLITE_ROW[100]: r"},
        {101, "d", "SQLITE_DONE[101]: d"},
        {1000, "Invalid scalar query", "CPPSQLITE_ERROR[1000]: Invalid scalar query"},
        {-7, nullptr, "UNKNOWN_ERROR[-7]: "},
    };
    for (const Case& c : cases) {
        CppSQLite3Exception e(c.code, c.detail);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_STREQ(e.message(), c.expected);
    }
    // names is indexed by code, so its order must match the engine's numbering from 0 through 25
    // exactly. Adding or dropping one entry shifts every later check by one.
    const char* names[] = {
        "SQLITE_OK",       "SQLITE_ERROR",     "SQLITE_INTERNAL", "SQLITE_PERM",
        "SQLITE_ABORT",    "SQLITE_BUSY",      "SQLITE_LOCKED",   "SQLITE_NOMEM",
        "SQLITE_READONLY", "SQLITE_INTERRUPT", "SQLITE_IOERR",    "SQLITE_CORRUPT",
        "SQLITE_NOTFOUND", "SQLITE_FULL",      "SQLITE_CANTOPEN", "SQLITE_PROTOCOL",
        "SQLITE_EMPTY",    "SQLITE_SCHEMA",    "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
        "SQLITE_MISMATCH", "SQLITE_MISUSE",    "SQLITE_NOLFS",    "SQLITE_AUTH",
        "SQLITE_FORMAT",   "SQLITE_RANGE"};
    for (int code = 0; code <= 25; ++code) EXPECT_STREQ(sql_code_name(code), names[code]);
}

// Each test gets a fresh file in its own temporary directory, holding only table x(a int, b blob).
// Rowid order in x therefore follows insertion order within a test.
class SqlLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        conn.open(dir.file("layer.db").c_str());
        conn.execute("create table x(a int, b blob);");
    }
    TempDir dir;
    SqlConnection conn;
};

// scalar returns the first column of the single result row. count(*) on the empty table gives 0,
// and INT32_MIN comes back unchanged through the int column. A query that yields no row throws
// code 1000 instead of returning a default.
TEST_F(SqlLayer, ScalarQueries) {
    EXPECT_EQ(conn.scalar("select count(*) from x;"), 0);
    conn.execute("insert into x values(-2147483648, null);");
    EXPECT_EQ(conn.scalar("select a from x;"), INT32_MIN);
    expect_throw([&] { (void)conn.scalar("select a from x where a = 5;"); }, 1000,
                 "CPPSQLITE_ERROR[1000]: Invalid scalar query");
}

// execute returns the number of changed rows, so the update over both rows reports 2. Engine
// errors keep the engine's own code and text, whether raised by execute or when query prepares its
// statement.
TEST_F(SqlLayer, ExecuteReportsChangedRowsAndEngineErrors) {
    EXPECT_EQ(conn.execute("insert into x values(1, null);"), 1);
    conn.execute("insert into x values(2, null);");
    EXPECT_EQ(conn.execute("update x set a = 9;"), 2);
    expect_throw([&] { conn.execute("insert into nowhere values(1);"); }, 1,
                 "SQLITE_ERROR[1]: no such table: nowhere");
    expect_throw([&] { (void)conn.query("select * from nowhere;"); }, 1,
                 "SQLITE_ERROR[1]: no such table: nowhere");
}

// After the inserts, row 1 holds NULL in both columns, row 2 holds 42 with the four-byte blob, and
// row 3 holds 43.
TEST_F(SqlLayer, FieldsOfACursor) {
    conn.execute("insert into x values(null, null);");
    SqlStatement st = conn.prepare("insert into x values(?, ?);");
    // The zero at index 2 shows that the blob length comes from the bind count, not from a
    // terminator.
    const uint8_t bytes[] = {1, 2, 0, 3};
    st.bind(1, 42);
    st.bind(2, bytes, 4);
    EXPECT_EQ(st.execute(), 1);
    st.bind(1, 43);  // reusable after execute
    // After execute, rebinding parameter 1 and running again inserts one more row, so the
    // statement is reset by execute.
    EXPECT_EQ(st.execute(), 1);
    // finalize releases the prepared insert before the table is read back.
    st.finalize();

    SqlCursor cur = conn.query("select a, b from x order by rowid;");
    ASSERT_FALSE(cur.eof());
    EXPECT_EQ(cur.columns(), 2);
    // With a NULL field, int_field returns the supplied default, or 0 when none is given.
    // column_text returns nullptr rather than an empty string.
    EXPECT_EQ(cur.int_field(0, 21930), 21930) << "NULL gives the caller's value";
    EXPECT_EQ(cur.int_field(0), 0);
    EXPECT_EQ(cur.column_text(0), nullptr);
    cur.next_row();
    EXPECT_EQ(cur.int_field(0, 21930), 42);
    int length = 0;
    // length is an out parameter and is set to the blob's byte count, 4 here.
    const uint8_t* b = cur.blob_field(1, length);
    ASSERT_EQ(length, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 4), std::string("\1\2\0\3", 4));
    // column_text on an integer column yields the engine's text form of the value.
    EXPECT_STREQ(cur.column_text(0), "42");
    // Valid indexes run from 0 to columns()-1, which is 1 here. Both -1 and 2 fall outside, and
    // each accessor throws code 1000 for them.
    for (int bad : {-1, 2}) {
        expect_throw([&] { (void)cur.int_field(bad); }, 1000,
                     "CPPSQLITE_ERROR[1000]: Invalid field index requested");
        expect_throw([&] { (void)cur.blob_field(bad, length); }, 1000,
                     "CPPSQLITE_ERROR[1000]: Invalid field index requested");
        expect_throw([&] { (void)cur.column_text(bad); }, 1000,
                     "CPPSQLITE_ERROR[1000]: Invalid field index requested");
    }
    // Two more advances move past row 3 to the end, where eof holds.
    cur.next_row();
    cur.next_row();
    EXPECT_TRUE(cur.eof());
}

// Copy construction and copy assignment hand the statement over. The source is left empty, and
// every later call on it throws the Null Virtual Machine error, including eof and next_row.
TEST_F(SqlLayer, CopyingACursorHandsTheStatementOver) {
    conn.execute("insert into x values(5, null);");
    SqlCursor source = conn.query("select a from x;");
    SqlCursor copy(source);
    EXPECT_EQ(copy.int_field(0), 5);
    const std::string gone = "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer";
    expect_throw([&] { (void)source.int_field(0); }, 1000, gone);
    expect_throw([&] { (void)source.eof(); }, 1000, gone);
    expect_throw([&] { source.next_row(); }, 1000, gone);

    // A default-constructed cursor holds no statement until one is assigned to it.
    SqlCursor assigned;
    assigned = copy;
    EXPECT_EQ(assigned.int_field(0), 5);
    expect_throw([&] { (void)copy.int_field(0); }, 1000, gone);
    // finalize leaves the cursor in the same empty state as a cursor that was copied from.
    assigned.finalize();
    expect_throw([&] { (void)assigned.eof(); }, 1000, gone);
}

TEST_F(SqlLayer, StatementErrors) {
    SqlStatement st = conn.prepare("insert into x values(?, ?);");
    // The statement has two parameters numbered from 1, so both index 3 and index 0 fail with
    // SQLITE_RANGE. The message names the bind type that failed.
    expect_throw([&] { st.bind(3, 1); }, 25, "SQLITE_RANGE[25]: Error binding int param");
    const uint8_t b = 0;
    expect_throw([&] { st.bind(0, &b, 1); }, 25, "SQLITE_RANGE[25]: Error binding blob param");
    st.finalize();
    // A finalized statement reports a null statement, while a default SqlStatement reports
    // Database not open. The two empty states can therefore be told apart by their message.
    expect_throw([&] { (void)st.execute(); }, 1000,
                 "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
    SqlStatement none;
    expect_throw([&] { (void)none.execute(); }, 1000, "CPPSQLITE_ERROR[1000]: Database not open");
}

// Kept statements: the same text reuses one statement with fresh bindings
// and a fresh position; a nested use gets its own; a cursor's engine error
// leaves the kept one usable; kept statements never keep the file from
// closing.
TEST_F(SqlLayer, KeptStatementsAreReusedNestedAndLetTheFileClose) {
    const char* insert = "insert into x values(?, ?);";
    const char* select = "select a from x where a >= ? order by a;";
    // Each pass takes the kept insert, binds only parameter 1 so b stays NULL, and hands the
    // statement back at scope end.
    for (int v = 1; v <= 3; ++v) {
        SqlStatement st = conn.prepare_cached(insert);
        st.bind(1, v);
        EXPECT_EQ(st.execute(), 1);
    }
    {
        // outer holds the kept select while its cursor sits on the row with a = 2.
        SqlStatement outer = conn.prepare_cached(select);
        outer.bind(1, 2);
        SqlCursor rows = outer.query();
        ASSERT_FALSE(rows.eof());
        EXPECT_EQ(rows.int_field(0), 2);
        {
            // The same text while the kept one is out.
            SqlStatement inner = conn.prepare_cached(select);
            // inner binds 1 and sees all three rows, so it runs as a statement separate from the
            // one outer holds.
            inner.bind(1, 1);
            int count = 0;
            for (SqlCursor all = inner.query(); !all.eof(); all.next_row()) ++count;
            EXPECT_EQ(count, 3);
        }
        // Advancing outer's cursor after inner has finished yields 3, so inner's run did not reset
        // outer.
        rows.next_row();
        EXPECT_EQ(rows.int_field(0), 3) << "the outer cursor kept its place";
    }
    {
        // Handed back mid-way: the next use starts again, unbound.
        SqlStatement again = conn.prepare_cached(select);
        // The earlier binding of 2 was cleared when the statement was handed back. A leftover
        // binding would have yielded rows 2 and 3.
        SqlCursor rows = again.query();
        EXPECT_TRUE(rows.eof()) << "a >= NULL matches nothing";
    }
    {
        SqlStatement again = conn.prepare_cached(select);
        // Bound to 1, the reused statement counts all 3 rows from the start, not from where the
        // abandoned cursor stopped.
        again.bind(1, 1);
        int count = 0;
        for (SqlCursor rows = again.query(); !rows.eof(); rows.next_row()) ++count;
        EXPECT_EQ(count, 3);
    }
    conn.execute("create table y(k int unique);");
    const char* unique = "insert into y values(?);";
    // Round 0 inserts 7. Round 1 reuses the same kept insert with 7 again, and the unique column
    // rejects it with code 19.
    for (int round = 0; round < 2; ++round) {
        SqlStatement st = conn.prepare_cached(unique);
        st.bind(1, 7);
        if (round == 0) {
            EXPECT_EQ(st.execute(), 1);
        } else {
            expect_throw([&] { (void)st.execute(); }, 19,
                         "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: y.k");
        }
    }
    {
        SqlStatement st = conn.prepare_cached(unique);
        // Binding 8 on the kept insert right after the constraint error succeeds, so the failed
        // step left the statement reset and reusable.
        st.bind(1, 8);
        EXPECT_EQ(st.execute(), 1) << "usable after a failed run";
    }
    // close must not throw even though kept statements were prepared on this connection, and
    // afterwards the connection reports itself closed.
    EXPECT_NO_THROW(conn.close());
    EXPECT_FALSE(conn.is_open());
}

TEST_F(SqlLayer, ClosedConnection) {
    // Once closed, each entry point below throws code 1000 Database not open rather than an engine
    // code.
    conn.close();
    conn.close();  // twice does nothing
    const std::string msg = "CPPSQLITE_ERROR[1000]: Database not open";
    expect_throw([&] { (void)conn.execute("select 1;"); }, 1000, msg);
    expect_throw([&] { (void)conn.query("select 1;"); }, 1000, msg);
    expect_throw([&] { (void)conn.scalar("select 1;"); }, 1000, msg);
    expect_throw([&] { (void)conn.prepare("select 1;"); }, 1000, msg);
}

// A read that never ends (here a recursive query without a bound, as a view
// in a crafted file once made every read of the item table) is stopped by
// the connection's step budget. Should the budget not stop it, a watchdog
// interrupts it after a minute so the test still ends.
TEST_F(SqlLayer, AReadThatRunsAwayIsStopped) {
    // finished tells the watchdog to stop polling. watchdog_fired records whether the fallback
    // interrupt was needed.
    std::atomic<bool> finished{false};
    std::atomic<bool> watchdog_fired{false};
    std::thread watchdog([&] {
        // 600 ticks of 100 ms make the one-minute cap. Checking finished on every tick lets the
        // thread exit within 100 ms once the query returns.
        for (int tick = 0; tick < 600 && !finished; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!finished) {
            watchdog_fired = true;
            // sqlite3_interrupt may be called from another thread, and it makes the running
            // statement fail with SQLITE_INTERRUPT.
            sqlite3_interrupt(conn.raw());
        }
    });
    int code = 0;
    try {
        (void)conn.scalar(
            "with recursive n(x) as (select 1 union all select x + 1 from n) "
            "select count(*) from n;");
    } catch (const CppSQLite3Exception& e) {
        code = e.code();
    }
    // finished must be set before join. Without it the watchdog would sleep out the full minute
    // and then fire.
    finished = true;
    watchdog.join();
    // Both the step budget and the watchdog end in SQLITE_INTERRUPT, so only watchdog_fired shows
    // which of them stopped the read.
    EXPECT_EQ(code, SQLITE_INTERRUPT);
    EXPECT_FALSE(watchdog_fired) << "the step budget did not stop the read";
    // The next statement starts a budget of its own.
    EXPECT_EQ(conn.scalar("select count(*) from x;"), 0);
}

// A kept statement is compiled once; every run of it starts a budget of its
// own. Run after a statement that spent the whole budget, a kept read that
// takes a few thousand steps once failed as if it had run away.
TEST_F(SqlLayer, AKeptStatementStartsABudgetOfItsOwnAtEveryRun) {
    // The parameter bounds the recursion, so binding 20000 produces exactly 20000 rows to count.
    const char* count =
        "with recursive n(x) as (select 1 union all select x + 1 from n "
        "where x < ?) select count(*) from n;";
    // Each call takes the kept statement afresh, so the second call reuses the statement compiled
    // by the first.
    auto run_kept = [&] {
        SqlStatement st = conn.prepare_cached(count);
        st.bind(1, 20000);
        SqlCursor rows = st.query();
        // An empty result returns -1, which keeps a missing row from passing for a count.
        return rows.eof() ? -1 : rows.int_field(0);
    };
    EXPECT_EQ(run_kept(), 20000);
    int code = 0;
    try {
        (void)conn.scalar(
            "with recursive n(x) as (select 1 union all select x + 1 from n) "
            "select count(*) from n;");
    } catch (const CppSQLite3Exception& e) {
        code = e.code();
    }
    // The test stops here unless the runaway read was interrupted, because the final check only
    // means something after a spent budget.
    ASSERT_EQ(code, SQLITE_INTERRUPT);
    EXPECT_EQ(run_kept(), 20000) << "the kept read inherited a spent budget";
}

// A path under a missing folder cannot be opened, so the engine code 14 is thrown.
TEST(SqlConnectionOpen, UnopenablePathThrowsTheEngineCode) {
    TempDir dir;
    SqlConnection c;
    std::string path = dir.file("no/such/folder/x.db");
    try {
        c.open(path.c_str());
        ADD_FAILURE() << "opened a file in a missing folder";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_EQ(e.code(), 14);
        // Using rfind from position 0 is a prefix test, since the rest of the message is engine
        // text.
        EXPECT_EQ(std::string(e.message()).rfind("SQLITE_CANTOPEN[14]: ", 0), 0u);
    }
    // A failed open leaves the connection closed.
    EXPECT_FALSE(c.is_open());
}

}  // namespace
}  // namespace lorvex
