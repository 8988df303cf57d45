#include "ActionSheet.h"
#include "AppWindow.h"
#include "Button.h"
#include "CRootViewController.h"
#include "CSearchViewController.h"
#include "Finger.h"
#include "GlowButton.h"
#include "ImageLoader.h"
#include "NetworkActivity.h"
#include "ScreenTests.h"
#include "Screenshot.h"
#include "StandInSession.h"
#include "TableView.h"
#include "TableViewCell.h"
#include "TestRoot.h"
#include "TextField.h"
#include "UIAnimation.h"
#include "UserDefaults.h"
#include "UserDefaultsKeys.h"
#include "WidgetTestMain.h"
#include "ZRSearchHistoryManager.h"
#include "ZRService.h"
#include "ZRSettings.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kWait = test::StandInSession::kWaitMs;

using test::flushAnimationCompletions;

// Lets every animation running now play out: the longest is the overlay's fade in, 0.3 s.
bool letAnimationsRun()
{
    return test::letAnimationsRun(500);
}

// Types text into a widget as a keyboard does, one key per character, whatever its script.
void type(QWidget *widget, const QString &text)
{
    for (const char32_t codePoint : text.toUcs4())
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString::fromUcs4(&codePoint, 1), Qt::NoModifier);
}

} // namespace

// The search overlay laid over the root screen in a shown window, over the real facade, settings
// and history against the local stand-in of VK: the filtered history, searches from the keyboard
// and from the rows, the sort buttons across a restart, the clear-history sheet, and the openings
// and closings.
class SearchOverlayTest : public QObject
{
    Q_OBJECT

    test::StandInSession m_standin;
    std::optional<test::Root> m_app;
    std::optional<Installed<ImageLoader>> m_images; // the avatars of the friends tab
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<test::Finger> m_finger;
    std::shared_ptr<CRootViewController> m_root;

    CSearchViewController *overlay() const { return m_root->searchViewController().get(); }
    TextField *field() const { return overlay()->searchTextField(); }
    TableView *table() const { return overlay()->table(); }

    bool overlayShown() const
    {
        return overlay() && overlay()->view()->parentWidget() == m_root->view() && overlay()->view()->isVisible()
               && UIAnimation::opacity(overlay()->view()) == 1.0;
    }
    bool overlayGone() const { return overlay() && !overlay()->view()->parentWidget(); }

    static void setHistory(const QStringList &mostRecentFirst)
    {
        ZRSearchHistoryManager &history = ZRSearchHistoryManager::sharedManager();
        history.clearHistory();
        for (auto it = mostRecentFirst.crbegin(); it != mostRecentFirst.crend(); ++it)
            history.addStringToHistory(*it);
    }

    // The texts the table shows, top down.
    QStringList rows() const
    {
        QStringList texts;
        for (int row = 0; row < table()->numberOfRowsInSection(0); ++row) {
            TableViewCell *cell = table()->cellForRowAtIndexPath(IndexPath::indexPathForRow(row, 0));
            texts.append(cell ? cell->textLabel()->text() : QStringLiteral("(out of view)"));
        }
        return texts;
    }

    bool clearHistoryButtonShown() const
    {
        QWidget *header = table()->headerViewForSection(0);
        return header == overlay()->headerView() && header->isVisible() && overlay()->clearTextFieldButton()->isVisible();
    }

    QJsonArray searches() const { return m_standin.recorded(QStringLiteral("audio.search")); }

    void startApp()
    {
        m_app.emplace();
        m_images.emplace(m_app->httpClient());
        m_standin.signIn();
        UserDefaults::standard().setBool(UD_IS_NOT_FIRST_LAUNCH2, true);
        m_window = std::make_unique<AppWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_finger = std::make_unique<test::Finger>(m_window.get());
        m_root = std::make_shared<CRootViewController>();
        m_window->setRootViewController(m_root);
        QTRY_VERIFY_WITH_TIMEOUT(!m_root->launchView()->parent() && NetworkActivity::shared().activityCount() == 0, kWait);
        QVERIFY(flushAnimationCompletions());
    }

    void stopApp()
    {
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        m_finger.reset();
        m_window.reset();
        m_root.reset();
        m_images.reset();
        m_app.reset();
    }

    // The application closed and started again over the same stored defaults.
    void restart()
    {
        stopApp();
        startApp();
    }

    // A tap of the search button, and the fade in played out.
    void open()
    {
        m_finger->tap(m_root->searchButton());
        QVERIFY(overlay());
        QTRY_VERIFY(overlayShown());
        QVERIFY(flushAnimationCompletions());
    }

