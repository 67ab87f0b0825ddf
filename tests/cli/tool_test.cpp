// lorvex-db run as a user runs it: a child process with arguments, the
// password in the environment or on standard input, results on its output
// and its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "demo_pictures.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "tool_runner.h"

namespace lorvex::testing {
namespace {

// Same password as the rekey tests: 16 characters, inside the 8 to 32 the tool accepts for a new
// database.
constexpr const char* kPassword = "correct horse 42";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// getline drops a trailing empty field: "a\tb\t" gives two parts, and an empty text gives none.
// Callers that index fixed columns must pad the result.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// A final newline adds no empty line, so the count equals the number of output lines.
std::vector<std::string> lines(const std::string& text) {
    return split(text, '\n');
}

// Each test gets a fresh TempDir with the demonstration pictures written into its "pictures"
// folder; names_ follows demo_picture_list order, which the tests treat as id order.
class ToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pictures_ = dir_.file("pictures");
        std::filesystem::create_directories(pictures_);
        std::string error;
        ASSERT_EQ(tools::write_demo_pictures(pictures_, &error), 0) << error;
        for (const tools::DemoPicture& p : tools::demo_picture_list()) names_.push_back(p.name);
    }

    // A database holding the dozen pictures, ids 1 to 12 in name order.
    std::string filled_database(const std::string& name, bool encrypted) {
        const std::string db = dir_.file(name);
        ToolResult r =
            encrypted ? run_with_env({"create", db, "--cipher", "rijndael", "--cipher", "twofish"},
                                     kPassword)
                      : run_with_input({"create", db}, "");
        EXPECT_EXIT_STATUS(r, 0);
        r = run_with_env({"add", db, pictures_}, kPassword);
        EXPECT_EXIT_STATUS(r, 0);
        // add prints one line per added file, so the count proves each picture got an id.
        EXPECT_EQ(lines(r.out).size(), names_.size());
        return db;
    }

    std::string picture(const std::string& name) const { return pictures_ + "/" + name; }

    TempDir dir_;
    std::string pictures_;
    std::vector<std::string> names_;
};

