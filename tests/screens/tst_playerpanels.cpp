#include "ActivityIndicator.h"
#include "AppWindow.h"
#include "Button.h"
#include "CAboutView.h"
#include "CRecommendationsView.h"
#include "CSimilarArtistsView.h"
#include "ElidedLabel.h"
#include "Finger.h"
#include "ImageLoader.h"
#include "ImageView.h"
#include "Images.h"
#include "NetworkActivity.h"
#include "PagingScrollView.h"
#include "StandInSession.h"
#include "TestRoot.h"
#include "WidgetTestMain.h"
#include "ZRService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>

namespace {

constexpr int kWait = test::StandInSession::kWaitMs;

QVariantMap artist(const QString &name, const QString &imageURL = QString())
{
    QVariantMap entry{{QStringLiteral("name"), name}};
    if (!imageURL.isNull())
        entry.insert(QStringLiteral("imageURL"), imageURL);
    return entry;
}

QVariantMap track(const QString &artist, const QString &title, const QString &imageURL = QString())
{
    QVariantMap entry{{QStringLiteral("artist"), artist}, {QStringLiteral("title"), title}};
    if (!imageURL.isNull())
        entry.insert(QStringLiteral("imageURL"), imageURL);
    return entry;
}

QVariantList artists(int count)
{
    QVariantList list;
    for (int i = 1; i <= count; ++i)
        list.append(artist(QStringLiteral("Исполнитель %1").arg(i)));
    return list;
}

QVariantList tracks(int count)
{
    QVariantList list;
    for (int i = 1; i <= count; ++i)
        list.append(track(QStringLiteral("Исполнитель %1").arg(i), QStringLiteral("Песня %1").arg(i)));
    return list;
}

bool sameImage(const QImage &a, const QPixmap &b)
{
    return !a.isNull() && a.convertToFormat(QImage::Format_ARGB32) == b.toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// The three panels of the player page in a shown window, over the real facade against the local
// stand-in of VK and Last.fm: slots filled from lists of every length, the picture of each slot,
// the tap that searches VK for a slot's entry and its spinner, through searches that end, fail and
// are replaced.
class PlayerPanelsTest : public QObject
{
    Q_OBJECT

    test::StandInSession m_standin;
    std::optional<test::Root> m_app;
    std::optional<Installed<ImageLoader>> m_images;
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<test::Finger> m_finger;
    QPointer<CSimilarArtistsView> m_artists;
    QPointer<CRecommendationsView> m_tracks;

    SlotPanel *panel(const QString &kind) const
    {
        return kind == u"artists" ? static_cast<SlotPanel *>(m_artists.data()) : static_cast<SlotPanel *>(m_tracks.data());
    }
    void configure(const QString &kind, const QVariantList &entries) const
    {
        if (kind == u"artists")
            m_artists->configWithArray(entries);
        else
            m_tracks->configWithArray(entries);
    }
    QVariantList kept(const QString &kind) const
    {
        return kind == u"artists" ? m_artists->similarArtistsArray() : m_tracks->similarMusicsArray();
    }
    static QVariantList entries(const QString &kind, int count) { return kind == u"artists" ? artists(count) : tracks(count); }

    // The slots whose picture and texts show.
    static QList<int> shownSlots(SlotPanel *panel)
    {
        QList<int> shown;
        for (int n = 1; n <= SlotPanel::kSlots; ++n) {
            const bool image = panel->imageView(n)->isVisibleTo(panel);
            const bool texts = panel->labelContainerView(n)->isVisibleTo(panel);
            if (image != texts)
                qWarning("slot %d shows only half of itself", n);
            if (image && texts)
                shown.append(n);
        }
        return shown;
    }
    // The spinners that show and turn, and the buttons that are disabled.
    static QList<int> spinning(SlotPanel *panel)
    {
        QList<int> slots;
        for (int n = 1; n <= SlotPanel::kSlots; ++n) {
            ActivityIndicator *spinner = panel->activityIndicatorView(n);
            if (spinner->isVisibleTo(panel) != spinner->isAnimating())
                qWarning("spinner %d shows without turning or turns unseen", n);
            if (spinner->isVisibleTo(panel))
                slots.append(n);
        }
        return slots;
    }
    static QList<int> disabledButtons(SlotPanel *panel)
    {
        QList<int> buttons;
        for (int n = 1; n <= SlotPanel::kSlots; ++n) {
            if (!panel->button(n)->isEnabled())
                buttons.append(n);
        }
        return buttons;
    }

    QStringList searches() const
    {
        QStringList texts;
        for (const QJsonValue request : m_standin.recorded(QStringLiteral("audio.search"))) {
            for (const QJsonValue pair : request[u"query"].toArray()) {
                if (pair[0].toString() == u"q")
                    texts.append(pair[1].toString());
            }
        }
        return texts;
    }

    // Whether the stand-in was asked for the picture of that key.
    bool asked(const QString &key) const
    {
        for (const QJsonValue request : m_standin.recorded())
            if (request[u"path"].toString().contains(key))
                return true;
        return false;
    }

    QString coverURL(const QString &key) const
    {
        return m_standin.base() + QStringLiteral("/images/lastfm/174s/%1.png").arg(key);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<CMusicPtr>();
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    }

    void init()
    {
        m_app.emplace();
        m_images.emplace(m_app->httpClient());
        m_standin.signIn();
        QVERIFY(m_standin.clearRecorded());
        m_window = std::make_unique<AppWindow>();
        m_artists = CSimilarArtistsView::view();
        m_tracks = CRecommendationsView::view();
        QWidget *area = m_window->contentArea();
        m_artists->setParent(area);
        m_tracks->setParent(area);
        m_artists->move(0, 40);
        m_tracks->move(0, 304);
        m_artists->show();
        m_tracks->show();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_finger = std::make_unique<test::Finger>(m_window.get());
    }

    void cleanup()
    {
        QVERIFY(m_standin.clearFaults());
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        m_finger.reset();
        m_window.reset();
        m_images.reset();
        m_app.reset();
    }

    void cleanupTestCase() { m_standin.stop(); }

    // Made fresh: no spinner, the buttons tagged 1 to 4 and enabled, and a scroll view whose content
    // is one point taller than the view; the biography panel's text cannot be edited.
    void aFreshPanel_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("similar artists") << "artists";
        QTest::newRow("similar tracks") << "tracks";
    }

    void aFreshPanel()
    {
        QFETCH(QString, kind);
        SlotPanel *fresh = panel(kind);
        QCOMPARE(spinning(fresh), QList<int>());
        QCOMPARE(disabledButtons(fresh), QList<int>());
        for (int n = 1; n <= SlotPanel::kSlots; ++n)
            QCOMPARE(fresh->button(n)->property("tag").toInt(), n);
        PagingScrollView *scroll = fresh->scrollView();
        QCOMPARE(scroll->contentSize(), QSize(scroll->width(), scroll->height() + 1));

        std::unique_ptr<CAboutView> about(CAboutView::view());
        QVERIFY(about->aboutTextView()->isReadOnly());
    }

    // n entries show slots 1 to min(n, 4) and hide the rest; the whole list is kept; a later longer
    // list brings the hidden slots back.
    void configWithArray_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("shown");
        for (const char *kind : {"artists", "tracks"}) {
            QTest::addRow("%s, two", kind) << kind << 2 << QList<int>{1, 2};
            QTest::addRow("%s, six", kind) << kind << 6 << QList<int>{1, 2, 3, 4};
            QTest::addRow("%s, none", kind) << kind << 0 << QList<int>();
        }
    }