    void closeWithCancel()
    {
        m_finger->tap(overlay()->cancelButton());
        QTRY_VERIFY(overlayGone());
    }

    // Return in the field, and the search it sends answered.
    void pressReturn()
    {
        QTest::keyClick(field(), Qt::Key_Return);
        QTRY_VERIFY(overlayGone());
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
    }

private Q_SLOTS:
    // One application for the tests, started again only where a test asks for a restart.
    void initTestCase()
    {
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        startApp();
    }

    void init()
    {
        setHistory({});
        ZRSettings::sharedSettings().setSearchMode(ZRSearchModePopularity);
        ZRService::sharedService().setLastSearchString(QStringLiteral(""));
        QVERIFY(m_standin.clearRecorded());
    }

    // The overlay closed, as the next test finds the root.
    void cleanup()
    {
        for (ActionSheet *sheet : ActionSheet::visibleSheets())
            QTest::keyClick(sheet, Qt::Key_Escape);
        if (overlay() && overlay()->view()->parentWidget()) {
            QVERIFY(letAnimationsRun());
            m_finger->tap(overlay()->cancelButton());
            QTRY_VERIFY(overlayGone());
        }
        QVERIFY(m_standin.clearFaults());
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
    }

    void cleanupTestCase()
    {
        stopApp();
        m_standin.stop();
    }

    // Each opening lays the same overlay over the whole root, fading in from clear, and prepares
    // it: the last query searched, the keyboard up, the history from its top.
    void theSearchButtonFadesTheOverlayIn()
    {
        if (overlay())
            restart(); // a root that has not made its overlay yet
        setHistory({QStringLiteral("Queen")});
        QVERIFY(!overlay());
        QList<qreal> opacities;
        QTimer watch;
        connect(&watch, &QTimer::timeout, &watch, [&] {
            if (overlay() && overlay()->view()->parentWidget())
                opacities.append(UIAnimation::opacity(overlay()->view()));
        });
        watch.start(0);
        open();
        watch.stop();
        QVERIFY(opacities.size() > 2);
        QVERIFY(opacities.first() < 0.5);
        QVERIFY(std::is_sorted(opacities.cbegin(), opacities.cend()));
        QCOMPARE(opacities.last(), 1.0);

        CSearchViewController *first = overlay();
        QCOMPARE(overlay()->view()->geometry(), m_root->view()->rect());
        QVERIFY(field()->isEditing());
        QVERIFY(TextField::isKeyboardShown());
        QVERIFY(overlay()->searchTextFieldClearButton()->isVisible());
        QCOMPARE(field()->text(), QString());
        QCOMPARE(field()->rightView()->width(), 18);
        QCOMPARE(field()->rightView()->height(), field()->height());
        QCOMPARE(field()->palette().color(QPalette::PlaceholderText), QColor::fromRgbF(0.4f, 0.4f, 0.4f));
        QCOMPARE(rows(), QStringList{QStringLiteral("Queen")});

        closeWithCancel();
        QVERIFY(!TextField::isKeyboardShown());
        QVERIFY(!overlay()->searchTextFieldClearButton()->isVisible());
        open();
        QCOMPARE(overlay(), first);
        QVERIFY(field()->isEditing());
        QCOMPARE(searches().size(), 0);
    }

    void filteredHistory_data()
    {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        const QStringList three{QStringLiteral("Queen"), QStringLiteral("queen live"), QStringLiteral("ABBA")};
        QTest::newRow("case-sensitive, in the history's order") << three << "queen" << QStringList{QStringLiteral("queen live")};
        QTest::newRow("an empty field shows all") << three << "" << three;
        QTest::newRow("nothing matches") << three << "Metallica" << QStringList{};
        QTest::newRow("an empty history") << QStringList{} << "" << QStringList{};
    }

    // Rows follow every key; the field's clear button brings the whole history back.
    void filteredHistory()
    {
        QFETCH(QStringList, history);
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        setHistory(history);
        open();
        type(field(), typed);
        QCOMPARE(rows(), shown);
        QCOMPARE(clearHistoryButtonShown(), !history.isEmpty());
        if (qstrcmp(QTest::currentDataTag(), "an empty field shows all") == 0)
            QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Search-history")));
        if (qstrcmp(QTest::currentDataTag(), "case-sensitive, in the history's order") == 0)
            QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Search-filtered")));
        if (qstrcmp(QTest::currentDataTag(), "an empty history") == 0)
            QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Search-emptyHistory")));

        m_finger->tap(overlay()->searchTextFieldClearButton());
        QCOMPARE(field()->text(), QString());
        QCOMPARE(rows(), history);
        QCOMPARE(searches().size(), 0);
    }

