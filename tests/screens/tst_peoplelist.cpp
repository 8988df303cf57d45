#include "ActivityIndicator.h"
#include "AlertView.h"
#include "AppWindow.h"
#include "CPeopleListViewController.h"
#include "CPersonTableViewCell.h"
#include "CTracksListViewController.h"
#include "ElidedLabel.h"
#include "Finger.h"
#include "ImageLoader.h"
#include "ImageView.h"
#include "ManagedObjectContext.h"
#include "NavigationController.h"
#include "NetworkActivity.h"
#include "ScreenHost.h"
#include "Screenshot.h"
#include "StandInSession.h"
#include "TestHTTPServer.h"
#include "TestRoot.h"
#include "Theme.h"
#include "WidgetTestMain.h"
#include "ZRService.h"
#include "ZRUser.h"

#include <QBuffer>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// An upper bound in milliseconds, not a pause: a wait ends as soon as its condition holds. The
// plain QTRY_VERIFY calls further down use Qt's own default of five seconds, as they wait for a
// slide and not for a reply.
constexpr int kWait = test::StandInSession::kWaitMs;

using UserPtr = std::shared_ptr<ZRUser>;

// Friends of the stand-in's catalogue: two with audio, one whose audio is closed.
const QString kWithAudio = QStringLiteral("Морозов");
// Has to be a different person from kWithAudio, since the test with two taps tells the requests
// apart by uid.
const QString kOtherWithAudio = QStringLiteral("Кузнецова");
const QString kClosedAudio = QStringLiteral("Лебедева");

// Encodes a 24 by 24 picture of one colour in memory, so no picture files have to be kept beside
// the tests.
QByteArray png(const QColor &colour)
{
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    QByteArray bytes;
    // The buffer writes straight into bytes, which therefore holds the finished PNG once save()
    // returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Surname first, the same form the cells use, so the result can be compared with a label's text
// directly.
QString nameOf(const UserPtr &user)
{
    return user->secondName() + u' ' + user->firstName();
}

} // namespace

// The people list on the friends stack, driven by the mouse in a shown window, over the real
// facade, library and image loader against the local stand-in of VK (and a local server of
// pictures where the avatars must misbehave).
class PeopleListTest : public QObject
{
    Q_OBJECT

    test::StandInSession m_standin;
    // Supplies the HTTP client the image loader is built on, so it has to be made before the
    // loader and dropped after it.
    std::optional<test::Root> m_root;
    // Kept apart from the loader so that the folder survives a loader restart within a test;
    // init() replaces it, so no test finds the pictures of the one before.
    std::unique_ptr<QTemporaryDir> m_imageCache;
    std::optional<Installed<ImageLoader>> m_loader;
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<test::Finger> m_finger;
    // The test shares ownership of both controllers with the window, so closing the window alone
    // would not release them; closeWindow() resets these two as well.
    std::shared_ptr<NavigationController> m_stack;
    std::shared_ptr<CPeopleListViewController> m_people;

    // A fresh loader over the cache folder of this test: its memory is empty, its disk is not.
    void startImageLoader()
    {
        // The old loader is gone before the new one is set up over the same folder. On the first
        // call of a test there is nothing to drop and this does nothing.
        m_loader.reset();
        ImageLoader::Options options;
        options.diskCacheDirectory = m_imageCache->filePath(QStringLiteral("images"));
        m_loader.emplace(m_root->httpClient(), options);
    }

    // The people list as the root of a stack without a bar, below the status bar, as the browse
    // page holds it.
    void show()
    {
        // Built here and not in init(), which lets a test store and save records before the list
        // first reads the library. Needs an open window.
        m_people = std::make_shared<CPeopleListViewController>();
        m_stack = std::make_shared<NavigationController>(m_people);
        m_window->setRootViewController(std::make_shared<test::ScreenHost>(m_stack));
    }

    // The finger was built on the window's raw pointer, so it goes first; the window goes before
    // the test lets go of its controllers. It can be called in the middle of a test, followed by
    // openWindow() and show().
    void closeWindow()
    {
        m_finger.reset();
        m_window.reset();
        m_stack.reset();
        m_people.reset();
    }

    // Mouse input and visibility checks need a window that is really on screen, hence the wait for
    // exposure. The finger belongs to this one window, so a new window always comes with a new
    // finger.
    void openWindow()
    {
        m_window = std::make_unique<AppWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_finger = std::make_unique<test::Finger>(m_window.get());
    }

    static ManagedObjectContext *library() { return ManagedObjectContext::defaultContext(); }

    // Inserts without saving: the caller saves once after its last person. Leaving out the avatar
    // stands for a person without a picture address.
    static UserPtr store(const QString &uid, const QString &secondName, const QString &firstName, bool isMe,
                         const QString &avatar = {})
    {
        auto user = ZRUser::insertInManagedObjectContext(library());
        user->setUid(uid);
        user->setSecondName(secondName);
        user->setFirstName(firstName);
        user->setIsMeValue(isMe);
        user->setAvatarURLString(avatar);
        return user;
    }

