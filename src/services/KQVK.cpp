/*
 * Talks to the VK web API on behalf of the signed-in user. The public calls describe a method, its
 * parameters and its reply handling, and pass that to one common request routine, which checks the
 * sign-in, adds the token, counts network activity and tracks the running operation. Replies come
 * back as JSON objects, and each call decides for itself what counts as success. The token lives
 * in the keychain and the user id in the defaults; both are read again before each request.
 */
#include "KQVK.h"

#include "AppConfig.h"
#include "Callback.h"
#include "CookieStorage.h"
#include "DictionaryExtensions.h"
#include "JSONText.h"
#include "Keychain.h"
#include "LogRedaction.h"
#include "NetworkActivity.h"
#include "ServicesLogging.h"
#include "SharedInstance.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "VKReplyReaders.h"
#include "ZRSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kProfileFields = QStringLiteral("uid,first_name,last_name,photo_medium");

// Objects and arrays become compact JSON. Other values go through QVariant, so null and undefined
// give an empty string.
QString describe(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return value.toVariant().toString();
}

// The number "error_code" starts with, whatever JSON type it came as.
int errorCodeOf(const QJsonObject &reply)
{
    // A missing or non-object "error" turns into an empty object, so the lookup of the code needs
    // no check of its own.
    return VKReplyReaders::leadingIntegerValue(
        textFormOfJSONValue(reply.value(u"error").toObject().value(u"error_code")));
}

} // namespace

KQVK &KQVK::sharedVK()
{
    return SharedInstance<KQVK>::require("KQVK::sharedVK");
}

KQVK::KQVK(const Dependencies &dependencies)
    : m_defaults(dependencies.defaults)
    , m_keychain(dependencies.keychain)
    , m_cookies(dependencies.cookies)
    , m_http(dependencies.http)
    , m_activity(dependencies.activity)
    , m_settings(dependencies.settings)
{
}

KQVK::~KQVK()
{
    // Dropped before the cancelling starts: a completion handler that runs from now on sees the
    // expired pointer and returns, so it neither edits the list being walked nor lowers the
    // activity count a second time.
    m_alive.reset();
    for (const HTTPOperationPtr &operation : std::as_const(m_running)) {
        operation->cancel();
        m_activity.decrementActivityCount();
    }
}

// Modes other than duration and date, unknown values included, fall back to "2".
QString KQVK::sortValueForSearchMode(quint32 searchMode)
{
    switch (searchMode) {
    case ZRSearchModeDuration:
        return QStringLiteral("1");
    case ZRSearchModeDate:
        return QStringLiteral("0");
    default:
        return QStringLiteral("2");
    }
}

QUrl KQVK::methodURL(const QString &method, const QueryPairs &pairs)
{
    return HTTPClient::urlWithQuery(AppConfig::vkAPIEndpoint() + QStringLiteral("/method/") + method, pairs);
}

// Besides answering, this refreshes m_user_id and m_token from storage, and the request code
// relies on that. Both must be present; an id stored as an empty but non-null string still counts.
bool KQVK::isAuth()
{
    const QString userID = m_defaults.stringForKey(UD_USER_ID_VK);
    m_user_id = userID.isNull() ? std::nullopt : std::optional<QString>(userID);
    m_token = m_keychain.value(UD_TOKEN_VK);
    return m_user_id.has_value() && m_token.has_value();
}

// The local sign-out does not wait for the server: the request is sent, and cookies, token and
// user id are cleared whatever its outcome.
void KQVK::logout()
{
    const QUrl logoutURL(AppConfig::vkAPIEndpoint() + QStringLiteral("/oauth/logout"));
    // The handler captures nothing, so it does not depend on this client still existing. The
    // request is not added to m_running either, so the destructor does not cancel it.
    m_http.getJSON(logoutURL, [](const HTTPOperationPtr &, const HTTPResult &result) {
        if (result.ok())
            qCDebug(lcVKReplies).noquote() << redactedForLog(describe(result.json));
    });

    CookieStorage &cookies = m_cookies;
    const QString domain = AppConfig::vkDomain();
    for (const HTTPCookie &cookie : cookies.cookies()) {
        if (cookie.commentURL.isEmpty() || cookie.commentURL.toString().contains(domain, Qt::CaseInsensitive))
            cookies.deleteCookie(cookie);
    }

    // Without a stored token there is nothing to remove, so repeated calls skip the writes.
    // m_user_id keeps its old value until isAuth reads the defaults again.
    if (m_keychain.value(UD_TOKEN_VK).has_value()) {
        m_keychain.removeValue(UD_TOKEN_VK);
        m_defaults.removeObjectForKey(UD_USER_ID_VK);
        m_defaults.synchronize();
        m_token.reset();
    }
}

