/*
 * Keeps a list of cookie stores, its own jar first, and reads from and deletes in every one of
 * them, while new cookies go into the jar alone. Comment addresses live in a separate table keyed
 * by cookie identity.
 */
#include "CookieStorage.h"

#include "SharedInstance.h"

// Opens up the jar's protected list of cookies for the storage.
class CookieStorage::Jar : public QNetworkCookieJar, public CookieStorage::Store
{
public:
    QList<QNetworkCookie> storedCookies() const override { return allCookies(); }
    void removeCookie(const QNetworkCookie &cookie) override { deleteCookie(cookie); }
    void insert(const QNetworkCookie &cookie) { QNetworkCookieJar::insertCookie(cookie); }
};

CookieStorage &CookieStorage::shared()
{
    return SharedInstance<CookieStorage>::require("CookieStorage::shared");
}

CookieStorage::CookieStorage()
    : m_jar(new Jar)
{
    m_stores.append(m_jar);
}

// A network manager that is given the jar becomes its parent and deletes it; without a parent it
// is deleted here.
CookieStorage::~CookieStorage()
{
    if (!m_jar->parent())
        delete m_jar;
}

QString CookieStorage::identity(const QNetworkCookie &cookie)
{
    // The separator keeps name "ab" with domain "c" apart from "a" with "bc".
    return QString::fromUtf8(cookie.name()) + u'\x1f' + cookie.domain() + u'\x1f' + cookie.path();
}

QList<HTTPCookie> CookieStorage::cookies() const
{
    QList<HTTPCookie> all;
    for (const Store *store : m_stores)
        for (const QNetworkCookie &cookie : store->storedCookies())
            all.append({cookie, m_commentURLs.value(identity(cookie))});
    return all;
}

void CookieStorage::setCookie(const QNetworkCookie &cookie, const QUrl &commentURL)
{
    m_jar->insert(cookie);
    // Drops the address left by an earlier cookie of the same identity.
    if (commentURL.isEmpty())
        m_commentURLs.remove(identity(cookie));
    else
        m_commentURLs.insert(identity(cookie), commentURL);
}

void CookieStorage::deleteCookie(const HTTPCookie &cookie)
{
    for (Store *store : m_stores)
        store->removeCookie(cookie.cookie);
    m_commentURLs.remove(identity(cookie.cookie));
}

QNetworkCookieJar *CookieStorage::networkCookieJar()
{
    return m_jar;
}

void CookieStorage::addStore(Store *store)
{
    if (!m_stores.contains(store))
        m_stores.append(store);
}

void CookieStorage::removeStore(Store *store)
{
    if (store != m_jar)
        m_stores.removeAll(store);
}
