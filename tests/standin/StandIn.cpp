/*
 * Answers requests the way VK and Last.fm do, from a fixed catalogue, and lets a test steer and
 * inspect it under /_control. serve() hooks handle() into the server; handle() takes control
 * requests aside, names the route of the others, builds the reply in answer() and then alters it
 * by the fault set for that route. Methods of the two services read query and form through Params
 * and report errors by throwing, and vkMethod() and lastFM() turn these into error replies.
 * Sign-ins are also kept in a file, while faults, added tracks and counters live in memory until
 * reset().
 */
#include "StandIn.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace standin {

using test::RecordedRequest;
using test::Reply;

namespace {

const QByteArray kJSONType = "application/json; charset=utf-8";
const QByteArray kXMLType = "text/xml; charset=utf-8";
const QByteArray kHTMLType = "text/html; charset=utf-8";
const QByteArray kTextType = "text/plain; charset=utf-8";

// These strings are route names as well as method names, so they are also what faults and log
// filters use. A name added here also needs a branch in vkMethod(), whose last else takes whatever
// is left for wall.post.
const QStringList kVKMethods{QStringLiteral("audio.search"), QStringLiteral("audio.get"), QStringLiteral("users.get"),
                             QStringLiteral("friends.get"), QStringLiteral("audio.add"), QStringLiteral("wall.post")};
// The spelling here is the one the rest of the code compares with exactly; routeOf() maps a
// caller's letter case onto it. Which of the two lists a method is in decides between JSON lookups
// and signed calls answered in XML.
const QStringList kLastFMLookups{QStringLiteral("track.search"), QStringLiteral("artist.getInfo"),
                                 QStringLiteral("track.getsimilar")};
const QStringList kLastFMSigned{QStringLiteral("auth.getMobileSession"), QStringLiteral("track.scrobble")};
const QStringList kPageRoutes{QStringLiteral("authorize"), QStringLiteral("allow"), QStringLiteral("deny"),
                              QStringLiteral("blank"), QStringLiteral("logout")};
const QStringList kFileRoutes{QStringLiteral("config"), QStringLiteral("stream"), QStringLiteral("cover"),
                              QStringLiteral("avatar")};

// Last.fm's image sizes, by the step of the address that names them.
struct ImageSize {
    const char *name;
    // images() writes this step into an address and image() finds the pixel size by it again, so
    // both sides follow when an entry changes.
    const char *step;
    int pixels;
};
constexpr ImageSize kImageSizes[] = {
    {"small", "34s", 34}, {"medium", "64s", 64}, {"large", "174s", 174}, {"extralarge", "300x300", 300},
    {"mega", "500x500", 500},
};

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Reply jsonReply(const QJsonObject &object, int status = 200)
{
    return Reply::json(compact(object), status);
}

Reply textReply(const QString &text, int status)
{
    return Reply::text(text.toUtf8() + '\n', status);
}

Reply htmlReply(const QString &html, int status = 200)
{
    Reply reply = Reply::text(html.toUtf8(), status);
    reply.contentType = kHTMLType;
    return reply;
}

Reply controlError(int status, const QString &message)
{
    return jsonReply(QJsonObject{{QStringLiteral("error"), message}}, status);
}

// The allowed methods go both into the message and into the Allow header, which HTTP requires with
// status 405.
Reply methodNotAllowed(const QByteArray &allowed)
{
    Reply reply = controlError(405, QStringLiteral("this address answers only ") + QString::fromLatin1(allowed));
    reply.headers.append({QByteArray("Allow"), allowed});
    return reply;
}

QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Gives 16 lower-case hex digits, the form that image() expects in a cover's address. A change of
// length or case here has to be matched in the pattern there.
QString hex16(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().left(16));
}

// The count must be a multiple of 4, because the buffer is filled in 32-bit words and a remainder
// would stay uninitialised. The text is twice as long as the count: 16 bytes give 32 digits.
QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toHex());
}

// Surrounding spaces are ignored. Empty text, trailing letters and numbers beyond 64 bits all come
// back as no value, so a caller cannot mistake them for 0.
std::optional<qint64> integerParam(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool isGetLike(const QByteArray &method)
{
    return method == "GET" || method == "HEAD";
}

// A list as Last.fm's JSON writes it: one element on its own, several as a list.
QJsonValue lastFMList(const QJsonArray &items)
{
    // An empty list stays an empty list.
    return items.size() == 1 ? items.at(0) : QJsonValue(items);
}

// Pairs are written as two-element arrays instead of object members, so repeated names and their
// order survive in the log.
QJsonArray pairsJSON(const QList<QPair<QString, QString>> &pairs)
{
    QJsonArray list;
    for (const auto &pair : pairs)
        list.append(QJsonArray{pair.first, pair.second});
    return list;
}

QJsonArray headersJSON(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QJsonArray list;
    for (const auto &header : headers)
        list.append(QJsonArray{QString::fromLatin1(header.first), QString::fromUtf8(header.second)});
    return list;
}

} // namespace

struct StandIn::Params {
    QList<QPair<QString, QString>> pairs;

    // Query parameters come before form parameters, so value() prefers the query when a name
    // appears in both. The signature check reads the same joined list.
    explicit Params(const RecordedRequest &request) : pairs(request.query) { pairs += request.form; }

    bool has(const QString &key) const
    {
        return std::any_of(pairs.begin(), pairs.end(), [&](const auto &p) { return p.first == key; });
    }
    // The first match wins. An absent name gives a null string, which optionalCount() uses to tell
    // a missing parameter from one that was sent with a bad value.
    QString value(const QString &key) const
    {
        for (const auto &p : pairs) {
            if (p.first == key)
                return p.second;
        }
        return QString();
    }
    // The first name wins as soon as it is present, even with an empty value; the second is looked
    // at only when the first is absent.
    QString firstOf(const QString &key, const QString &otherKey) const
    {
        return has(key) ? value(key) : value(otherKey);
    }
};

// Numbers for added tracks start 1000 above the highest aid in the catalogue, so a copy cannot
// take the number of a catalogue track. With a highest aid of 5200 the first copy gets 6200.
// Sign-ins are loaded last, as that needs the settings.
StandIn::StandIn(Catalogue catalogue, StreamFiles streams, Settings settings)
    : m_catalogue(std::move(catalogue)), m_streams(std::move(streams)), m_settings(std::move(settings))
{
    qint64 highest = 0;
    for (const Track &track : std::as_const(m_catalogue.tracks))
        highest = std::max(highest, track.aid);
    m_nextAid = highest + 1000;
    loadSignIns();
}

QStringList StandIn::routeNames()
{
    return kPageRoutes + kVKMethods + kLastFMLookups + kLastFMSigned + kFileRoutes;
}

// The base address is read once and then built into track, picture and page links, so it has to be
// final when this is called. The handler captures this object, which therefore has to exist for as
// long as the server may call it.
void StandIn::serve(test::TestHTTPServer &server)
{
    m_server = &server;
    m_base = server.baseURL();
    server.setFallback([this](const RecordedRequest &request) { return handle(request); });
}

Reply StandIn::handle(const RecordedRequest &request)
{
    // Control requests are split off before faults are looked up. A fault on "*" therefore cannot
    // block the request that would remove it.
    if (request.path == u"/_control" || request.path.startsWith(u"/_control/"))
        return control(request);
    const QString route = routeOf(request);
    // Replies from this branch skip withFault(), so even a fault on "*" does not touch an unknown
    // address or method. The 8 characters cut off below are "/method/".
    if (route.isEmpty()) {
        // Unknown VK and Last.fm methods have answers of their own; anything else is no address here.
        if (request.path.startsWith(u"/method/"))
            return vkMethod(request.path.mid(8), request);
        if (request.path == u"/2.0/" || request.path == u"/2.0")
            return lastFM(QString(), request);
        return textReply(QStringLiteral("No such address on the stand-in: ") + request.path, 404);
    }
    return withFault(answer(route, request), route);
}

// Names the route from the path, plus the method parameter for Last.fm; an empty string means
// there is none. It does not look at the HTTP method, so a refused POST still has a route.
// requestLog() uses it too, which keeps the names in the log equal to those that faults act on.
QString StandIn::routeOf(const RecordedRequest &request)
{
    const QString &path = request.path;
    if (path == u"/authorize")
        return QStringLiteral("authorize");
    if (path == u"/authorize/allow")
        return QStringLiteral("allow");
    if (path == u"/authorize/deny")
        return QStringLiteral("deny");
    if (path == u"/blank.html")
        return QStringLiteral("blank");
    if (path == u"/oauth/logout")
        return QStringLiteral("logout");
    if (path.startsWith(u"/method/")) {
        const QString method = path.mid(8);
        return kVKMethods.contains(method) ? method : QString();
    }
    if (path == u"/2.0/" || path == u"/2.0") {
        const QString method = Params(request).value(QStringLiteral("method"));
        // The listed spelling is returned rather than the caller's: "artist.getinfo" becomes
        // "artist.getInfo". Later comparisons are exact and depend on this.
        for (const QString &known : kLastFMLookups + kLastFMSigned) {
            if (method.compare(known, Qt::CaseInsensitive) == 0)
                return known;
        }
        return QString();
    }
    // Exactly two slashes keep the name to one level: "/config/config-a.txt" matches, while
    // "/config/config/a.txt" does not.
    if (path.startsWith(u"/config/config") && path.endsWith(u".txt") && path.count(u'/') == 2)
        return QStringLiteral("config");
    if (path.startsWith(u"/audio/") && path.endsWith(u".mp3"))
        return QStringLiteral("stream");
    if (path.startsWith(u"/images/lastfm/"))
        return QStringLiteral("cover");
    if (path.startsWith(u"/images/avatar/") || path == u"/images/camera_100.png")
        return QStringLiteral("avatar");
    return QString();
}