// Sends one call and routes its outcome. A missing sign-in ends in failure, before this method
// returns; an object reply goes to onReply, even when it carries a VK error; anything else goes to
// onError if set, otherwise to failure. A cancelled request calls none of them.
void KQVK::request(Call call)
{
    // Has to come first, because it loads the token dereferenced below and the user id that some
    // parameter builders dereference.
    if (!isAuth()) {
        logout();
        callIfSet(call.failure);
        return;
    }
    // Calls that pass a list are exclusive within their kind: a new search cancels the earlier
    // search but leaves a running friend's music request alone.
    if (call.replacedByNewer) {
        for (const HTTPOperationPtr &operation : *call.replacedByNewer)
            operation->cancel();
    }

    // The parameters are built only now, after the sign-in check, so they carry the current user
    // id and settings. The builder runs before this method returns, which is why it may capture
    // the client directly.
    QueryPairs pairs = call.pairs ? call.pairs() : QueryPairs();
    pairs.append({QStringLiteral("access_token"), *m_token});
    m_activity.incrementActivityCount();
    QList<HTTPOperationPtr> *const kind = call.replacedByNewer;
    HTTPOperationPtr operation = m_http.getJSON(
        methodURL(call.method, pairs),
        [this, alive = std::weak_ptr<int>(m_alive), kind, call](const HTTPOperationPtr &operation,
                                                                 const HTTPResult &result) {
            if (alive.expired())
                return; // a client destroyed meanwhile has settled its requests already
            // The bookkeeping comes before the callbacks and also covers cancelled requests;
            // otherwise the activity count would stay raised after a cancellation.
            m_activity.decrementActivityCount();
            m_running.removeOne(operation);
            if (kind)
                kind->removeOne(operation);
            // A cancelled request reports nothing; only a newer one of its kind cancels.
            if (result.isCancelled())
                return;
            // A reply that is not an object is no VK reply at all.
            if (result.ok() && result.json.isObject())
                call.onReply(result.json.toObject());
            else if (call.onError)
                call.onError();
            else
                callIfSet(call.failure);
        });
    // The operation is entered in up to two lists: m_running lets the destructor cancel it, and
    // the list of its kind lets a newer request replace it.
    m_running.append(operation);
    if (kind)
        kind->append(operation);
}

// The failure callback is handed over twice: once for a missing sign-in or a failed transfer, and
// once inside the reply handler for an answer with an error or without a "response".
void KQVK::searchString(const QString &query, ValueSuccess success, Failure failure)
{
    request({QStringLiteral("audio.search"),
             [this, query] {
                 return QueryPairs{{QStringLiteral("q"), query},
                                   {QStringLiteral("auto_complete"), QStringLiteral("1")},
                                   {QStringLiteral("sort"), sortValueForSearchMode(m_settings.searchMode())},
                                   {QStringLiteral("count"), QString::number(VKReplyReaders::kSearchCount)}};
             },
             failure, &m_currentSearchOperationsArray,
             [success, failure](const QJsonObject &reply) {
                 // Only the presence of the key is tested, so the caller receives the value in
                 // whatever JSON type it has.
                 if (!containsError(reply) && reply.contains(u"response"))
                     callIfSet(success, reply.value(u"response"));
                 else
                     callIfSet(failure);
             }});
}

// No list is passed here, so several additions can run side by side without cancelling each other.
void KQVK::addMusicWithMusicID(const QString &musicID, const QString &ownerID, Success success, Failure failure)
{
    request({QStringLiteral("audio.add"),
             [musicID, ownerID] {
                 return QueryPairs{{QStringLiteral("aid"), musicID}, {QStringLiteral("oid"), ownerID}};
             },
             failure, nullptr,
             [success, failure](const QJsonObject &reply) {
                 if (!containsError(reply) && reply.contains(u"response"))
                     callIfSet(success);
                 else
                     callIfSet(failure);
             }});
}

