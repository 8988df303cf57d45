#include "StandInSession.h"

#include "AppConfig.h"
#include "Keychain.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "ZRService.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QUrlQuery>

#include <csignal>

#include <sys/prctl.h>

namespace test {

StandInSession::~StandInSession()
{
    stop();
}

bool StandInSession::start()
{
    return start(Options());
}

bool StandInSession::start(const Options &options)
{
    // The child's errors show up in the test's own output, while its standard output stays a pipe
    // from which the address is read.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes must not leave its server behind, holding ctest's pipes open.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QStringList arguments{QStringLiteral("--work-dir"), m_work.path()};
    if (options.tls)
        arguments.append(QStringLiteral("--tls"));
    if (!options.catalogue.isEmpty())
        arguments << QStringLiteral("--catalogue") << options.catalogue;
    m_process.start(QStringLiteral(ZARNIK_STANDIN_PATH), arguments);
    if (!m_process.waitForStarted()) {
        m_error = m_process.errorString();
        return false;
    }
    QDeadlineTimer deadline(kWaitMs);
    // Waits in slices of 100 ms for a whole line, so that an early exit of the child or the
    // deadline ends the loop too.
    while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(100);
    // If nothing was printed this is empty, and the prefix check below turns it into an error.
    m_base = QString::fromUtf8(m_process.readLine()).trimmed();
    if (!m_base.startsWith(options.tls ? u"https://127.0.0.1:" : u"http://127.0.0.1:")) {
        m_error = QStringLiteral("the stand-in gave no address: \"%1\"").arg(m_base);
        return false;
    }
    if (options.tls) {
        m_caPath = m_work.filePath(QStringLiteral("tls/ca.pem"));
        // The sign-in further down is already an HTTPS request, so the authority has to be known
        // by now.
        if (!trustCertificateAuthority(m_caPath)) {
            m_error = QStringLiteral("no certificate authority in %1").arg(m_caPath);
            return false;
        }
    }
    // One server answers for all three services, so they share the base address. The variables
    // belong to the whole process and stay set after stop().
    for (const char *name : {"ZARNIK_VK_API_ENDPOINT", "ZARNIK_VK_OAUTH_ENDPOINT", "ZARNIK_LASTFM_ENDPOINT"})
        qputenv(name, m_base.toUtf8());
    qputenv("ZARNIK_REMOTE_CONFIG_URL", (m_base + QStringLiteral("/config")).toUtf8());
    qputenv("ZARNIK_VK_DOMAIN", "127.0.0.1");
    if (!signInOnThePage()) {
        m_error = QStringLiteral("the stand-in's sign-in page gave no token");
        return false;
    }
    return true;
}

void StandInSession::attach(const QString &base)
{
    m_base = base;
}

bool StandInSession::trustCertificateAuthority(const QString &caPath)
{
    const QList<QSslCertificate> authority = QSslCertificate::fromPath(caPath);
    if (authority.isEmpty())
        return false;
    // The default configuration is handed out as a copy, so the addition takes effect with
    // setDefaultConfiguration.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(authority);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

void StandInSession::stop()
{
    // Makes a second call harmless, as when the destructor follows an explicit stop(), and leaves
    // a server reached through attach() running.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kWaitMs))
        m_process.kill();
}

// Needs a successful start() first: after attach() alone the token and the user id are empty.
void StandInSession::signIn() const
{
    Keychain::standard().setValue(UD_TOKEN_VK, m_token);
    UserDefaults::standard().setString(UD_USER_ID_VK, m_userID);
    UserDefaults::standard().setBool(ZRService::configuredKey(AppConfig::shortVersionString()), true);
}

// The sign-in as the page's "allow" gives it: the token and the user in the redirect's fragment.
bool StandInSession::signInOnThePage()
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), AppConfig::vkAppID());
    query.addQueryItem(QStringLiteral("scope"), QStringLiteral("offline,wall,audio,friends"));
    query.addQueryItem(QStringLiteral("redirect_uri"), m_base + QStringLiteral("/blank.html"));
    query.addQueryItem(QStringLiteral("display"), QStringLiteral("touch"));
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("token"));
    QNetworkRequest request(QUrl(m_base + QStringLiteral("/authorize/allow?") + query.toString(QUrl::FullyEncoded)));
    // The token is in the redirect's own Location header, so the redirect must not be followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    if (!done.wait(kWaitMs))
        return false;
    // A fragment such as "access_token=T&expires_in=0&user_id=5" has the form of a query and can
    // be read as one. Without a Location header both values come out empty and the sign-in fails.
    const QUrlQuery fragment(QUrl(QString::fromUtf8(reply->rawHeader("Location"))).fragment());
    m_token = fragment.queryItemValue(QStringLiteral("access_token"));
    m_userID = fragment.queryItemValue(QStringLiteral("user_id"));
    return !m_token.isEmpty() && !m_userID.isEmpty();
}

std::optional<QByteArray> StandInSession::control(const QByteArray &verb, const QString &path,
                                                  const QByteArray &body) const
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(m_base + QStringLiteral("/_control/") + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, verb, body));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    if (!done.wait(kWaitMs) || reply->error() != QNetworkReply::NoError)
        return std::nullopt;
    return reply->readAll();
}

QJsonArray StandInSession::recorded(const QString &route) const
{
    const auto body = control("GET", route.isEmpty() ? QStringLiteral("requests")
                                                     : QStringLiteral("requests?route=") + route);
    if (!body)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(*body);
    // Takes a bare array as well as an object with "requests". A failed request gives an empty
    // array, just like a log with no entries.
    return document.isArray() ? document.array() : document.object().value(u"requests").toArray();
}

bool StandInSession::clearRecorded() const
{
    return control("DELETE", QStringLiteral("requests")).has_value();
}

bool StandInSession::setFault(const QString &route, const QJsonObject &fault) const
{
    return control("PUT", QStringLiteral("faults/") + route, QJsonDocument(fault).toJson(QJsonDocument::Compact))
        .has_value();
}

bool StandInSession::clearFaults() const
{
    return control("DELETE", QStringLiteral("faults")).has_value();
}

bool StandInSession::setStreamsEnabled(bool enabled) const
{
    return control("PUT", QStringLiteral("streams"),
                   QJsonDocument(QJsonObject{{QStringLiteral("enabled"), enabled}}).toJson(QJsonDocument::Compact))
        .has_value();
}

// Parameters are recorded as [name, value] pairs. The query is searched before the form and the
// first match is returned.
QString StandInSession::parameter(const QJsonValue &request, const QString &name)
{
    for (const char *part : {"query", "form"}) {
        for (const QJsonValue &pair : request[QLatin1String(part)].toArray()) {
            if (pair[0].toString() == name)
                return pair[1].toString();
        }
    }
    return QString();
}

} // namespace test