// Sorts routes by the format of their replies, which control() needs to know before it accepts
// edits. Routes not named here fall through to HTML, so a new JSON route has to be added above or
// its edits will be refused.
StandIn::Kind StandIn::kindOf(const QString &route)
{
    if (kVKMethods.contains(route) || kLastFMLookups.contains(route) || route == u"logout")
        return Kind::JSON;
    if (kLastFMSigned.contains(route))
        return Kind::XML;
    if (route == u"config")
        return Kind::Text;
    if (route == u"stream" || route == u"cover" || route == u"avatar")
        return Kind::Media;
    return Kind::HTML;
}

// The sign-in pages and the service methods come first because they check the HTTP method
// themselves, and some of them take POST. The routes after that share one check for GET and HEAD.
Reply StandIn::answer(const QString &route, const RecordedRequest &request)
{
    if (route == u"authorize")
        return authorizePage(request);
    if (route == u"allow" || route == u"deny")
        return authorizeDecision(request, route == u"allow");
    if (kVKMethods.contains(route))
        return vkMethod(route, request);
    if (kLastFMLookups.contains(route) || kLastFMSigned.contains(route))
        return lastFM(route, request);
    if (!isGetLike(request.method))
        return methodNotAllowed("GET, HEAD");
    if (route == u"blank")
        return htmlReply(QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>OAuth Blank</title>"
                                        "</head><body></body></html>\n"));
    if (route == u"logout")
        return jsonReply(QJsonObject{{QStringLiteral("response"), 1}});
    if (route == u"config")
        return Reply::text(m_catalogue.remoteConfig.toUtf8());
    if (route == u"stream")
        return stream(request);
    return image(request);
}

// The reply has been built by the time a fault is applied, so its side effects have already
// happened. A stalled audio.add has still added its track, and a cut sign-in has still stored its
// token.
Reply StandIn::withFault(Reply reply, const QString &route) const
{
    // A fault set for the route replaces the one for "*" completely; the two are not merged.
    auto it = m_faults.find(route);
    if (it == m_faults.end())
        it = m_faults.find(QStringLiteral("*"));
    if (it == m_faults.end())
        return reply;
    const Fault &fault = it->second;
    // The order matters: the body is replaced first, so edits work on the replacement, and it is
    // spoiled only after the edits, while they still had the whole body to work on.
    if (fault.body) {
        reply.body = *fault.body;
        // Ranges of the real body mean nothing for another one.
        reply.headers.removeIf([](const auto &h) { return h.first.compare("content-range", Qt::CaseInsensitive) == 0; });
    }
    if (fault.contentType)
        reply.contentType = *fault.contentType;
    reply.body = applyEdits(reply.body, fault.edits);
    if (fault.status)
        reply.status = *fault.status;
    if (fault.mode == Fault::Mode::Malformed)
        reply.body = malformedBody(reply.body);
    reply.delayMs = fault.delayMs;
    // Without a given length the cut falls at half of the final body, so a body of 1001 bytes is
    // cut after 500. It is computed after the changes above because they may alter the size.
    const qint64 part = fault.truncateAfter.value_or(reply.body.size() / 2);
    switch (fault.mode) {
    case Fault::Mode::Normal:
    case Fault::Mode::Malformed:
        break;
    case Fault::Mode::Stall:
        reply.mode = Reply::Mode::Stall;
        break;
    case Fault::Mode::Close:
        reply.mode = Reply::Mode::Close;
        break;
    case Fault::Mode::Truncate:
        reply.mode = Reply::Mode::Truncate;
        reply.truncateAfter = part;
        break;
    case Fault::Mode::StallMidBody:
        reply.mode = Reply::Mode::StallMidBody;
        reply.truncateAfter = part;
        break;
    case Fault::Mode::Trickle:
        // These take effect in Trickle mode alone. A value that was not given falls back to 4096
        // bytes or 50 milliseconds.
        reply.trickleBytes = fault.trickleBytes.value_or(4096);
        reply.trickleMs = fault.trickleMs.value_or(50);
        break;
    }
    return reply;
}

// --- VK sign-in page ------------------------------------------------------------------------

std::optional<QString> StandIn::authorizeProblem(const Params &params) const
{
    // Returns the first problem found, or nothing when the request is acceptable. The client is
    // checked first, and authorizePage() recognises that case by the start of this text, so the
    // wording is part of the contract between the two.
    if (params.value(QStringLiteral("client_id")) != m_settings.vkAppID)
        return QStringLiteral("client_id is incorrect");
    // Scheme, host and path are checked but the port is left open, so any port on the loopback
    // host passes. An absent parameter gives an empty address, which is not valid and is refused
    // here.
    const QUrl redirect(params.value(QStringLiteral("redirect_uri")), QUrl::StrictMode);
    const bool loopback = redirect.host() == u"127.0.0.1" || redirect.host() == u"localhost";
    if (!redirect.isValid() || (redirect.scheme() != u"http" && redirect.scheme() != u"https") || !loopback
        || redirect.path() != u"/blank.html")
        return QStringLiteral("redirect_uri is incorrect: this stand-in redirects only to its own /blank.html");
    if (params.value(QStringLiteral("response_type")) != u"token")
        return QStringLiteral("response_type is incorrect: only \"token\" (the implicit grant) is served");
    return std::nullopt;
}

Reply StandIn::authorizePage(const RecordedRequest &request)
{
    if (!isGetLike(request.method))
        return methodNotAllowed("GET, HEAD");
    const Params params(request);
    if (const std::optional<QString> problem = authorizeProblem(params)) {
        // A wrong client_id has an error name of its own; the other problems count as an invalid
        // request.
        const bool client = problem->startsWith(u"client_id");
        return jsonReply(QJsonObject{{QStringLiteral("error"), client ? QStringLiteral("invalid_client")
                                                                      : QStringLiteral("invalid_request")},
                                     {QStringLiteral("error_description"), *problem}},
                         400);
    }
    // The original query is carried into both links, so the decision receives the same parameters
    // as this page. Escaping turns "&" into "&amp;", which the browser undoes when it reads the
    // attribute.
    const QString query = QString::fromUtf8(request.rawQuery).toHtmlEscaped();
    const QString scope = params.value(QStringLiteral("scope")).toHtmlEscaped();
    // The catalogue's names already contain entities. They are decoded before escaping, since
    // otherwise "&quot;" would become "&amp;quot;" and show up as text on the page.
    const QString name = QString(decodeEntities(m_catalogue.me.firstName) + u' ' + decodeEntities(m_catalogue.me.lastName))
                                 .toHtmlEscaped();
    // The three texts go in through one arg() call, which replaces the markers in a single pass.
    // With chained calls, percent sequences such as "%20" in the query could be taken for markers.
    const QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width\"><title>ВКонтакте | Разрешение доступа</title>"
        "<style>body{font-family:sans-serif;margin:24px;color:#222}a.button{display:inline-block;padding:10px 18px;"
        "margin:8px 8px 0 0;border-radius:4px;text-decoration:none}#allow{background:#5e81a8;color:#fff}"
        "#deny{background:#dfe4ea;color:#222}</style></head><body>"
        "<h1>Приложение Zarnik запрашивает доступ к Вашему аккаунту</h1>"
        "<p>Вы вошли как <b id=\"user\">%1</b>.</p>"
        "<p>Приложению будут доступны: <span id=\"scope\">%2</span>.</p>"
        "<p><a class=\"button\" id=\"allow\" href=\"/authorize/allow?%3\">Разрешить</a>"
        "<a class=\"button\" id=\"deny\" href=\"/authorize/deny?%3\">Отмена</a></p>"
        "</body></html>\n").arg(name, scope, query);
    return htmlReply(html);
}

