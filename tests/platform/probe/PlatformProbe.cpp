// A second process for the platform tests.
//
//   tracewood-platform-probe instance [SETTINGS-FILE]
//       Exits 0 when another copy answered. Otherwise prints "primary" and
//       serves until a later copy asks for activation (prints "activated",
//       exits 3) or 20 seconds pass (exits 4).
//   tracewood-platform-probe signals
//       Prints "ready" and exits with the number of the first termination
//       signal it receives (1 after 20 seconds without one).
//   tracewood-platform-probe program-directory
//       Prints ProgramDirectory() in UTF-8.
#include "platform/CodePage.h"
#include "platform/ProgramDirectory.h"
#include "platform/Registry.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kServeMs = 20000;

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

int runInstance(QCoreApplication& app, int argc, char** argv)
{
    tw::SingleInstance instance(argc > 2 ? std::filesystem::path(argv[2]) : tw::Registry::defaultFile());
    if (!instance.tryBecomePrimary())
        return 0;
    say("primary");
    QObject::connect(&instance, &tw::SingleInstance::activationRequested, &app, [&app] {
        say("activated");
        app.exit(3);
    });
    QTimer::singleShot(kServeMs, &app, [&app] { app.exit(4); });
    return app.exec();
}

int runSignals(QCoreApplication& app)
{
    tw::TerminationSignals termination;
    QObject::connect(&termination, &tw::TerminationSignals::terminationRequested, &app,
                     [&app](int signal) { app.exit(signal); });
    QTimer::singleShot(kServeMs, &app, [&app] { app.exit(1); });
    say("ready");
    return app.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "instance") == 0)
        return runInstance(app, argc, argv);
    if (std::strcmp(mode, "signals") == 0)
        return runSignals(app);
    if (std::strcmp(mode, "program-directory") == 0) {
        say(tw::CodePage::current().toUtf8(tw::ProgramDirectory()).c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: %s instance [SETTINGS-FILE] | signals | program-directory\n", argv[0]);
    return 2;
}