// Each command's help is asked for separately, and must name the command in its usage line.
TEST_F(ToolTest, HelpDescribesTheToolAndEveryCommand) {
    ToolResult r = run_with_input({"--help"}, "");
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_TRUE(contains(r.out, "Usage: lorvex-db COMMAND DB"));
    EXPECT_TRUE(contains(r.out, "LORVEX_PASSWORD"));
    for (const char* verb : {"create", "info", "add", "list", "export", "delete", "rate", "class",
                             "album", "verify"}) {
        r = run_with_input({verb, "--help"}, "");
        EXPECT_EXIT_STATUS(r, 0);
        EXPECT_TRUE(contains(r.out, std::string("Usage: lorvex-db ") + verb)) << verb;
    }
    // No arguments at all is a usage error, status 2, and not a help request.
    r = run_with_input({}, "");
    EXPECT_EXIT_STATUS(r, 2);
    EXPECT_TRUE(contains(r.err, "no command given"));

    r = run_with_input({"--version"}, "");
    EXPECT_EXIT_STATUS(r, 0);
    // LORVEX_VERSION comes from the build, so the test follows the version the tool was built
    // with.
    EXPECT_EQ(r.out, std::string("lorvex-db ") + LORVEX_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(ToolTest, PlainDatabaseNeedsNoPasswordAndKeepsEverything) {
    const std::string db = dir_.file("plain.db");
    ToolResult r = run_with_input({"create", db}, "");
    EXPECT_EXIT_STATUS(r, 0);
    // The 16-character literal keeps its final NUL, so the file's first 16 bytes must match the
    // magic text and that NUL.
    EXPECT_EQ(read_file(db).substr(0, 16), std::string("QVDB_1116_Ver01\0", 16));

    r = run_with_input({"add", db, pictures_}, "");
    EXPECT_EXIT_STATUS(r, 0);
    // Standard error here is a pipe, so the progress line that a terminal gets must not appear.
    EXPECT_TRUE(r.err.empty()) << "no progress line when not on a terminal: " << r.err;
    std::vector<std::string> added = lines(r.out);
    ASSERT_EQ(added.size(), names_.size());
    EXPECT_EQ(added[0], "1\t" + picture(names_[0]));

    // Gives 4 stars to ids 2 and 3, class Warm to ids 1 and 3, album Trip to id 3; the list loop
    // below expects exactly these, by zero-based index k.
    EXPECT_EXIT_STATUS(run_with_input({"rate", db, "4", "2", "3"}, ""), 0);
    EXPECT_EXIT_STATUS(run_with_input({"class", db, "add", "Warm", "1", "3"}, ""), 0);
    EXPECT_EXIT_STATUS(run_with_input({"album", db, "add", "Trip", "3"}, ""), 0);

    r = run_with_input({"list", db}, "");
    EXPECT_EXIT_STATUS(r, 0);
    std::vector<std::string> rows = lines(r.out);
    ASSERT_EQ(rows.size(), names_.size());
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    for (size_t k = 0; k < rows.size(); ++k) {
        std::vector<std::string> f = split(rows[k], '\t');
        // split drops empty trailing class and album fields, so padding to 8 makes f[6] and f[7]
        // exist (as empty strings) for every row.
        f.resize(8);
        EXPECT_EQ(f[0], std::to_string(k + 1));
        // The second column is the stored size, compared with the size of the source file on disk.
        EXPECT_EQ(f[1], std::to_string(std::filesystem::file_size(picture(names_[k]))));
        EXPECT_TRUE(std::regex_match(f[2], iso)) << f[2];
        EXPECT_EQ(f[3], k == 1 || k == 2 ? "4" : "0");
        EXPECT_EQ(f[4], "0");
        EXPECT_EQ(f[5], names_[k]);
        EXPECT_EQ(f[6], k == 0 || k == 2 ? "Warm" : "");
        EXPECT_EQ(f[7], k == 2 ? "Trip" : "");
    }

    r = run_with_input({"info", db}, "");
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_TRUE(contains(r.out, "ciphers:\tnone (plain)"));
    // 12 items and next id 13 follow from ids 1 to 12 being used in order.
    EXPECT_TRUE(contains(r.out, "items:\t12\n"));
    EXPECT_TRUE(contains(r.out, "next id:\t13\n"));
    EXPECT_TRUE(contains(r.out, "classes:\t1\n  Warm\t2\n"));
    EXPECT_TRUE(contains(r.out, "albums:\t1\n  Trip\t1\n"));

    r = run_with_input({"verify", db}, "");
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_TRUE(contains(r.out, "12 items checked, 0 problems"));

    // Deleting two of twelve leaves 10 items, while the counter stays at 13.
    EXPECT_EXIT_STATUS(run_with_input({"delete", db, "5", "12"}, ""), 0);
    r = run_with_input({"info", db}, "");
    EXPECT_TRUE(contains(r.out, "items:\t10\n"));
    EXPECT_TRUE(contains(r.out, "next id:\t13\n")) << "ids are never reused";
    r = run_with_input({"list", db}, "");
    // The tabs on both sides match the name column exactly, so a longer name that merely contains
    // names_[4] does not count.
    EXPECT_FALSE(contains(r.out, "\t" + names_[4] + "\t"));
    EXPECT_EXIT_STATUS(run_with_input({"verify", db}, ""), 0);
}

TEST_F(ToolTest, EncryptedDatabaseTakesThePasswordFromEnvironmentOrInput) {
    const std::string db = dir_.file("secret.db");
    // The password arrives as the first line of standard input here, while add below takes it from
    // the environment.
    ToolResult r = run_with_input({"create", db, "--cipher", "camellia", "--cipher", "twofish"},
                                  std::string(kPassword) + "\n");
    EXPECT_EXIT_STATUS(r, 0);
    r = run_with_env({"add", db, pictures_}, kPassword);
    EXPECT_EXIT_STATUS(r, 0);

    r = run_with_input({"info", db}, std::string(kPassword) + "\n");
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_TRUE(contains(r.out, "ciphers:\tcamellia, twofish\n"));
    EXPECT_TRUE(contains(r.out, "items:\t12\n"));

    // The pictures are stored enciphered: no picture's bytes appear in the file.
    const std::string stored = read_file(db);
    const std::string jpeg = read_file(picture("harbour.jpg"));
    // A 64-byte window from inside the JPEG; offset 200 assumes the picture has at least 264
    // bytes. Finding it in the file would mean the data was stored unenciphered.
    EXPECT_FALSE(contains(stored, jpeg.substr(200, 64)));

    r = run_with_env({"verify", db}, kPassword);
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_TRUE(contains(r.out, "12 items checked, 0 problems"));
}

TEST_F(ToolTest, ExportedFilesEqualTheAddedOnesByteForByte) {
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        // Separate database and output names per round keep the plain and encrypted runs from
        // touching each other's files.
        const std::string db = filled_database(encrypted ? "e.db" : "p.db", encrypted);
        const std::string out = dir_.file(encrypted ? "out-e" : "out-p");
        std::filesystem::create_directories(out);
        ToolResult r = run_with_env({"export", db, out}, kPassword);
        EXPECT_EXIT_STATUS(r, 0);
        for (const std::string& name : names_) {
            EXPECT_EQ(read_file(out + "/" + name), read_file(picture(name))) << name;
        }
    }
}

TEST_F(ToolTest, ExportPoliciesRenameOrSkipExistingNames) {
    const std::string db = filled_database("p.db", false);
    const std::string out = dir_.file("out");
    std::filesystem::create_directories(out);
    // An existing comet.gif, item 1's name, makes the exporter choose another name for it.
    dir_.write("out/comet.gif", "not the picture");

    ToolResult r = run_with_input({"export", db, out, "--ids", "1-2"}, "");
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_EQ(read_file(out + "/comet.gif"), "not the picture") << "never overwritten";
    // Under the default policy the clash gets a _0000 suffix before the extension, and the
    // existing file keeps its content.
    EXPECT_EQ(read_file(out + "/comet_0000.gif"), read_file(picture("comet.gif")));
    EXPECT_EQ(read_file(out + "/dunes.bmp"), read_file(picture("dunes.bmp")));

    // Second export: comet.gif and comet_0000.gif are taken, so the next number is _0001;
    // dunes.bmp now clashes for the first time and gets _0000.
    r = run_with_input({"export", db, out, "--ids", "1,2"}, "");
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_TRUE(std::filesystem::exists(out + "/comet_0001.gif"));
    EXPECT_TRUE(std::filesystem::exists(out + "/dunes_0000.bmp"));

    // Counts the folder's entries so that the skip run can be shown to add none.
    const auto before = std::distance(std::filesystem::directory_iterator(out),
                                      std::filesystem::directory_iterator());
    r = run_with_input({"export", db, out, "--ids", "1,2", "--policy", "skip"}, "");
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_TRUE(contains(r.err, "skipped item 1: comet.gif exists"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out),
                            std::filesystem::directory_iterator()),
              before);
}