    // The friends list as the root screen loads it after the sign-in.
    bool loadFriends()
    {
        // Shared with both callbacks, so a reply that comes after the wait has timed out still
        // writes to live memory and not to a finished stack frame. Empty means no answer yet, true
        // and false are the two outcomes.
        auto outcome = std::make_shared<std::optional<bool>>();
        ZRService::sharedService().vkLoadFriendsListWithSuccess([outcome] { *outcome = true; },
                                                                [outcome] { *outcome = false; });
        // The wait runs the event loop, without which the reply could not be delivered.
        if (!QTest::qWaitFor([&] { return outcome->has_value(); }, kWait))
            qWarning("no answer from the stand-in");
        // No answer in time counts as a failed load.
        return outcome->value_or(false);
    }

    // Asks the service directly, which gives the tests an expected track list that does not come
    // from the controller under test. The request is recorded like any other, so a test that
    // counts audio requests clears the record afterwards. A failure and a timeout both give an
    // empty list, so a caller that depends on tracks has to check for that.
    QList<QString> audioOf(const QString &uid)
    {
        auto result = std::make_shared<std::optional<QList<QString>>>();
        ZRService::sharedService().vkLoadMusicForFriendWithUID(
            uid,
            [result](const QList<CMusicPtr> &musics) {
                QList<QString> ids;
                for (const CMusicPtr &music : musics)
                    ids.append(music->mID());
                *result = ids;
            },
            [result] { *result = QList<QString>(); });
        if (!QTest::qWaitFor([&] { return result->has_value(); }, kWait))
            qWarning("no answer from the stand-in");
        return result->value_or(QList<QString>());
    }

    // Keeps the order of the tracks, so comparing two results also compares their order.
    static QList<QString> idsOf(const QList<CMusicPtr> &musics)
    {
        QList<QString> ids;
        for (const CMusicPtr &music : musics)
            ids.append(music->mID());
        return ids;
    }

    // The index in friendsArray() is also the table row, as there is one section. The first match
    // wins and an unknown surname gives -1. Look the row up again after a reload, since rows may
    // have moved.
    int rowOf(const QString &secondName) const
    {
        const QList<UserPtr> people = m_people->friendsArray();
        for (int row = 0; row < people.size(); ++row) {
            if (people[row]->secondName() == secondName)
                return row;
        }
        return -1;
    }

    // A missing cell or one of another class comes back as null. Cells are reused for other rows
    // on scrolling, so a pointer kept from here stands for this row only while the row stays in
    // view.
    CPersonTableViewCell *cellAt(int row) const
    {
        return qobject_cast<CPersonTableViewCell *>(
            m_people->table()->cellForRowAtIndexPath(IndexPath::indexPathForRow(row, 0)));
    }

    // The section is dropped because the table has just one.
    QList<int> visibleRows() const
    {
        QList<int> rows;
        for (const IndexPath &indexPath : m_people->table()->indexPathsForVisibleRows())
            rows.append(indexPath.row);
        return rows;
    }

    // Looks only at rows in view, and counts a spinner only if it is both visible and animating.
    // When a cell breaks the rule below, the result is a list holding -1, which matches no
    // expected list and so makes the caller's comparison fail.
    QList<int> rowsShowingTheSpinner() const
    {
        QList<int> rows;
        for (int row : visibleRows()) {
            CPersonTableViewCell *cell = cellAt(row);
            const bool spinning = cell->activityIndicatorView()->isVisible()
                                  && cell->activityIndicatorView()->isAnimating();
            // The spinner stands in the arrow's place: never both, never neither.
            if (spinning == cell->disclosureIndicatorImageView()->isVisible())
                return {-1};
            if (spinning)
                rows.append(row);
        }
        return rows;
    }

    // An empty table counts as not loaded: all_of is true for an empty range, so without the first
    // check a wait could end before any row is there.
    bool visibleAvatarsLoaded() const
    {
        const QList<int> rows = visibleRows();
        return !rows.isEmpty() && std::all_of(rows.cbegin(), rows.cend(), [this](int row) {
            return !cellAt(row)->avatarImageView()->image().isNull();
        });
    }

    // One entry for each row, duplicates included, cut down to the path so that it can be matched
    // with the keys of avatarRequests().
    QStringList avatarsOfVisibleRows() const
    {
        QStringList addresses;
        for (int row : visibleRows())
            addresses.append(QUrl(m_people->friendsArray().at(row)->avatarURLString()).path());
        return addresses;
    }

    // Every address the stand-in was asked for an avatar at, with how often.
    QMap<QString, int> avatarRequests() const
    {
        // A path seen for the first time starts at 0, so two requests for one picture give 2. The
        // map keeps its keys in ascending order, which the comparison with a sorted list relies
        // on.
        QMap<QString, int> counts;
        for (const QJsonValue request : m_standin.recorded(QStringLiteral("avatar")))
            ++counts[request[u"path"].toString()];
        return counts;
    }

