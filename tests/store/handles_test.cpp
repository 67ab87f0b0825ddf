// Store handles: creating, opening with the password check and closing
// databases in the registry of 32 places, and damaged files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "store/internal/tables.h"
#include "store_fixture.h"
#include "store_test_util.h"

namespace lorvex {
namespace {

using testing::kPrivateMagic;
using testing::StoreFixture;

// Tests the store handle layer against real files. make_plain and make_sealed create a database
// under a registry id, and store_close releases it. Each test then reopens the file, either
// through store_open or directly through SqlConnection and the table_* readers, to inspect what
// was written. Results are checked both as return codes (0, -1, kStoreWrongPassword,
// kStoreCannotOpen) and as side effects: a failing call must leave no new file, no open id and
// unchanged bytes. The registry tests fill, share and reuse its 32 places by id.
class Handles : public StoreFixture {};

TEST_F(Handles, NewDatabaseContents) {
    // The database is made under id 3 with the two-cipher chain. store_close must succeed before
    // the raw bytes are read, so the store no longer holds the file.
    std::string p = make_sealed(3, "secret", "new.db", testing::kCamelliaTwofish, 2);
    ASSERT_EQ(store_close(3), 0);
    // The first 16 bytes carry the private magic in place of the engine's standard header string.
    EXPECT_EQ(testing::read_bytes(p).substr(0, 16), kPrivateMagic);

    // SqlConnection opens the file directly with no password check, so settings and records are
    // seen exactly as stored.
    SqlConnection c;
    c.open(p.c_str());
    int32_t v = 0;
    struct Setting {
        int32_t key;
        int32_t value;
    };
    // Expected setting rows as key/value pairs. The row whose value is 2 matches the two ciphers
    // passed to make_sealed, and the last two rows hold the cipher ids in stage order.
    const Setting settings[] = {{0x10000, 0x20001000},
                                {0x10002, 1},
                                {0x20100, 2},
                                {0x20200, static_cast<int32_t>(ENDEC_CAMELLIA)},
                                {0x20201, static_cast<int32_t>(ENDEC_TWOFISH)}};
    for (const Setting& s : settings) {
        // table_setting_read returns 1 when the key is present. Streaming s.key names the row that
        // failed.
        ASSERT_EQ(table_setting_read(&c, s.key, &v), 1) << s.key;
        EXPECT_EQ(v, s.value) << s.key;
    }
    // A return of 0 means the key is absent: with two stages no third id row exists.
    EXPECT_EQ(table_setting_read(&c, 0x20202, &v), 0);
    std::vector<std::string> tables;
    // sqlite_master is read in rowid order, which follows creation order, so the expected list
    // also pins the order in which the tables are created.
    for (SqlCursor cur =
             c.query("select name from sqlite_master where type='table' order by rowid;");
         !cur.eof(); cur.next_row()) {
        tables.push_back(cur.column_text(0));
    }
    EXPECT_EQ(tables, (std::vector<std::string>{"d_table", "i", "m_t", "p_c", "r", "si_t", "t_t"}));
    // Both check values are 64 bytes and differ from each other here. A plain database stores the
    // same bytes in both slots (next test).
    blob_record* plain = table_blob_read(&c, kRecordTable, kKeyCheckPlain);
    blob_record* sealed = table_blob_read(&c, kRecordTable, kKeyCheckSealed);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(sealed, nullptr);
    EXPECT_EQ(plain->length, 64u);
    EXPECT_EQ(sealed->length, 64u);
    EXPECT_NE(std::memcmp(plain->data, sealed->data, 64), 0);
    for (uint32_t i = 0; i < 64; ++i) EXPECT_LT(plain->data[i], 255);
    table_blob_free(plain);
    table_blob_free(sealed);
    // Both label tables must be stored as a 9248-byte blob whose leading sizeof(label_table) bytes
    // match a freshly initialised label_table. The literal 16-byte head also catches a change in
    // header layout or byte order.
    for (int32_t key : {kKeyClassTable, kKeyAlbumTable}) {
        blob_record* t = table_blob_read(&c, kRecordTable, key);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->length, 9248u);
        label_table expected;
        label_table_init(&expected);
        EXPECT_EQ(std::memcmp(t->data, &expected, sizeof expected), 0);
        const uint8_t head[16] = {0x31, 0x4b, 0x09, 0xe2, 128,  0,    0, 0,
                                  0,    0,    0,    0,    0x20, 0x24, 0, 0};
        EXPECT_EQ(std::memcmp(t->data, head, 16), 0) << "little-endian header words";
        table_blob_free(t);
    }
}

// With no cipher, the cipher count reads 0 and both check-value slots hold identical bytes.
TEST_F(Handles, PlainDatabaseStoresTheCheckValueTwice) {
    std::string p = make_plain(0);
    ASSERT_EQ(store_close(0), 0);
    SqlConnection c;
    c.open(p.c_str());
    int32_t count = -1;
    ASSERT_EQ(table_setting_read(&c, kKeyCipherCount, &count), 1);
    EXPECT_EQ(count, 0);
    blob_record* a = table_blob_read(&c, kRecordTable, kKeyCheckPlain);
    blob_record* b = table_blob_read(&c, kRecordTable, kKeyCheckSealed);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::memcmp(a->data, b->data, 64), 0);
    table_blob_free(a);
    table_blob_free(b);
}