TEST_F(ToolTest, ClassesAndAlbumsAreJoinedByNameAndRemovedFromEveryItem) {
    const std::string db = filled_database("p.db", false);
    // The first use of a name creates the class and says so on standard output.
    ToolResult r = run_with_input({"class", db, "add", "Family", "1", "2"}, "");
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_EQ(r.out, "created class Family\n");
    r = run_with_input({"class", db, "add", "Family", "3"}, "");
    EXPECT_EQ(r.out, "") << "joining an existing class creates nothing";
    // Fam is a prefix of Family; removing it below must leave Family alone, so classes are told
    // apart by their whole name.
    EXPECT_EXIT_STATUS(run_with_input({"class", db, "add", "Fam", "4"}, ""), 0);
    EXPECT_EXIT_STATUS(run_with_input({"album", db, "add", "Family", "5"}, ""), 0);
    r = run_with_input({"info", db}, "");
    // Family has ids 1, 2 and 3; the album of the same name, on id 5, is not counted here.
    EXPECT_TRUE(contains(r.out, "classes:\t2\n  Family\t3\n  Fam\t1\n")) << r.out;

    EXPECT_EXIT_STATUS(run_with_input({"class", db, "remove", "Fam"}, ""), 0);
    r = run_with_input({"info", db}, "");
    EXPECT_TRUE(contains(r.out, "classes:\t1\n  Family\t3\n")) << "Fam only: " << r.out;
    EXPECT_TRUE(contains(r.out, "albums:\t1\n  Family\t1\n")) << "albums are apart";
    // After the last class is removed, column 6 must be empty on every row, so no item keeps a
    // link to it.
    EXPECT_EXIT_STATUS(run_with_input({"class", db, "remove", "Family"}, ""), 0);
    r = run_with_input({"list", db}, "");
    for (const std::string& row : lines(r.out)) {
        std::vector<std::string> f = split(row, '\t');
        f.resize(8);
        EXPECT_EQ(f[6], "") << row;
    }
}