    void clearHistorySheet_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("Очистить историю") << "destructive" << true;
        QTest::newRow("Отмена") << "cancel" << false;
        QTest::newRow("Escape") << "escape" << false;
    }

    void clearHistorySheet()
    {
        QFETCH(QString, answer);
        QFETCH(bool, cleared);
        const QStringList history{QStringLiteral("Queen"), QStringLiteral("ABBA")};
        setHistory(history);
        open();
        m_finger->tap(overlay()->clearTextFieldButton());
        QVERIFY(!field()->isEditing()); // the keyboard goes down for the sheet
        QCOMPARE(ActionSheet::visibleSheets().size(), 1);
        ActionSheet *sheet = ActionSheet::visibleSheets().first();
        const QPointer<ActionSheet> shown(sheet);
        QCOMPARE(sheet->title(), QString());
        QCOMPARE(sheet->buttonTitles(), (QStringList{QStringLiteral("Очистить историю"), QStringLiteral("Отмена")}));
        QCOMPARE(sheet->destructiveButtonIndex(), 0);
        QCOMPARE(sheet->cancelButtonIndex(), 1);
        QVERIFY(letAnimationsRun());
        if (answer == u"destructive")
            QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Search-clearHistorySheet")));

        if (answer == u"escape")
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            m_finger->tap(sheet->button(answer == u"destructive" ? sheet->destructiveButtonIndex() : sheet->cancelButtonIndex()));
        QTRY_VERIFY(!shown); // slid away, its handler run

        QCOMPARE(ZRSearchHistoryManager::sharedManager().historyArray(), cleared ? QStringList{} : history);
        QCOMPARE(rows(), cleared ? QStringList{} : history);
        QCOMPARE(clearHistoryButtonShown(), !cleared);
        QVERIFY(overlayShown());
        QCOMPARE(searches().size(), 0);
    }

    void returnSendsTheFieldAsItIs_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("pasted");
        QString long10k;
        for (int i = 0; long10k.size() < 10000; ++i)
            long10k += (i % 10 == 9) ? QStringLiteral("ж") : QStringLiteral("q");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("Cyrillic") << "Полярный Трамвай" << false;
        QTest::newRow("emoji") << "Queen 👑🎸 live" << false;
        // Marks no key types: they come pasted.
        QTest::newRow("right-to-left marks") << "\u200Fفيروز\u200E \u202Bأغنية\u202C" << true;
        QTest::newRow("10,000 characters, pasted") << long10k << true;
    }

    // Whatever the field holds reaches VK as the query, the empty one too, and the overlay closes.
    void returnSendsTheFieldAsItIs()
    {
        QFETCH(QString, query);
        QFETCH(bool, pasted);
        setHistory({QStringLiteral("ABBA")});
        open();
        if (pasted) {
            QApplication::clipboard()->setText(query);
            QTest::keyClick(field(), Qt::Key_V, Qt::ControlModifier);
        } else {
            type(field(), query);
        }
        QCOMPARE(field()->text(), query);
        pressReturn();

        const QJsonArray sent = searches();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(test::StandInSession::parameter(sent.first(), QStringLiteral("q")), query);
        QVERIFY(!test::StandInSession::parameter(sent.first(), QStringLiteral("q")).isNull());
        QVERIFY(!field()->isEditing());
        QCOMPARE(ZRService::sharedService().lastSearchString(), query);
        const QStringList history = ZRSearchHistoryManager::sharedManager().historyArray();
        const QStringList expected = query.isEmpty() ? QStringList{QStringLiteral("ABBA")} : QStringList{query, QStringLiteral("ABBA")};
        QCOMPARE(history, expected);
    }

    void aRowSearchesAtOnce()
    {
        setHistory({QStringLiteral("Queen"), QStringLiteral("queen live"), QStringLiteral("ABBA")});
        open();
        type(field(), QStringLiteral("Q"));
        QCOMPARE(rows(), QStringList{QStringLiteral("Queen")});
        TableViewCell *cell = table()->cellForRowAtIndexPath(IndexPath::indexPathForRow(0, 0));
        m_finger->tap(cell, QPoint(40, cell->height() / 2));
        QTRY_VERIFY(overlayGone());
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);

        const QJsonArray sent = searches();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(test::StandInSession::parameter(sent.first(), QStringLiteral("q")), QStringLiteral("Queen"));
        QVERIFY(!table()->indexPathForSelectedRow());
        QCOMPARE(ZRSearchHistoryManager::sharedManager().historyArray().first(), QStringLiteral("Queen"));
    }

    // The arrow copies its row's entry into the field and filters by it; nothing is sent and the
    // keyboard stays as it was.
    void theArrowCopiesWithoutSearching()
    {
        setHistory({QStringLiteral("Queen"), QStringLiteral("queen live"), QStringLiteral("ABBA"), QStringLiteral("ABBA Gold")});
        open();
        TableViewCell *cell = table()->cellForRowAtIndexPath(IndexPath::indexPathForRow(2, 0));
        auto *arrow = cell->findChild<Button *>(QStringLiteral("quickEditButton"));
        QVERIFY(arrow);
        QCOMPARE(arrow->geometry(), QRect(cell->contentView()->width() - 50, 0, 44, 44));
        m_finger->tap(arrow);
        QCOMPARE(field()->text(), QStringLiteral("ABBA"));
        QCOMPARE(rows(), (QStringList{QStringLiteral("ABBA"), QStringLiteral("ABBA Gold")}));
        QVERIFY(field()->isEditing());
        QVERIFY(overlayShown());
        QVERIFY(flushAnimationCompletions());
        QCOMPARE(searches().size(), 0);
        QCOMPARE(ZRService::sharedService().lastSearchString(), QString());
    }

    // A long entry shows cut short before the arrow; the arrow still copies all of it.
    void aLongEntryEndsBeforeItsArrow()
    {
        const QString entry = QStringLiteral("Полярный Трамвай – Песня о далёком городе (концертная запись)");
        setHistory({entry, QStringLiteral("Queen")});
        open();
        TableViewCell *cell = table()->cellForRowAtIndexPath(IndexPath::indexPathForRow(0, 0));
        QLabel *label = cell->textLabel();
        auto *arrow = cell->findChild<Button *>(QStringLiteral("quickEditButton"));
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(entry.startsWith(label->text().chopped(1)));
        QVERIFY(label->x() + label->fontMetrics().horizontalAdvance(label->text()) < arrow->x());
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Search-longEntry")));

        m_finger->tap(arrow);
        QCOMPARE(field()->text(), entry);
        QCOMPARE(table()->numberOfRowsInSection(0), 1);
    }

    // Scrolling the history by hand lowers the keyboard; the overlay's own moves of the table do
    // not: a reload that shortens the list while one types, or the scroll back to the top when it
    // opens again.
    void scrollingTheHistoryLowersTheKeyboard()
    {
        QStringList history;
        for (int i = 40; i >= 1; --i)
            history.append(QStringLiteral("Запрос %1").arg(i));
        setHistory(history);
        open();
        QVERIFY(field()->isEditing());
        m_finger->drag(table(), QPoint(100, 400), QPoint(100, 100));
        QVERIFY(table()->contentOffset().y() > 0);
        QVERIFY(!field()->isEditing());
        QVERIFY(!TextField::isKeyboardShown());

        m_finger->tap(field());
        QVERIFY(field()->isEditing());
        type(field(), QStringLiteral("Запрос 4"));
        QCOMPARE(field()->text(), QStringLiteral("Запрос 4"));
        QVERIFY(field()->isEditing());
        QCOMPARE(rows(), (QStringList{QStringLiteral("Запрос 40"), QStringLiteral("Запрос 4")}));

        QTest::keyClick(field(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field(), Qt::Key_Backspace);
        m_finger->drag(table(), QPoint(100, 400), QPoint(100, 100));
        QVERIFY(table()->contentOffset().y() > 0);
        closeWithCancel();
        open();
        QCOMPARE(table()->contentOffset().y(), -table()->contentInset().top());
        QVERIFY(field()->isEditing());
    }

    void sortButtons_data()
    {
        QTest::addColumn<quint32>("stored"); // before the launch
        QTest::addColumn<QString>("tapped"); // empty: none
        QTest::addColumn<QString>("selected");
        QTest::addColumn<quint32>("mode");
        QTest::addColumn<QString>("sort"); // as VK is asked
        QTest::newRow("popularity") << 3u << "popularity" << "popularity" << 1u << "2";
        QTest::newRow("duration") << 1u << "duration" << "duration" << 2u << "1";
        QTest::newRow("date") << 1u << "date" << "date" << 3u << "0";
        QTest::newRow("a stored 7") << 7u << "" << "duration" << 7u << "2";
    }

    // A sort button only chooses: the next search, also after a restart, is sorted by it.
    void sortButtons()
    {
        QFETCH(quint32, stored);
        QFETCH(QString, tapped);
        QFETCH(QString, selected);
        QFETCH(quint32, mode);
        QFETCH(QString, sort);
        const auto button = [this](const QString &name) {
            return name == u"popularity" ? overlay()->sortByPopularityButton()
                   : name == u"duration" ? overlay()->sortByDurationButton()
                                         : overlay()->sortByDateButton();
        };
        const auto onlySelected = [&](const QString &name) {
            for (const QString &each : {QStringLiteral("popularity"), QStringLiteral("duration"), QStringLiteral("date")})
                if (button(each)->isSelected() != (each == name))
                    return false;
            return true;
        };
        ZRSettings::sharedSettings().setSearchMode(stored);
        restart();
        QVERIFY(m_standin.clearRecorded());
        setHistory({QStringLiteral("Queen")});
        open();
        if (!tapped.isEmpty()) {
            QVERIFY(!button(tapped)->isSelected());
            m_finger->tap(button(tapped));
            QVERIFY(flushAnimationCompletions());
            QCOMPARE(NetworkActivity::shared().activityCount(), 0);
            QVERIFY(field()->isEditing());
        }
        QVERIFY(onlySelected(selected));
        QCOMPARE(quint32(UserDefaults::standard().integerForKey(UD_SEARCH_MODE)), mode);
        QCOMPARE(searches().size(), 0);
        if (!tapped.isEmpty())
            QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Search-sortBy") + tapped));

        type(field(), QStringLiteral("Queen"));
        pressReturn();
        QCOMPARE(searches().size(), 1);
        QCOMPARE(test::StandInSession::parameter(searches().first(), QStringLiteral("sort")), sort);

        restart();
        QVERIFY(m_standin.clearRecorded());
        open();
        QVERIFY(onlySelected(selected));
        pressReturn();
        QCOMPARE(searches().size(), 1);
        QCOMPARE(test::StandInSession::parameter(searches().first(), QStringLiteral("sort")), sort);
    }

    // What was typed but not searched is gone with a cancel: the last query searched comes back.
    void aCancelForgetsWhatWasTyped()
    {
        open();
        type(field(), QStringLiteral("Queen"));
        pressReturn();
        open();
        QCOMPARE(field()->text(), QStringLiteral("Queen"));
        type(field(), QStringLiteral(" live at Wembley"));
        QCOMPARE(rows(), QStringList{});
        closeWithCancel();
        open();
        QCOMPARE(field()->text(), QStringLiteral("Queen"));
        QCOMPARE(rows(), QStringList{QStringLiteral("Queen")});
        QCOMPARE(searches().size(), 1);
    }

    // An opening while the overlay fades out keeps it: the fade's end no longer takes it away.
    void anOpeningDuringTheFadeOutKeepsTheOverlay()
    {
        setHistory({QStringLiteral("Queen")});
        open();
        type(field(), QStringLiteral("Qu"));
        bool reopened = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, &watch, [&] {
            const qreal opacity = UIAnimation::opacity(overlay()->view());
            if (!reopened && overlay()->view()->parentWidget() && opacity > 0 && opacity < 0.9) {
                reopened = true;
                // The overlay covers the search button until it is almost clear; the click goes
                // to the button itself, as one in the last moments of the fade does.
                QTest::mouseClick(m_root->searchButton(), Qt::LeftButton);
            }
        });
        watch.start(0);
        m_finger->tap(overlay()->cancelButton());
        QTRY_VERIFY(reopened);
        watch.stop();
        QVERIFY(letAnimationsRun());
        QVERIFY(letAnimationsRun());
        QVERIFY(overlayShown());
        QCOMPARE(field()->text(), QString()); // prepared again: nothing has been searched
        QVERIFY(field()->isEditing());
        QCOMPARE(rows(), QStringList{QStringLiteral("Queen")});

        // And it still closes.
        closeWithCancel();
        QVERIFY(letAnimationsRun());
        QVERIFY(overlayGone());
    }
};

ZARNIK_WIDGET_TEST_MAIN(SearchOverlayTest)
#include "tst_searchoverlay.moc"