    // The uid each audio list was asked for with, oldest first.
    QStringList audioRequests() const
    {
        // The query is recorded as an array of name and value pairs: from ["uid", "7"] the "7" is
        // taken, and pairs with other names are passed over. A request without a uid adds nothing.
        QStringList uids;
        for (const QJsonValue request : m_standin.recorded(QStringLiteral("audio.get"))) {
            for (const QJsonValue pair : request[u"query"].toArray()) {
                if (pair[0].toString() == u"uid")
                    uids.append(pair[1].toString());
            }
        }
        return uids;
    }

    // Null while the list is alone on the stack, or when the top controller is of another class.
    // It turns non-null as soon as the stack has grown, while the view may still be sliding in;
    // pushSettled() waits for the end of that.
    std::shared_ptr<CTracksListViewController> pushedList() const
    {
        return m_stack->viewControllers().size() == 2
                   ? std::dynamic_pointer_cast<CTracksListViewController>(m_stack->topViewController())
                   : nullptr;
    }

    // Once the push has slid in, only the pushed list's view is in the stack.
    bool pushSettled() const { return pushedList() && !m_people->view()->parentWidget(); }

    // Scrolls without animation first, so that the row has a cell in its final place when the tap
    // lands. Returns without waiting for the load the tap starts.
    void tapRow(int row)
    {
        m_people->table()->scrollToRowAtIndexPath(IndexPath::indexPathForRow(row, 0), false);
        m_finger->tap(cellAt(row));
    }

    // Finds the button by its object name. The stack shrinks at once but the view slides away
    // afterwards, so callers that go on with the list wait until the view has lost its parent.
    void tapBack(const std::shared_ptr<CTracksListViewController> &list)
    {
        m_finger->tap(list->view()->findChild<QPushButton *>(QStringLiteral("backButton")));
    }

    // Scrolls a screenful at a time to the end, and back to the top, waiting at every stop until
    // the avatars in view have arrived.
    bool scrollThroughWaitingForAvatars()
    {
        TableView *table = m_people->table();
        QList<int> stops;
        // With offsets from 0 to 1000 and a viewport of 400 the loop gives 0, 400 and 800; then
        // come 1000 and 0 again. The end is added separately so that the last rows are reached
        // even when the height is no multiple of a screenful. If everything fits, the loop adds
        // nothing and the two added stops are the same.
        for (int y = table->minimumContentOffset(); y < table->maximumContentOffset(); y += table->viewport()->height())
            stops.append(y);
        stops.append(table->maximumContentOffset());
        stops.append(table->minimumContentOffset());
        for (int y : std::as_const(stops)) {
            table->setContentOffset(QPoint(0, y));
            // Gives up at the first stop where a picture in view stays away.
            if (!QTest::qWaitFor([this] { return visibleAvatarsLoaded(); }, kWait))
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    }

    // Runs before each test and each data row. The loader needs both the root's HTTP client and
    // the cache folder, so it comes after them.
    void init()
    {
        m_root.emplace();
        m_standin.signIn();
        m_imageCache = std::make_unique<QTemporaryDir>();
        startImageLoader();
        openWindow();
    }

    // Waits for the network to fall idle before anything is torn down, so that no reply arrives
    // for objects already gone. Teardown then runs from the users to what they use: window,
    // loader, root, and last the folder the loader wrote to. The record is cleared at the end, so
    // requests made up to here do not count for the next test.
    void cleanup()
    {
        QVERIFY(m_standin.clearFaults());
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        closeWindow();
        m_loader.reset();
        m_root.reset();
        m_imageCache.reset();
        QVERIFY(m_standin.clearRecorded());
    }

    void cleanupTestCase() { m_standin.stop(); }

    void rowsComeFromTheLibrary_data()
    {
        // Each stored person as "surname first", the signed-in user marked with "*", in the
        // order of storing; the rows expected as the cells name them.
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("the signed-in user, then C, A, B by surname")
            << QStringList{u"*Соколова Анна"_s, u"C Cora"_s, u"A Abel"_s, u"B Bea"_s}
            << QStringList{u"Соколова Анна"_s, u"A Abel"_s, u"B Bea"_s, u"C Cora"_s};
        QTest::newRow("the signed-in user heads the list stored last")
            << QStringList{u"C Cora"_s, u"A Abel"_s, u"*Abbot Me"_s}
            << QStringList{u"Abbot Me"_s, u"A Abel"_s, u"C Cora"_s};
        // Surnames compare by character code: Z is U+005A, Ё U+0401, А U+0410 and Я U+042F. Ё
        // therefore comes before А, unlike in the Russian alphabet, where it follows Е.
        QTest::newRow("plain string order: Latin, Ё, then А to Я")
            << QStringList{u"Яковлев Ян"_s, u"Zimmer Zoe"_s, u"Ёлкин Ёж"_s, u"Андреев Ан"_s}
            << QStringList{u"Zimmer Zoe"_s, u"Ёлкин Ёж"_s, u"Андреев Ан"_s, u"Яковлев Ян"_s};
        QTest::newRow("an empty library") << QStringList{} << QStringList{};
    }

    void rowsComeFromTheLibrary()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, rows);
        int uid = 100;
        // Taken by value, as the marker is cut off the copy: "*Соколова Анна" becomes the
        // signed-in user with the surname Соколова and the first name Анна.
        for (QString person : stored) {
            const bool isMe = person.startsWith(u'*');
            if (isMe)
                person.remove(0, 1);
            // Each entry needs a surname and a first name with one space between them.
            const QStringList names = person.split(u' ');
            store(QString::number(++uid), names.at(0), names.at(1), isMe);
        }
        // Saved before show(), because nothing tells the list about these records later.
        QVERIFY(library()->save());
        show();