TEST_F(ToolTest, VerifyNamesEveryDamagedItem) {
    // The encrypted variant is used, so a piece that cannot be deciphered counts as missing.
    const std::string db = filled_database("e.db", true);
    // Damage the file behind the tool's back, through the store.
    store_init();
    // The same 7 goes to every store call until store_close, which ties them to this open
    // database.
    ASSERT_EQ(store_open(db.c_str(), 7, kPassword, static_cast<int32_t>(strlen(kPassword))), 0);
    EXPECT_EQ(store_delete_thumbnail(7, 2), 0);
    EXPECT_EQ(store_delete_data(7, 3), 0);
    EXPECT_EQ(store_delete_data(7, 4), 0);
    EXPECT_EQ(store_delete_data(7, 6), 0);
    std::vector<uint8_t> garbage(200000);
    // The byte values repeat k*7 modulo 256; they serve as junk that matches no picture format.
    for (size_t k = 0; k < garbage.size(); ++k) garbage[k] = static_cast<uint8_t>(k * 7);
    // Item 4 gets 200000 junk bytes and item 6 gets 300; after the deletes above these become
    // their only data.
    blob_record junk[2] = {{4, garbage.data(), 200000}, {6, garbage.data(), 300}};
    EXPECT_EQ(store_put_data(7, junk, 2), 0);
    // Item 5's row goes, so verify finds three pieces without a row and checks one item fewer.
    EXPECT_EQ(store_delete_item(7, 5), 0);  // leaves its data, thumbnail and name
    EXPECT_EQ(store_close(7), 0);

    ToolResult r = run_with_env({"verify", db}, kPassword);
    EXPECT_EXIT_STATUS(r, 1);
    // Twelve items less the deleted item 5 give 11 checked; one thumbnail, one missing data, two
    // bad data and three orphans give 7 problems, and exit status 1.
    for (const char* problem : {
             "item 2: thumbnail missing or cannot be deciphered",
             "item 3: picture data missing or cannot be deciphered",
             "item 4: picture data of fern.tif does not decode",
             "item 6: recorded size 13155 does not fit the 320 stored bytes",
             "item 5: picture data without an item row",
             "item 5: thumbnail without an item row",
             "item 5: name without an item row",
             "11 items checked, 7 problems",
         }) {
        EXPECT_TRUE(contains(r.out, problem)) << problem << " in:\n" << r.out;
    }
}

TEST_F(ToolTest, FoldersAddTheirPicturesAndRecurseOnlyWhenAsked) {
    const std::string db = dir_.file("p.db");
    EXPECT_EXIT_STATUS(run_with_input({"create", db}, ""), 0);
    const std::string tree = dir_.file("tree");
    std::filesystem::create_directories(tree + "/deeper");
    std::filesystem::copy_file(picture("comet.gif"), tree + "/a.gif");
    std::filesystem::copy_file(picture("tiles.bmp"), tree + "/deeper/b.bmp");
    dir_.write("tree/notes.txt", "not a picture, passed over in a folder");

    // Without --recursive only a.gif in the top folder is added; deeper/b.bmp and notes.txt are
    // passed over without error.
    ToolResult r = run_with_input({"add", db, tree}, "");
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_EQ(r.out, "1\t" + tree + "/a.gif\n");
    // a.gif is added again under a new id; ids continue at 2 and are never reused.
    r = run_with_input({"add", db, "--recursive", tree}, "");
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_EQ(r.out, "2\t" + tree + "/a.gif\n3\t" + tree + "/deeper/b.bmp\n");
}

TEST_F(ToolTest, LongRunsShowAProgressLineOnATerminal) {
    const std::string db = dir_.file("p.db");
    EXPECT_EXIT_STATUS(run_with_input({"create", db}, ""), 0);
    ToolRun run;
    run.args = {"add", db, pictures_};
    // Only standard error goes to the pseudo-terminal, so progress must show there while the id
    // lines stay on the pipe.
    run.error_on_terminal = true;
    ToolResult r = run_tool(run);
    EXPECT_EXIT_STATUS(r, 0);
    // The expected 0% and 91% fit a count of items done before the current one: 0*100/12 is 0 and
    // 11*100/12 is 91 in integer division.
    EXPECT_TRUE(contains(r.err, "  1/12  0%  " + picture(names_[0]))) << r.err;
    EXPECT_TRUE(contains(r.err, "  12/12  91%  ")) << r.err;
    // Carriage return and the erase-to-end-of-line escape redraw the progress line in place.
    EXPECT_TRUE(contains(r.err, "\r\033[K"));
    EXPECT_EQ(lines(r.out).size(), names_.size()) << "results stay on standard output";

    run.args = {"verify", db};
    r = run_tool(run);
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_TRUE(contains(r.err, "  12/12  91%  item 12")) << r.err;
}

