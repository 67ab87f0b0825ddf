// The program's command line: a folder to show, --help and --version, and
// mistakes named with the way to help.
#include "ui/quillet.h"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

using Outcome = ProgramArguments::Outcome;

// Each case gives the arguments, whether parsing is strict, the expected outcome, and either the
// exact folder (for kRun) or a piece of the text. The non-strict cases show that unknown options
// are passed over while help and version are still found, even among Qt's own options such as
// "-platform offscreen".
TEST(ProgramArguments, AFolderHelpVersionAndMistakes) {
    struct Case {
        QStringList args;
        bool strict;
        Outcome outcome;
        const char* folder_or_text;  // the folder (kRun) or a part of the text
        const char* why;
    };
    const Case cases[] = {
        {{"lorvex"}, true, Outcome::kRun, "", "nothing to do but start"},
        {{"lorvex", "/home/ann/Pictures"}, true, Outcome::kRun, "/home/ann/Pictures", "a folder"},
        {{"/usr/bin/lorvex", "--help"},
         true,
         Outcome::kHelp,
         "Usage: lorvex [options] [folder]",
         "help names the program as typed, and the folder"},
        {{"lorvex", "-h"}, false, Outcome::kHelp, "--version", "and the version option"},
        {{"lorvex", "--version"},
         true,
         Outcome::kVersion,
         "lorvex " LORVEX_VERSION "\n",
         "the version line"},
        {{"lorvex", "-v", "pics"}, false, Outcome::kVersion, "lorvex ", "version wins"},
        {{"lorvex", "--bogus"},
         true,
         Outcome::kError,
         "Unknown option 'bogus'.",
         "an unknown option"},
        {{"lorvex", "--bogus"},
         false,
         Outcome::kRun,
         "",
         "before Qt took its own options out, unknown ones are passed over"},
        {{"lorvex", "a", "b"}, true, Outcome::kError, "one folder at most, not 2.", "two folders"},
        {{"lorvex", "-platform", "offscreen", "--help"},
         false,
         Outcome::kHelp,
         "Usage:",
         "help among Qt's own options"},
    };
    // For kRun the folder must match exactly, so "" means no folder was named. For other outcomes
    // only a substring is checked: for "-v pics" the text only has to contain "lorvex ".
    for (const Case& c : cases) {
        const ProgramArguments a = ParseProgramArguments(c.args, c.strict);
        EXPECT_EQ(a.outcome, c.outcome) << c.why;
        if (c.outcome == Outcome::kRun) {
            EXPECT_EQ(a.folder.toStdString(), c.folder_or_text) << c.why;
        } else {
            EXPECT_NE(a.text.toStdString().find(c.folder_or_text), std::string::npos)
                << c.why << ": " << a.text.toStdString();
        }
        // Every error text must also carry the hint to run the help, on top of the piece checked
        // above.
        if (c.outcome == Outcome::kError) {
            EXPECT_NE(a.text.indexOf(QStringLiteral("Try 'lorvex --help'.")), -1) << c.why;
        }
    }
}

}  // namespace
}  // namespace lorvex
