// zarnik-standin: VK, its sign-in page and Last.fm on 127.0.0.1, from a fixed catalogue, for
// tests and for a first try of the application. Prints its base address as the first line of
// standard output, then serves until SIGINT or SIGTERM.
#include "Catalogue.h"
#include "Certificates.h"
#include "Media.h"
#include "StandIn.h"
#include "StandInKeys.h"
#include "TestHTTPServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Carries a signal from the handler into the event loop: onSignal writes to end 1 and the notifier
// in quitOnSignals watches end 0. It is global because a signal handler gets no context pointer.
// Both ends are -1 until quitOnSignals has made the pair.
int g_signalPipe[2] = {-1, -1};

// Runs in the middle of whatever code the signal interrupted, so it does no more than one write,
// which POSIX allows in a handler. Qt calls such as quit() are not allowed here and wait for the
// event loop.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop from inside it, so everything is closed in order.
bool quitOnSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return false;
    // The notifier needs the application's event loop, so a signal that comes before exec() waits
    // as a byte in the socket and ends the loop as soon as it runs.
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte = 0;
        // The byte has to be taken out, or the socket stays readable and the notifier fires again.
        [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[0], &byte, 1);
        app.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // The handlers go in last, when the pair exists, so onSignal has a real descriptor to write
    // to.
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// Returns the exit code 1, so main can write "return fail(...)". The text goes to standard error
// because whoever started the program reads standard output for the address.
int fail(const QString &message)
{
    std::fprintf(stderr, "zarnik-standin: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarnik-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A local stand-in for VK and Last.fm on 127.0.0.1. Prints its base address on the first line of standard "
        "output, then serves until stopped. Tests steer it under /_control/ (GET /_control lists what there is)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("The port to listen on; 0 (the default) lets the system choose."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption tlsOption(QStringLiteral("tls"),
                                       QStringLiteral("Serve HTTPS with a certificate made for this run; its authority is "
                                                      "written to <work-dir>/tls/ca.pem."));
    const QCommandLineOption workOption(
        QStringLiteral("work-dir"),
        QStringLiteral("Where the generated streams, the sign-ins given out and the run's certificates are kept."),
        QStringLiteral("folder"),
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath(QStringLiteral("zarnik-standin")));
    const QCommandLineOption catalogueOption(QStringLiteral("catalogue"),
                                             QStringLiteral("A catalogue file in place of the one built in."),
                                             QStringLiteral("file"));
    parser.addOptions({portOption, tlsOption, workOption, catalogueOption});
    // process() itself prints the help or a complaint about an unknown option and exits, so what
    // follows sees well-formed options.
    parser.process(app);

    bool portOK = false;
    // "eighty" and "-1" fail in toUInt, while 70000 converts and is caught by the upper bound.
    const uint port = parser.value(portOption).toUInt(&portOK);
    if (!portOK || port > 65535)
        return fail(QStringLiteral("--port takes a number from 0 to 65535"));

    const QString workFolder = QDir(parser.value(workOption)).absolutePath();
    if (!QDir().mkpath(workFolder))
        return fail(QStringLiteral("cannot make the work folder %1").arg(workFolder));

    QFile catalogueFile(parser.isSet(catalogueOption) ? parser.value(catalogueOption) : QStringLiteral(":/standin/catalogue.json"));
    if (!catalogueFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the catalogue %1").arg(catalogueFile.fileName()));
    QString error;
    std::optional<standin::Catalogue> catalogue = standin::Catalogue::fromJSON(catalogueFile.readAll(), &error);
    if (!catalogue)
        return fail(QStringLiteral("catalogue %1: %2").arg(catalogueFile.fileName(), error));

    standin::StreamFiles streams;
    if (!streams.prepare(QDir(workFolder).filePath(QStringLiteral("streams")), &error))
        return fail(error);

    test::ServerOptions options;
    options.port = quint16(port);
    QString caPath;
    if (parser.isSet(tlsOption)) {
        std::optional<standin::RunCertificates> certificates =
                standin::makeRunCertificates(QDir(workFolder).filePath(QStringLiteral("tls")), &error);
        if (!certificates)
            return fail(error);
        options.tls = certificates->serverConfiguration;
        caPath = certificates->caPath;
    }

    // This comes before the address is printed: whoever reads the address may send SIGTERM at
    // once, and without the handler that would kill the process instead of ending it with 0.
    if (!quitOnSignals(app))
        return fail(QStringLiteral("cannot watch for SIGINT and SIGTERM"));

    standin::Settings settings{QString::fromUtf8(StandInKeys::kVKAppID), QString::fromUtf8(StandInKeys::kLastFMAPIKey),
                               QString::fromUtf8(StandInKeys::kLastFMSharedSecret), workFolder};
    standin::StandIn standIn(std::move(*catalogue), std::move(streams), settings);
    // Declared after standIn, so it is destroyed first and the server is gone before the object
    // that serves it.
    test::TestHTTPServer server(options);
    if (!server.isListening())
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(server.listenError()));
    standIn.serve(server);

    // Printed once the server listens, so a reader may connect right away. The flush is needed
    // because standard output is buffered when it is a pipe, and the line would otherwise stay
    // here while the starter waits.
    std::printf("%s\n", qPrintable(server.baseURL()));
    std::fflush(stdout);
    std::fprintf(stderr, "zarnik-standin: serving VK and Last.fm at %s (work folder %s)\n", qPrintable(server.baseURL()),
                 qPrintable(workFolder));
    if (!caPath.isEmpty())
        std::fprintf(stderr, "zarnik-standin: the certificate authority of this run is %s\n", qPrintable(caPath));

    // app.quit() makes exec() return 0, which gives a stop by signal the exit code 0.
    const int status = app.exec();
    std::fprintf(stderr, "zarnik-standin: stopped\n");
    return status;
}
