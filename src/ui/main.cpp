// The picture browser: one main window over the folder tree, the thumbnail
// grid and the picture view. `lorvex --help` describes the command line.
#include <QCoreApplication>
#include <cstdio>

#include "ui/quillet.h"

namespace {

int answer(const lorvex::ProgramArguments& arguments) {
    using Outcome = lorvex::ProgramArguments::Outcome;
    const QByteArray text = arguments.text.toLocal8Bit();
    std::fputs(text.constData(), arguments.outcome == Outcome::kError ? stderr : stdout);
    return arguments.outcome == Outcome::kError ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    using Outcome = lorvex::ProgramArguments::Outcome;
    // Help and the version are answered before the window's application
    // exists, so they need no display.
    {
        QCoreApplication probe(argc, argv);
        lorvex::CQuilletApp::setProgramNames();
        const lorvex::ProgramArguments early =
            lorvex::ParseProgramArguments(probe.arguments(), false);
        if (early.outcome != Outcome::kRun) return answer(early);
    }
    lorvex::CQuilletApp app(argc, argv);
    // Qt has taken its own options out of the arguments by now.
    const lorvex::ProgramArguments arguments =
        lorvex::ParseProgramArguments(QCoreApplication::arguments(), true);
    if (arguments.outcome != Outcome::kRun) return answer(arguments);
    if (!app.InitInstance(arguments.folder)) return 1;
    return app.exec();
}
