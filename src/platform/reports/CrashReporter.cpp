/*
 * Splits crash reporting into work done in advance and a small part that runs inside the signal
 * handler. Starting reads earlier reports, fixes the paths, packs the session details into a
 * protobuf record, publishes it through an atomic pointer and then installs the handlers. On a
 * fatal signal the handler writes that record, appends the crash fields, renames the file into
 * place and lets the default action end the process. Appending works because a protobuf message is
 * a plain sequence of fields. The next start reads the report back through readReports.
 */
#include "CrashReporter.h"

#include "AppConfig.h"
#include "Clock.h"
#include "ReportFiles.h"
#include "ReportsLogging.h"
#include "SharedInstance.h"

#include "reports.pb-c.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

struct CrashReporter::Encoded {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
const QString kReportSuffix = QStringLiteral(".crash");
const QString kTemporarySuffix = QStringLiteral(".tmp");

// Field numbers and wire types of the crash fields in reports.proto; the handler encodes them.
constexpr unsigned kCrashTimeField = 5;
constexpr unsigned kSignalField = 6;
constexpr unsigned kReasonField = 7;
constexpr unsigned kVarint = 0;
constexpr unsigned kLengthDelimited = 2;

// Everything the signal handler reads, prepared beforehand.
std::atomic<const CrashReporter::Encoded *> g_sessionRecord{nullptr};
// Every record the handler may be reading. They outlive the reporter: a fault on another thread
// during exit can still hold one that was replaced or published by a reporter since destroyed.
std::vector<std::unique_ptr<CrashReporter::Encoded>> g_encodings;
// Both paths are filled before the handlers are installed, because building a QString path inside
// the handler would allocate.
char g_temporaryPath[PATH_MAX];
char g_reportPath[PATH_MAX];
// Set by the first fatal signal and never cleared, so a process writes at most one report.
std::atomic_flag g_handling = ATOMIC_FLAG_INIT;
alignas(16) char g_alternateStack[64 * 1024];

struct SignalName {
    int number;
    const char *name;
};
constexpr SignalName kSignalNames[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"},
};

// --- async-signal-safe helpers: no allocation, no locks, no stdio ---

size_t putVarint(uint8_t *out, uint64_t value)
{
    // Writes seven bits per byte, lowest first, with the top bit set on each byte but the last.
    // For example, 300 becomes 0xAC 0x02: its low seven bits are 0x2C, marked with 0x80, and 300
    // >> 7 leaves 2. A 64-bit value takes at most ten bytes.
    size_t n = 0;
    while (value >= 0x80) {
        out[n++] = uint8_t(value | 0x80);
        value >>= 7;
    }
    out[n++] = uint8_t(value);
    return n;
}

size_t putTag(uint8_t *out, unsigned field, unsigned wireType)
{
    // The wire type sits in the low three bits. Field 6 as a varint gives 0x30, and field 7 as
    // length-delimited gives 0x3A.
    return putVarint(out, (uint64_t(field) << 3) | wireType);
}

bool writeAll(int fd, const void *data, size_t size)
{
    const auto *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, p, size);
        // A signal may interrupt the write before any byte went out; the same bytes are then tried
        // again. A short write advances the pointer and goes round the loop too.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        p += written;
        size -= size_t(written);
    }
    return true;
}

void writeCrashReport(int signalNumber)
{
    const CrashReporter::Encoded *record = g_sessionRecord.load(std::memory_order_acquire);
    if (!record)
        return;

    // The session record followed by the crash fields is a crash report.
    uint8_t tail[64];
    // At most 31 of the 64 bytes are used: two one-byte tags with varints of up to ten bytes each,
    // then a tag, a length byte and a name of up to seven letters. A longer name or another field
    // must still fit.
    size_t n = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Whole seconds and nanoseconds are joined into milliseconds: 5 s and 250000000 ns give 5250.
    const int64_t milliseconds = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    n += putTag(tail + n, kCrashTimeField, kVarint);
    n += putVarint(tail + n, uint64_t(milliseconds));
    n += putTag(tail + n, kSignalField, kVarint);
    n += putVarint(tail + n, uint64_t(int64_t(signalNumber)));
    const char *name = "UNKNOWN";
    for (const SignalName &entry : kSignalNames) {
        if (entry.number == signalNumber)
            name = entry.name;
    }
    size_t length = 0;
    while (name[length] != '\0')
        ++length;
    n += putTag(tail + n, kReasonField, kLengthDelimited);
    n += putVarint(tail + n, length);
    for (size_t i = 0; i < length; ++i)
        tail[n++] = uint8_t(name[i]);

    const int fd = ::open(g_temporaryPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const bool written = writeAll(fd, record->bytes.get(), record->size) && writeAll(fd, tail, n);
    ::close(fd);
    if (written)
        ::rename(g_temporaryPath, g_reportPath); // a reader never sees half a report
    else
        ::unlink(g_temporaryPath);
}

void onFatalSignal(int signalNumber, siginfo_t *, void *)
{
    const int savedErrno = errno;
    // A second thread failing meanwhile does not write over the first report.
    if (!g_handling.test_and_set())
        writeCrashReport(signalNumber);
    // The default action must be back before the raise below. Otherwise the signal would enter
    // this handler again instead of ending the process.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signalNumber, &fallback, nullptr);
    errno = savedErrno;
    // Delivered with the default action once the handler returns (the signal is blocked here);
    // a hardware fault also repeats when the instruction runs again.
    ::raise(signalNumber);
}

void uninstallHandlers()
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signalNumber : kFatalSignals)
        ::sigaction(signalNumber, &fallback, nullptr);
}

