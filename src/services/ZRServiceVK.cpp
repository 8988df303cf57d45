// The facade's VK half: search, audio lists, the friends list, adding audio, the wall post and
// sign-out. The sign-in, which needs the web page, is in ZRServiceLogin.cpp.
#include "ZRService.h"

#include "Callback.h"
#include "CrashReporter.h"
#include "KQVK.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "ServicesLogging.h"
#include "UsageAnalytics.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "VKReplyReaders.h"
#include "ZRSearchHistoryManager.h"
#include "ZRUser.h"

#include <QVariant>

using VKReplyReaders::User;

namespace {

// The library context, or a logged failure when there is none to write the users into.
ManagedObjectContext *libraryContext(const ManagedObjectStack &store)
{
    ManagedObjectContext *context = store.context();
    if (!context)
        qCWarning(lcServices) << "friends list: no library to keep the users in";
    return context;
}

} // namespace

// The callbacks below reach only objects that outlive every request of the VK client (the
// notification centre, the store, the reports, the client itself), never the facade.

void ZRService::vkLogout()
{
    m_vk.logout();
}

void ZRService::vkSearchString(const QString &query, VKMusicsSuccess success, VKFailure failure)
{
    post(NTF_SEARCH_DID_START);
    setLastSearchString(query);
    m_history.addStringToHistory(query);

    NotificationCenter &center = m_notifications;
    const auto fail = [&center, failure] {
        callIfSet(failure);
        center.post(NTF_SEARCH_DID_FAIL);
    };
    m_vk.searchString(
        query,
        [&center, success, fail](const QJsonValue &response) {
            const std::optional<VKReplyReaders::SearchReply> reply = VKReplyReaders::readSearchReply(response);
            if (!reply) {
                qCWarning(lcServices) << "search reply without the count of matches";
                fail();
                return;
            }
            callIfSet(success, reply->musics);
            center.post(NTF_SEARCH_DID_FINISH, {{QStringLiteral("count"), reply->countText},
                                         {QStringLiteral("musicsArray"), QVariant::fromValue(reply->musics)}});
        },
        fail);
}

void ZRService::vkLoadFriendsListWithSuccess(VKSuccess success, VKFailure failure)
{
    post(NTF_FRIENDS_LIST_UPDATE_DID_START);
    NotificationCenter &center = m_notifications;
    const ManagedObjectStack &store = m_store;
    const auto fail = [&center, failure] {
        callIfSet(failure);
        center.post(NTF_FRIENDS_LIST_UPDATE_DID_FAIL);
    };

    const auto friendsArrived = [&center, &store, success, fail](const QJsonValue &response) {
        ManagedObjectContext *context = libraryContext(store);
        if (!context) {
            fail();
            return;
        }
        for (const std::shared_ptr<ZRUser> &old : context->findAll<ZRUser>(ZRUserAttributes::isMe, false))
            context->deleteObject(old.get());
        for (const User &user : VKReplyReaders::readFriendsReply(response))
            VKReplyReaders::applyUser(user, false, *ZRUser::insertInManagedObjectContext(context));
        // A failed save is logged by the context and kept for the next one; the library the
        // screens read already holds the new list.
        context->save();
        center.post(NTF_FRIENDS_LIST_UPDATE_DID_FINISH);
        callIfSet(success);
    };

    // Both reports keep the user as "<VK id> <surname> <first name>".
    const auto handOverUserName = [&defaults = m_defaults, &crashReporter = m_crashReporter,
                                   &analytics = m_analytics](const User &me) {
        const QString storedID = defaults.stringForKey(UD_USER_ID_VK);
        const QString userName = (storedID.isNull() ? QStringLiteral("(null)") : storedID) + u' ' + me.secondName
                                 + u' ' + me.firstName;
        crashReporter.setUserName(userName);
        analytics.setUserID(userName);
    };
    KQVK &vk = m_vk;
    vk.loadMeWithSuccess(
        [&vk, &store, fail, friendsArrived, handOverUserName](const QJsonValue &response) {
            const std::optional<User> me = VKReplyReaders::readMeReply(response);
            if (!me) {
                qCWarning(lcServices) << "users.get reply without the signed-in user";
                fail();
                return;
            }
            ManagedObjectContext *context = libraryContext(store);
            if (!context) {
                fail();
                return;
            }
            std::shared_ptr<ZRUser> record = context->findFirst<ZRUser>(ZRUserAttributes::isMe, true);
            if (!record)
                record = ZRUser::insertInManagedObjectContext(context);
            // Saved together with the friends.
            VKReplyReaders::applyUser(*me, true, *record);
            handOverUserName(*me);
            vk.loadFriendsListWithSuccess(friendsArrived, fail);
        },
        fail);
}

void ZRService::vkLoadMusicForFriendWithUID(const std::optional<QString> &uid, VKMusicsSuccess success,
                                            VKFailure failure)
{
    KQVK &vk = m_vk;
    QString userID;
    if (uid) {
        userID = *uid;
    } else {
        vk.isAuth(); // the stored sign-in, not an id left over from an earlier one
        userID = vk.user_id().value_or(QString());
    }
    vk.loadMusicForFriendWithUID(
        userID,
        [success, failure](const QJsonValue &response) {
            const std::optional<QList<CMusicPtr>> musics = VKReplyReaders::readAudioListReply(response);
            if (!musics) {
                qCWarning(lcServices) << "audio list reply that is no list";
                callIfSet(failure);
                return;
            }
            callIfSet(success, *musics);
        },
        failure);
}

void ZRService::vkAddMusicWithMusicID(const QString &musicID, const QString &ownerID, VKSuccess success,
                                      VKFailure failure)
{
    m_vk.addMusicWithMusicID(
        musicID, ownerID,
        [&center = m_notifications, success] {
            center.post(NTF_MY_MUSICS_UPDATED);
            callIfSet(success);
        },
        failure);
}

void ZRService::vkPostMusic(const CMusicPtr &music, const QString &message, VKSuccess success, VKFailure failure)
{
    // Without a track there is nothing to attach.
    if (!music) {
        callIfSet(failure);
        return;
    }
    m_vk.postMusicWithID(music->mID(), music->ownerID(), message, success, failure);
}