Reply StandIn::authorizeDecision(const RecordedRequest &request, bool allowed)
{
    if (!isGetLike(request.method))
        return methodNotAllowed("GET, HEAD");
    const Params params(request);
    // The check is repeated because this address can be requested directly, without the page
    // before it.
    if (const std::optional<QString> problem = authorizeProblem(params))
        return jsonReply(QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_request")},
                                     {QStringLiteral("error_description"), *problem}},
                         400);
    // The answer is appended as a fragment, so one that is already there has to be removed first.
    const QString redirect = QUrl(params.value(QStringLiteral("redirect_uri"))).adjusted(QUrl::RemoveFragment).toString();
    QString location;
    if (allowed) {
        // 40 bytes give 80 digits, and 5 of the 8 digits from the second call are added.
        const QString token = randomHex(40) + randomHex(4).left(5); // as long as VK's: 85 digits
        // The token is stored and saved before the redirect goes out, so it is known when the
        // client first uses it. Tokens issued earlier remain valid.
        m_tokens.insert(token);
        saveSignIns();
        // An offline token never expires, and VK says so with 0.
        const bool offline = params.value(QStringLiteral("scope")).split(u',').contains(QStringLiteral("offline"));
        location = redirect + QStringLiteral("#access_token=") + token + QStringLiteral("&expires_in=")
                   + (offline ? QStringLiteral("0") : QStringLiteral("86400")) + QStringLiteral("&user_id=")
                   + QString::number(m_catalogue.me.uid);
    } else {
        location = redirect + QStringLiteral("#error=access_denied&error_reason=user_denied"
                                             "&error_description=User%20denied%20your%20request");
    }
    Reply reply = htmlReply(QStringLiteral("<!DOCTYPE html>\n<html><body><a href=\"%1\">%1</a></body></html>\n")
                                    .arg(location.toHtmlEscaped()),
                            302);
    // The same address is in the body as a link for a client that does not follow the header.
    reply.headers.append({QByteArray("Location"), location.toUtf8()});
    return reply;
}

// --- VK API ---------------------------------------------------------------------------------

namespace {

// VK's error object, with the parameters of the request as VK echoes them (never the token).
QJsonObject vkError(int code, const QString &message, const QString &method, const QList<QPair<QString, QString>> &pairs)
{
    // Two fixed entries come first, then the request's own parameters in the order they were sent,
    // query before form.
    QJsonArray echoed{QJsonObject{{QStringLiteral("key"), QStringLiteral("oauth")}, {QStringLiteral("value"), QStringLiteral("1")}},
                      QJsonObject{{QStringLiteral("key"), QStringLiteral("method")}, {QStringLiteral("value"), method}}};
    for (const auto &pair : pairs) {
        if (pair.first != u"access_token")
            echoed.append(QJsonObject{{QStringLiteral("key"), pair.first}, {QStringLiteral("value"), pair.second}});
    }
    return QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("error_code"), code},
                                                             {QStringLiteral("error_msg"), message},
                                                             {QStringLiteral("request_params"), echoed}}}};
}

// Thrown inside a method's reader and turned into VK's error object.
struct VKFailure {
    int code;
    QString message;
};

// Since this does not return, callers may use an optional or a pointer right after the check that
// leads here.
[[noreturn]] void failVK(int code, const QString &message)
{
    throw VKFailure{code, message};
}

[[noreturn]] void invalidParam(const QString &what)
{
    failVK(100, QStringLiteral("One of the parameters specified was missing or invalid: ") + what);
}

// Reads a count or offset. An absent one takes the fallback, a negative or unreadable one fails
// with error 100, and one that is too large is lowered quietly: count=500 with a limit of 300
// gives 300.
qint64 optionalCount(const QString &text, const QString &name, qint64 fallback, qint64 highest)
{
    if (text.isNull())
        return fallback;
    const std::optional<qint64> value = integerParam(text);
    if (!value || *value < 0)
        invalidParam(name + QStringLiteral(" is invalid"));
    return std::min(*value, highest);
}

} // namespace

// Errors of the API travel with HTTP status 200 and are told apart by the "error" member in place
// of "response". handle() also passes names that are not in the list, which are answered here with
// error 3.
Reply StandIn::vkMethod(const QString &method, const RecordedRequest &request)
{
    if (!isGetLike(request.method) && request.method != "POST")
        return methodNotAllowed("GET, POST");
    const Params params(request);
    QJsonValue response;
    try {
        // The name is checked before the token, so an unknown method gives error 3 even to a
        // caller who is not signed in.
        if (!kVKMethods.contains(method))
            failVK(3, QStringLiteral("Unknown method passed"));
        const QString token = params.value(QStringLiteral("access_token"));
        if (token.isEmpty())
            failVK(5, QStringLiteral("User authorization failed: no access_token passed."));
        if (!m_tokens.contains(token))
            failVK(5, QStringLiteral("User authorization failed: invalid access_token."));
        if (method == u"audio.search")
            response = audioSearch(params);
        else if (method == u"audio.get")
            response = audioGet(params);
        else if (method == u"users.get")
            response = usersGet(params);
        else if (method == u"friends.get")
            response = friendsGet(params);
        else if (method == u"audio.add")
            response = audioAdd(params);
        else
            response = wallPost(params);
    } catch (const VKFailure &failure) {
        // An exception from any depth of the method ends here. A method must therefore finish its
        // checks before it changes state, as audioAdd() and wallPost() do.
        return jsonReply(vkError(failure.code, failure.message, method, params.pairs));
    }
    return jsonReply(QJsonObject{{QStringLiteral("response"), response}});
}

// Artist and title go out as the catalogue holds them. The address is built from the stream's
// name, not the aid, so a copied track plays the same file as its original. Without an album the
// member is left out rather than sent as null.
QJsonObject StandIn::audioObject(const Track &track) const
{
    QJsonObject audio{{QStringLiteral("aid"), track.aid},
                      {QStringLiteral("owner_id"), track.ownerID},
                      {QStringLiteral("artist"), track.artist},
                      {QStringLiteral("title"), track.title},
                      {QStringLiteral("duration"), track.duration},
                      {QStringLiteral("url"), QString(m_base + QStringLiteral("/audio/") + track.stream + QStringLiteral(".mp3"))}};
    if (track.album)
        audio.insert(u"album", *track.album);
    return audio;
}

QJsonObject StandIn::userObject(const User &user, const QStringList &fields, bool withOnline) const
{
    QJsonObject object{{QStringLiteral("uid"), user.uid},
                       {QStringLiteral("first_name"), user.firstName},
                       {QStringLiteral("last_name"), user.lastName}};
    if (fields.contains(QStringLiteral("photo_medium")))
        object.insert(u"photo_medium", user.hasPhoto ? QString(m_base + QStringLiteral("/images/avatar/%1.jpg").arg(user.uid))
                                                     : QString(m_base + QStringLiteral("/images/camera_100.png")));
    // friends.get tells who is online whatever the fields; users.get only when asked.
    if (withOnline || fields.contains(QStringLiteral("online")))
        object.insert(u"online", user.online);
    return object;
}

// The pointers refer to elements of the catalogue and of m_added. They hold only until m_added
// changes, so the list must not be kept beyond the request. Tracks with equal dates keep their
// order, catalogue before added ones.
QList<const Track *> StandIn::audioOf(qint64 uid) const
{
    QList<const Track *> list;
    for (const Track &track : m_catalogue.tracks) {
        if (track.ownerID == uid)
            list.append(&track);
    }
    for (const Track &track : m_added) {
        if (track.ownerID == uid)
            list.append(&track);
    }
    // Newest first, as a user's own list shows.
    std::stable_sort(list.begin(), list.end(), [](const Track *a, const Track *b) { return a->added > b->added; });
    return list;
}

// The reply's first element is the total number of matches and the tracks follow it. With 45
// matches, offset 30 and count 30 it holds 45 and then the last 15 tracks.
QJsonValue StandIn::audioSearch(const Params &params)
{
    if (!params.has(QStringLiteral("q")))
        invalidParam(QStringLiteral("q is undefined"));
    const QString sort = params.has(QStringLiteral("sort")) ? params.value(QStringLiteral("sort")) : QStringLiteral("2");
    if (sort != u"0" && sort != u"1" && sort != u"2")
        invalidParam(QStringLiteral("sort is invalid (0 by date, 1 by duration, 2 by popularity)"));
    const qint64 count = optionalCount(params.value(QStringLiteral("count")), QStringLiteral("count"), 30, 300);
    const qint64 offset = optionalCount(params.value(QStringLiteral("offset")), QStringLiteral("offset"), 0, 1000000);

    // Folding the query and the texts the same way makes letter case irrelevant. A query of spaces
    // leaves no words and therefore finds nothing, where the test below would otherwise accept
    // every track.
    const QStringList words = foldForSearch(params.value(QStringLiteral("q"))).split(u' ', Qt::SkipEmptyParts);
    QList<const Track *> matches;
    const auto consider = [&](const Track &track) {
        if (words.isEmpty())
            return;
        // A word may match anywhere inside artist or title and in any order, so parts of words
        // count too. The space between the two texts keeps a word from matching across their
        // border.
        const QString text = foldForSearch(track.artist) + u' ' + foldForSearch(track.title);
        if (std::all_of(words.begin(), words.end(), [&](const QString &w) { return text.contains(w); }))
            matches.append(&track);
    };
    for (const Track &track : m_catalogue.tracks)
        consider(track);
    for (const Track &track : m_added)
        consider(track);
    // All three orders run from high to low. The sort is stable, so tracks with equal values stay
    // in the same order from page to page.
    std::stable_sort(matches.begin(), matches.end(), [&sort](const Track *a, const Track *b) {
        if (sort == u"0")
            return a->added > b->added;
        if (sort == u"1")
            return a->duration > b->duration;
        return a->popularity > b->popularity;
    });

    QJsonArray response{qint64(matches.size())};
    // An offset past the end is no error; the reply then holds the total alone.
    for (qint64 i = offset; i < matches.size() && i < offset + count; ++i)
        response.append(audioObject(*matches.at(i)));
    return response;
}

