#pragma once

#include "Catalogue.h"
#include "Fault.h"
#include "Media.h"
#include "TestHTTPServer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <map>

namespace standin {

struct Settings {
    QString vkAppID;
    QString lastFMAPIKey;
    QString lastFMSharedSecret;
    QString workFolder; // sign-ins given out are kept here across starts
};

// VK, its sign-in page and Last.fm as one local server, with a control surface under /_control/
// for tests. Every request is answered on the server's own thread, which alone touches the state
// below once serving has begun.
class StandIn
{
public:
    StandIn(Catalogue catalogue, StreamFiles streams, Settings settings);

    // Starts answering on server; the server must outlive the stand-in's use of it.
    void serve(test::TestHTTPServer &server);

    // The names by which the control surface knows the routes.
    static QStringList routeNames();

private:
    enum class Kind { JSON, XML, HTML, Text, Media };
    struct Params; // a request's parameters, from its query and its form body

    test::Reply handle(const test::RecordedRequest &request);
    static QString routeOf(const test::RecordedRequest &request);
    static Kind kindOf(const QString &route);
    test::Reply answer(const QString &route, const test::RecordedRequest &request);
    test::Reply withFault(test::Reply reply, const QString &route) const;

    // VK sign-in page
    test::Reply authorizePage(const test::RecordedRequest &request);
    test::Reply authorizeDecision(const test::RecordedRequest &request, bool allowed);
    std::optional<QString> authorizeProblem(const Params &params) const;

    // VK API
    test::Reply vkMethod(const QString &method, const test::RecordedRequest &request);
    QJsonValue audioSearch(const Params &params);
    QJsonValue audioGet(const Params &params);
    QJsonValue usersGet(const Params &params);
    QJsonValue friendsGet(const Params &params);
    QJsonValue audioAdd(const Params &params);
    QJsonValue wallPost(const Params &params);
    QJsonObject audioObject(const Track &track) const;
    QJsonObject userObject(const User &user, const QStringList &fields, bool withOnline) const;
    QList<const Track *> audioOf(qint64 uid) const;

    // Last.fm
    test::Reply lastFM(const QString &method, const test::RecordedRequest &request);
    QJsonObject trackSearch(const Params &params);
    QJsonObject artistInfo(const Params &params);
    QJsonObject similarTracks(const Params &params);
    test::Reply signedMethod(const QString &method, const Params &params);
    QJsonArray images(const QString &key, LastFMArtist::Images kind, bool mega) const;
    QString lastFMPage(const QString &artist, const QString &title = QString()) const;

    // Files
    test::Reply stream(const test::RecordedRequest &request);
    test::Reply image(const test::RecordedRequest &request);

    // Control surface
    test::Reply control(const test::RecordedRequest &request);
    QJsonObject requestLog(const test::RecordedRequest &request) const;
    void reset();

    void saveSignIns() const;
    void loadSignIns();

    Catalogue m_catalogue;
    StreamFiles m_streams;
    Settings m_settings;
    test::TestHTTPServer *m_server = nullptr;
    QString m_base; // "http://127.0.0.1:<port>"

    std::map<QString, Fault> m_faults; // by route name, "*" for every route
    bool m_streamsOn = true;
    QSet<QString> m_tokens;            // VK access tokens given out
    QHash<QString, QString> m_sessions; // Last.fm session key -> user name
    QList<Track> m_added;              // audio.add copies, newest last
    qint64 m_nextAid = 0;
    qint64 m_nextPost = 1;
    QHash<QString, QByteArray> m_images; // drawn once per address
};

} // namespace standin
