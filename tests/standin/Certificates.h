#pragma once

#include <QSslConfiguration>
#include <QString>

#include <optional>

namespace standin {

// A certificate authority and a server certificate for 127.0.0.1 and localhost, made afresh for
// this run by the openssl command into folder: ca.pem is what a test trusts, server.pem and
// server.key what the server presents. Nothing here turns any verification off.
struct RunCertificates {
    QString caPath;
    QSslConfiguration serverConfiguration;
};

std::optional<RunCertificates> makeRunCertificates(const QString &folder, QString *error);

} // namespace standin
