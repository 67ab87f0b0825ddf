/*
 * Tests the lorvex-db command line. cli_parse turns an argument list into a CliCommand, or returns
 * -1 with a message that names the problem; cli_check_new_password and cli_read_password check
 * password length and choose the password's source. ProgressLine formats and writes a one-line
 * progress display. The password tests also check that reading takes no more than one line of
 * input, that clear() zeroes the buffer in place, and that the environment's copy is zeroed and
 * removed.
 */
#include "cli/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "cli/password.h"
#include "cli/progress.h"

namespace lorvex {
namespace {

// Expects the parse to succeed, prints the error text if it does not, and returns the command for
// field checks.
CliCommand parse_ok(const std::vector<std::string>& args) {
    CliCommand command;
    std::string error;
    EXPECT_EQ(cli_parse(args, &command, &error), 0) << error;
    return command;
}

TEST(CliParse, CommandsTakeTheirArgumentsAndOptionsInAnyPlace) {
    // --cipher works both as two words and as --cipher=value, and repeated ciphers are kept in
    // order.
    CliCommand c = parse_ok({"create", "a.db", "--cipher", "rijndael", "--cipher=twofish"});
    EXPECT_EQ(c.verb, CliVerb::kCreate);
    EXPECT_EQ(c.db, "a.db");
    EXPECT_EQ(c.ciphers, (std::vector<std::string>{"rijndael", "twofish"}));

    // An option before the database still leaves a.db as the database; the remaining arguments
    // become paths.
    c = parse_ok({"add", "--recursive", "a.db", "pics", "one.jpg"});
    EXPECT_TRUE(c.recursive);
    EXPECT_EQ(c.paths, (std::vector<std::string>{"pics", "one.jpg"}));

    // --ids keeps the listed order and expands ranges: "3,1-2" gives 3, 1, 2.
    c = parse_ok({"export", "a.db", "out", "--ids", "3,1-2", "--policy", "skip"});
    EXPECT_EQ(c.dir, "out");
    EXPECT_FALSE(c.all_ids);
    EXPECT_EQ(c.ids, (std::vector<int32_t>{3, 1, 2}));
    EXPECT_EQ(c.policy, CliPolicy::kSkip);

    // Without --ids every item is exported, and the default policy is rename.
    c = parse_ok({"export", "a.db", "out"});
    EXPECT_TRUE(c.all_ids);
    EXPECT_EQ(c.policy, CliPolicy::kRename);

    // The first number after the database is the star count and the rest are ids; 0 stars is
    // accepted.
    c = parse_ok({"rate", "a.db", "0", "7", "9"});
    EXPECT_EQ(c.stars, 0);
    EXPECT_EQ(c.ids, (std::vector<int32_t>{7, 9}));

    c = parse_ok({"class", "a.db", "add", "Family", "1", "2"});
    EXPECT_EQ(c.verb, CliVerb::kClass);
    EXPECT_TRUE(c.label_add);
    EXPECT_EQ(c.label, "Family");

    // After "--" an argument beginning with '-' is taken as the label, not as an option.
    c = parse_ok({"album", "a.db", "remove", "--", "-odd name-"});
    EXPECT_EQ(c.verb, CliVerb::kAlbum);
    EXPECT_FALSE(c.label_add);
    EXPECT_EQ(c.label, "-odd name-");
}

TEST(CliParse, HelpIsAskedForInThreeWays) {
    // Help can be asked for with --help alone, with "help VERB" or with "VERB --help"; the last
    // two also set the verb.
    EXPECT_TRUE(parse_ok({"--help"}).help);
    CliCommand c = parse_ok({"help", "export"});
    EXPECT_TRUE(c.help);
    EXPECT_EQ(c.verb, CliVerb::kExport);
    c = parse_ok({"rate", "--help"});
    EXPECT_TRUE(c.help);
    EXPECT_EQ(c.verb, CliVerb::kRate);
    EXPECT_NE(cli_help(CliVerb::kRate).find("Usage: lorvex-db rate DB STARS ID..."),
              std::string::npos);
}

TEST(CliParse, VersionStandsAlone) {
    EXPECT_TRUE(parse_ok({"--version"}).version);
    EXPECT_FALSE(parse_ok({"info", "a.db"}).version);
    CliCommand command;
    std::string error;
    // --version followed by anything fails, and after a command it is not recognised at all.
    EXPECT_EQ(cli_parse({"--version", "info"}, &command, &error), -1);
    EXPECT_NE(error.find("--version takes no arguments"), std::string::npos) << error;
    EXPECT_EQ(cli_parse({"info", "a.db", "--version"}, &command, &error), -1)
        << "after a command it is an unknown option";
    EXPECT_NE(error.find("info has no option '--version'"), std::string::npos) << error;
}

TEST(CliParse, BadCommandLinesNameTheProblem) {
    // Each case gives the arguments, a part the error message must contain, and the reason printed
    // when a check fails.
    struct Case {
        std::vector<std::string> args;
        const char* message_part;
        const char* reason;
    };
    const Case cases[] = {
        {{}, "no command given", "nothing at all"},
        {{"frobnicate", "a.db"}, "unknown command 'frobnicate'", "no such command"},
        {{"info"}, "needs a database file", "database missing"},
        {{"info", "a.db", "b.db"}, "unexpected argument 'b.db'", "one database only"},
        {{"add", "a.db"}, "at least one file or folder", "nothing to add"},
        {{"create", "a.db", "--cipher"}, "--cipher needs a value", "option value missing"},
        {{"create", "a.db", "--recursive"},
         "create has no option '--recursive'",
         "option of another command"},
        {{"add", "a.db", "x.jpg", "--password", "secret"},
         "never taken from the command line",
         "passwords stay off the command line"},
        {{"create", "a.db", "--cipher=rijndael", "--cipher=rijndael", "--cipher=rijndael",
          "--cipher=rijndael", "--cipher=rijndael", "--cipher=rijndael", "--cipher=rijndael"},
         "at most 6 stages",
         "seven ciphers"},
        {{"export", "a.db"}, "needs a target folder", "folder missing"},
        {{"export", "a.db", "out", "--policy", "overwrite"},
         "'rename' or 'skip'",
         "no overwriting policy"},
        {{"export", "a.db", "out", "--ids", "1,x"}, "not a list of item ids", "bad id list"},
        {{"export", "a.db", "out", "--ids", "5-2"}, "not a list of item ids", "backwards range"},
        {{"delete", "a.db"}, "at least one item id", "no ids"},
        {{"delete", "a.db", "0"}, "'0' is not an item id", "ids start at 1"},
        {{"delete", "a.db", "99999999999"}, "is not an item id", "beyond 32 bits"},
        {{"rate", "a.db", "6", "1"}, "from 0 to 5, not '6'", "too many stars"},
        {{"rate", "a.db", "-1", "1"}, "from 0 to 5, not '-1'", "negative stars"},
        {{"rate", "a.db", "3"}, "at least one item id", "rating nothing"},
        {{"class", "a.db", "rename", "x"}, "'add' or 'remove'", "unknown action"},
        {{"class", "a.db", "add", "Family"}, "at least one item id", "class without members"},
        {{"album", "a.db", "remove", "Trips", "3"}, "takes no item ids", "remove deletes all"},
        {{"class", "a.db", "add", std::string(65, 'n'), "1"}, "1 to 64 bytes", "name too long"},
    };
    // Every case must fail with -1 and a message containing message_part.
    for (const Case& c : cases) {
        CliCommand command;
        std::string error;
        EXPECT_EQ(cli_parse(c.args, &command, &error), -1) << c.reason;
        EXPECT_NE(error.find(c.message_part), std::string::npos)
            << c.reason << ": got '" << error << "'";
    }
}

TEST(CliPassword, NewPasswordsHaveEightToThirtyTwoBytes) {
    struct Case {
        size_t length;
        int expected;
    };
    // Both limits, 8 and 32 bytes, pass; 7 and 33 on either side fail, and so does an empty
    // password.
    for (Case c : {Case{0, -1}, Case{7, -1}, Case{8, 0}, Case{32, 0}, Case{33, -1}}) {
        std::string error;
        CliPassword password;
        password.assign(std::string(c.length, 'p').c_str());
        EXPECT_EQ(cli_check_new_password(password, &error), c.expected) << c.length << " bytes";
        if (c.expected != 0) {
            // Each rejected length gets a message naming the allowed range.
            EXPECT_NE(error.find("8 to 32"), std::string::npos);
        }
    }
}

TEST(CliPassword, TheEnvironmentWinsOverTheFirstLineOfInput) {
    char text[] = "from-input\r\nsecond line\n";
    // The stream covers the text without its terminating zero, so input ends after the second
    // line.
    std::FILE* in = fmemopen(text, sizeof text - 1, "r");
    ASSERT_NE(in, nullptr);
    CliPassword password;
    // A non-null environment value is used without reading the input; the next call, with null,
    // reads the first line.
    ASSERT_EQ(cli_read_password("from-env", in, nullptr, &password), 0);
    EXPECT_EQ(std::string(password.data(), password.size()), "from-env");
    ASSERT_EQ(cli_read_password(nullptr, in, nullptr, &password), 0);
    // Line end and carriage return dropped.
    EXPECT_EQ(std::string(password.data(), password.size()), "from-input");
    ASSERT_EQ(cli_read_password(nullptr, in, nullptr, &password), 0);
    EXPECT_EQ(std::string(password.data(), password.size()), "second line");
    // No third line is left, so reading fails with -1.
    EXPECT_EQ(cli_read_password(nullptr, in, nullptr, &password), -1);  // input ended
    std::fclose(in);
}

// The password once stayed in memory after use: in its string (and the
// copies growth left behind), in standard input's buffer and in the
// environment. Its buffer is now fixed and zeroed, standard input is read
// without a buffer, and the variable is moved out of the environment.
TEST(CliPassword, LeavesNoCopyBehind) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Forty characters, a newline and 8 more bytes; only the first line may be consumed.
    const std::string typed = std::string(40, 'x') + "\nthe rest";
    ASSERT_EQ(::write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ::close(fds[1]);
    std::FILE* in = fdopen(fds[0], "r");
    ASSERT_NE(in, nullptr);
    auto password = std::make_unique<CliPassword>();
    ASSERT_EQ(cli_read_password(nullptr, in, nullptr, password.get()), 0);
    EXPECT_EQ(std::string(password->data(), password->size()), std::string(40, 'x'));
    // Nothing past the line was taken from the pipe, so stdio never held
    // the line in a buffer of its own.
    char rest[16] = {};
    // The 8 bytes after the newline must still be in the pipe, read straight from the descriptor.
    EXPECT_EQ(::read(fds[0], rest, sizeof rest - 1), 8);
    EXPECT_STREQ(rest, "the rest");
    std::fclose(in);

    // Keeps the buffer's address so its bytes can be checked after clear(); the object itself
    // stays alive in the unique_ptr.
    const char* kept = password->data();
    password->clear();
    EXPECT_EQ(std::string(kept, 40), std::string(40, '\0')) << "cleared in place";

    ASSERT_EQ(::setenv(kPasswordVariable, "from the environment", 1), 0);
    // A pointer into the environment's own storage, checked again after the value is taken.
    char* value = std::getenv(kPasswordVariable);
    CliPassword taken;
    ASSERT_TRUE(cli_take_password_variable(&taken));
    EXPECT_EQ(std::string(taken.data(), taken.size()), "from the environment");
    EXPECT_EQ(value[0], '\0') << "the environment's copy is zeroed";
    EXPECT_EQ(std::getenv(kPasswordVariable), nullptr);
    // A second take finds no variable and returns false.
    EXPECT_FALSE(cli_take_password_variable(&taken));

    CliPassword long_one;
    // Longer than kCapacity: size() still reports the full length, and the check names that length
    // in its message.
    long_one.assign(std::string(CliPassword::kCapacity + 10, 'y').c_str());
    EXPECT_EQ(long_one.size(), CliPassword::kCapacity + 10) << "counted in full";
    std::string error;
    EXPECT_EQ(cli_check_new_password(long_one, &error), -1);
    EXPECT_NE(error.find("1034 characters"), std::string::npos) << error;
}

TEST(CliProgress, LineShowsCountPercentageAndAShortenedName) {
    // format takes a zero-based index and shows it plus one: index 6 of 12 shows "7/12" and "50%".
    EXPECT_EQ(ProgressLine::format(0, 12, "a.jpg", 80), "  1/12  0%  a.jpg");
    EXPECT_EQ(ProgressLine::format(6, 12, "b.jpg", 80), "  7/12  50%  b.jpg");
    EXPECT_EQ(ProgressLine::format(12, 12, "", 80), "  12/12  100%  ");
    // Cut from the front: the end of a path names the file.
    std::string line = ProgressLine::format(0, 4, "/very/long/folder/name/picture.png", 30);
    EXPECT_EQ(line.size(), 29u);
    EXPECT_EQ(line, "  1/4  0%  ...ame/picture.png");
}

TEST(CliProgress, NothingIsWrittenWhenNotOnATerminal) {
    char buffer[256] = {};
    std::FILE* out = fmemopen(buffer, sizeof buffer, "w");
    ASSERT_NE(out, nullptr);
    {
        // Not a terminal, so show() writes nothing and the stream position stays at 0.
        ProgressLine quiet(out, false, 3);
        quiet.show(0, "a.jpg");
        quiet.show(1, "b.jpg");
    }
    std::fflush(out);
    EXPECT_EQ(std::ftell(out), 0);
    {
        // On a terminal the line begins with a carriage return and the erase-line sequence, so
        // each show() overwrites the one before.
        ProgressLine shown(out, true, 3);
        shown.show(0, "a.jpg");
    }
    std::fclose(out);
    EXPECT_NE(std::string(buffer).find("1/3"), std::string::npos);
    EXPECT_NE(std::string(buffer).find("\r\033[K"), std::string::npos);
}

}  // namespace
}  // namespace lorvex