TEST_F(ToolTest, DemonstrationDatabaseVerifiesWithTheReadmePassword) {
    const std::string readme = read_file(LORVEX_README);
    std::smatch m;
    // The README must name the password in backticks, 8 to 32 characters, the range a new database
    // accepts.
    ASSERT_TRUE(std::regex_search(readme, m, std::regex("password is `([^`]{8,32})`")))
        << "the README names the demonstration database's password";
    const std::string password = m[1];
    ToolResult r = run_with_env({"verify", LORVEX_DEMO_DB}, password);
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_TRUE(contains(r.out, "12 items checked, 0 problems"));
    r = run_with_env({"info", LORVEX_DEMO_DB}, password);
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_TRUE(contains(r.out, "ciphers:\trijndael, twofish\n"));
    EXPECT_TRUE(contains(r.out, "classes:\t2\n"));
    EXPECT_TRUE(contains(r.out, "albums:\t1\n"));
    // A wrong password is status 3, the same status as the wrong-password cases below.
    EXPECT_EXIT_STATUS(run_with_env({"list", LORVEX_DEMO_DB}, "wrong password"), 3);
}

TEST_F(ToolTest, WrongPasswordChangesNothing) {
    const std::string db = filled_database("e.db", true);
    const std::string before = read_file(db);
    const std::string out = dir_.file("out");
    std::filesystem::create_directories(out);
    struct Case {
        std::vector<std::string> args;
        std::string input;  // the password's line
        const char* reason;
    };
    // "correct horse 4" is kPassword less its last character, and 33 characters is one more than a
    // password may have.
    const Case cases[] = {
        {{"delete", db, "1"}, "wrong horse 42\n", "wrong password on standard input"},
        {{"rate", db, "5", "1"}, "correct horse 4\n", "one character short"},
        {{"export", db, out}, std::string(33, 'x') + "\n", "longer than any password"},
        {{"list", db}, "", "no password at all"},
    };
    // All four cases run on one database; the byte comparison after the loop shows that none of
    // them wrote to it.
    for (const Case& c : cases) {
        ToolResult r = run_with_input(c.args, c.input);
        EXPECT_EXIT_STATUS(r, 3) << c.reason;
        EXPECT_TRUE(contains(r.err, "password")) << c.reason << ": " << r.err;
    }
    EXPECT_EQ(read_file(db), before);
    // The export case must not have created even one file before it was refused.
    EXPECT_TRUE(std::filesystem::is_empty(out));
}

TEST_F(ToolTest, BadInputGivesItsStatusAndMessageAndLosesNothing) {
    const std::string db = filled_database("p.db", false);
    const std::string before = read_file(db);
    dir_.write("notes.txt", "plain text, not a database");
    // A file that starts with the magic text followed by 100 'x' bytes, so only a check beyond the
    // first bytes can tell it is no database.
    dir_.write("fake.db", std::string("QVDB_1116_Ver01") + std::string(100, 'x'));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message_part;
        const char* reason;
    };
    // Statuses follow the cases: 4 for a file that cannot be used, 2 for bad arguments, 1 for a
    // reference to something that does not exist.
    const Case cases[] = {
        {{"list", dir_.file("notes.txt")}, 4, "is not a Lorvex private database", "a text file"},
        {{"info", dir_.file("missing.db")}, 4, "No such file", "no file at all"},
        {{"info", dir_.path()}, 4, "is a folder", "a folder"},
        {{"verify", dir_.file("fake.db")},
         4,
         "is damaged or no Lorvex database",
         "right magic, no database"},
        {{"create", db}, 4, "exists already", "create never overwrites"},
        {{"rate", db, "9", "1"}, 2, "from 0 to 5", "star value out of range"},
        {{"rate", db, "3", "1", "99"}, 1, "no item has the id 99", "unknown id among known"},
        {{"delete", db, "40"}, 1, "no item has the id 40", "unknown id"},
        {{"class", db, "add", "X", "77"}, 1, "no item has the id 77", "unknown id"},
        {{"class", db, "remove", "Nope"}, 1, "no class named 'Nope'", "unknown class"},
        {{"export", db, dir_.file("nowhere")}, 1, "does not exist", "missing export folder"},
        {{"export", db, dir_.file("notes.txt")}, 1, "is not a folder", "export into a file"},
        {{"export", db, dir_.path(), "--ids", "50"}, 1, "no item has the id 50", "unknown id"},
        {{"frob", db}, 2, "unknown command 'frob'", "unknown command"},
    };
    for (const Case& c : cases) {
        ToolResult r = run_with_input(c.args, "");
        EXPECT_EXIT_STATUS(r, c.status) << c.reason;
        EXPECT_TRUE(contains(r.err, c.message_part)) << c.reason << ": " << r.err;
    }
    // None of the cases, including the refused create on this path, changes the existing database.
    EXPECT_EQ(read_file(db), before);
}

