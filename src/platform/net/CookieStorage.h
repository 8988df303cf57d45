#pragma once

#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

// A cookie with the comment address a cookie may carry (RFC 2965). Cookies from our stores carry
// none.
struct HTTPCookie {
    QNetworkCookie cookie;
    QUrl commentURL;
};

// The application's one cookie storage. It spans the network manager's jar and any other store
// that joins it (the sign-in page's web engine), so deleting a cookie here deletes it everywhere.
class CookieStorage
{
public:
    // A store that joins the storage.
    class Store
    {
    public:
        virtual ~Store() = default;
        virtual QList<QNetworkCookie> storedCookies() const = 0;
        virtual void removeCookie(const QNetworkCookie &cookie) = 0;
    };

    static CookieStorage &shared();

    CookieStorage();
    ~CookieStorage();
    CookieStorage(const CookieStorage &) = delete;
    CookieStorage &operator=(const CookieStorage &) = delete;

    QList<HTTPCookie> cookies() const;
    void setCookie(const QNetworkCookie &cookie, const QUrl &commentURL = {});
    void deleteCookie(const HTTPCookie &cookie);

    // The jar the HTTP client's network manager uses.
    QNetworkCookieJar *networkCookieJar();

    void addStore(Store *store); // not owned; must outlive its membership
    void removeStore(Store *store);

private:
    class Jar;
    static QString identity(const QNetworkCookie &cookie);

    Jar *m_jar;
    QList<Store *> m_stores;
    QHash<QString, QUrl> m_commentURLs;
};