TEST_F(Handles, CreateArguments) {
    std::string p = path("c.db");
    // A chain of seven stages, which create refuses.
    const uint32_t seven[] = {ENDEC_RIJNDAEL, ENDEC_RIJNDAEL, ENDEC_RIJNDAEL, ENDEC_RIJNDAEL,
                              ENDEC_RIJNDAEL, ENDEC_RIJNDAEL, ENDEC_RIJNDAEL};
    // The first id is valid, so the unregistered 0x999 is only caught if every id is checked, not
    // just element 0.
    const uint32_t unknown[] = {ENDEC_RIJNDAEL, 0x999};
    // 33 bytes is refused at create, while ReopenWithPasswords shows a 32-byte password reaches
    // the check value.
    const std::string pw33(33, 'p');
    struct Case {
        const char* reason;
        const char* path;
        int32_t kind;
        const char* password;
        int32_t length;
        const uint32_t* ids;
        int32_t count;
    };
    const Case cases[] = {
        {"no path", nullptr, kStorePlain, nullptr, 0, nullptr, 0},
        {"kind 0", p.c_str(), 0, nullptr, 0, nullptr, 0},
        {"kind 3", p.c_str(), 3, nullptr, 0, nullptr, 0},
        {"enciphered without password", p.c_str(), kStoreEnciphered, nullptr, 4,
         testing::kRijndaelOnly, 1},
        {"enciphered with length 0", p.c_str(), kStoreEnciphered, "abcd", 0, testing::kRijndaelOnly,
         1},
        {"enciphered without ids", p.c_str(), kStoreEnciphered, "abcd", 4, nullptr, 1},
        {"enciphered with no cipher", p.c_str(), kStoreEnciphered, "abcd", 4,
         testing::kRijndaelOnly, 0},
        {"seven ciphers", p.c_str(), kStoreEnciphered, "abcd", 4, seven, 7},
        {"unregistered cipher id", p.c_str(), kStoreEnciphered, "abcd", 4, unknown, 2},
        {"33-byte password", p.c_str(), kStoreEnciphered, pw33.c_str(), 33, testing::kRijndaelOnly,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The last argument 0 asks for no overwrite.
        EXPECT_EQ(store_create(c.path, 1, c.kind, c.password, c.length, c.ids, c.count, 0), -1);
        EXPECT_FALSE(store_is_open(1));
        EXPECT_NE(access(p.c_str(), F_OK), 0) << "no file is left behind";
    }
}

TEST_F(Handles, CreateOverAnExistingFileFailsAndLeavesItUnchanged) {
    dir.write("taken.db", "precious bytes");
    std::string p = path("taken.db");
    // Without the overwrite flag an existing file is refused even though it is not a database, and
    // its bytes stay as they were.
    EXPECT_EQ(store_create(p.c_str(), 0, kStorePlain, nullptr, 0, nullptr, 0, 0), -1);
    EXPECT_EQ(testing::read_bytes(p), "precious bytes");
    EXPECT_FALSE(store_is_open(0));
    // A non-zero overwrite flag replaces the file with a new database.
    EXPECT_EQ(store_create(p.c_str(), 0, kStorePlain, nullptr, 0, nullptr, 0, 1), 0);
    // A next item id of 1 shows the replacement is a fresh, empty database.
    EXPECT_EQ(store_next_item_id(0), 1);
    EXPECT_EQ(testing::read_bytes(p).substr(0, 16), kPrivateMagic);
}

TEST_F(Handles, ReopenWithPasswords) {
    const std::string pw = "abc";
    std::string p = make_sealed(2, pw, "pw.db", testing::kCamelliaTwofish, 2);
    ASSERT_EQ(store_close(2), 0);
    struct Case {
        const char* reason;
        std::string password;
        int expected;
    };
    // Only the exact password, or the doubled string, opens the file. Other lengths from 1 to 32
    // reach the check value and give kStoreWrongPassword; lengths 0 and 33 are refused earlier
    // with -1.
    const Case cases[] = {
        {"the password", "abc", 0},
        {"the password written twice expands to the same keys", "abcabc", 0},
        {"another password", "abd", kStoreWrongPassword},
        {"upper case", "ABC", kStoreWrongPassword},
        {"one byte", "a", kStoreWrongPassword},
        {"32 bytes", std::string(32, 'a'), kStoreWrongPassword},
        {"33 bytes cannot make a chain", std::string(33, 'a'), -1},
        {"empty password cannot make a chain", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(
            store_open(p.c_str(), 2, c.password.data(), static_cast<int32_t>(c.password.size())),
            c.expected);
        // A failed open leaves id 2 unregistered, so the next case starts from a free place.
        EXPECT_EQ(store_is_open(2), c.expected == 0);
        if (c.expected == 0) {
            // Closing after each success matters: opening an id that is already open takes a
            // second place (see RegistryPlaces).
            ASSERT_EQ(store_close(2), 0);
        }
    }
    // A null password with a non-zero length is refused as -1, not as a wrong password.
    EXPECT_EQ(store_open(p.c_str(), 2, nullptr, 3), -1) << "a password must be given";
}

// The chain's ids come back in stage order, from creation and again from
// the settings after a reopen; a plain database has none.
TEST_F(Handles, CipherIdsOfAnOpenDatabase) {
    // Three stages in a deliberately non-sorted order, so the test shows ids come back as given
    // rather than sorted.
    const uint32_t three[] = {ENDEC_TWOFISH, ENDEC_RIJNDAEL, ENDEC_CAMELLIA};
    std::string sealed = make_sealed(2, "pw", "three.db", three, 3);
    make_plain(5);
    uint32_t ids[kEndecMaxStages] = {};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "as created" : "after a reopen");
        // Zeroing first lets the fourth slot prove nothing is written past the returned count of
        // 3.
        std::fill(std::begin(ids), std::end(ids), 0u);
        ASSERT_EQ(store_cipher_ids(2, ids, kEndecMaxStages), 3);
        EXPECT_EQ(std::vector<uint32_t>(ids, ids + 4),
                  (std::vector<uint32_t>{ENDEC_TWOFISH, ENDEC_RIJNDAEL, ENDEC_CAMELLIA, 0}));
        // A capacity of 2 for three ids fails outright rather than filling part of the buffer.
        EXPECT_EQ(store_cipher_ids(2, ids, 2), -1) << "no room for the third";
        EXPECT_EQ(store_cipher_ids(2, nullptr, 0), -1);
        ASSERT_EQ(store_close(2), 0);
        // The reopen at the end of pass 0 makes pass 1 read the ids back from the stored settings.
        // The reopen at the end of pass 1 leaves id 2 open for the close below.
        ASSERT_EQ(store_open(sealed.c_str(), 2, "pw", 2), 0);
    }
    // A plain database reports 0 ids, and even a null buffer with capacity 0 is accepted; only a
    // negative capacity fails.
    EXPECT_EQ(store_cipher_ids(5, ids, kEndecMaxStages), 0);
    EXPECT_EQ(store_cipher_ids(5, nullptr, 0), 0);
    EXPECT_EQ(store_cipher_ids(5, ids, -1), -1);
    EXPECT_EQ(store_cipher_ids(9, ids, kEndecMaxStages), -1) << "nothing open under 9";
    ASSERT_EQ(store_close(2), 0);
    EXPECT_EQ(store_cipher_ids(2, ids, kEndecMaxStages), -1) << "closed";
}