        QCOMPARE(m_people->table()->numberOfSections(), 1);
        QCOMPARE(m_people->table()->numberOfRowsInSection(0), rows.size());
        QCOMPARE(m_people->friendsArray().size(), rows.size());
        // A cell straight from its factory gives the font size of the layout, so the loop can show
        // that changing the weight leaves the size alone. The temporary owner deletes the cell at
        // the end of this statement, after the size has been read.
        const int layoutSize = std::unique_ptr<CPersonTableViewCell>(CPersonTableViewCell::cell())->nameLabel()->font().pixelSize();
        for (int row = 0; row < rows.size(); ++row) {
            CPersonTableViewCell *cell = cellAt(row);
            QVERIFY(cell);
            QCOMPARE(cell->reuseIdentifier(), QStringLiteral("CPersonTableViewCellID"));
            QCOMPARE(cell->nameLabel()->text(), rows.at(row));
            const bool isMe = m_people->friendsArray().at(row)->isMeValue();
            // Only the first row may belong to the signed-in user, and only if a stored entry
            // carried the marker.
            QCOMPARE(isMe, row == 0 && stored.join(u',').contains(u'*'));
            const QFont font = cell->nameLabel()->font();
            // value(0) gives an empty string when the font names no family, so the comparison
            // fails instead of reading past the end.
            QCOMPARE(font.families().value(0), isMe ? u"AvenirNext-DemiBold"_s : u"AvenirNext-Medium"_s);
            QCOMPARE(font.weight(), isMe ? QFont::DemiBold : QFont::Medium);
            // Drawn in that weight of the substitute face, not a neighbour of it.
            QCOMPARE(QFontInfo(font).styleName(), isMe ? u"Semi Bold"_s : u"Medium"_s);
            QCOMPARE(font.pixelSize(), layoutSize);
            QVERIFY(cell->avatarImageView()->image().isNull()); // no address, no picture
        }
        QCOMPARE(rowsShowingTheSpinner(), QList<int>{});
    }

    void theNameTurnsOrangeWhilePressedOrSelected()
    {
        // The signed-in user takes row 0 and Андреева row 1, so the second row can be pressed
        // while the first shows that its neighbour keeps its colour.
        store(u"1"_s, u"Соколова"_s, u"Анна"_s, true);
        store(u"2"_s, u"Андреева"_s, u"Алина"_s, false);
        QVERIFY(library()->save());
        show();
        const auto nameColour = [this](int row) {
            return cellAt(row)->nameLabel()->palette().color(QPalette::WindowText);
        };
        QCOMPARE(nameColour(1), Theme::white());

        // Pressed, then dragged away into a scroll: orange, then white again, and nothing loads.
        CPersonTableViewCell *cell = cellAt(1);
        m_finger->press(cell, QPoint(100, 20));
        QVERIFY(cell->isHighlighted());
        QCOMPARE(nameColour(1), QColor(245, 160, 47));
        QCOMPARE(nameColour(0), Theme::white());
        m_finger->moveInSteps(cell, QPoint(100, 20), QPoint(100, 120));
        m_finger->release(cell, QPoint(100, 120));
        QCOMPARE(nameColour(1), Theme::white());
        QVERIFY(!m_people->currentLoadingUser());

        // Selected on the cell itself, since a tap would start loading the person.
        cell->setSelected(true, false);
        QCOMPARE(nameColour(1), QColor(245, 160, 47));
        cell->setSelected(false, true);
        QCOMPARE(nameColour(1), Theme::white());
    }

    // The list is shown over an empty library first, so the rows that appear later can only come
    // from its reaction to the finished load.
    void aFinishedFriendsLoadRebuildsTheRowsAFailedOneChangesNothing()
    {
        show();
        QCOMPARE(m_people->table()->numberOfRowsInSection(0), 0);
        QVERIFY(loadFriends());
        QList<UserPtr> people = m_people->friendsArray();
        QCOMPARE(people.size(), 26); // the signed-in user and 25 friends
        QCOMPARE(nameOf(people.first()), u"Соколова Анна"_s);
        QVERIFY(people.first()->isMeValue());
        // Starts at the second entry: the signed-in user stands first whatever the surname, here
        // Соколова, and would break the order.
        QVERIFY(std::is_sorted(people.cbegin() + 1, people.cend(), [](const UserPtr &a, const UserPtr &b) {
            return a->secondName() < b->secondName();
        }));
        QCOMPARE(cellAt(0)->nameLabel()->font().families().value(0), u"AvenirNext-DemiBold"_s);
        // Decoded by the service, shown as it is.
        QVERIFY(rowOf(u"Д'Артаньянов"_s) > 0);

        // VK leaves one friend out: the rows follow.
        QSet<QString> namesBefore;
        // Compared by name and not by record, because a finished load replaces the records and the
        // old pointers would match nothing.
        for (const UserPtr &person : std::as_const(people))
            namesBefore.insert(nameOf(person));
        QVERIFY(m_standin.setFault(QStringLiteral("friends.get"),
                                   QJsonObject{{u"edits"_s, QJsonArray{QJsonObject{{u"op"_s, u"remove"_s},
                                                                                 {u"path"_s, u"/response/0"_s}}}}}));
        QVERIFY(loadFriends());
        people = m_people->friendsArray();
        QCOMPARE(people.size(), 25);
        QCOMPARE(m_people->table()->numberOfRowsInSection(0), 25);
        QVERIFY(people.first()->isMeValue());
        QSet<QString> namesAfter;
        for (const UserPtr &person : std::as_const(people))
            namesAfter.insert(nameOf(person));
        QVERIFY(namesBefore.contains(namesAfter));
        // The new names are all among the old ones, so taking them away leaves the one friend left
        // out: 26 less 25. subtract() changes namesBefore itself, which is not used again.
        QCOMPARE(namesBefore.subtract(namesAfter).size(), 1);
        QCOMPARE(cellAt(0)->nameLabel()->text(), u"Соколова Анна"_s);

        // A failed load: the same rows, the same records.
        QVERIFY(m_standin.setFault(QStringLiteral("friends.get"), QJsonObject{{u"status"_s, 503}}));
        // The cell's pointer is kept to show that the failed load did not even rebuild the rows,
        // rather than rebuilding them with the same text.
        CPersonTableViewCell *before = cellAt(1);
        const QString nameBefore = before->nameLabel()->text();
        QVERIFY(!loadFriends());
        // Shared pointers compare by address, so this asks for the very same records and not just
        // equal ones.
        QVERIFY(m_people->friendsArray() == people);
        QCOMPARE(cellAt(1), before);
        QCOMPARE(cellAt(1)->nameLabel()->text(), nameBefore);
    }

    void aTapPushesThePersonsList_data()
    {
        QTest::addColumn<QString>("surname"); // empty: the signed-in user
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<bool>("hasTracks");
        QTest::newRow("a friend") << kWithAudio << QJsonObject{} << true;
        QTest::newRow("the signed-in user, by their own id") << QString() << QJsonObject{} << true;
        QTest::newRow("closed audio: VK error 201") << kClosedAudio << QJsonObject{} << false;
        QTest::newRow("a failed load") << kWithAudio << QJsonObject{{u"status"_s, 503}} << false;
        QTest::newRow("a reply that is no JSON") << kWithAudio << QJsonObject{{u"mode"_s, u"malformed"_s}} << false;
    }

    void aTapPushesThePersonsList()
    {
        QFETCH(QString, surname);
        QFETCH(QJsonObject, fault);
        QFETCH(bool, hasTracks);
        show();
        QVERIFY(loadFriends());
        // The signed-in user is found by place and not by surname, being always in row 0.
        const int row = surname.isEmpty() ? 0 : rowOf(surname);
        QVERIFY(row >= 0);
        const UserPtr person = m_people->friendsArray().at(row);
        // Asked for before the fault is set, so that this answer is neither delayed nor spoiled.
        const QList<QString> tracks = hasTracks ? audioOf(person->uid()) : QList<QString>();
        QVERIFY(!hasTracks || !tracks.isEmpty());
        // Drops the request audioOf() has just made; the check below expects the tap's request
        // alone.
        QVERIFY(m_standin.clearRecorded());

        // Held a moment by the server, so that the row is seen loading.
        fault.insert(u"delayMs", 400);
        // The delay joins whatever the data row brought: the 503 row, for example, is held for 400
        // ms and then fails.
        QVERIFY(m_standin.setFault(QStringLiteral("audio.get"), fault));
        tapRow(row);
        QVERIFY(m_people->currentLoadingUser() == person);
        QCOMPARE(rowsShowingTheSpinner(), QList<int>{row});
        // The tap must not leave the row selected, and the push has to wait for the reply, so the
        // stack still holds one controller.
        QVERIFY(!m_people->table()->indexPathForSelectedRow().has_value());
        QCOMPARE(m_stack->viewControllers().size(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(pushSettled(), kWait);
        auto list = pushedList();
        QVERIFY(list->user() == person);
        QCOMPARE(idsOf(list->musicsArray()), tracks);
        // A refusal, a failed load and an unreadable reply end alike: the list is pushed all the
        // same, with its header, a hidden table and no alert.
        QCOMPARE(list->table()->isHidden(), !hasTracks);
        QVERIFY(list->headerView()->isVisible());
        QVERIFY(!m_people->currentLoadingUser());
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        // The signed-in user's own id is asked for too.
        QCOMPARE(audioRequests(), QStringList{person->uid()});

        // Back: the list again, every row with its arrow; the track list goes once it has slid away.
        const std::weak_ptr<CTracksListViewController> gone = list;
        tapBack(list);
        QCOMPARE(m_stack->viewControllers().size(), 1);
        QCOMPARE(rowsShowingTheSpinner(), QList<int>{});
        QTRY_VERIFY(!list->view()->parentWidget());
        QVERIFY(m_people->view()->isVisible());
        // This was the test's last strong reference, so the weak pointer expires only if the stack
        // and the people list have let go as well.
        list.reset();
        QVERIFY(gone.expired());
    }

    void aSecondTapBeforeTheFirstReplyPushesOnlyTheSecond()
    {
        show();
        QVERIFY(loadFriends());
        const UserPtr first = m_people->friendsArray().at(rowOf(kWithAudio));
        const UserPtr second = m_people->friendsArray().at(rowOf(kOtherWithAudio));
        // Fetched before the stall is set, which would otherwise hold this request too.
        const QList<QString> secondTracks = audioOf(second->uid());
        QVERIFY(!secondTracks.isEmpty());
        QVERIFY(m_standin.clearRecorded());

        QVERIFY(m_standin.setFault(QStringLiteral("audio.get"), QJsonObject{{u"mode"_s, u"stall"_s}}));
        tapRow(rowOf(kWithAudio));
        QTRY_COMPARE_WITH_TIMEOUT(audioRequests(), QStringList{first->uid()}, kWait); // held there
        QCOMPARE(rowsShowingTheSpinner(), QList<int>{rowOf(kWithAudio)});

        QVERIFY(m_standin.clearFaults());
        tapRow(rowOf(kOtherWithAudio));
        QVERIFY(m_people->currentLoadingUser() == second);
        QCOMPARE(rowsShowingTheSpinner(), QList<int>{rowOf(kOtherWithAudio)});
        QTRY_VERIFY_WITH_TIMEOUT(pushSettled(), kWait);
        QVERIFY(pushedList()->user() == second);
        QCOMPARE(idsOf(pushedList()->musicsArray()), secondTracks);

        // The first request was given up; nothing more comes of it.
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        // Lets callbacks already queued run, so that a late push from the first tap would show in
        // the checks below.
        QCoreApplication::processEvents();
        QCOMPARE(m_stack->viewControllers().size(), 2);
        QVERIFY(pushedList()->user() == second);
        QCOMPARE(audioRequests(), (QStringList{first->uid(), second->uid()}));
    }

    void avatarsAreFetchedOnceAndOnlyForRowsOnScreen()
    {
        show();
        QVERIFY(loadFriends());
        QTRY_VERIFY_WITH_TIMEOUT(visibleAvatarsLoaded(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        const QList<int> firstScreen = visibleRows();
        // Guards the test itself: if all rows fitted on one screen, the next checks could not show
        // that rows out of view are left alone.
        QVERIFY(firstScreen.size() < m_people->friendsArray().size());
        QStringList expected = avatarsOfVisibleRows();
        expected.removeDuplicates();
        expected.sort();
        // Both sides are sorted and free of duplicates: the map's keys by nature, the expected
        // paths by the two calls above. A picture shared by several rows counts once.
        QCOMPARE(avatarRequests().keys(), expected);
        for (int count : avatarRequests())
            QCOMPARE(count, 1);

        // Down to the end and back: every address once, those without a photo sharing VK's camera.
        QVERIFY(scrollThroughWaitingForAvatars());
        // A set, because friends without a photo have the same address and should cause one
        // request between them.
        QSet<QString> all;
        for (const UserPtr &person : m_people->friendsArray())
            all.insert(QUrl(person->avatarURLString()).path());
        QVERIFY(all.contains(u"/images/camera_100.png"_s));
        QMap<QString, int> requests = avatarRequests();
        QCOMPARE(QSet<QString>(requests.keyBegin(), requests.keyEnd()), all);
        for (auto it = requests.cbegin(); it != requests.cend(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(it.key()));

        // A restart: a new window and a new loader with nothing in memory; the disk answers.
        closeWindow();
        startImageLoader();
        openWindow();
        // Cleared before show(), as the new list starts asking for avatars once its rows are on
        // screen.
        QVERIFY(m_standin.clearRecorded());
        show();
        QVERIFY(scrollThroughWaitingForAvatars());
        // The extra parentheses keep the comma in the map's type from splitting the macro's
        // arguments.
        QCOMPARE(avatarRequests(), (QMap<QString, int>{}));
    }

    void avatarsThatAreNoImageLeaveTheViewEmpty_data()
    {
        // {base}: the server's address, {host}: its host and port, {file}: a PNG file.
        QTest::addColumn<QString>("address");
        // True for the two {base} rows, where a request goes out and its reply is no usable
        // picture. For the others the server must not be asked at all.
        QTest::addColumn<bool>("reachesServer");
        QTest::newRow("404") << u"{base}/missing.png"_s << true;
        QTest::newRow("a page served as a PNG") << u"{base}/page.png"_s << true;
        QTest::newRow("a local file") << u"file://{file}"_s << false;
        QTest::newRow("a data address") << (u"data:image/png;base64,"_s + QString::fromLatin1(png(Qt::red).toBase64()))
                                        << false;
        QTest::newRow("ftp") << u"ftp://{host}/bad.png"_s << false;
        QTest::newRow("no scheme") << u"//{host}/bad.png"_s << false;
        QTest::newRow("javascript") << u"javascript:void(0)"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void avatarsThatAreNoImageLeaveTheViewEmpty()
    {
        QFETCH(QString, address);
        QFETCH(bool, reachesServer);
        test::TestHTTPServer server;
        QVERIFY(server.isListening());
        // Enough rows to overflow the window, and also the row of the bad friend, who follows the
        // good ones in rows 0 to 11.
        constexpr int kGood = 12;
        for (int i = 0; i < kGood; ++i) {
            test::Reply reply = test::Reply::text(png(QColor::fromHsv(i * 30, 200, 230)));
            reply.contentType = "image/png";
            server.route(u"/good/%1.png"_s.arg(i), reply);
        }
        // Labelled as a PNG though the body is HTML, so only decoding the body can show that it is
        // no picture.
        test::Reply page = test::Reply::text("<html>no picture here</html>");
        page.contentType = "image/png";
        server.route(u"/page.png"_s, page);
        QTemporaryDir files;
        QFile file(files.filePath(u"avatar.png"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png(Qt::green));
        file.close();
        // The port and the file name are known only at run time, so the data rows carry
        // placeholders that are filled in here. An address without any passes unchanged.
        address.replace(u"{base}"_s, server.baseURL())
            .replace(u"{host}"_s, u"127.0.0.1:%1"_s.arg(server.port()))
            .replace(u"{file}"_s, file.fileName());

        // A screenful and a bit of friends with pictures, and the one whose address is bad last.
        for (int i = 0; i < kGood; ++i)
            store(QString::number(200 + i), u"Good %1"_s.arg(i, 2, 10, QChar(u'0')), u"Friend"_s, false,
                  server.url(u"/good/%1.png"_s.arg(i)).toString());
        // "Zz Bad" sorts behind all the "Good" names. Their numbers are padded to two digits, as
        // "Good 10" would otherwise come before "Good 2" and the rows would not follow the
        // numbering.
        store(u"300"_s, u"Zz Bad"_s, u"Friend"_s, false, address);
        QVERIFY(library()->save());
        show();
        QTRY_VERIFY_WITH_TIMEOUT(visibleAvatarsLoaded(), kWait);
        // The bad row has to start out of view; only then does scrolling to it make the table
        // reuse a cell that already shows a picture.
        QVERIFY(!visibleRows().contains(kGood));
        QList<CPersonTableViewCell *> withPictures;
        for (int row : visibleRows())
            withPictures.append(cellAt(row));

        // To the end: the bad row's cell is one that showed a picture, and shows none at once.
        m_people->table()->setContentOffset(QPoint(0, m_people->table()->maximumContentOffset()));
        CPersonTableViewCell *bad = cellAt(kGood);
        QVERIFY(bad);
        QVERIFY(withPictures.contains(bad));
        // No events have run since the scroll, so the old picture was removed when the cell was
        // reused and not by the outcome of a load.
        QVERIFY(bad->avatarImageView()->image().isNull());

        // The good ones that came into view with it arrive; the bad one never does.
        QTRY_VERIFY_WITH_TIMEOUT(!cellAt(kGood - 1)->avatarImageView()->image().isNull()
                                     && !cellAt(kGood - 2)->avatarImageView()->image().isNull(),
                                 kWait);
        // Once nothing is in flight and queued callbacks have run, an image that is still null is
        // final and not just late.
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        QCoreApplication::processEvents();
        QVERIFY(bad->avatarImageView()->image().isNull());
        // 12 good pictures, plus one request when the bad address leads to the server: 13 for the
        // 404 and the false PNG, 12 for the rest.
        QCOMPARE(server.requestCount(), kGood + (reachesServer ? 1 : 0));
        for (int i = 0; i < kGood; ++i)
            QCOMPARE(server.requestsTo(u"/good/%1.png"_s.arg(i)).size(), 1);
    }

    // Three cases in turn: a record deleted while its list is open, while its audio is loading,
    // and while its row is still shown. Shared pointers keep the deleted objects readable in each
    // of them.
    void recordsAReloadDeletedAreReadSafely()
    {
        show();
        QVERIFY(loadFriends());

        // A pushed list keeps its person across a reload that deletes the record.
        const UserPtr pushedFor = m_people->friendsArray().at(rowOf(kWithAudio));
        tapRow(rowOf(kWithAudio));
        QTRY_VERIFY_WITH_TIMEOUT(pushSettled(), kWait);
        auto list = pushedList();
        QVERIFY(loadFriends());
        // The reload replaced the record instead of updating it, so the pushed list now holds a
        // person who is no longer in the library.
        QVERIFY(pushedFor->isDeleted());
        QVERIFY(list->user() == pushedFor);
        QCOMPARE(nameOf(list->user()), u"Морозов Алексей"_s);
        QCOMPARE(list->view()->findChild<ElidedLabel *>(u"titleLabel"_s)->text(), u"Алексей Морозов"_s);
        tapBack(list);
        QTRY_VERIFY(!list->view()->parentWidget());
        list.reset();
        const QList<UserPtr> reloaded = m_people->friendsArray();
        QVERIFY(std::none_of(reloaded.cbegin(), reloaded.cend(), [](const UserPtr &u) { return u->isDeleted(); }));
        QCOMPARE(cellAt(rowOf(kWithAudio))->nameLabel()->text(), u"Морозов Алексей"_s);

        // The person loading, deleted by a reload while the audio is on its way: the list is
        // pushed for the old record. Its row is a new record, which shows no spinner.
        const UserPtr loading = m_people->friendsArray().at(rowOf(kOtherWithAudio));
        const QList<QString> tracks = audioOf(loading->uid());
        // The delay applies to the audio request alone and has to outlast the friends load below,
        // which is how the reload gets in before the push.
        QVERIFY(m_standin.setFault(QStringLiteral("audio.get"), QJsonObject{{u"delayMs"_s, 3000}}));
        tapRow(rowOf(kOtherWithAudio));
        QVERIFY(loadFriends());
        QCOMPARE(m_stack->viewControllers().size(), 1); // the reload came first
        QVERIFY(m_people->currentLoadingUser() == loading);
        QVERIFY(loading->isDeleted());
        QCOMPARE(rowsShowingTheSpinner(), QList<int>{});
        QTRY_VERIFY_WITH_TIMEOUT(pushSettled(), kWait);
        list = pushedList();
        QVERIFY(list->user() == loading);
        QCOMPARE(idsOf(list->musicsArray()), tracks);
        QCOMPARE(list->view()->findChild<ElidedLabel *>(u"titleLabel"_s)->text(), u"Мария Кузнецова"_s);
        // Without this the last tap of the test would be held for three seconds as well.
        QVERIFY(m_standin.clearFaults());
        tapBack(list);
        QTRY_VERIFY(!list->view()->parentWidget());
        list.reset();

        // The rows themselves deleted under the list, with no notification: scrolled through and
        // tapped, they read as they were.
        const QList<UserPtr> rows = m_people->friendsArray();
        QStringList names;
        for (const UserPtr &person : rows)
            names.append(nameOf(person));
        // Everyone but the signed-in user goes, straight through the context and without a friends
        // load, so the list keeps its old array.
        for (const UserPtr &person : library()->findAll<ZRUser>(ZRUserAttributes::isMe, false))
            library()->deleteObject(person.get());
        QVERIFY(library()->save());
        TableView *table = m_people->table();
        // Moves on by one row height at a time, so that cells are filled again and again from
        // records that are already deleted.
        for (int y = table->minimumContentOffset(); y <= table->maximumContentOffset(); y += CPersonTableViewCell::kHeight) {
            table->setContentOffset(QPoint(0, y));
            for (int row : visibleRows())
                QCOMPARE(cellAt(row)->nameLabel()->text(), names.at(row));
        }
        const int last = int(rows.size()) - 1;
        QVERIFY(rows.at(last)->isDeleted());
        QVERIFY(m_standin.clearRecorded());
        tapRow(last);
        QTRY_VERIFY_WITH_TIMEOUT(pushSettled(), kWait);
        QVERIFY(pushedList()->user() == rows.at(last));
        // The request went out with the uid read from the deleted record.
        QCOMPARE(audioRequests(), QStringList{rows.at(last)->uid()});
    }

    // Saves pictures of three states: the loaded list, a row with its spinner, and the pushed
    // tracks. Only the saving is checked here, not how the pictures look.
    void renderTheListsStates()
    {
        show();
        QVERIFY(loadFriends());
        QTRY_VERIFY_WITH_TIMEOUT(visibleAvatarsLoaded(), kWait);
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("PeopleList-friends")));

        // A friend's audio held by the server: the row spins.
        QVERIFY(m_standin.setFault(QStringLiteral("audio.get"), QJsonObject{{u"mode"_s, u"stall"_s}}));
        const int row = rowOf(kWithAudio);
        tapRow(row);
        QTRY_COMPARE_WITH_TIMEOUT(audioRequests().size(), 1, kWait);
        // tapRow() may have scrolled other rows into view, so their avatars are waited for before
        // the picture is taken.
        QTRY_VERIFY_WITH_TIMEOUT(visibleAvatarsLoaded(), kWait);
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("PeopleList-loadingRow")));

        // Tapped again once the server answers: that friend's tracks.
        QVERIFY(m_standin.clearFaults());
        // The row was already loading when it is tapped again; the second tap must lead to a push
        // all the same.
        tapRow(row);
        QTRY_VERIFY_WITH_TIMEOUT(pushSettled(), kWait);
        QVERIFY(!pushedList()->musicsArray().isEmpty());
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("PeopleList-friendPushed")));
    }
};

// The include after this is needed because a class with Q_OBJECT is defined in a .cpp file: its
// generated code has to be compiled here, where the class is known.
ZARNIK_WIDGET_TEST_MAIN(PeopleListTest)
#include "tst_peoplelist.moc"
