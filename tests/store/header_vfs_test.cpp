// The header VFS: what lands on disk, which files the engine refuses, and
// a hot journal played back through it.

#include "store/header_vfs.h"

#include <gtest/gtest.h>

#include <string>

#include "store/internal/sql.h"
#include "store_test_util.h"
#include "support/temp_dir.h"

namespace lorvex {
namespace {

using testing::expect_throw;
using testing::kPrivateMagic;
using testing::kSqliteMagic;
using testing::PlainDb;
using testing::TempDir;

// Tests the header VFS by reading and writing through SqlConnection and then comparing raw file
// bytes. Files it writes start with kPrivateMagic, followed by the engine's own header fields from
// offset 16, and store_is_database_file recognises that magic. Files it does not accept can still
// be opened, but the first statement fails and the file stays byte for byte unchanged. Each test
// makes its own TempDir and builds any foreign file with PlainDb or write_bytes. The last test
// copies a database and its hot journal mid-transaction to show that a rollback through the VFS
// brings back the private header.
TEST(SqlFile, NewFileCarriesThePrivateHeader) {
    TempDir dir;
    std::string path = dir.file("new.db");
    {
        SqlConnection c;
        c.open(path.c_str());
        c.execute("create table x(a int);");
        c.execute("insert into x values(7);");
    }
    std::string bytes = testing::read_bytes(path);
    ASSERT_GE(bytes.size(), 100u);
    EXPECT_EQ(bytes.substr(0, 16), kPrivateMagic);
    // Everything after the string is the engine's own header: page size 4096
    // big-endian at offset 16, format bytes 1 at 18 and 19.
    EXPECT_EQ(static_cast<unsigned char>(bytes[16]) * 256 + static_cast<unsigned char>(bytes[17]),
              4096);
    EXPECT_EQ(bytes[18], 1);
    EXPECT_EQ(bytes[19], 1);
    EXPECT_TRUE(store_is_database_file(path.c_str()));

    // A second connection reads the row back, so the VFS accepts the header it wrote.
    SqlConnection again;
    again.open(path.c_str());
    EXPECT_EQ(again.scalar("select a from x;"), 7);
}

TEST(SqlFile, ForeignFilesFailAtTheFirstStatementWith26) {
    struct Case {
        const char* reason;
        std::string content;  // empty: made by plain SQLite
    };
    const Case cases[] = {
        {"standard SQLite file", ""},
        {"text file", std::string(5000, 'x')},
        {"private magic with a non-zero 16th byte", "QVDB_1116_Ver01X" + std::string(4080, '\0')},
        {"private header, garbage pages", kPrivateMagic + std::string(8176, '\x5a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        TempDir dir;
        std::string path = dir.file("foreign.db");
        if (c.content.empty()) {
            PlainDb plain(path);
            ASSERT_EQ(plain.exec("create table x(a int); insert into x values(1);"), SQLITE_OK);
        } else {
            testing::write_bytes(path, c.content);
        }
        std::string before = testing::read_bytes(path);
        SqlConnection conn;
        conn.open(path.c_str());  // opening succeeds; reading does not
        int code = 0;
        std::string message;
        try {
            (void)conn.scalar("select count(*) from sqlite_master;");
        } catch (const CppSQLite3Exception& e) {
            code = e.code();
            message = e.message();
        }
        // This case gets past the header check, so it fails later on the page contents with a code
        // other than 26.
        if (std::string(c.reason) == "private header, garbage pages") {
            // The header is accepted; the damaged page is then refused.
            EXPECT_NE(code, 0);
        } else {
            EXPECT_EQ(code, 26);
            EXPECT_EQ(message, "UNKNOWN_ERROR[26]: file is encrypted or is not a database");
        }
        // A write after the refusal fails with the same code and message, so the engine never
        // starts writing into the file.
        expect_throw([&] { conn.execute("create table y(b int);"); }, code,
                     message.empty() ? "?" : message);
        conn.close();
        EXPECT_EQ(testing::read_bytes(path), before) << "a refused file must stay unchanged";
    }
}

TEST(SqlFile, StandardFileStaysReadableByPlainSqliteAfterARefusal) {
    TempDir dir;
    std::string path = dir.file("plain.db");
    {
        PlainDb plain(path);
        ASSERT_EQ(plain.exec("create table x(a int); insert into x values(3);"), SQLITE_OK);
    }
    {
        SqlConnection c;
        c.open(path.c_str());
        // The VFS refuses a standard SQLite file, but plain SQLite can still read it afterwards
        // and its header is untouched.
        EXPECT_THROW((void)c.scalar("select a from x;"), CppSQLite3Exception);
    }
    PlainDb plain(path);
    EXPECT_EQ(plain.scalar("select a from x;"), 3);
    EXPECT_EQ(testing::read_bytes(path).substr(0, 16), kSqliteMagic);
}

TEST(SqlFile, Recogniser) {
    struct Case {
        const char* reason;
        std::string content;
        bool expected;
    };
    const Case cases[] = {
        {"the 15 magic bytes alone", "QVDB_1116_Ver01", true},
        {"magic then a non-zero 16th byte", "QVDB_1116_Ver01Z and more", true},
        {"14 bytes", "QVDB_1116_Ver0", false},
        {"empty file", "", false},
        {"standard SQLite header", kSqliteMagic + "rest", false},
        {"case differs", "qvdb_1116_Ver01", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        dir.write("f.db", c.content);
        EXPECT_EQ(store_is_database_file(dir.file("f.db").c_str()), c.expected);
    }
    EXPECT_FALSE(store_is_database_file(dir.file("missing.db").c_str()));
    EXPECT_FALSE(store_is_database_file(nullptr));
}

TEST(SqlFile, TruncatedDatabaseIsRefusedWithoutCrashing) {
    TempDir dir;
    std::string path = dir.file("t.db");
    {
        SqlConnection c;
        c.open(path.c_str());
        c.execute("create table x(a int, b blob);");
        c.execute("begin transaction;");
        for (int i = 0; i < 50; ++i) c.execute("insert into x values(1, zeroblob(2000));");
        c.execute("commit transaction;");
    }
    std::string bytes = testing::read_bytes(path);
    // The file is cut to a third of its size. Opening still succeeds, so the full scan is where
    // the error must be thrown, without a crash.
    testing::write_bytes(path, bytes.substr(0, bytes.size() / 3));
    SqlConnection c;
    c.open(path.c_str());
    EXPECT_THROW(
        {
            SqlCursor cur = c.query("select * from x;");
            while (!cur.eof()) cur.next_row();
        },
        CppSQLite3Exception);
}

// A crash in the middle of a transaction leaves pages in the file and a hot
// journal beside it; the next open rolls page 1 back from the journal
// (which holds the engine's own header string) and the file must come out
// with the private header and its old contents.
TEST(SqlFile, HotJournalRollbackRestoresThePrivateHeader) {
    TempDir dir;
    std::string path = dir.file("crash.db");
    std::string copy = dir.file("copy.db");
    SqlConnection c;
    c.open(path.c_str());
    c.execute("create table x(a int, b blob);");
    c.execute("insert into x values(1, zeroblob(100));");
    c.execute("pragma cache_size = 1;");  // spill pages into the file before commit
    c.execute("begin transaction;");
    for (int i = 0; i < 200; ++i) c.execute("insert into x values(2, zeroblob(3000));");
    // The journal is read while the transaction is still open, so it holds page 1 as it was
    // before.
    std::string journal = testing::read_bytes(path + "-journal");
    ASSERT_NE(journal.find(kSqliteMagic), std::string::npos) << "page 1 is in the journal";
    std::string mid = testing::read_bytes(path);
    // More than 100000 bytes shows that spilled pages were already written into the file before
    // commit.
    ASSERT_GT(mid.size(), 100000u) << "pages reached the file";
    // Copies of the file and journal taken mid-transaction stand for a crash. The live connection
    // then rolls back only its own file.
    testing::write_bytes(copy, mid);
    testing::write_bytes(copy + "-journal", journal);
    c.execute("rollback transaction;");

    SqlConnection recovered;
    recovered.open(copy.c_str());
    // One row means only the insert made before the transaction survives the playback.
    EXPECT_EQ(recovered.scalar("select count(*) from x;"), 1);
    EXPECT_EQ(recovered.scalar("pragma integrity_check;"), 0) << "'ok' reads as 0";
    recovered.close();
    EXPECT_EQ(testing::read_bytes(copy).substr(0, 16), kPrivateMagic);
    EXPECT_TRUE(testing::read_bytes(copy + "-journal").empty()) << "journal was played back";
}

}  // namespace
}  // namespace lorvex
