/*
 * Builds the address of a share page from the text and link held here and hands it to openURL().
 * shareURL() picks the query names by service, withQuery() encodes and joins them, and present()
 * opens the result and calls the completion handler before it returns.
 */
#include "SocialComposer.h"

#include "AppConfig.h"
#include "OpenURL.h"
#include "UILogging.h"

#include <QList>
#include <utility>

namespace {

QString sharePage(SocialComposer::ServiceType type)
{
    return type == SocialComposer::ServiceTypeTwitter ? AppConfig::twitterShareURL() : AppConfig::facebookShareURL();
}

// The page's address with name=value pairs added to its query, each value percent-encoded in
// full ('+' and '&' too, which a form decoder would misread).
QUrl withQuery(const QString &page, const QList<std::pair<QByteArray, QString>> &values)
{
    const QUrl base(page);
    // The existing query is taken apart from the rest so that its pairs stay in front: a page
    // ending in ?a=1 becomes ?a=1&u=... when a link is added. A fragment is dropped.
    QByteArray encoded = base.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment);
    QByteArray query = base.query(QUrl::FullyEncoded).toUtf8();
    for (const auto &[name, value] : values) {
        if (!query.isEmpty())
            query += '&';
        query += name + '=' + QUrl::toPercentEncoding(value);
    }
    if (!query.isEmpty())
        encoded += '?' + query;
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

} // namespace

bool SocialComposer::isAvailableForServiceType(ServiceType type)
{
    return canOpenURL(QUrl(sharePage(type)));
}

SocialComposer::SocialComposer(ServiceType type)
    : m_type(type)
{
}

QUrl SocialComposer::shareURL() const
{
    QList<std::pair<QByteArray, QString>> values;
    const QString link = m_url.toString(QUrl::FullyEncoded);
    if (m_type == ServiceTypeTwitter) {
        if (!m_text.isEmpty())
            values.append({QByteArrayLiteral("text"), m_text});
        if (!link.isEmpty())
            values.append({QByteArrayLiteral("url"), link});
    } else if (!link.isEmpty()) {
        values.append({QByteArrayLiteral("u"), link});
    }
    return withQuery(sharePage(m_type), values);
}

void SocialComposer::present()
{
    const bool opened = openURL(shareURL());
    if (!opened)
        qCWarning(lcUI) << "the share page could not be opened";
    // An empty std::function throws when called, so a composer without a handler skips this step.
    if (m_completion)
        m_completion(opened ? ResultDone : ResultCancelled);
}
