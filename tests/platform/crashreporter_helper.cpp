// Started by tst_crashanalytics: starts the crash reporter as the application does, gives it a
// user name and then dies the way its first argument says. Exits with 3 if it failed to die.
#include "AppConfig.h"
#include "CrashReporter.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

namespace {

int *volatile g_nowhere = nullptr;

// A real invalid write, which the sanitizers must not turn into an abort of their own.
[[gnu::noinline, gnu::no_sanitize("address", "undefined")]] void writeThroughNull()
{
    *g_nowhere = 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore); // no core files from deliberate crashes

    QCoreApplication app(argc, argv);
    CrashReporter reporter;
    reporter.setUserName(QStringLiteral("before the start"));
    reporter.startWithIdentifier(AppConfig::crashReportingID());
    reporter.setUserName(QStringLiteral("an earlier user"));
    reporter.setUserName(QString::fromUtf8(argv[2]));

    const char *how = argv[1];
    if (std::strcmp(how, "null-write") == 0)
        writeThroughNull();
    else if (std::strcmp(how, "abort") == 0)
        std::abort();
    else if (std::strcmp(how, "SIGBUS") == 0)
        std::raise(SIGBUS);
    else if (std::strcmp(how, "SIGFPE") == 0)
        std::raise(SIGFPE);
    else if (std::strcmp(how, "SIGILL") == 0)
        std::raise(SIGILL);
    return 3;
}