// Lists one owner's tracks, the signed-in user's when no uid is given. Unlike the search, it puts
// no total in front.
QJsonValue StandIn::audioGet(const Params &params)
{
    const QString uidText = params.firstOf(QStringLiteral("uid"), QStringLiteral("owner_id"));
    qint64 uid = m_catalogue.me.uid;
    if (!uidText.isEmpty()) {
        const std::optional<qint64> given = integerParam(uidText);
        if (!given || *given == 0)
            invalidParam(QStringLiteral("uid is invalid"));
        uid = *given;
    }
    const User *user = m_catalogue.user(uid);
    const QList<const Track *> tracks = audioOf(uid);
    // Closed audio is reported before anything is listed. An owner who is no known user is still
    // answered if tracks belong to that number; error 113 is left for numbers with neither.
    if (user && user->audioClosed)
        failVK(201, QStringLiteral("Access denied: no access to audio"));
    if (!user && tracks.isEmpty())
        failVK(113, QStringLiteral("Invalid user id"));
    const qint64 count = optionalCount(params.value(QStringLiteral("count")), QStringLiteral("count"), 6000, 6000);
    const qint64 offset = optionalCount(params.value(QStringLiteral("offset")), QStringLiteral("offset"), 0, 1000000);
    QJsonArray response;
    for (qint64 i = offset; i < tracks.size() && i < offset + count; ++i)
        response.append(audioObject(*tracks.at(i)));
    return response;
}

// Keeps the order of the ids asked for, repeated ones included. One unknown or unreadable id fails
// the whole call instead of being skipped. Without ids it describes the signed-in user.
QJsonValue StandIn::usersGet(const Params &params)
{
    const QString uidsText = params.firstOf(QStringLiteral("uids"), QStringLiteral("user_ids"));
    const QStringList fields = params.value(QStringLiteral("fields")).split(u',', Qt::SkipEmptyParts);
    QJsonArray response;
    const QStringList uids = uidsText.isEmpty() ? QStringList{QString::number(m_catalogue.me.uid)}
                                                : uidsText.split(u',', Qt::SkipEmptyParts);
    for (const QString &text : uids) {
        const std::optional<qint64> uid = integerParam(text);
        const User *user = uid ? m_catalogue.user(*uid) : nullptr;
        if (!user)
            failVK(113, QStringLiteral("Invalid user id"));
        response.append(userObject(*user, fields, false));
    }
    return response;
}

// A known user other than the signed-in one gets an empty list, while an unknown id is error 113.
QJsonValue StandIn::friendsGet(const Params &params)
{
    const QString uidText = params.firstOf(QStringLiteral("uid"), QStringLiteral("user_id"));
    const QStringList fields = params.value(QStringLiteral("fields")).split(u',', Qt::SkipEmptyParts);
    const QString order = params.value(QStringLiteral("order"));
    if (!order.isEmpty() && order != u"name" && order != u"hints" && order != u"random" && order != u"mobile")
        invalidParam(QStringLiteral("order is invalid (name, hints, random or mobile)"));
    qint64 uid = m_catalogue.me.uid;
    if (!uidText.isEmpty()) {
        const std::optional<qint64> given = integerParam(uidText);
        if (!given || !m_catalogue.user(*given))
            failVK(113, QStringLiteral("Invalid user id"));
        uid = *given;
    }
    QList<const User *> friends;
    if (uid == m_catalogue.me.uid) { // friends of friends are not part of this world
        for (const User &user : m_catalogue.friends)
            friends.append(&user);
    }
    // Only "name" changes the order. The other accepted values keep the catalogue's, which makes
    // even "random" repeatable.
    if (order == u"name") {
        std::stable_sort(friends.begin(), friends.end(), [](const User *a, const User *b) {
            const QString left = foldForSearch(a->firstName) + u' ' + foldForSearch(a->lastName);
            const QString right = foldForSearch(b->firstName) + u' ' + foldForSearch(b->lastName);
            return left < right;
        });
    }
    QJsonArray response;
    for (const User *user : std::as_const(friends)) {
        // The shape of the reply depends on this parameter: numbers without fields, objects with
        // them. The last argument adds the online state to the objects even if it was not asked
        // for.
        if (fields.isEmpty())
            response.append(user->uid); // VK lists bare ids when no fields are asked for
        else
            response.append(userObject(*user, fields, true));
    }
    return response;
}

// Adds a copy of a track to the signed-in user's list and returns the copy's new aid. Adding the
// same track twice makes two copies with different numbers.
QJsonValue StandIn::audioAdd(const Params &params)
{
    const std::optional<qint64> aid = integerParam(params.firstOf(QStringLiteral("aid"), QStringLiteral("audio_id")));
    const std::optional<qint64> oid = integerParam(params.firstOf(QStringLiteral("oid"), QStringLiteral("owner_id")));
    if (!aid || !oid)
        invalidParam(QStringLiteral("aid and oid are required"));
    // The catalogue is searched first and then the tracks added since the last reset, so a copy
    // can itself be copied.
    const Track *original = m_catalogue.track(*oid, *aid);
    if (!original) {
        const auto it = std::find_if(m_added.cbegin(), m_added.cend(),
                                     [&](const Track &t) { return t.ownerID == *oid && t.aid == *aid; });
        original = it == m_added.cend() ? nullptr : &*it;
    }
    if (!original)
        invalidParam(QStringLiteral("audio %1_%2 not found").arg(*oid).arg(*aid));
    // The copy is made before the list grows. The original may be an element of m_added, and
    // append() can move the elements and leave the pointer dangling.
    Track copy = *original;
    copy.aid = m_nextAid++;
    copy.ownerID = m_catalogue.me.uid;
    // The album is dropped and the date set to now, so the copy sorts ahead of tracks with older
    // dates in audioOf().
    copy.album.reset();
    copy.added = QDateTime::currentSecsSinceEpoch();
    m_added.append(copy);
    return copy.aid;
}

// Checks the post and hands out the next number without storing its content. The number moves on
// only when the checks pass, so refused posts leave no gap.
QJsonValue StandIn::wallPost(const Params &params)
{
    const QString message = params.value(QStringLiteral("message"));
    const QString attachments = params.value(QStringLiteral("attachments"));
    if (message.isEmpty() && attachments.isEmpty())
        invalidParam(QStringLiteral("message is empty or invalid"));
    // An attachment is a type, an owner that may be negative, and an item number, for example
    // "audio-12_345".
    static const QRegularExpression object(
        QStringLiteral("^(photo|video|audio|doc|page|note|poll|album)-?[0-9]+_[0-9]+$"));
    int links = 0;
    for (const QString &item : attachments.split(u',', Qt::SkipEmptyParts)) {
        // Links are tried first, because the pattern for objects would refuse them. They are only
        // counted here; the limit of one is applied after the loop, so a malformed item is
        // reported first.
        const QUrl url(item, QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty()) {
            ++links;
            continue;
        }
        if (!object.match(item).hasMatch())
            invalidParam(QStringLiteral("attachments is invalid: ") + item);
    }
    if (links > 1)
        invalidParam(QStringLiteral("attachments is invalid: only one link may be attached"));
    return QJsonObject{{QStringLiteral("post_id"), m_nextPost++}};
}

// --- Last.fm --------------------------------------------------------------------------------

namespace {

// Carries an HTTP status besides the code, since Last.fm errors here differ in status: 400 by
// default, 403 for a wrong key or signature, 200 for something not found.
struct LastFMFailure {
    int code;
    QString message;
    int status;
};

[[noreturn]] void failLastFM(int code, const QString &message, int status = 400)
{
    throw LastFMFailure{code, message, status};
}

const QString kMissingParameter = QStringLiteral("Invalid parameters - Your request is missing a required parameter");

// Turns a catalogue text into the plain form used for Last.fm. Artists have to be looked up by
// this form, as a name with entities would not equal the artist's plain name.
QString lastFMName(const QString &vkText)
{
    return decodeEntities(vkText).trimmed();
}

} // namespace

// Encoding covers the slash as well, so an artist "A/B" becomes "A%2FB" and stays one step of the
// path. Without a title the address is the artist's page.
QString StandIn::lastFMPage(const QString &artist, const QString &title) const
{
    QString page = m_base + QStringLiteral("/music/") + QString::fromUtf8(QUrl::toPercentEncoding(artist));
    if (!title.isEmpty())
        page += QStringLiteral("/_/") + QString::fromUtf8(QUrl::toPercentEncoding(title));
    return page;
}