// A plain database accepts any password, including the empty one that a sealed database refuses
// with -1.
TEST_F(Handles, PlainDatabaseOpensWithAnyPassword) {
    std::string p = make_plain(4);
    ASSERT_EQ(store_close(4), 0);
    for (const std::string& pw :
         {std::string("x"), std::string("anything at all"), std::string(40, 'z'), std::string()}) {
        EXPECT_EQ(store_open(p.c_str(), 4, pw.data(), static_cast<int32_t>(pw.size())), 0) << pw;
        ASSERT_EQ(store_close(4), 0);
    }
}

// File-system failures (missing file, folder, unwritable file) give kStoreCannotOpen. Files that
// open but are not valid store databases give -1. In every case id 5 stays closed and the file's
// bytes are unchanged.
TEST_F(Handles, OpenFailures) {
    const std::string pw = "pw";
    std::string plain = make_plain(0, "ok.db");
    ASSERT_EQ(store_close(0), 0);
    // A correct private header followed by pages of filler bytes.
    dir.write("garbage.db", kPrivateMagic + std::string(4080, '\x33'));
    // Only the first 15 magic bytes. The recogniser accepts these (Recogniser test in the header
    // VFS tests), but opening must still fail.
    dir.write("short.db", "QVDB_1116_Ver01");
    dir.write("text.db", "hello");
    {
        // The standard SQLite file has an r table containing the row that the damaged-settings
        // cases treat as the cipher count, so its refusal cannot come from a missing setting.
        testing::PlainDb standard(path("standard.db"));
        ASSERT_EQ(standard.exec("create table r(r1 int, r2 int); insert into r values(131328, 0);"),
                  SQLITE_OK);
    }
    std::string readonly = path("readonly.db");
    std::filesystem::copy_file(plain, readonly);
    // The file becomes read-only for its owner, which store_open must report as kStoreCannotOpen.
    ASSERT_EQ(chmod(readonly.c_str(), 0400), 0);
    ASSERT_EQ(mkdir(path("folder.db").c_str(), 0700), 0);
    struct Case {
        const char* reason;
        std::string file;
        int expected;
    };
    std::vector<Case> cases = {
        {"missing file", path("none.db"), kStoreCannotOpen},
        {"a folder", path("folder.db"), kStoreCannotOpen},
        {"header but garbage pages", path("garbage.db"), -1},
        {"header only", path("short.db"), -1},
        {"text file", path("text.db"), -1},
        {"standard SQLite file", path("standard.db"), -1},
    };
    // Root ignores permission bits, so the read-only case is only meaningful for other users.
    if (geteuid() != 0) cases.push_back({"read-only file", readonly, kStoreCannotOpen});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::string before = testing::read_bytes(c.file);
        EXPECT_EQ(store_open(c.file.c_str(), 5, pw.data(), 2), c.expected);
        EXPECT_FALSE(store_is_open(5));
        EXPECT_EQ(testing::read_bytes(c.file), before) << "nothing is written";
    }
    // A null path is an argument error (-1), not kStoreCannotOpen.
    EXPECT_EQ(store_open(nullptr, 5, pw.data(), 2), -1);
}