TEST_F(ToolTest, CreateRefusesBadCiphersAndPasswordsWithoutLeavingAFile) {
    struct Case {
        std::vector<std::string> extra;
        std::string password;
        const char* message_part;
        const char* reason;
    };
    const Case cases[] = {
        {{"--cipher", "blowfish"},
         kPassword,
         "unknown cipher 'blowfish'; choose from rijndael, "
         "camellia, twofish",
         "unknown cipher"},
        {{"--cipher", "rijndael"},
         "short",
         "has 5 characters; a new database needs 8 to 32",
         "password too short"},
        {{"--cipher", "twofish"}, std::string(33, 'p'), "8 to 32", "password too long"},
    };
    // Every case uses the same new.db path; a file left by one case would make the next fail with
    // "exists already" and hide its real message.
    for (const Case& c : cases) {
        const std::string db = dir_.file("new.db");
        std::vector<std::string> args = {"create", db};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ToolResult r = run_with_env(args, c.password);
        EXPECT_EXIT_STATUS(r, 2) << c.reason;
        EXPECT_TRUE(contains(r.err, c.message_part)) << c.reason << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(db)) << c.reason;
    }
    // Missing parent folders are a file error, status 4, with the system's own message.
    ToolResult r = run_with_input({"create", dir_.file("no/such/folder/x.db")}, "");
    EXPECT_EXIT_STATUS(r, 4);
    EXPECT_TRUE(contains(r.err, "No such file or directory")) << r.err;
}

TEST_F(ToolTest, FailedAddsAreNamedAndLeaveNothingBehind) {
    const std::string db = dir_.file("p.db");
    EXPECT_EXIT_STATUS(run_with_input({"create", db}, ""), 0);
    dir_.write("broken.jpg", "these bytes do not decode as a JPEG");
    dir_.write("empty.png", "");
    // A missing file, undecodable bytes, a good picture and an empty file in one run: one failure
    // must not stop the others.
    ToolResult r = run_with_input({"add", db, dir_.file("missing.jpg"), dir_.file("broken.jpg"),
                                   picture("comet.gif"), dir_.file("empty.png")},
                                  "");
    EXPECT_EXIT_STATUS(r, 1);
    EXPECT_TRUE(contains(r.err, "cannot add " + dir_.file("missing.jpg")));
    EXPECT_TRUE(contains(r.err, "cannot add " + dir_.file("broken.jpg")));
    EXPECT_TRUE(contains(r.err, "cannot add " + dir_.file("empty.png")));
    // Any failed file makes the status 1 even though comet.gif went in.
    EXPECT_TRUE(contains(r.err, "1 added, 3 failed"));
    r = run_with_input({"list", db}, "");
    ASSERT_EQ(lines(r.out).size(), 1u);
    EXPECT_TRUE(contains(r.out, "\tcomet.gif\t"));
    r = run_with_input({"verify", db}, "");
    // A clean verify shows the three failed adds left no pieces without an item row.
    EXPECT_EXIT_STATUS(r, 0) << "no orphan pieces of the failed adds";
}

// A pipe named on the command line once made add (and info) wait for a
// writer forever. Both refuse it now; should either wait after all, a
// writer opens the pipe after a few seconds so the test still ends.
TEST_F(ToolTest, PipesAreRefusedWithoutWaiting) {
    const std::string db = dir_.file("p.db");
    EXPECT_EXIT_STATUS(run_with_input({"create", db}, ""), 0);
    const std::string pipe = dir_.file("pipe.jpg");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    std::atomic<bool> finished{false};
    // Opens the pipe for writing every 50 ticks of 100 ms, that is every 5 s, so a tool stuck
    // opening it for reading is released.
    std::thread rescuer([&] {
        for (int tick = 1; !finished; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (tick % 50 != 0) continue;
            // O_NONBLOCK makes the open fail at once when no reader waits, so the thread itself
            // never blocks.
            const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
        }
    });
    // The pipe comes before comet.gif, so comet.gif getting id 1 shows the refused pipe took no
    // id.
    ToolResult added = run_with_input({"add", db, pipe, picture("comet.gif")}, "");
    ToolResult info = run_with_input({"info", pipe}, "");
    // Set only after both runs, so the thread keeps its releasing writes going for as long as
    // either run might wait.
    finished = true;
    rescuer.join();

    EXPECT_EXIT_STATUS(added, 1);
    EXPECT_TRUE(contains(added.err,
                         "cannot add " + pipe + ": not a regular file (a folder, device or pipe)"))
        << added.err;
    EXPECT_EQ(added.out, "1\t" + picture("comet.gif") + "\n") << "the pipe spent no id";
    EXPECT_EXIT_STATUS(info, 4);
    EXPECT_TRUE(contains(info.err, "is not a regular file")) << info.err;
}