// With Full or Empty the list has four sizes, or five when mega is wanted; with Small it has two.
// Empty keeps the entries but blanks their addresses, so a client has to check the text and not
// just the presence of a size.
QJsonArray StandIn::images(const QString &key, LastFMArtist::Images kind, bool mega) const
{
    QJsonArray list;
    for (const ImageSize &size : kImageSizes) {
        const QString name = QString::fromLatin1(size.name);
        if (name == u"mega" && !mega)
            continue;
        if (kind == LastFMArtist::Images::Small && name != u"small" && name != u"medium")
            continue;
        const QString address = kind == LastFMArtist::Images::Empty
                                        ? QString(QLatin1String(""))
                                        : m_base + QStringLiteral("/images/lastfm/") + QLatin1String(size.step) + u'/'
                                                  + key + QStringLiteral(".png");
        list.append(QJsonObject{{QStringLiteral("#text"), address}, {QStringLiteral("size"), name}});
    }
    return list;
}

// An empty method stands for a name that was not recognised. Checks run from the outside in: HTTP
// method, name, API key, and then what the method itself needs, so a request with several faults
// gets the error of the earliest check.
Reply StandIn::lastFM(const QString &method, const RecordedRequest &request)
{
    const Params params(request);
    const bool json = params.value(QStringLiteral("format")) == u"json";
    const bool isSigned = kLastFMSigned.contains(method);
    // The error's format follows the reply's: JSON for lookups with format=json, XML for the rest.
    // Signed methods report in XML even when JSON was asked for.
    const auto failure = [&](const LastFMFailure &f) {
        if (json && !isSigned)
            return jsonReply(QJsonObject{{QStringLiteral("error"), f.code},
                                         {QStringLiteral("message"), f.message},
                                         {QStringLiteral("links"), QJsonArray()}},
                             f.status);
        Reply reply(Reply::text(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<lfm status=\"failed\">\n"
                                               "  <error code=\"%1\">%2</error>\n</lfm>\n")
                                        .arg(f.code)
                                        .arg(xmlEscaped(f.message))
                                        .toUtf8(),
                                f.status));
        reply.contentType = kXMLType;
        return reply;
    };
    try {
        if (request.method != "GET" && request.method != "HEAD" && request.method != "POST")
            failLastFM(3, QStringLiteral("Invalid Method - only GET and POST are answered"), 405);
        if (method.isEmpty())
            failLastFM(3, QStringLiteral("Invalid Method - No method with that name in this package"));
        if (params.value(QStringLiteral("api_key")) != m_settings.lastFMAPIKey)
            failLastFM(10, QStringLiteral("Invalid API key - You must be granted a valid key by last.fm"), 403);
        if (isSigned) {
            if (request.method != "POST")
                failLastFM(3, QStringLiteral("Invalid Method - this method is called with POST"), 405);
            // Called inside the try block, so its failures are turned into replies here as well.
            return signedMethod(method, params);
        }
        if (!json)
            failLastFM(6, QStringLiteral("Invalid parameters - the stand-in answers lookups with format=json only"));
        QJsonObject reply;
        if (method == u"track.search")
            reply = trackSearch(params);
        else if (method == u"artist.getInfo")
            reply = artistInfo(params);
        else
            reply = similarTracks(params);
        return jsonReply(reply);
    } catch (const LastFMFailure &f) {
        return failure(f);
    }
}

// Finds catalogue tracks whose title contains the text, optionally narrowed by artist. It looks at
// the catalogue alone, so tracks added through audio.add do not appear.
QJsonObject StandIn::trackSearch(const Params &params)
{
    const QString track = foldForSearch(params.value(QStringLiteral("track")).trimmed());
    const QString artist = foldForSearch(params.value(QStringLiteral("artist")).trimmed());
    if (track.isEmpty())
        failLastFM(6, kMissingParameter);
    // An absent limit means 30, but one that is present and unreadable stays empty and fails the
    // range check below. The page works the same way with a default of 1.
    const std::optional<qint64> limit = params.has(QStringLiteral("limit"))
                                                ? integerParam(params.value(QStringLiteral("limit")))
                                                : std::optional<qint64>(30);
    const std::optional<qint64> page = params.has(QStringLiteral("page")) ? integerParam(params.value(QStringLiteral("page")))
                                                                          : std::optional<qint64>(1);
    if (!limit || *limit < 1 || *limit > 1000 || !page || *page < 1 || *page > 10000)
        failLastFM(6, QStringLiteral("Invalid parameters - limit and page are whole numbers from 1"));

    QList<const Track *> matches;
    QSet<QString> seen;
    for (const Track &candidate : m_catalogue.tracks) {
        // Tracks by artists who have no Last.fm entry are left out. This is also what allows the
        // later loop to use the artist without testing for null.
        const LastFMArtist *known = m_catalogue.artist(lastFMName(candidate.artist));
        if (!known)
            continue;
        const QString title = foldForSearch(candidate.title);
        if (!title.contains(track) || (!artist.isEmpty() && !foldForSearch(known->name).contains(artist)))
            continue;
        // Several copies of a song count once, and the first in the catalogue is kept even if a
        // later one is more popular. The line break between the parts stops different pairs from
        // running together into one key.
        if (seen.contains(foldForSearch(known->name) + u'\n' + title))
            continue;
        seen.insert(foldForSearch(known->name) + u'\n' + title);
        matches.append(&candidate);
    }
    std::stable_sort(matches.begin(), matches.end(), [](const Track *a, const Track *b) { return a->popularity > b->popularity; });

    QJsonArray found;
    // Page 3 with a limit of 10 starts at index 20 and ends at 29. A page past the end gives an
    // empty list, while the total still counts all matches.
    const qint64 start = (*page - 1) * *limit;
    for (qint64 i = start; i < matches.size() && i < start + *limit; ++i) {
        const Track &t = *matches.at(i);
        const LastFMArtist *known = m_catalogue.artist(lastFMName(t.artist));
        const QString title = lastFMName(t.title);
        // The picture's key comes from the folded artist and title. similarTracks() builds it the
        // same way, so a song has the same cover in both replies.
        found.append(QJsonObject{{QStringLiteral("name"), title},
                                 {QStringLiteral("artist"), known->name},
                                 {QStringLiteral("url"), lastFMPage(known->name, title)},
                                 {QStringLiteral("streamable"), QStringLiteral("FIXME")},
                                 {QStringLiteral("listeners"), QString::number(t.popularity)},
                                 {QStringLiteral("image"), images(hex16(foldForSearch(known->name) + u'\n' + foldForSearch(title)),
                                                                  known->images, false)},
                                 {QStringLiteral("mbid"), QString(QLatin1String(""))}});
    }
    // A single match is sent as an object instead of a list, so clients must cope with both.
    QJsonObject matchesObject{{QStringLiteral("track"), found.isEmpty() ? QJsonValue(found) : lastFMList(found)}};
    return QJsonObject{{QStringLiteral("results"),
                        QJsonObject{{QStringLiteral("opensearch:Query"),
                                     QJsonObject{{QStringLiteral("#text"), QString(QLatin1String(""))},
                                                 {QStringLiteral("role"), QStringLiteral("request")},
                                                 {QStringLiteral("startPage"), QString::number(*page)}}},
                                    {QStringLiteral("opensearch:totalResults"), QString::number(matches.size())},
                                    {QStringLiteral("opensearch:startIndex"), QString::number(start)},
                                    {QStringLiteral("opensearch:itemsPerPage"), QString::number(*limit)},
                                    {QStringLiteral("trackmatches"), matchesObject},
                                    {QStringLiteral("@attr"), QJsonObject()}}}};
}