void installHandlers()
{
    // Room to run the handler when the main thread's stack has overflowed.
    stack_t current{};
    // An alternate stack that is already set for this thread is left in place. SA_ONSTACK below
    // makes the handler run on whichever one is set.
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t alternate{};
        alternate.ss_sp = g_alternateStack;
        alternate.ss_size = sizeof g_alternateStack;
        ::sigaltstack(&alternate, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // All five signals are blocked while the handler runs, so one of them raised on the same
    // thread does not start a nested handler.
    for (int signalNumber : kFatalSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (int signalNumber : kFatalSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

bool copyPath(char (&target)[PATH_MAX], const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    // The path needs room for its terminating zero, so it may have at most PATH_MAX - 1 bytes. The
    // copy below takes size() + 1 bytes to include that zero.
    if (encoded.size() >= PATH_MAX)
        return false;
    std::copy_n(encoded.constData(), encoded.size() + 1, target);
    return true;
}

QString text(const char *utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

QDateTime timeFromMSecs(protobuf_c_boolean present, int64_t milliseconds)
{
    // A missing field gives an invalid QDateTime, which keeps it apart from a time of 0, the
    // epoch.
    return present ? QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC) : QDateTime();
}

} // namespace

CrashReporter &CrashReporter::sharedReporter()
{
    return SharedInstance<CrashReporter>::require("CrashReporter::sharedReporter");
}

CrashReporter::CrashReporter() = default;

CrashReporter::~CrashReporter()
{
    // A reporter that was never started leaves the handlers and the record alone, as they may
    // belong to another one.
    if (!m_started || !g_sessionRecord.load())
        return;
    uninstallHandlers();
    // Cleared after the handlers are gone. A handler already running keeps the pointer it loaded,
    // which stays valid because g_encodings still owns the record.
    g_sessionRecord.store(nullptr, std::memory_order_release);
}

QString CrashReporter::reportsDirectory()
{
    return ReportFiles::privateDirectory(QStringLiteral("CrashReports"));
}

QString CrashReporter::sessionRecordPath()
{
    return reportsDirectory() + QStringLiteral("/session.pb");
}

void CrashReporter::startWithIdentifier(const QString &identifier)
{
    if (m_started) {
        qCDebug(lcReports) << "the crash reporter is already started; ignored";
        return;
    }
    // Set before the steps that can fail, so a start that gives up below still counts and a later
    // call does not try again.
    m_started = true;
    m_identifier = identifier;
    m_sessionStart = Clock::now();

    const QString directory = reportsDirectory();
    if (directory.isEmpty()) {
        qCWarning(lcReports) << "crash reporting is off for this run";
        return;
    }
    m_pendingReports = readReports(directory);
    // Left by a crash that could not finish its report.
    const QStringList unfinished = QDir(directory).entryList({u'*' + kTemporarySuffix}, QDir::Files | QDir::Hidden);
    // The temporary names begin with a dot, which is why the listing above asks for hidden files.
    for (const QString &name : unfinished)
        QFile::remove(directory + u'/' + name);

    // Start time and process number keep the names of different runs apart: a start at
    // 1700000000000 in process 4242 gives crash-1700000000000-4242.crash.
    const QString stem = QString::number(m_sessionStart.toMSecsSinceEpoch()) + u'-' + QString::number(::getpid());
    if (!copyPath(g_temporaryPath, directory + QStringLiteral("/.crash-") + stem + kTemporarySuffix)
        || !copyPath(g_reportPath, directory + QStringLiteral("/crash-") + stem + kReportSuffix)) {
        qCWarning(lcReports) << "the crash report folder's path is too long; crash reporting is off";
        return;
    }
    // Paths and record must be ready before the handlers go in, because a signal can arrive right
    // after that.
    publishSessionRecord();
    installHandlers();
    qCInfo(lcReports).nospace() << "crash reporter started; " << m_pendingReports.size()
                                 << " crash report(s) of earlier runs in " << directory;
}

void CrashReporter::setUserName(const QString &userName)
{
    // A null and an empty QString compare equal, so the isNull test lets an empty name replace one
    // that was never set.
    if (userName == m_userName && !m_userName.isNull())
        return;
    m_userName = userName;
    // Before the start the name is only kept, and the first publishing picks it up. After a start
    // that gave up there is no record to replace.
    if (m_started && g_sessionRecord.load())
        publishSessionRecord();
}

void CrashReporter::publishSessionRecord()
{
    // The message only borrows pointers into these three arrays, so they must live until it has
    // been packed.
    QByteArray identifier = m_identifier.toUtf8();
    QByteArray version = AppConfig::shortVersionString().toUtf8();
    QByteArray userName = m_userName.toUtf8();
    Zarnik__CrashReport message = ZARNIK__CRASH_REPORT__INIT;
    message.identifier = identifier.data();
    message.application_version = version.data();
    message.has_session_start_time = true;
    message.session_start_time = m_sessionStart.toMSecsSinceEpoch();
    // A name that was never set is left out of the record, while an empty one is written as an
    // empty string.
    if (!m_userName.isNull())
        message.user_name = userName.data();

    auto encoded = std::make_unique<Encoded>();
    encoded->size = zarnik__crash_report__get_packed_size(&message);
    encoded->bytes = std::make_unique<uint8_t[]>(encoded->size);
    zarnik__crash_report__pack(&message, encoded->bytes.get());
    // The release order pairs with the handler's acquire load, so the handler sees a fully packed
    // record. Moving the unique_ptr into g_encodings below does not move the record itself, so the
    // published address stays right.
    g_sessionRecord.store(encoded.get(), std::memory_order_release);

    ReportFiles::writePrivateFile(sessionRecordPath(),
                                  QByteArray(reinterpret_cast<const char *>(encoded->bytes.get()), qsizetype(encoded->size)));
    g_encodings.push_back(std::move(encoded));
}

std::optional<CrashReporter::Report> CrashReporter::readRecord(const QString &path)
{
    const std::optional<QByteArray> bytes = ReportFiles::readRecordFile(path);
    if (!bytes)
        return std::nullopt;
    // The unpacked message comes from the library's allocator and goes back through its own free
    // function, on the early return as well.
    std::unique_ptr<Zarnik__CrashReport, void (*)(Zarnik__CrashReport *)> message(
        zarnik__crash_report__unpack(nullptr, size_t(bytes->size()), reinterpret_cast<const uint8_t *>(bytes->constData())),
        [](Zarnik__CrashReport *m) { zarnik__crash_report__free_unpacked(m, nullptr); });
    if (!message || !message->identifier)
        return std::nullopt;
    Report report;
    report.identifier = text(message->identifier);
    report.applicationVersion = text(message->application_version);
    report.sessionStart = timeFromMSecs(message->has_session_start_time, message->session_start_time);
    report.userName = text(message->user_name);
    report.crashTime = timeFromMSecs(message->has_crash_time, message->crash_time);
    // 0 stands for a missing signal field, and readReports uses it to turn away a record without
    // crash fields.
    report.signalNumber = message->has_signal ? message->signal : 0;
    report.reason = text(message->reason);
    report.filePath = path;
    return report;
}

QList<CrashReporter::Report> CrashReporter::readReports(const QString &directory)
{
    QList<Report> reports;
    const QStringList names = QDir(directory).entryList({u'*' + kReportSuffix}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        std::optional<Report> report = readRecord(directory + u'/' + name);
        if (report && report->signalNumber != 0)
            reports.append(std::move(*report));
        else
            qCWarning(lcReports) << "skipped an unreadable crash report" << name;
    }
    // Reports with the same crash time keep the name order of the listing.
    std::stable_sort(reports.begin(), reports.end(),
                     [](const Report &a, const Report &b) { return a.crashTime < b.crashTime; });
    return reports;
}
