// lorvex-db rekey and the password strength warnings, run as a user runs
// the tool: every picture survives every change of chain byte for byte, and
// every refusal leaves the database file exactly as it was and nothing
// beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "demo_pictures.h"
#include "support/temp_dir.h"
#include "tool_runner.h"

namespace lorvex::testing {
namespace {

constexpr const char* kPassword = "correct horse 42";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RekeyTool : public ::testing::Test {
  protected:
    void SetUp() override {
        pictures_ = dir_.file("pictures");
        std::filesystem::create_directories(pictures_);
        std::string error;
        ASSERT_EQ(tools::write_demo_pictures(pictures_, &error), 0) << error;
        for (const tools::DemoPicture& p : tools::demo_picture_list()) names_.push_back(p.name);
    }

    // A database holding the demonstration pictures; enciphered with
    // rijndael then twofish under kPassword, or plain.
    std::string filled_database(const std::string& name, bool encrypted) {
        const std::string db = dir_.file(name);
        ToolResult r =
            encrypted ? run_with_env({"create", db, "--cipher", "rijndael", "--cipher", "twofish"},
                                     kPassword)
                      : run_with_input({"create", db}, "");
        EXPECT_EXIT_STATUS(r, 0);
        r = run_with_env({"add", db, pictures_}, kPassword);
        EXPECT_EXIT_STATUS(r, 0);
        return db;
    }

    // Exports every item of db into a new folder and compares each file
    // with the picture it was added from.
    void expect_pictures(const std::string& db, const std::string& password,
                         const std::string& label) {
        const std::string out = dir_.file("out-" + label);
        std::filesystem::create_directories(out);
        ToolRun run;
        run.args = {"export", db, out};
        run.has_password = !password.empty();
        run.password = password;
        ToolResult r = run_tool(run);
        EXPECT_EXIT_STATUS(r, 0) << label;
        for (const std::string& name : names_) {
            EXPECT_EQ(read_file(out + "/" + name), read_file(pictures_ + "/" + name))
                << label << ": " << name;
        }
        std::filesystem::remove_all(out);
    }

    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
    std::string pictures_;
    std::vector<std::string> names_;
};

// From plain through every chain of one and two ciphers and back to plain;
// each step takes the old password on the first line of standard input and
// the new one on the next.
TEST_F(RekeyTool, EveryPictureSurvivesEveryChainOfOneAndTwoCiphers) {
    const std::string db = filled_database("walk.db", false);
    const std::vector<std::string> ciphers = {"rijndael", "camellia", "twofish"};
    std::vector<std::vector<std::string>> chains;
    for (const std::string& a : ciphers) chains.push_back({a});
    for (const std::string& a : ciphers) {
        for (const std::string& b : ciphers) chains.push_back({a, b});
    }
    chains.push_back({});  // plain again
    std::string old_password;
    for (size_t k = 0; k < chains.size(); ++k) {
        std::vector<std::string> args = {"rekey", db};
        for (const std::string& c : chains[k]) {
            args.push_back("--cipher");
            args.push_back(c);
        }
        if (chains[k].empty()) args.push_back("--plain");
        const std::string new_password =
            chains[k].empty() ? "" : "x7Qp2LmZ9wRtK4v" + std::to_string(k);
        std::string input;
        if (!old_password.empty()) input += old_password + "\n";
        if (!new_password.empty()) input += new_password + "\n";
        ToolResult r = run_with_input(args, input);
        const std::string label = "step " + std::to_string(k);
        ASSERT_EQ(r.status, 0) << label << ": " << r.err;
        EXPECT_TRUE(contains(r.out, "rekeyed " + db)) << r.out;
        EXPECT_EQ(folder_entries(), (std::vector<std::string>{"pictures", "walk.db"})) << label;
        expect_pictures(db, new_password, label);
        old_password = new_password;
    }
}

// The passwords may come from the environment; without --cipher the chain
// stays and only the password changes.
TEST_F(RekeyTool, PasswordsFromTheEnvironmentKeepTheChain) {
    const std::string db = filled_database("env.db", true);
    ToolRun run;
    run.args = {"rekey", db};
    run.has_password = true;
    run.password = kPassword;
    run.has_new_password = true;
    run.new_password = "x7Qp2LmZ9wRtK4vNnew";
    ToolResult r = run_tool(run);
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_TRUE(contains(r.out, "(ciphers: rijndael, twofish)")) << r.out;
    EXPECT_EQ(r.err, "") << "a strong password draws no warning";
    r = run_with_env({"info", db}, "x7Qp2LmZ9wRtK4vNnew");
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_TRUE(contains(r.out, "ciphers:\trijndael, twofish"));
    EXPECT_EXIT_STATUS(run_with_env({"list", db}, kPassword), 3);
    expect_pictures(db, "x7Qp2LmZ9wRtK4vNnew", "env");
}

TEST_F(RekeyTool, RefusalsLeaveTheDatabaseAsItWasAndNothingBesideIt) {
    const std::string db = filled_database("keep.db", true);
    dir_.write("notes.txt", "plain text, not a database");
    const std::string before = read_file(db);
    const std::string good = std::string(kPassword) + "\nx7Qp2LmZ9wRtK4vN\n";
    struct Case {
        const char* reason;
        std::vector<std::string> args;
        std::string input;
        int status;
        const char* message_part;
        long file_size_limit = 0;
        bool open_elsewhere = false;
    };
    const Case cases[] = {
        {"wrong old password",
         {"rekey", db},
         "wrong horse 42\nx7Qp2LmZ9wRtK4vN\n",
         3,
         "wrong password for"},
        {"no password at all", {"rekey", db}, "", 3, "is encrypted"},
        {"new password too short",
         {"rekey", db},
         std::string(kPassword) + "\nseven77\n",
         2,
         "has 7 characters"},
        {"new password too long",
         {"rekey", db},
         std::string(kPassword) + "\n" + std::string(33, 'n') + "\n",
         2,
         "8 to 32"},
        {"no new password", {"rekey", db}, std::string(kPassword) + "\n", 2, "LORVEX_NEW_PASSWORD"},
        {"unknown cipher",
         {"rekey", db, "--cipher", "blowfish"},
         good,
         2,
         "unknown cipher 'blowfish'"},
        {"plain and a cipher",
         {"rekey", db, "--plain", "--cipher", "twofish"},
         good,
         2,
         "exclude each other"},
        {"not a database",
         {"rekey", dir_.file("notes.txt")},
         good,
         4,
         "is not a Lorvex private database"},
        {"open in another program", {"rekey", db}, good, 4, "is open in Lorvex", 0, true},
        {"disk full",
         {"rekey", db, "--cipher", "camellia"},
         good,
         4,
         "cannot write the new copy",
         static_cast<long>(before.size() / 2)},
    };
    for (const Case& c : cases) {
        int held = -1;
        if (c.open_elsewhere) {
            // What an open database holds on its file (the window's, or a
            // lorvex-db add running beside).
            held = ::open(db.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(held, LOCK_SH), 0);
        }
        ToolRun run;
        run.args = c.args;
        run.input = c.input;
        run.file_size_limit = c.file_size_limit;
        ToolResult r = run_tool(run);
        if (held >= 0) ::close(held);
        EXPECT_EXIT_STATUS(r, c.status) << c.reason;
        EXPECT_TRUE(contains(r.err, c.message_part)) << c.reason << ": " << r.err;
        EXPECT_EQ(read_file(db), before) << c.reason;
        EXPECT_EQ(folder_entries(), (std::vector<std::string>{"keep.db", "notes.txt", "pictures"}))
            << c.reason;
    }
    expect_pictures(db, kPassword, "kept");

    // A plain database has no password to change unless a chain is given.
    const std::string plain = filled_database("plain.db", false);
    ToolResult r = run_with_input({"rekey", plain}, "x7Qp2LmZ9wRtK4vN\n");
    EXPECT_EXIT_STATUS(r, 2);
    EXPECT_TRUE(contains(r.err, "has no password to change")) << r.err;
    r = run_with_input({"rekey", plain, "--plain"}, "");
    EXPECT_EXIT_STATUS(r, 2);
    EXPECT_TRUE(contains(r.err, "is plain already")) << r.err;
}

// A weak password is named as such on standard error, and still taken.
TEST_F(RekeyTool, WeakPasswordsAreWarnedAboutButAccepted) {
    const std::string db = dir_.file("weak.db");
    ToolResult r = run_with_env({"create", db, "--cipher", "rijndael"}, "password");
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_TRUE(contains(r.err, "warning: Password strength: very weak")) << r.err;
    EXPECT_TRUE(contains(r.err, "long random password")) << r.err;

    // The database's own name is among the first guesses.
    r = run_with_input({"rekey", db}, "password\nweak-db-weak-db\n");
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_TRUE(contains(r.err, "warning: Password strength:")) << r.err;

    const std::string strong = dir_.file("strong.db");
    r = run_with_env({"create", strong, "--cipher", "twofish"}, "x7Qp2LmZ9wRtK4vN");
    EXPECT_EXIT_STATUS(r, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace lorvex::testing