// Looks the artist up by name and answers with biography, similar artists, tags and pictures. The
// name in the reply is the catalogue's, which may differ in letter case from the one asked for.
QJsonObject StandIn::artistInfo(const Params &params)
{
    const QString name = params.value(QStringLiteral("artist")).trimmed();
    if (name.isEmpty())
        failLastFM(6, kMissingParameter);
    const LastFMArtist *artist = m_catalogue.artist(name);
    // This error is sent with HTTP status 200, so a client has to look into the body to notice it.
    if (!artist)
        failLastFM(6, QStringLiteral("The artist you supplied could not be found"), 200);

    const QString page = lastFMPage(artist->name);
    QString summary;
    // An artist without a biography gets empty texts, with neither the link nor the licence line.
    // Both values go into one arg() call because the page's address can contain percent sequences
    // that a second call might take for markers.
    if (!artist->bio.isEmpty())
        summary = artist->bio + QStringLiteral(" <a href=\"%1\">Read more about %2 on Last.fm</a>.")
                                        .arg(page.toHtmlEscaped(), artist->name.toHtmlEscaped());
    const QString content = summary.isEmpty()
                                    ? QString(QLatin1String(""))
                                    : summary + QStringLiteral("\n\nUser-contributed text is available under the "
                                                               "Creative Commons By-SA License; additional terms may apply.");
    QJsonArray similar;
    for (const QString &other : artist->similar) {
        // A similar artist need not be in the catalogue. One that is not still gets an entry, with
        // a full set of pictures.
        const LastFMArtist *known = m_catalogue.artist(other);
        similar.append(QJsonObject{{QStringLiteral("name"), other},
                                   {QStringLiteral("url"), lastFMPage(other)},
                                   {QStringLiteral("image"), images(hex16(foldForSearch(other)),
                                                                    known ? known->images : LastFMArtist::Images::Full, true)}});
    }
    // Tags stay a list even when there is only one, unlike the similar artists, which go through
    // lastFMList().
    QJsonArray tags;
    for (const QString &tag : artist->tags)
        tags.append(QJsonObject{{QStringLiteral("name"), tag}, {QStringLiteral("url"), QString(m_base + QStringLiteral("/tag/") + tag)}});

    // The play count is derived from the listeners: 1000 listeners give 23000 plays.
    return QJsonObject{
        {QStringLiteral("artist"),
         QJsonObject{{QStringLiteral("name"), artist->name},
                     {QStringLiteral("mbid"), QString(QLatin1String(""))},
                     {QStringLiteral("url"), page},
                     {QStringLiteral("image"), images(hex16(foldForSearch(artist->name)), artist->images, true)},
                     {QStringLiteral("streamable"), QStringLiteral("0")},
                     {QStringLiteral("ontour"), QStringLiteral("0")},
                     {QStringLiteral("stats"), QJsonObject{{QStringLiteral("listeners"), QString::number(artist->listeners)},
                                                           {QStringLiteral("playcount"), QString::number(artist->listeners * 23)}}},
                     {QStringLiteral("similar"), QJsonObject{{QStringLiteral("artist"), similar.isEmpty() ? QJsonValue(similar)
                                                                                                        : lastFMList(similar)}}},
                     {QStringLiteral("tags"), QJsonObject{{QStringLiteral("tag"), tags}}},
                     {QStringLiteral("bio"),
                      QJsonObject{{QStringLiteral("links"),
                                   QJsonObject{{QStringLiteral("link"), QJsonObject{{QStringLiteral("#text"), QString(QLatin1String(""))},
                                                                                    {QStringLiteral("rel"), QStringLiteral("original")},
                                                                                    {QStringLiteral("href"), QString(page + QStringLiteral("/+wiki"))}}}}},
                                  {QStringLiteral("published"), QStringLiteral("25 Nov 2013, 12:00")},
                                  {QStringLiteral("summary"), summary.isEmpty() ? QString(QLatin1String("")) : summary},
                                  {QStringLiteral("content"), content}}}}}};
}

// The requested track must exist, but it serves only as an entry point. The result comes from the
// similar artists of its artist, so two tracks by the same artist get the same list.
QJsonObject StandIn::similarTracks(const Params &params)
{
    const QString title = foldForSearch(params.value(QStringLiteral("track")).trimmed());
    const QString artistName = params.value(QStringLiteral("artist")).trimmed();
    if (title.isEmpty() || artistName.isEmpty())
        failLastFM(6, kMissingParameter);
    const std::optional<qint64> limit = params.has(QStringLiteral("limit"))
                                                ? integerParam(params.value(QStringLiteral("limit")))
                                                : std::optional<qint64>(100);
    if (!limit || *limit < 1 || *limit > 1000)
        failLastFM(6, QStringLiteral("Invalid parameters - limit is a whole number from 1 to 1000"));
    const LastFMArtist *artist = m_catalogue.artist(artistName);
    // Comparing addresses is enough, since both pointers come from the same lookup into the
    // catalogue's artists. The title has to match as a whole here, not in part as in
    // trackSearch().
    const bool known = artist && std::any_of(m_catalogue.tracks.cbegin(), m_catalogue.tracks.cend(), [&](const Track &t) {
        return foldForSearch(t.title) == title && m_catalogue.artist(lastFMName(t.artist)) == artist;
    });
    if (!known)
        failLastFM(6, QStringLiteral("Track not found"), 200);

    // The best-known tracks of the similar artists, one from each in turn.
    QList<QList<const Track *>> byArtist;
    for (const QString &other : artist->similar) {
        const LastFMArtist *similar = m_catalogue.artist(other);
        QList<const Track *> list;
        QSet<QString> seen;
        for (const Track &t : m_catalogue.tracks) {
            // An artist missing from the catalogue leaves the list empty, and it is then not
            // added. Titles that fold to the same text are taken once.
            if (!similar || m_catalogue.artist(lastFMName(t.artist)) != similar || seen.contains(foldForSearch(t.title)))
                continue;
            seen.insert(foldForSearch(t.title));
            list.append(&t);
        }
        std::stable_sort(list.begin(), list.end(), [](const Track *a, const Track *b) { return a->popularity > b->popularity; });
        if (!list.isEmpty())
            byArtist.append(list);
    }
    QJsonArray tracks;
    // Each round takes the next track of each list. With lists a1, a2 and b1 the result is a1, b1,
    // a2; with a limit of 2 it stops after b1.
    for (qsizetype round = 0; tracks.size() < *limit; ++round) {
        // Ends the loop when a round finds nothing more. Without it, fewer tracks than the limit
        // would keep the loop running forever.
        bool any = false;
        for (const QList<const Track *> &list : std::as_const(byArtist)) {
            if (round >= list.size() || tracks.size() >= *limit)
                continue;
            any = true;
            const Track &t = *list.at(round);
            const LastFMArtist *by = m_catalogue.artist(lastFMName(t.artist));
            const QString name = lastFMName(t.title);
            // The match value falls by 0.07 per place: 1.0, 0.93, 0.86 and so on. From the
            // fifteenth track on it stays at 0.05, where the formula would give 0.02 and then go
            // below zero.
            tracks.append(QJsonObject{
                {QStringLiteral("name"), name},
                {QStringLiteral("playcount"), t.popularity * 3},
                {QStringLiteral("mbid"), QString(QLatin1String(""))},
                {QStringLiteral("match"), std::max(0.05, 1.0 - 0.07 * double(tracks.size()))},
                {QStringLiteral("url"), lastFMPage(by->name, name)},
                {QStringLiteral("streamable"), QJsonObject{{QStringLiteral("#text"), QStringLiteral("0")},
                                                           {QStringLiteral("fulltrack"), QStringLiteral("0")}}},
                {QStringLiteral("duration"), t.duration},
                {QStringLiteral("artist"), QJsonObject{{QStringLiteral("name"), by->name},
                                                       {QStringLiteral("mbid"), QString(QLatin1String(""))},
                                                       {QStringLiteral("url"), lastFMPage(by->name)}}},
                {QStringLiteral("image"), images(hex16(foldForSearch(by->name) + u'\n' + foldForSearch(name)), by->images, false)}});
        }
        if (!any)
            break;
    }
    return QJsonObject{{QStringLiteral("similartracks"),
                        QJsonObject{{QStringLiteral("track"), tracks.isEmpty() ? QJsonValue(tracks) : lastFMList(tracks)},
                                    {QStringLiteral("@attr"), QJsonObject{{QStringLiteral("artist"), artist->name}}}}}};
}

