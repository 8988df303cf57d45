#include "DocumentsDirectory.h"
#include "KQVK.h"
#include "LastFMClient.h"
#include "ManagedObjectContext.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "Notifications.h"
#include "TestEnvironment.h"
#include "TestRoot.h"
#include "StandInSession.h"
#include "TestSoundServer.h"
#include "ZRDownloader.h"
#include "ZRPlayer.h"
#include "ZRService.h"
#include "ZRUser.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// Milliseconds allowed for each single wait. The QTRY macros return as soon as their condition
// holds, so a passing test rarely comes near it.
constexpr int kWait = 15000;

} // namespace

// One running stand-in, reached only through the product's own clients, as the application will.
class StandInClientsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestSoundServer> m_sound;
    test::StandInSession m_standin;
    // Optional because QtTest uses one object for all the tests, while the root has to be built
    // and destroyed around each of them.
    std::optional<test::Root> m_root;

private Q_SLOTS:
    void initTestCase()
    {
        m_sound = std::make_unique<test::TestSoundServer>();
        if (!m_sound->isRunning())
            qWarning("playing without a private sound server: %s", qPrintable(m_sound->errorString()));
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        QVERIFY(m_standin.base().startsWith(u"http://127.0.0.1:"));
    }

    void cleanupTestCase()
    {
        m_standin.stop();
    }

    void init()
    {
        m_root.emplace();
        m_standin.signIn();
    }

    void cleanup()
    {
        // Requests still in flight must end before the root goes away. If this wait fails, the
        // macro returns early and m_root stays set; the emplace() in the next init() then destroys
        // the old root first.
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        m_root.reset();
    }

    void searchAudioListsAndFriends()
    {
        ZRService &service = ZRService::sharedService();
        QList<CMusicPtr> found;
        bool failed = false;
        // Waiting for a result or a failure lets a refused request end the wait at once, and the
        // check of the flag then reports it. An empty result sets neither and runs into the
        // timeout.
        service.vkSearchString(QStringLiteral("Полярный Трамвай"), [&](const QList<CMusicPtr> &musics) { found = musics; },
                               [&] { failed = true; });
        QTRY_VERIFY_WITH_TIMEOUT(!found.isEmpty() || failed, kWait);
        QVERIFY(!failed);
        QVERIFY(std::all_of(found.cbegin(), found.cend(),
                            [](const CMusicPtr &m) { return m->urlString().startsWith(u"http://127.0.0.1:"); }));

        QList<CMusicPtr> mine;
        failed = false;
        service.vkLoadMusicForFriendWithUID(std::nullopt, [&](const QList<CMusicPtr> &musics) { mine = musics; },
                                            [&] { failed = true; });
        QTRY_VERIFY_WITH_TIMEOUT(!mine.isEmpty() || failed, kWait);
        // This also covers a failure: the list would then be empty, and 0 is not 30. So the flag
        // is known to be false when the next request reuses it.
        QCOMPARE(mine.size(), 30);

        // A friend whose audio is closed: an empty list, no failure.
        bool closedAnswered = false;
        service.vkLoadMusicForFriendWithUID(QStringLiteral("4673006"),
                                            [&](const QList<CMusicPtr> &musics) { closedAnswered = musics.isEmpty(); },
                                            [&] { failed = true; });
        QTRY_VERIFY_WITH_TIMEOUT(closedAnswered || failed, kWait);
        QVERIFY(!failed);

        bool loaded = false;
        // Success carries no data: the friends are read from the managed object context
        // afterwards. The signed-in user is stored there too, so the friend count has to filter on
        // isMe.
        service.vkLoadFriendsListWithSuccess([&] { loaded = true; }, [&] { failed = true; });
        QTRY_VERIFY_WITH_TIMEOUT(loaded || failed, kWait);
        QVERIFY(loaded);
        ManagedObjectContext *context = ManagedObjectContext::defaultContext();
        QCOMPARE(context->findAll<ZRUser>(ZRUserAttributes::isMe, false).size(), 25);
        QCOMPARE(context->findFirst<ZRUser>(ZRUserAttributes::isMe, true)->secondName(), QStringLiteral("Соколова"));
    }

    void wallPostIsRecorded()
    {
        QList<CMusicPtr> mine;
        // With no failure callback, a failed request shows up as a timeout of the wait below.
        ZRService::sharedService().vkLoadMusicForFriendWithUID(std::nullopt, [&](const QList<CMusicPtr> &m) { mine = m; },
                                                              nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!mine.isEmpty(), kWait);
        bool posted = false;
        ZRService::sharedService().vkPostMusic(mine.first(), QStringLiteral("Слушаю"), [&] { posted = true; }, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(posted, kWait);
        const QJsonArray posts = m_standin.recorded(QStringLiteral("wall.post"));
        QVERIFY(!posts.isEmpty());
        QString message;
        // The query is a list of name and value pairs, not an object, so the message has to be
        // searched for: the pair "message", "Слушаю" sets it. With no such pair it stays empty and
        // the comparison fails.
        for (const QJsonValue &pair : posts.last().toObject().value(u"query").toArray()) {
            if (pair.toArray().at(0).toString() == u"message")
                message = pair.toArray().at(1).toString();
        }
        QCOMPARE(message, QStringLiteral("Слушаю"));
    }

    void lastFMLookupsSignInAndScrobble()
    {
        auto music = std::make_shared<CMusic>();
        music->setMID(QStringLiteral("1"));
        music->setArtist(QStringLiteral("Полярный Трамвай"));
        music->setTitle(QStringLiteral("Мокрая дождь"));
        QStringList answers;
        QObject observer;
        NotificationCenter &center = NotificationCenter::defaultCenter();
        // Listens for both outcomes of each kind of lookup. Two lookups are started below and one
        // notification is expected from each, hence the wait for two answers. The info lookup must
        // succeed, while the similar tracks may be found or not.
        for (const QString &name : {NTF_MUSIC_COVER_DID_FIND, NTF_MUSIC_COVER_DID_NOT_FIND, NTF_MUSIC_INFO_DID_FIND,
                                    NTF_MUSIC_INFO_DID_NOT_FIND, NTF_MUSIC_SIMILAR_DID_FIND, NTF_MUSIC_SIMILAR_DID_NOT_FIND})
            center.addObserver(name, &observer, [&answers](const Notification &n) { answers << n.name; });
        ZRService &service = ZRService::sharedService();
        service.lastFMGetInfoOfMusic(music);
        service.lastFMGetSimilarMusicForMusic(music);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, kWait);
        QVERIFY(answers.contains(NTF_MUSIC_INFO_DID_FIND));

        LastFMClient &lastFM = LastFMClient::sharedClient();
        QVariantMap session;
        lastFM.getSessionForUser(QStringLiteral("zarnik_demo"), QStringLiteral("standin-demo"),
                                 [&](const QVariantMap &result) { session = result; }, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!session.isEmpty(), kWait);
        QVERIFY(!session.value(QStringLiteral("key")).toString().isEmpty());
        // The key from the sign-in has to be set on the shared client before the scrobble below,
        // which passes no key of its own.
        lastFM.setSession(session.value(QStringLiteral("key")).toString());
        QVariantMap scrobbled;
        lastFM.sendScrobbledTrack(music->title(), music->artist(), std::nullopt, 183, 1700000000,
                                  [&](const QVariantMap &result) { scrobbled = result; }, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!scrobbled.isEmpty(), kWait);
        // One track was sent, so exactly one must be counted as accepted.
        QCOMPARE(scrobbled.value(QStringLiteral("accepted")).toInt(), 1);
    }

    void aStreamPlaysAndAFavouriteIsDownloaded()
    {
        QList<CMusicPtr> mine;
        ZRService::sharedService().vkLoadMusicForFriendWithUID(std::nullopt, [&](const QList<CMusicPtr> &m) { mine = m; },
                                                              nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!mine.isEmpty(), kWait);
        // A short track, so that the download is quick.
        const auto shortest = std::min_element(mine.cbegin(), mine.cend(), [](const CMusicPtr &a, const CMusicPtr &b) {
            return a->duration() < b->duration();
        });
        const CMusicPtr music = *shortest;

        ZRPlayer &player = ZRPlayer::sharedPlayer();
        // The player gets the whole list and a start position, computed as the distance from the
        // beginning: the third track gives 2.
        player.playMusicsArray(mine, int(shortest - mine.cbegin()));
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), ZRPlayerStatePlaying, kWait);
        QCOMPARE(player.currentPlayingMusic(), music);
        player.stop();

        ZRDownloader &downloader = ZRDownloader::sharedDownloader();
        downloader.downloadMusic(music);
        QTRY_COMPARE_WITH_TIMEOUT(downloader.getMusicDownloadingStateForMusic(music), ZRMusicDownloadingStateDownloaded, kWait);
        // A missing file has size 0 here, so this checks both that the file exists and that it
        // holds more than a token amount of data.
        QVERIFY(QFileInfo(music->filePath()).size() > 1000);
        QFile::remove(music->filePath());
    }
};

ZARNIK_GUI_TEST_MAIN(StandInClientsTest)
#include "tst_standinclients.moc"
