/*
 * Checks that the shared accessors lead to the objects of the living root and to nothing once it
 * has gone. Each test builds its roots in inner scopes, so that a closing brace is the moment the
 * root ends. A local HTTP server takes both the VK and the Last.fm requests, which lets one test
 * hold replies back while the root is destroyed.
 */
#include "AppRoot.h"
#include "TestEnvironment.h"
#include "TestHTTPServer.h"
#include "TestRoot.h"
#include "UserDefaultsKeys.h"

#include <QPointer>

using test::Reply;
using test::TestHTTPServer;

// The composition root: what it makes, what the accessors return, and what its end leaves.
class AppRootTest : public QObject
{
    Q_OBJECT

    TestHTTPServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.isListening());
        // Set before the tests make their first root. Both services share one server, and the
        // paths tell them apart: "/method/..." for VK, "/2.0/" for Last.fm.
        qputenv("ZARNIK_VK_API_ENDPOINT", m_server.baseURL().toUtf8());
        qputenv("ZARNIK_LASTFM_ENDPOINT", m_server.baseURL().toUtf8());
    }

    void accessorsReturnTheRootsInstancesWhileItLives()
    {
        {
            test::Root root;
            QCOMPARE(&ZRService::sharedService(), &root.service());
            QCOMPARE(&ZRPlayer::sharedPlayer(), &root.player());
            QCOMPARE(&ZRDownloader::sharedDownloader(), &root.downloader());
            QCOMPARE(&KQVK::sharedVK(), &root.vk());
            QCOMPARE(&ZRLastFM::sharedLastFM(), &root.lastFM());
            QCOMPARE(&LastFMClient::sharedClient(), &root.lastFMClient());
            QCOMPARE(&HTTPClient::shared(), &root.httpClient());
            QCOMPARE(&NotificationCenter::defaultCenter(), &root.notificationCenter());
            QCOMPARE(ManagedObjectContext::defaultContext(), root.store().context());
            QVERIFY(ManagedObjectContext::defaultContext()->isOpen());
            // The HTTP client keeps the cookies of the one storage.
            QCOMPARE(root.httpClient().cookieJar(), root.cookieStorage().networkCookieJar());
        }
        // Asked through get(), which can answer null, where the accessors above return references.
        QCOMPARE(SharedInstance<ZRService>::get(), nullptr);
        QCOMPARE(SharedInstance<NotificationCenter>::get(), nullptr);
        QCOMPARE(ManagedObjectContext::defaultContext(), nullptr);
    }

    void aSecondRootMakesFreshObjects()
    {
        QString firstSearch;
        {
            test::Root first;
            first.service().setLastSearchString(QStringLiteral("Кино"));
            firstSearch = ZRService::sharedService().lastSearchString();
        }
        test::Root second;
        // Shows that the first root did hold the text. Without this the empty string below would
        // prove nothing.
        QCOMPARE(firstSearch, QStringLiteral("Кино"));
        QCOMPARE(ZRService::sharedService().lastSearchString(), QStringLiteral(""));
    }

    // Requests still on their way when the root goes call nobody back, later or ever.
    void requestsInFlightDieWithTheRoot()
    {
        Reply slow = Reply::json(R"({"response":[0]})");
        // Long enough for both requests to be still open when they are counted and the root is
        // destroyed.
        slow.delayMs = 300;
        m_server.route(QStringLiteral("/method/audio.search"), slow);
        m_server.route(QStringLiteral("/2.0/"), slow);
        // Declared outside the root's scope, because the callbacks hold a reference to it and it
        // is read after the root has gone.
        int callbacks = 0;
        {
            test::Root root;
            root.keychain().setValue(UD_TOKEN_VK, QStringLiteral("token"));
            root.userDefaults().setString(UD_USER_ID_VK, QStringLiteral("42"));
            root.service().vkSearchString(QStringLiteral("slow"), [&](const QList<CMusicPtr> &) { ++callbacks; },
                                          [&] { ++callbacks; });
            auto music = std::make_shared<CMusic>();
            music->setMID(QStringLiteral("1"));
            music->setTitle(QStringLiteral("Группа крови"));
            music->setArtist(QStringLiteral("Кино"));
            root.lastFM().getInfoOfArtist(music->artist(), [&](const std::optional<QVariantMap> &) { ++callbacks; });
            // Both requests must have reached the server before the root ends. Otherwise no
            // callback would come simply because nothing had been sent.
            QVERIFY(m_server.waitForRequests(2));
            QCOMPARE(root.networkActivity().activityCount(), 2);
        }
        // Twice the 300 ms delay of the replies.
        QTest::qWait(600); // the replies would have come by now
        QCOMPARE(callbacks, 0);
        test::Root next; // and the next root starts from nothing
        QCOMPARE(next.networkActivity().activityCount(), 0);
        QCOMPARE(next.httpClient().runningOperationCount(), 0);
    }
};

ZARNIK_GUI_TEST_MAIN(AppRootTest)
#include "tst_approot.moc"