    void configWithArray()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        QFETCH(QList<int>, shown);
        SlotPanel *slots = panel(kind);
        const QVariantList list = entries(kind, count);
        configure(kind, list);
        QCOMPARE(shownSlots(slots), shown);
        QCOMPARE(kept(kind), list);
        for (int n : shown) {
            if (kind == u"artists") {
                QCOMPARE(m_artists->label(n)->text(), QStringLiteral("Исполнитель %1").arg(n));
            } else {
                QCOMPARE(m_tracks->titleLabel(n)->text(), QStringLiteral("Песня %1").arg(n));
                QCOMPARE(m_tracks->artistLabel(n)->text(), QStringLiteral("Исполнитель %1").arg(n));
            }
        }
        // Spinners and buttons are the tap's, not the list's.
        QCOMPARE(spinning(slots), QList<int>());
        QCOMPARE(disabledButtons(slots), QList<int>());

        configure(kind, entries(kind, 4));
        QCOMPARE(shownSlots(slots), (QList<int>{1, 2, 3, 4}));
    }

    // A picture from the entry's address over the placeholder; without an address, or when what
    // comes is no image or nothing at all, the placeholder stays.
    void slotPictures()
    {
        const QPixmap coverPlaceholder = imageNamed(QStringLiteral("placeholder_cover-160.png"));
        const QPixmap artistPlaceholder = imageNamed(QStringLiteral("placeholder_artist-160.png"));
        QVERIFY(m_standin.setFault(QStringLiteral("cover"), {{QStringLiteral("delayMs"), 300}}));
        m_tracks->configWithArray({track(QStringLiteral("A"), QStringLiteral("a")),
                                   track(QStringLiteral("B"), QStringLiteral("b"), coverURL(QStringLiteral("00000000000000b1"))),
                                   track(QStringLiteral("C"), QStringLiteral("c"), m_standin.base() + QStringLiteral("/images/none.png")),
                                   track(QStringLiteral("D"), QStringLiteral("d"), QStringLiteral("file:///etc/hostname"))});
        m_artists->configWithArray({artist(QStringLiteral("E"), coverURL(QStringLiteral("00000000000000e1")))});
        for (int n = 1; n <= 4; ++n)
            QVERIFY2(sameImage(m_tracks->imageView(n)->image(), coverPlaceholder), qPrintable(QString::number(n)));
        QVERIFY(sameImage(m_artists->imageView1()->image(), artistPlaceholder));

        QTRY_VERIFY_WITH_TIMEOUT(!sameImage(m_tracks->imageView2()->image(), coverPlaceholder), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!sameImage(m_artists->imageView1()->image(), artistPlaceholder), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        for (int n : {1, 3, 4})
            QVERIFY2(sameImage(m_tracks->imageView(n)->image(), coverPlaceholder), qPrintable(QString::number(n)));

        // Bytes that are no picture.
        QVERIFY(m_standin.setFault(QStringLiteral("cover"), {{QStringLiteral("body"), QStringLiteral("not a picture")},
                                                            {QStringLiteral("contentType"), QStringLiteral("image/png")}}));
        m_tracks->configWithArray({track(QStringLiteral("F"), QStringLiteral("f"), coverURL(QStringLiteral("00000000000000f1")))});
        QTRY_VERIFY_WITH_TIMEOUT(asked(QStringLiteral("00000000000000f1")), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        QTest::qWait(100); // the refused bytes are decoded off the main thread
        QVERIFY(sameImage(m_tracks->imageView1()->image(), coverPlaceholder));
    }

    // A tap searches VK for the slot's entry (the name; the artist, a space and the title) and turns
    // that slot's spinner alone until the search ends, well or not; the text becomes the last search.
    void aTapSearchesForTheSlot_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fails");
        QTest::newRow("track 3") << "tracks" << 3 << "Blue Sky Rain" << false;
        QTest::newRow("artist 2, unchanged") << "artists" << 2 << "  Glass & Harbour " << false;
        QTest::newRow("a failing search") << "tracks" << 3 << "Blue Sky Rain" << true;
    }

    void aTapSearchesForTheSlot()
    {
        QFETCH(QString, kind);
        QFETCH(int, slot);
        QFETCH(QString, text);
        QFETCH(bool, fails);
        QVariantList list = entries(kind, 4);
        list[1] = artist(QStringLiteral("  Glass & Harbour "));
        list[2] = track(QStringLiteral("Blue Sky"), QStringLiteral("Rain"));
        configure(kind, list);
        SlotPanel *slots = panel(kind);
        QJsonObject fault{{QStringLiteral("delayMs"), 600}};
        if (fails)
            fault.insert(QStringLiteral("status"), 500);
        QVERIFY(m_standin.setFault(QStringLiteral("audio.search"), fault));

        m_finger->tap(slots->button(slot));
        QCOMPARE(spinning(slots), QList<int>{slot});
        QCOMPARE(disabledButtons(slots), QList<int>{slot});
        QCOMPARE(ZRService::sharedService().lastSearchString(), text);
        QTRY_COMPARE_WITH_TIMEOUT(searches(), QStringList{text}, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(spinning(slots), QList<int>(), kWait);
        QCOMPARE(disabledButtons(slots), QList<int>());
    }

    // A slot without an entry starts nothing and leaves the spinners as they are; a tag beyond the
    // fourth slot marks the fourth.
    void slotsWithoutAnEntry()
    {
        m_tracks->configWithArray(tracks(3));
        QVERIFY(m_standin.setFault(QStringLiteral("audio.search"), {{QStringLiteral("delayMs"), 800}}));
        m_finger->tap(m_tracks->button1());
        QCOMPARE(spinning(m_tracks), QList<int>{1});
        m_finger->tap(m_tracks->button4());
        QCOMPARE(spinning(m_tracks), QList<int>{1});
        QCOMPARE(disabledButtons(m_tracks), QList<int>{1});
        QTRY_COMPARE_WITH_TIMEOUT(spinning(m_tracks), QList<int>(), kWait);
        QCOMPARE(searches(), QStringList{QStringLiteral("Исполнитель 1 Песня 1")});

        m_tracks->configWithArray(tracks(6));
        m_tracks->button4()->setProperty("tag", 6);
        m_finger->tap(m_tracks->button4());
        QCOMPARE(spinning(m_tracks), QList<int>{4});
        QTRY_COMPARE_WITH_TIMEOUT(searches().size(), 2, kWait);
        QCOMPARE(searches().last(), QStringLiteral("Исполнитель 6 Песня 6"));
        QTRY_COMPARE_WITH_TIMEOUT(spinning(m_tracks), QList<int>(), kWait);
    }

    // A search that a newer one replaces ends nothing: its spinner turns on over new content,
    // until the next tap on that panel moves the mark.
    void aReplacedSearchKeepsItsSpinner()
    {
        m_artists->configWithArray(artists(4));
        m_tracks->configWithArray(tracks(4));
        QVERIFY(m_standin.setFault(QStringLiteral("audio.search"), {{QStringLiteral("delayMs"), 800}}));
        m_finger->tap(m_artists->button1());
        m_finger->tap(m_tracks->button2());
        QTRY_COMPARE_WITH_TIMEOUT(spinning(m_tracks), QList<int>(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(NetworkActivity::shared().activityCount(), 0, kWait);
        QCOMPARE(spinning(m_artists), QList<int>{1});
        QCOMPARE(disabledButtons(m_artists), QList<int>{1});

        m_artists->configWithArray(artists(2));
        QCOMPARE(spinning(m_artists), QList<int>{1});

        m_finger->tap(m_artists->button2());
        QCOMPARE(spinning(m_artists), QList<int>{2});
        QCOMPARE(disabledButtons(m_artists), QList<int>{2});
        QTRY_COMPARE_WITH_TIMEOUT(spinning(m_artists), QList<int>(), kWait);
    }

    // Entries of the wrong kind or without their fields: empty texts and placeholders, and a tap
    // searches for what is there.
    void oddEntries()
    {
        const QVariantList odd{QStringLiteral("just a name"), 42, QVariantMap{{QStringLiteral("name"), 7}},
                               QVariantMap{{QStringLiteral("imageURL"), QVariantList{1, 2}}}, QVariant()};
        m_artists->configWithArray(odd);
        m_tracks->configWithArray(odd);
        QCOMPARE(shownSlots(m_artists), (QList<int>{1, 2, 3, 4}));
        QCOMPARE(m_artists->label1()->text(), QString());
        QCOMPARE(m_artists->label3()->text(), QStringLiteral("7"));
        QCOMPARE(m_tracks->titleLabel4()->text(), QString());
        m_finger->tap(m_artists->button3());
        QTRY_COMPARE_WITH_TIMEOUT(spinning(m_artists), QList<int>(), kWait);
        QCOMPARE(searches(), QStringList{QStringLiteral("7")});
    }
};

ZARNIK_WIDGET_TEST_MAIN(PlayerPanelsTest)
#include "tst_playerpanels.moc"
