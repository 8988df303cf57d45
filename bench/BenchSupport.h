#pragma once

// What several benchmarks do alike: read their own resident memory, and start themselves again
// inside the tests' private D-Bus session with an unlocked keyring.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace bench {

// A count from the environment, or the fallback when it is unset or not a positive number.
inline int envCount(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

inline double msSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// The value at fraction p (0 to 1) of the sorted values, the nearest rank; 0 when there are none.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// VmRSS of this process in KiB, or -1.
inline qint64 residentKiB()
{
    malloc_trim(0); // freed memory that the allocator still keeps is no growth
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Unless ZARNIK_BENCH_PRIVATE_SESSION=1 says it runs there already, replaces this process by
// itself started through run-test.sh --session-bus, with the same arguments; the sign-ins that
// a benchmark stores then go to that session's keyring, never to the developer's own. Returns
// nothing when it runs there, or the exit code when it could not get there.
inline std::optional<int> enterPrivateSession(int argc, char *argv[], const char *runTest, const char *name)
{
    constexpr const char *kPrivateSession = "ZARNIK_BENCH_PRIVATE_SESSION";
    if (qgetenv(kPrivateSession) == "1")
        return std::nullopt;
    ::setenv(kPrivateSession, "1", 1);
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    char mode[] = "--session-bus";
    std::vector<char *> arguments{const_cast<char *>(runTest), mode, self};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    arguments.push_back(nullptr);
    ::execv(runTest, arguments.data());
    std::fprintf(stderr, "%s: cannot start %s: %s\n", name, runTest, std::strerror(errno));
    return 1;
}

} // namespace bench