// Checks the signature before it looks at the method's own parameters, so a badly signed request
// learns nothing about them. Of the two signed methods, the one that is not a sign-in is handled
// as a scrobble.
Reply StandIn::signedMethod(const QString &method, const Params &params)
{
    // The signature: every parameter but format, callback and api_sig, sorted by name, each name
    // followed by its value, then the shared secret, through MD5.
    QList<QPair<QString, QString>> signedPairs;
    // Parameters this code does not know are signed too, and a name sent twice counts twice.
    for (const auto &pair : params.pairs) {
        if (pair.first != u"format" && pair.first != u"callback" && pair.first != u"api_sig")
            signedPairs.append(pair);
    }
    // Names are compared by their UTF-8 bytes. For api_key=K, method=M, track=T and a shared
    // secret S the text to hash is "api_keyKmethodMtrackTS".
    std::stable_sort(signedPairs.begin(), signedPairs.end(),
                     [](const auto &a, const auto &b) { return a.first.toUtf8() < b.first.toUtf8(); });
    QByteArray text;
    for (const auto &pair : std::as_const(signedPairs))
        text += pair.first.toUtf8() + pair.second.toUtf8();
    text += m_settings.lastFMSharedSecret.toUtf8();
    const QString expected = QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
    // The expected digest is in lower-case hex and the comparison is exact, so upper-case digits
    // are refused.
    if (params.value(QStringLiteral("api_sig")) != expected)
        failLastFM(13, QStringLiteral("Invalid method signature supplied"), 403);

    QString body;
    if (method == u"auth.getMobileSession") {
        const QString username = params.value(QStringLiteral("username"));
        const QString password = params.value(QStringLiteral("password"));
        if (username.isEmpty() || password.isEmpty())
            failLastFM(6, kMissingParameter);
        // The user name matches in any letter case, the password only exactly. A wrong name and a
        // wrong password lead to the same error.
        const auto user = std::find_if(m_catalogue.lastFMUsers.cbegin(), m_catalogue.lastFMUsers.cend(), [&](const LastFMUser &u) {
            return u.username.compare(username, Qt::CaseInsensitive) == 0 && u.password == password;
        });
        if (user == m_catalogue.lastFMUsers.cend())
            failLastFM(4, QStringLiteral("Authentication Failed - You do not have permissions to access the service"), 403);
        const QString key = randomHex(16);
        // The session is stored under its new key with the catalogue's spelling of the name, which
        // is also what the reply shows. Sessions opened earlier stay usable.
        m_sessions.insert(key, user->username);
        saveSignIns();
        body = QStringLiteral("  <session>\n    <name>%1</name>\n    <key>%2</key>\n    <subscriber>0</subscriber>\n  </session>\n")
                       .arg(xmlEscaped(user->username), key);
    } else {
        // The session key is checked before the track's details, so a stale one gives error 9
        // whatever else is missing. The scrobble is acknowledged but not stored here.
        if (!m_sessions.contains(params.value(QStringLiteral("sk"))))
            failLastFM(9, QStringLiteral("Invalid session key - Please re-authenticate"), 403);
        const QString artist = params.value(QStringLiteral("artist"));
        const QString track = params.value(QStringLiteral("track"));
        const std::optional<qint64> timestamp = integerParam(params.value(QStringLiteral("timestamp")));
        if (artist.isEmpty() || track.isEmpty() || !timestamp)
            failLastFM(6, kMissingParameter);
        // The texts come from the request and are escaped for XML. An absent album gives an empty
        // element.
        body = QStringLiteral("  <scrobbles accepted=\"1\" ignored=\"0\">\n    <scrobble>\n"
                              "      <track corrected=\"0\">%1</track>\n      <artist corrected=\"0\">%2</artist>\n"
                              "      <album corrected=\"0\">%3</album>\n      <albumArtist corrected=\"0\"></albumArtist>\n"
                              "      <timestamp>%4</timestamp>\n      <ignoredMessage code=\"0\"></ignoredMessage>\n"
                              "    </scrobble>\n  </scrobbles>\n")
                       .arg(xmlEscaped(track), xmlEscaped(artist), xmlEscaped(params.value(QStringLiteral("album"))))
                       .arg(*timestamp);
    }
    Reply reply = Reply::text((QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<lfm status=\"ok\">\n") + body
                               + QStringLiteral("</lfm>\n"))
                                      .toUtf8());
    reply.contentType = kXMLType;
    return reply;
}

// --- files ----------------------------------------------------------------------------------

Reply StandIn::stream(const RecordedRequest &request)
{
    // Cuts "/audio/" (7 characters) from the front and ".mp3" (4) from the end; "/audio/abc.mp3"
    // gives "abc". routeOf() has already made sure that both are there.
    const QString name = request.path.mid(7, request.path.size() - 7 - 4);
    // An unknown name is reported before the switch is looked at, so the text of the 404 tells the
    // two cases apart.
    if (!m_catalogue.hasStream(name))
        return textReply(QStringLiteral("No such stream: ") + request.path, 404);
    if (!m_streamsOn)
        return textReply(QStringLiteral("Streams are switched off"), 404);
    const QByteArray &file = m_streams.fileFor(name);
    Reply reply;
    reply.contentType = "audio/mpeg";
    reply.headers.append({QByteArray("Accept-Ranges"), QByteArray("bytes")});

    // One range of bytes, as players ask when they seek; several at once are answered whole.
    static const QRegularExpression range(QStringLiteral("^bytes=([0-9]*)-([0-9]*)$"));
    const QRegularExpressionMatch match = range.match(QString::fromLatin1(request.header("Range")).trimmed());
    const qint64 size = file.size();
    // "bytes=-" fits the pattern but names no range, so it is treated as no range and the whole
    // file is sent.
    if (match.hasMatch() && !(match.captured(1).isEmpty() && match.captured(2).isEmpty())) {
        qint64 first = 0;
        qint64 last = size - 1;
        if (match.captured(1).isEmpty()) { // the last n bytes
            // "bytes=-500" on a file of 80000 bytes starts at 79500, and asking for more than the
            // file holds starts at 0. Keeping 15 digits holds the number within 64 bits, as an
            // overflowing one would be read as 0.
            first = std::max<qint64>(0, size - match.captured(2).left(15).toLongLong());
        } else {
            first = match.captured(1).left(15).toLongLong();
            // An end beyond the file is lowered to its last byte instead of being refused.
            if (!match.captured(2).isEmpty())
                last = std::min(last, match.captured(2).left(15).toLongLong());
        }
        // Catches a start past the end, a reversed range such as "bytes=5-2", and "bytes=-0", for
        // which first equals the size. The header then tells the client the real length.
        if (first >= size || first > last) {
            reply.status = 416;
            reply.contentType = kTextType;
            reply.body = "Range Not Satisfiable\n";
            reply.headers.append({QByteArray("Content-Range"), QByteArray("bytes */" + QByteArray::number(size))});
            return reply;
        }
        reply.status = 206;
        // Both ends are inclusive, hence the added 1: bytes 0 to 99 are 100 bytes.
        reply.body = file.mid(first, last - first + 1);
        reply.headers.append({QByteArray("Content-Range"), QByteArray("bytes " + QByteArray::number(first) + '-'
                                                                      + QByteArray::number(last) + '/' + QByteArray::number(size))});
        return reply;
    }
    reply.body = file;
    return reply;
}

Reply StandIn::image(const RecordedRequest &request)
{
    const QString &path = request.path;
    // Finished pictures are kept by path, so a repeated request skips the drawing.
    if (const auto cached = m_images.constFind(path); cached != m_images.constEnd()) {
        Reply reply;
        reply.body = *cached;
        reply.contentType = path.endsWith(u".jpg") ? "image/jpeg" : "image/png";
        return reply;
    }
    QByteArray body;
    static const QRegularExpression lastFMImage(QStringLiteral("^/images/lastfm/([0-9a-z]+)/([0-9a-f]{16})\\.png$"));
    // At most 16 digits, so the number fits into 64 bits. A leading zero is not accepted, which
    // leaves one address per user.
    static const QRegularExpression avatar(QStringLiteral("^/images/avatar/([1-9][0-9]{0,15})\\.jpg$"));
    if (path == u"/images/camera_100.png") {
        body = cameraPlaceholderPNG(100);
    } else if (const QRegularExpressionMatch m = lastFMImage.match(path); m.hasMatch()) {
        // A size that is not in the table leaves the body empty, and the request ends in the 404
        // below.
        for (const ImageSize &size : kImageSizes) {
            if (m.captured(1) == QLatin1String(size.step))
                body = coverPNG(m.captured(2).toLatin1(), size.pixels);
        }
    } else if (const QRegularExpressionMatch m = avatar.match(path); m.hasMatch()) {
        const User *user = m_catalogue.user(m.captured(1).toLongLong());
        // A user without a photo has no avatar address; userObject() points to the camera picture
        // for them instead.
        if (user && user->hasPhoto)
            body = avatarJPEG(user->uid, 100);
    }
    if (body.isEmpty())
        return textReply(QStringLiteral("No such image: ") + path, 404);
    // Any key draws a cover, so a client asking for endless ones must not grow the cache without end.
    if (m_images.size() >= 2048)
        m_images.clear();
    m_images.insert(path, body);
    // The second call finds the entry just stored and returns from the cache branch, so the
    // content type is set in one place and the recursion goes one level deep.
    return image(request);
}

// --- control surface ------------------------------------------------------------------------

QJsonObject StandIn::requestLog(const RecordedRequest &request) const
{
    // Builds the log from the server's own record. The route is worked out again for each entry,
    // and requests without one are listed with an empty route when no filter is set.
    const QString routeFilter = request.queryValue(QStringLiteral("route"));
    const QString sinceText = request.queryValue(QStringLiteral("since"));
    const qint64 since = sinceText.isNull() ? 0 : integerParam(sinceText).value_or(-1);
    const QList<RecordedRequest> all = m_server->requests();
    QJsonArray list;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const RecordedRequest &r = all.at(i);
        // The sequence number is the position in the server's full record, counted from 1. Control
        // requests are hidden but still take a number, so gaps are normal, and since=5 lists from
        // 6 on.
        if (i + 1 <= since || r.path == u"/_control" || r.path.startsWith(u"/_control/"))
            continue;
        const QString route = routeOf(r);
        if (!routeFilter.isNull() && route != routeFilter)
            continue;
        QJsonObject entry{{QStringLiteral("seq"), qint64(i + 1)},
                          {QStringLiteral("route"), route},
                          {QStringLiteral("method"), QString::fromLatin1(r.method)},
                          {QStringLiteral("path"), r.path},
                          {QStringLiteral("rawQuery"), QString::fromUtf8(r.rawQuery)},
                          {QStringLiteral("query"), pairsJSON(r.query)},
                          {QStringLiteral("headers"), headersJSON(r.headers)},
                          {QStringLiteral("body"), QString::fromUtf8(r.body)},
                          {QStringLiteral("form"), pairsJSON(r.form)},
                          {QStringLiteral("peerAddress"), r.peerAddress.toString()},
                          {QStringLiteral("peerPort"), int(r.peerPort)},
                          {QStringLiteral("connection"), r.connectionNumber}};
        list.append(entry);
    }
    return QJsonObject{{QStringLiteral("requests"), list}};
}