// Damage done to a good database through the table layer, and the result
// store_open gives for it.
TEST_F(Handles, DamagedSettingsAndRecords) {
    struct Case {
        const char* reason;
        const char* sql;
        int expected;
    };
    const Case cases[] = {
        {"no cipher count", "delete from r where r1 = 131328;", -1},
        {"cipher count twice", "insert into r values(131328, 1);", -1},
        {"cipher count above 10,000", "update r set r2 = 10001 where r1 = 131328;", -1},
        {"negative cipher count", "update r set r2 = -1 where r1 = 131328;", -1},
        {"a cipher id missing", "delete from r where r1 = 131585;", -1},
        {"an unregistered cipher id", "update r set r2 = 7 where r1 = 131584;", -1},
        {"no plain check value", "delete from m_t where m1 = 268435457;", -1},
        {"no sealed check value", "delete from m_t where m1 = 268435458;", -1},
        {"check value of 63 bytes", "update m_t set m2 = substr(m2, 1, 63) where m1 = 268435457;",
         -1},
        {"sealed check value of 65 bytes", "update m_t set m2 = m2 || x'00' where m1 = 268435458;",
         -1},
        {"changed check value", "update m_t set m2 = zeroblob(64) where m1 = 268435457;",
         kStoreWrongPassword},
        {"fewer ciphers than were used", "update r set r2 = 1 where r1 = 131328;",
         kStoreWrongPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each case builds its own file, named from its index (d0.db, d1.db, ...), so damage from
        // one case never reaches the next.
        std::string p = make_sealed(6, "pw", std::string("d") + std::to_string(&c - cases) + ".db");
        ASSERT_EQ(store_close(6), 0);
        {
            SqlConnection conn;
            conn.open(p.c_str());
            // The damage goes through SqlConnection, bypassing every store check.
            conn.execute(c.sql);
        }
        // Missing, duplicated, out-of-range or wrongly sized entries give -1. A changed check
        // value, or a cipher count lower than the one used, passes those checks and fails only at
        // the comparison with kStoreWrongPassword.
        EXPECT_EQ(store_open(p.c_str(), 6, "pw", 2), c.expected);
        EXPECT_FALSE(store_is_open(6));
    }
}

// A file without the key indexes gets them only once it has been opened
// with the right password; a refused open leaves the file as it was.
TEST_F(Handles, KeyIndexesAreAddedOnlyToAVerifiedDatabase) {
    std::string p = make_sealed(6, "pw", "noindex.db");
    ASSERT_EQ(store_close(6), 0);
    const char* count_sql = "select count(*) from sqlite_master where type = 'index';";
    {
        SqlConnection c;
        c.open(p.c_str());
        // All seven key indexes are dropped, one per table listed in NewDatabaseContents.
        for (const char* index :
             {"d_table_d1", "i_i1", "m_t_m1", "p_c_pc1", "r_r1", "si_t_t1", "t_t_t1"}) {
            c.execute((std::string("drop index ") + index + ";").c_str());
        }
        ASSERT_EQ(c.scalar(count_sql), 0);
    }
    std::string before = testing::read_bytes(p);
    // The wrong password is refused before any index is written, so the raw bytes compare equal.
    EXPECT_EQ(store_open(p.c_str(), 6, "wrong", 5), kStoreWrongPassword);
    EXPECT_TRUE(testing::read_bytes(p) == before) << "a refused open writes nothing";
    ASSERT_EQ(store_open(p.c_str(), 6, "pw", 2), 0);
    ASSERT_EQ(store_close(6), 0);
    SqlConnection c;
    c.open(p.c_str());
    // After one verified open and close, the index count is back to seven. Only the count is
    // checked, not the names.
    EXPECT_EQ(c.scalar(count_sql), 7);
}

TEST_F(Handles, RegistryPlaces) {
    std::string a = make_plain(7, "a.db");
    std::string b = make_plain(8, "b.db");
    // The rejected create leaves id 7 on a.db and makes no file, as the access check shows.
    EXPECT_EQ(store_create(path("c.db").c_str(), 7, kStorePlain, nullptr, 0, nullptr, 0, 0), -1)
        << "create refuses an id that is open";
    EXPECT_NE(access(path("c.db").c_str(), F_OK), 0);

    // Opening an id that is open takes a second place; lookups use the
    // lower one, closing frees the lower one first.
    ASSERT_EQ(store_put_record(7, nullptr, 0), -1);
    std::string name = "in-a";
    blob_record rec{1, reinterpret_cast<uint8_t*>(name.data()), 4};
    // Record 1 is stored in a.db only, so its presence tells which file answers for id 7.
    ASSERT_EQ(store_put_record(7, &rec, 1), 0);
    // b.db is opened under id 7 while a.db still holds it; the password is ignored because b.db is
    // plain.
    ASSERT_EQ(store_open(b.c_str(), 7, "x", 1), 0);
    blob_record* got = store_get_record(7, 1);
    ASSERT_NE(got, nullptr) << "the lower place (a.db) answers";
    store_free_record(got);
    ASSERT_EQ(store_close(7), 0);
    EXPECT_TRUE(store_is_open(7)) << "the higher place is still found by its id";
    // After the first close removes a.db, lookups reach b.db, which has no record 1.
    EXPECT_EQ(store_get_record(7, 1), nullptr) << "now b.db answers";
    ASSERT_EQ(store_close(7), 0);
    // Two closes freed both places under 7, so a third close has nothing to free.
    EXPECT_EQ(store_close(7), -1);
    EXPECT_TRUE(store_is_open(8));
}

TEST_F(Handles, ThirtyTwoOpenDatabasesFillTheRegistry) {
    std::string shared = make_plain(0, "shared.db");
    // Id 0 from make_plain plus ids 1 to 31 occupy all 32 places, all on the same file.
    for (int32_t id = 1; id < 32; ++id) {
        ASSERT_EQ(store_open(shared.c_str(), id, "x", 1), 0) << id;
    }
    // With every place taken, both open and create fail, and create leaves no file behind.
    EXPECT_EQ(store_open(shared.c_str(), 32, "x", 1), -1);
    EXPECT_EQ(store_create(path("more.db").c_str(), 33, kStorePlain, nullptr, 0, nullptr, 0, 0),
              -1);
    EXPECT_NE(access(path("more.db").c_str(), F_OK), 0);
    // Closing one id frees exactly one place, which id 32 then takes.
    ASSERT_EQ(store_close(17), 0);
    EXPECT_EQ(store_open(shared.c_str(), 32, "x", 1), 0) << "a freed place is used again";
}

TEST_F(Handles, FileDeletedWhileOpen) {
    std::string p = make_plain(9, "gone.db");
    std::string content(100, 'q');
    blob_record rec{1, reinterpret_cast<uint8_t*>(content.data()), 100};
    // A 100-byte data record is stored before the file's name is removed.
    ASSERT_EQ(store_put_data(9, &rec, 1), 0);
    ASSERT_EQ(unlink(p.c_str()), 0);
    // The open file can still be read until it is closed; the engine
    // refuses to write into a file that no longer has a name.
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(store_get_data(9, 1, &buffer, &length), 0);
    // The data reads back with length 128, not the 100 bytes that were put.
    EXPECT_EQ(length, 128u);
    store_free_buffer(buffer);
    rec.key = 2;
    EXPECT_EQ(store_put_data(9, &rec, 1), -1);
    EXPECT_EQ(store_advance_item_id(9), -1);
    // The failed advance left the item counter at 1.
    EXPECT_EQ(store_next_item_id(9), 1);
    EXPECT_EQ(store_close(9), 0);
    // After the close the path no longer exists, so a reopen reports kStoreCannotOpen.
    EXPECT_EQ(store_open(p.c_str(), 9, "x", 1), kStoreCannotOpen);
}

// No database is opened under id 12, so every call must fail with -1 or nullptr and never touch
// its output arguments.
TEST_F(Handles, UnknownIdsFailEveryOperation) {
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    const uint32_t words[4] = {};
    std::string x = "x";
    blob_record rec{1, reinterpret_cast<uint8_t*>(x.data()), 1};
    item_filter f{};
    // count starts at 5 so the check below shows a failed range query still resets it to 0.
    int32_t count = 5;
    EXPECT_EQ(store_close(12), -1);
    EXPECT_EQ(store_next_item_id(12), -1);
    EXPECT_EQ(store_advance_item_id(12), -1);
    EXPECT_EQ(store_put_data(12, &rec, 1), -1);
    EXPECT_EQ(store_get_data(12, 1, &buffer, &length), -1);
    EXPECT_EQ(store_delete_data(12, 1), -1);
    EXPECT_EQ(store_put_thumbnail(12, &rec, 1), -1);
    EXPECT_EQ(store_get_thumbnail(12, 1, &buffer, &length), -1);
    EXPECT_EQ(store_delete_thumbnail(12, 1), -1);
    EXPECT_EQ(store_insert_item(12, 1, words, 4, 1, 0, 0, 0, words, 4, words, 4), -1);
    EXPECT_EQ(store_delete_item(12, 1), -1);
    EXPECT_EQ(store_set_star(12, 1, 1), -1);
    EXPECT_EQ(store_set_hit(12, 1, 1), -1);
    EXPECT_EQ(store_set_classes(12, words, 4, 1), -1);
    EXPECT_EQ(store_set_albums(12, words, 4, 1), -1);
    EXPECT_EQ(store_query_range(12, 0, 10, 10, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(store_query_filter(12, &f, 10, &count), nullptr);
    EXPECT_EQ(store_put_record(12, &rec, 1), -1);
    EXPECT_EQ(store_delete_record(12, 1), -1);
    EXPECT_EQ(store_get_record(12, 1), nullptr);
    // A transaction on an unknown id never becomes active, and its commit fails.
    StoreTransaction txn(12);
    EXPECT_FALSE(txn.active());
    EXPECT_EQ(txn.commit(), -1);
    // buffer is still null: neither failed get call assigned it.
    EXPECT_EQ(buffer, nullptr);
}

}  // namespace
}  // namespace lorvex
