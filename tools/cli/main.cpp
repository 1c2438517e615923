// tracewood-cli: Tracewood's history from the command line, for scripts,
// cron and measurement. It reads Tracewood's settings and works on the same
// database, cache and queue with the same library as the window; run
// `tracewood-cli --help` for the commands.
#include "CommandLine.h"
#include "Commands.h"
#include "Console.h"
#include "Interrupt.h"
#include "history/Firebird.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace tw::cli;
    int status;
    try {
        CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (line.help) {
            std::fputs(UsageText(), stdout);
            status = kDone;
        } else {
            InstallInterruptHandler();
            status = RunCommand(line);
        }
    } catch (const UsageError& e) {
        PrintError(e.what());
        std::fputs("run tracewood-cli --help for the commands and options\n", stderr);
        status = kUsageError;
    }
    tw::fb::ShutdownEngine();
    return status;
}