// A file that appeared at the path while create waited for the password
// (another process, a user copying a file there) was deleted by the failed
// create. The create fails now and the file stays as it was.
TEST_F(ToolTest, CreateNeverRemovesAFileThatAppearsWhileThePasswordIsAsked) {
    const std::string db = dir_.file("race.db");
    ToolRun run;
    run.args = {"create", db, "--cipher", "rijndael"};
    run.input = std::string(kPassword) + "\n";
    bool waited = false;
    // Runs in the parent after the fork: it waits until the child blocks reading its password,
    // then puts a file at the database path.
    run.before_input = [&](pid_t pid) {
        waited = wait_until_reading_input(pid);
        dir_.write("race.db", "the user's own file");
    };
    ToolResult r = run_tool(run);
    EXPECT_TRUE(waited) << "the tool never asked for the password";
    // create must notice the file and fail with status 4 instead of replacing it or deleting it
    // while cleaning up.
    EXPECT_EXIT_STATUS(r, 4);
    EXPECT_TRUE(contains(r.err, db + " exists already")) << r.err;
    EXPECT_EQ(read_file(db), "the user's own file");
}

// Two adds to one database at once once lost files ("no item id
// available", 139 of 2,000 in 50 trials). The second writer waits for the
// first now, and every file is added under an id of its own.
TEST_F(ToolTest, TwoAddsAtOnceLoseNothing) {
    // A plain database, so neither process needs a password.
    const std::string db = dir_.file("shared.db");
    EXPECT_EXIT_STATUS(run_with_input({"create", db}, ""), 0);
    ToolResult results[2];
    std::thread adders[2];
    for (int k = 0; k < 2; ++k) {
        adders[k] = std::thread([&, k] {
            // Each process adds the folder three times, 36 files each and 72 in all, which is 6 *
            // names_.size().
            results[k] = run_with_input({"add", db, pictures_, pictures_, pictures_}, "");
        });
    }
    for (std::thread& t : adders) t.join();
    std::set<std::string> ids;
    for (const ToolResult& r : results) {
        EXPECT_EXIT_STATUS(r, 0);
        for (const std::string& line : lines(r.out)) ids.insert(line.substr(0, line.find('\t')));
    }
    // The set keeps only distinct ids, so 72 entries means no id was given twice.
    EXPECT_EQ(ids.size(), 6 * names_.size()) << "every file under an id of its own";
    ToolResult list = run_with_input({"list", db}, "");
    EXPECT_EQ(lines(list.out).size(), 6 * names_.size());
    EXPECT_EXIT_STATUS(run_with_input({"verify", db}, ""), 0);
}

// A read-only database could not even be listed or exported (exit 4). The
// commands that only read open it read-only now; the others say why they
// cannot change it; the file is not touched.
TEST_F(ToolTest, AReadOnlyDatabaseCanBeReadButNotChanged) {
    const std::string db = filled_database("kept.db", false);
    // 0755 lets a dropped child reach the file; 0444 keeps it from writing even as the owner.
    chmod(dir_.path().c_str(), 0755);
    chmod(db.c_str(), 0444);
    const std::string out = dir_.file("out");
    std::filesystem::create_directories(out);
    // The export folder is writable by anyone, so the export can succeed under any identity.
    chmod(out.c_str(), 0777);
    const std::string before = read_file(db);
    ToolRun run;
    // Outside root, as_nobody has no effect and the run keeps the test's own user, for whom mode
    // 0444 already denies writing.
    run.as_nobody = true;  // root writes to anything; "nobody" does not
    for (const std::vector<std::string>& args : {std::vector<std::string>{"info", db},
                                                 {"list", db},
                                                 {"verify", db},
                                                 {"export", db, out}}) {
        run.args = args;
        ToolResult r = run_tool(run);
        EXPECT_EXIT_STATUS(r, 0) << args[0];
    }
    // One exported file per item shows export read every item through the read-only file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out),
                            std::filesystem::directory_iterator()),
              static_cast<long>(names_.size()));
    // Each command that changes the database must stop with status 4 and name the read-only file.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add", db, picture("comet.gif")},
          {"delete", db, "1"},
          {"rate", db, "3", "1"}}) {
        run.args = args;
        ToolResult r = run_tool(run);
        EXPECT_EXIT_STATUS(r, 4) << args[0];
        EXPECT_TRUE(contains(r.err, db + " is read-only for you")) << r.err;
    }
    EXPECT_EQ(read_file(db), before);
}

