/*
 * Collects the certificate authorities in Qt's default configuration and, when some are absent
 * from the system's list, writes both lists to one PEM file in a temporary folder. Later calls
 * reuse that file while the PEM text stays the same.
 */
#include "TrustedAuthorities.h"

#include "NetLogging.h"

#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

QString trustedAuthoritiesFile()
{
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    const QSet<QSslCertificate> known(system.cbegin(), system.cend());
    QList<QSslCertificate> added;
    for (const QSslCertificate &certificate : QSslConfiguration::defaultConfiguration().caCertificates()) {
        if (!known.contains(certificate))
            added.append(certificate);
    }
    if (added.isEmpty())
        return QString();

    // Such a client trusts the file alone, so the system's authorities go in too.
    QByteArray pem;
    for (const QSslCertificate &certificate : system + added)
        pem += certificate.toPem();

    static QMutex mutex;
    static QByteArray written;
    static QTemporaryDir folder;
    // Guards the text and folder shared by all callers, so two threads cannot write the file at
    // once.
    const QMutexLocker lock(&mutex);
    const QString path = folder.filePath(QStringLiteral("authorities.pem"));
    if (pem == written)
        return path;
    QSaveFile file(path);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size() || !file.commit()) {
        qCWarning(lcNetwork, "cannot write the trusted certificate authorities for the player");
        return QString();
    }
    // Set only after the commit, so the next call tries again after a failed write.
    written = pem;
    return path;
}