// Puts back the state a test can change, so added tracks get the same numbers again. Tokens and
// Last.fm sessions are kept, and a client stays signed in across a reset. It uses the server
// pointer and so needs serve() to have been called.
void StandIn::reset()
{
    m_faults.clear();
    m_streamsOn = true;
    m_added.clear();
    m_nextPost = 1;
    qint64 highest = 0;
    for (const Track &track : std::as_const(m_catalogue.tracks))
        highest = std::max(highest, track.aid);
    m_nextAid = highest + 1000;
    m_server->clearRequests();
}

// Handles the requests under /_control. One trailing slash is dropped before comparing, so
// "/_control/" and "/_control" are the same address.
Reply StandIn::control(const RecordedRequest &request)
{
    const QString path = request.path.endsWith(u'/') && request.path.size() > 1 ? request.path.chopped(1) : request.path;
    const QByteArray &method = request.method;
    // The size is checked before the address, so a body that is too large is refused even where no
    // body is read.
    if (request.body.size() > kMaxControlBodyBytes)
        return controlError(413, QStringLiteral("a control body holds at most %1 bytes").arg(kMaxControlBodyBytes));

    if (path == u"/_control") {
        if (!isGetLike(method))
            return methodNotAllowed("GET");
        return jsonReply(QJsonObject{
            {QStringLiteral("routes"), QJsonArray::fromStringList(routeNames())},
            {QStringLiteral("control"),
             QJsonArray::fromStringList({QStringLiteral("GET /_control/requests[?route=NAME][&since=SEQ]"),
                                         QStringLiteral("DELETE /_control/requests"),
                                         QStringLiteral("GET /_control/faults"), QStringLiteral("DELETE /_control/faults"),
                                         QStringLiteral("PUT /_control/faults/ROUTE (ROUTE may be *)"),
                                         QStringLiteral("DELETE /_control/faults/ROUTE"),
                                         QStringLiteral("GET /_control/streams"),
                                         QStringLiteral("PUT /_control/streams {\"enabled\": false}"),
                                         QStringLiteral("POST /_control/reset")})}});
    }
    if (path == u"/_control/requests") {
        if (isGetLike(method)) {
            const QString since = request.queryValue(QStringLiteral("since"));
            // Unreadable text is turned into -1 and refused together with negative numbers, so
            // requestLog() receives 0 or more, or nothing.
            if (!since.isNull() && integerParam(since).value_or(-1) < 0)
                return controlError(400, QStringLiteral("\"since\" is the seq of a request, 0 or more"));
            const QString route = request.queryValue(QStringLiteral("route"));
            // A mistyped route is an error here instead of an empty list, which a test could take
            // for "no such request was made".
            if (!route.isNull() && !routeNames().contains(route))
                return controlError(404, QStringLiteral("no route \"%1\"; see GET /_control").arg(route));
            return jsonReply(requestLog(request));
        }
        if (method == "DELETE") {
            m_server->clearRequests();
            return Reply::json({}, 204);
        }
        return methodNotAllowed("GET, DELETE");
    }
    if (path == u"/_control/faults") {
        if (isGetLike(method)) {
            QJsonObject faults;
            for (const auto &[route, fault] : m_faults)
                faults.insert(route, fault.toJSON());
            return jsonReply(QJsonObject{{QStringLiteral("faults"), faults}});
        }
        if (method == "DELETE") {
            m_faults.clear();
            return Reply::json({}, 204);
        }
        return methodNotAllowed("GET, DELETE");
    }
    if (path.startsWith(u"/_control/faults/")) {
        // The 17 characters are "/_control/faults/". What follows must be "*" or a listed name in
        // its exact spelling.
        const QString route = path.mid(17);
        if (route != u"*" && !routeNames().contains(route))
            return controlError(404, QStringLiteral("no route \"%1\"; see GET /_control").arg(route));
        if (method == "PUT") {
            FaultParse parsed = parseFault(request.body);
            if (!parsed.fault)
                return controlError(400, parsed.error);
            // Edits need a body that is JSON. "*" is refused because it also covers routes that
            // answer in other formats.
            if (!parsed.fault->edits.isEmpty() && (route == u"*" || kindOf(route) != Kind::JSON))
                return controlError(400, QStringLiteral("\"edits\" change JSON replies; route \"%1\" does not answer JSON").arg(route));
            // Taken before the fault is moved into the map, since the moved-from object could no
            // longer be relied on. The reply shows the fault as it was understood.
            const QJsonObject normalised = parsed.fault->toJSON();
            // A fault that changes nothing is removed instead of stored. The route then falls back
            // to the fault on "*", so this does not exempt it from that one.
            if (parsed.fault->isNormal())
                m_faults.erase(route);
            else
                m_faults[route] = std::move(*parsed.fault);
            return jsonReply(QJsonObject{{QStringLiteral("route"), route}, {QStringLiteral("fault"), normalised}});
        }
        if (isGetLike(method)) {
            // Shows the route's own fault alone. An empty object can therefore still mean that the
            // fault on "*" applies.
            const auto it = m_faults.find(route);
            return jsonReply(QJsonObject{{QStringLiteral("route"), route},
                                         {QStringLiteral("fault"), it == m_faults.end() ? QJsonObject() : it->second.toJSON()}});
        }
        if (method == "DELETE") {
            m_faults.erase(route);
            return Reply::json({}, 204);
        }
        return methodNotAllowed("GET, PUT, DELETE");
    }
    if (path == u"/_control/streams") {
        if (method == "PUT") {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
            // For a body that is not an object this value is undefined and fails the isBool()
            // test. Further members are refused, so a mistyped name does not pass unnoticed.
            const QJsonValue enabled = document.object().value(u"enabled");
            if (error.error != QJsonParseError::NoError || !document.isObject() || !enabled.isBool()
                || document.object().size() != 1)
                return controlError(400, QStringLiteral("send {\"enabled\": true} or {\"enabled\": false}"));
            // Takes effect with the next stream request. PUT and GET then share the reply below,
            // which shows the state now in force.
            m_streamsOn = enabled.toBool();
        } else if (!isGetLike(method)) {
            return methodNotAllowed("GET, PUT");
        }
        return jsonReply(QJsonObject{{QStringLiteral("enabled"), m_streamsOn}});
    }
    if (path == u"/_control/reset") {
        if (method != "POST")
            return methodNotAllowed("POST");
        reset();
        return Reply::json({}, 204);
    }
    return controlError(404, QStringLiteral("no control address %1; see GET /_control").arg(request.path));
}

// --- sign-ins kept across starts ------------------------------------------------------------

void StandIn::saveSignIns() const
{
    // Without a work folder sign-ins live only as long as this object.
    if (m_settings.workFolder.isEmpty())
        return;
    QJsonObject sessions;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it)
        sessions.insert(it.key(), it.value());
    QJsonArray tokens;
    for (const QString &token : m_tokens)
        tokens.append(token);
    // QSaveFile writes to a temporary file and replaces the old one in commit(), so an interrupted
    // write leaves the earlier sign-ins intact. A failure gives a warning and nothing more, as the
    // sign-in itself still works in this run.
    QSaveFile file(QDir(m_settings.workFolder).filePath(QStringLiteral("sign-ins.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(compact(QJsonObject{{QStringLiteral("vk"), tokens}, {QStringLiteral("lastfm"), sessions}})) < 0
        || !file.commit())
        qWarning("zarnik-standin: cannot keep the sign-ins in %s", qPrintable(file.fileName()));
}

// Called once from the constructor. A missing file is the normal first start, and one that is not
// JSON parses to an empty object, so both leave the lists empty.
void StandIn::loadSignIns()
{
    if (m_settings.workFolder.isEmpty())
        return;
    QFile file(QDir(m_settings.workFolder).filePath(QStringLiteral("sign-ins.json")));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray tokens = saved.value(u"vk").toArray();
    for (const QJsonValue &token : tokens) {
        // Entries that are not strings are skipped, so they cannot add an empty token.
        if (token.isString())
            m_tokens.insert(token.toString());
    }
    const QJsonObject sessions = saved.value(u"lastfm").toObject();
    // Each member's name is the session key and its value the user name, as saveSignIns() writes
    // them.
    for (auto it = sessions.begin(); it != sessions.end(); ++it)
        m_sessions.insert(it.key(), it.value().toString());
}

} // namespace standin