// A create that failed named a stale cause ("No such file or directory" on
// a full disk). The cause is the real one now: here the file size limit a
// shell's ulimit sets, which refuses the write with EFBIG.
TEST_F(ToolTest, ACreateThatCannotWriteNamesTheRealCause) {
    const std::string db = dir_.file("limited.db");
    ToolRun run;
    run.args = {"create", db};
    // 4096 bytes is below what create writes, so its write fails with EFBIG (limit_child ignores
    // SIGXFSZ).
    run.file_size_limit = 4096;
    ToolResult r = run_tool(run);
    EXPECT_EXIT_STATUS(r, 4);
    EXPECT_TRUE(contains(r.err, "cannot create " + db + ": File too large")) << r.err;
    struct stat st {};
    // lstat failing shows that not even a partial file or a link was left at the path.
    EXPECT_NE(lstat(db.c_str(), &st), 0) << "nothing is left at the path";
}

// A verify of a database whose counter said 1,000,001 took 90 s and 485 MB
// (three lookups per id without a row), and above that it did not look for
// pieces without a row at all. One query finds them now, whatever the
// counter says.
TEST_F(ToolTest, VerifyFindsPiecesWithoutARowWhateverTheCounterSays) {
    const std::string db = filled_database("counted.db", false);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, sql_header_vfs()),
              SQLITE_OK);
    // Adds copies under ids 4000000 and 1000001, far above the twelve used ids, and changes a
    // stored value that the tool must not rely on for this search.
    ASSERT_EQ(sqlite3_exec(raw,
                           "update r set r2 = 5000000 where r1 = 65538;"
                           "insert into d_table select 4000000, d2 from d_table where d1 = 2;"
                           "insert into t_t select 1000001, t2 from t_t where t1 = 3;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close_v2(raw);
    ToolResult r = run_with_input({"verify", db}, "");
    EXPECT_EXIT_STATUS(r, 1);
    EXPECT_TRUE(contains(r.out, "item 4000000: picture data without an item row")) << r.out;
    EXPECT_TRUE(contains(r.out, "item 1000001: thumbnail without an item row")) << r.out;
    // The twelve real items still check out; only the two copies without an item row are problems.
    EXPECT_TRUE(contains(r.out, "12 items checked, 2 problems")) << r.out;
}

// A trigger stored in a database ran during add: after insert on the data
// table it deleted every other item's data, and add exited 0. Such a file
// is refused as damaged now, and nothing in it changes.
TEST_F(ToolTest, ADatabaseWithATriggerIsRefusedAsDamaged) {
    const std::string db = filled_database("trap.db", false);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, sql_header_vfs()),
              SQLITE_OK);
    // The trigger would delete every other row of d_table after each insert, which an add would
    // set off.
    ASSERT_EQ(sqlite3_exec(raw,
                           "create trigger wipe after insert on d_table begin "
                           "delete from d_table where d1 <> new.d1; end;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close_v2(raw);
    // Read after the trigger was added, so the check below shows the refused add changed nothing
    // more.
    const std::string before = read_file(db);
    ToolResult r = run_with_input({"add", db, picture("comet.gif")}, "");
    EXPECT_EXIT_STATUS(r, 4);
    EXPECT_TRUE(contains(r.err, "is damaged or no Lorvex database: holds a trigger named 'wipe'"))
        << r.err;
    EXPECT_EQ(read_file(db), before);
}

TEST_F(ToolTest, PermissionsBindTheToolAsTheyBindAUser) {
    const std::string db = filled_database("p.db", false);
    // The child may run as "nobody": let it reach the database.
    chmod(dir_.path().c_str(), 0777);
    chmod(db.c_str(), 0666);
    const std::string locked = dir_.file("locked");
    std::filesystem::create_directories(locked);
    // 0555 lets the export folder be read but not written.
    chmod(locked.c_str(), 0555);
    dir_.write("secret.png", read_file(picture("meadow.png")));
    // Mode 0 leaves the owner without read permission, so reading it fails for any user but root.
    chmod(dir_.file("secret.png").c_str(), 0);

    ToolRun run;
    // With the child as "nobody", or as a non-root test user, the folder modes bind it.
    run.as_nobody = true;
    run.args = {"export", db, locked};
    ToolResult r = run_tool(run);
    EXPECT_EXIT_STATUS(r, 1);
    EXPECT_TRUE(contains(r.err, "cannot write into the export folder")) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(locked));

    run.args = {"add", db, dir_.file("secret.png")};
    r = run_tool(run);
    EXPECT_EXIT_STATUS(r, 1);
    EXPECT_TRUE(contains(r.err, "cannot add " + dir_.file("secret.png"))) << r.err;
    // Run with the test's own identity; still 12 items shows the refused add stored nothing.
    r = run_with_input({"info", db}, "");
    EXPECT_TRUE(contains(r.out, "items:\t12\n"));
}

}  // namespace
}  // namespace lorvex::testing