namespace {

// Friends and the own record: an error fails; otherwise the list, or nothing when it is no list.
void handleUserList(const QJsonObject &reply, const KQVK::ValueSuccess &success, const KQVK::Failure &failure)
{
    if (containsError(reply)) {
        callIfSet(failure);
        return;
    }
    const QJsonValue response = reply.value(u"response");
    // An undefined value tells the caller that the call worked but brought no list, which differs
    // from an empty array.
    callIfSet(success, response.isArray() ? response : QJsonValue(QJsonValue::Undefined));
}

} // namespace

// The two methods share everything but the name of the user parameter: "uid" for friends.get and
// "uids" for users.get.
void KQVK::requestUserList(const QString &method, const QString &userKey, ValueSuccess success, Failure failure)
{
    request({method,
             [this, userKey] {
                 return QueryPairs{{userKey, *m_user_id},
                                   {QStringLiteral("fields"), kProfileFields},
                                   {QStringLiteral("order"), QStringLiteral("name")}};
             },
             failure, nullptr,
             [success, failure](const QJsonObject &reply) { handleUserList(reply, success, failure); }});
}

void KQVK::loadFriendsListWithSuccess(ValueSuccess success, Failure failure)
{
    requestUserList(QStringLiteral("friends.get"), QStringLiteral("uid"), std::move(success), std::move(failure));
}

void KQVK::loadMeWithSuccess(ValueSuccess success, Failure failure)
{
    requestUserList(QStringLiteral("users.get"), QStringLiteral("uids"), std::move(success), std::move(failure));
}

// Success may carry an undefined value, either because access is denied or because the reply has
// no "response", so callers must handle that as well as a list.
void KQVK::loadMusicForFriendWithUID(const QString &uid, ValueSuccess success, Failure failure)
{
    const QueryPairs pairs{{QStringLiteral("uid"), uid}};
    // Logged without its query: the token and the user travel in it.
    const QString logged = methodURL(QStringLiteral("audio.get"), {}).adjusted(QUrl::RemoveQuery).toString();
    request({QStringLiteral("audio.get"), [pairs] { return pairs; }, failure, &m_currentLoadFriendsMusicOperationsArray,
             [success, failure, logged](const QJsonObject &reply) {
                 // Logged for each object reply, before it is checked for a VK error; the word
                 // refers to the transfer alone.
                 qCInfo(lcVK).noquote() << QStringLiteral("SUCCESS: %1").arg(logged);
                 if (containsError(reply)) {
                     if (errorCodeOf(reply) == 201) { // no access to that user's audio
                         callIfSet(success, QJsonValue(QJsonValue::Undefined));
                     } else {
                         callIfSet(failure);
                     }
                     return;
                 }
                 callIfSet(success, reply.contains(u"response") ? reply.value(u"response") : QJsonValue(QJsonValue::Undefined));
             },
             [failure, logged] {
                 // Replaces the plain failure path for failed transfers so that they are logged. A
                 // missing sign-in goes straight to the failure callback and leaves no such line.
                 qCInfo(lcVK).noquote() << QStringLiteral("FAILURE: %1").arg(logged);
                 callIfSet(failure);
             }});
}

void KQVK::postMusicWithID(const QString &musicID, const QString &ownerID, const QString &message, Success success,
                           Failure failure)
{
    request({QStringLiteral("wall.post"),
             [musicID, ownerID, message] {
                 // Owner 5 and music 7 give "audio5_7," followed by the store link, so the post
                 // carries the track and the link as two attachments.
                 return QueryPairs{{QStringLiteral("message"), message},
                                   {QStringLiteral("attachments"),
                                    QStringLiteral("audio") + ownerID + u'_' + musicID + u',' + AppConfig::storeLink()}};
             },
             failure, nullptr,
             [success, failure](const QJsonObject &reply) {
                 // The reply passes through the redaction before it reaches the log, and it is
                 // logged whether the post worked or not.
                 qCDebug(lcVKReplies).noquote() << redactedForLog(describe(reply));
                 if (containsError(reply) || !reply.contains(u"response"))
                     callIfSet(failure);
                 else
                     callIfSet(success);
             }});
}
