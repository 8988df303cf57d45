/*
 * Runs the openssl command to build a short-lived certificate authority and a server certificate
 * signed by it, then loads both into a Qt TLS configuration. The work passes through files in the
 * given folder: the extensions are written first, the authority and the server's request come
 * next, and the signing step reads what those left behind. The authority's key and the request are
 * deleted after signing, and the remaining files are read back. A failed step ends the run with an
 * empty result and, if the caller passed error, a reason in it.
 */
#include "Certificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslKey>
#include <QStandardPaths>

namespace standin {

namespace {

// Fresh serial numbers each run: NSS refuses a certificate whose issuer and serial it has seen
// before with other contents.
QString randomSerial()
{
    // The shift drops one bit, so the number stays below 2^63 and is positive as a signed integer.
    // It is padded with zeros to 16 hex digits.
    return QStringLiteral("0x%1").arg(QRandomGenerator::system()->generate64() >> 1, 16, 16, QChar(u'0'));
}

// Starts the whole list before waiting for the first process, so commands in one call must not
// read each other's output. Only the first failure is reported, but the loop still goes on to wait
// for and delete the other processes.
bool runAll(const QString &openssl, const QList<QStringList> &commands, QString *error)
{
    QList<QProcess *> processes;
    for (const QStringList &arguments : commands) {
        auto *process = new QProcess;
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(openssl, arguments);
        processes.append(process);
    }
    bool ok = true;
    for (QProcess *process : std::as_const(processes)) {
        // The 20 seconds count from this process's turn, not from its start. A program that could
        // not be started also comes back as not finished.
        const bool finished = process->waitForFinished(20000);
        if (ok && (!finished || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)) {
            ok = false;
            // The first argument is the openssl subcommand, such as "req". Because the channels
            // are merged, readAll() also holds what openssl wrote to standard error.
            if (error)
                *error = QStringLiteral("openssl %1 failed: %2")
                                 .arg(process->arguments().value(0), QString::fromLocal8Bit(process->readAll()).trimmed());
        }
        if (!finished)
            process->kill();
        // After a kill this gives the process time to end before its object is deleted; for one
        // that has already finished it returns at once.
        process->waitForFinished(1000);
        delete process;
    }
    return ok;
}

} // namespace

std::optional<RunCertificates> makeRunCertificates(const QString &folder, QString *error)
{
    const auto fail = [error](const QString &message) -> std::optional<RunCertificates> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        return fail(QStringLiteral("openssl is missing (Debian: openssl)"));
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")))
        return fail(QStringLiteral("cannot make the folder %1").arg(folder));
    const QString caKey = dir.filePath(QStringLiteral("ca.key"));
    const QString caCert = dir.filePath(QStringLiteral("ca.pem"));
    const QString serverKey = dir.filePath(QStringLiteral("server.key"));
    const QString serverRequest = dir.filePath(QStringLiteral("server.csr"));
    const QString serverCert = dir.filePath(QStringLiteral("server.pem"));
    const QString extensions = dir.filePath(QStringLiteral("server.ext"));
    // Outputs of an earlier run go first, so the files read at the end can only come from this
    // one.
    for (const QString &path : {caKey, caCert, serverKey, serverRequest, serverCert})
        QFile::remove(path);

    QFile ext(extensions);
    if (!ext.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || ext.write("basicConstraints=critical,CA:FALSE\n"
                     "keyUsage=critical,digitalSignature\n"
                     "extendedKeyUsage=serverAuth\n"
                     "subjectAltName=IP:127.0.0.1,DNS:localhost\n") < 0)
        return fail(QStringLiteral("cannot write %1").arg(extensions));
    // Closing flushes the text to disk. The object lives until the function returns, so without
    // this openssl could read an incomplete file while signing.
    ext.close();

    // Elliptic-curve keys: made in milliseconds, where RSA keys would cost a noticeable part of
    // the start.
    const QStringList curve{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // pathlen:0 lets this authority sign end certificates but no further authority. The -nodes in
    // curve leaves the key unencrypted, so openssl does not stop to ask for a passphrase.
    const QStringList ca = QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + curve
                           + QStringList{QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), caCert,
                                         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-set_serial"),
                                         randomSerial(), QStringLiteral("-subj"),
                                         QStringLiteral("/O=Zarnik tests/CN=Zarnik stand-in CA for one run"),
                                         QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE,pathlen:0"),
                                         QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")};
    const QStringList request = QStringList{QStringLiteral("req")} + curve
                                + QStringList{QStringLiteral("-keyout"), serverKey, QStringLiteral("-out"), serverRequest,
                                              QStringLiteral("-subj"), QStringLiteral("/O=Zarnik tests/CN=127.0.0.1")};
    // These two are independent and can run side by side. Signing needs ca.pem, ca.key and
    // server.csr, so it waits for a call of its own.
    if (!runAll(openssl, {ca, request}, error))
        return std::nullopt;
    // The extensions are handed over with -extfile because the request carries none of them;
    // clients match the host against the subjectAltName entries there.
    const QStringList sign{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), serverRequest,
                           QStringLiteral("-CA"), caCert, QStringLiteral("-CAkey"), caKey, QStringLiteral("-set_serial"),
                           randomSerial(), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                           extensions, QStringLiteral("-out"), serverCert};
    if (!runAll(openssl, {sign}, error))
        return std::nullopt;
    // The CA's key has done its work; without it nobody can sign anything else with this CA.
    QFile::remove(caKey);
    QFile::remove(serverRequest);

    QFile certFile(serverCert);
    QFile keyFile(serverKey);
    QFile caFile(caCert);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly) || !caFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the certificates in %1").arg(folder));
    const QSslCertificate certificate(&certFile, QSsl::Pem);
    // The algorithm given here has to match the curve keys made above, or the key comes out null.
    const QSslKey key(&keyFile, QSsl::Ec, QSsl::Pem);
    const QSslCertificate authority(&caFile, QSsl::Pem);
    if (certificate.isNull() || key.isNull() || authority.isNull())
        return fail(QStringLiteral("openssl made certificates that Qt cannot read"));

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The server's own certificate must come first in the chain, followed by its issuer.
    configuration.setLocalCertificateChain({certificate, authority});
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients bring no certificate
    return RunCertificates{caCert, configuration};
}

} // namespace standin
