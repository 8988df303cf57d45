/*
 * Tests the screenshot checks themselves by feeding them pictures and windows with known faults. A
 * small TrueType font is assembled in memory and registered once, and widgets are then given
 * Russian text in it, which the check must report. The window is handed to show(), which keeps it
 * until cleanup, and the checks compare a grab of it with its widgets. One last test builds a
 * screen without faults and expects the screenshot to be written.
 */
#include "AppWindow.h"
#include "Button.h"
#include "MarqueeLabel.h"
#include "NetworkActivity.h"
#include "ProgressHUD.h"
#include "Screenshot.h"
#include "SharedInstance.h"
#include "StyledLabel.h"
#include "Theme.h"
#include "WidgetTestMain.h"

#include <QDataStream>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// A TrueType font with a square for each printable ASCII character and nothing else: a face the
// machine surely has no Cyrillic for, whatever fonts are installed.
QByteArray latinOnlyFont(const QString &family)
{
    // 0x7e - 0x20 + 2 = 96: 95 characters and .notdef, which is glyph 0. The space is therefore
    // glyph 1 and the tilde glyph 95.
    constexpr quint16 kFirst = 0x20, kLast = 0x7e, kGlyphs = kLast - kFirst + 2; // and .notdef
    // Each table is written to its own array first, because the directory at the front of the font
    // needs their sizes.
    auto table = [](auto write) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly); // big-endian, as the format wants
        write(out);
        return bytes;
    };
    // Kept in ascending order of tag, as the font's table directory requires; a new table has to
    // go in its place by name.
    QList<QPair<QByteArray, QByteArray>> tables;
    tables.append({"cmap", table([&](QDataStream &out) {
                       // One subtable, for Windows and Unicode, starting at byte 12: four bytes of
                       // header and eight of the record before it.
                       out << quint16(0) << quint16(1) << quint16(3) << quint16(1) << quint32(12);
                       // Format 4, two segments: the printable range, and the closing 0xffff.
                       out << quint16(4) << quint16(32) << quint16(0) << quint16(4) << quint16(4) << quint16(1)
                           << quint16(0);
                       // The arrays follow the format's order: both end codes, a padding word,
                       // then both start codes.
                       out << kLast << quint16(0xffff) << quint16(0) << kFirst << quint16(0xffff);
                       // The delta is added to the character code modulo 65536: 'Z' is 90, and 90
                       // + 1 - 32 gives glyph 59. The closing segment maps 0xffff to 0, which is
                       // .notdef. Zero range offsets mean that the delta alone decides.
                       out << quint16(1 - kFirst) << quint16(1) << quint16(0) << quint16(0);
                   })});
    tables.append({"glyf", table([&](QDataStream &out) {
                       for (int glyph = 1; glyph < kGlyphs; ++glyph) {
                           // One contour with its bounding box, 3 as the index of its last point,
                           // and no instructions.
                           out << qint16(1) << qint16(50) << qint16(0) << qint16(550) << qint16(700) << quint16(3)
                               << quint16(0);
                           // Each flag marks a point on the curve and leaves the short-coordinate
                           // bits clear, so the coordinates below are 16-bit.
                           out << quint8(1) << quint8(1) << quint8(1) << quint8(1);
                           out << qint16(50) << qint16(0) << qint16(500) << qint16(0);
                           // Coordinates are steps from the previous point: y goes 0, 700, 700, 0
                           // while x goes 50, 50, 550, 550. The closing zero is padding that
                           // brings the glyph from 34 to 36 bytes, the stride that loca counts on.
                           out << qint16(0) << qint16(700) << qint16(0) << qint16(-700) << quint16(0);
                       }
                   })});
    tables.append({"head", table([&](QDataStream &out) {
                       out << quint32(0x10000) << quint32(0x10000) << quint32(0) << quint32(0x5f0f3cf5)
                           << quint16(3) << quint16(1000) << quint64(0) << quint64(0);
                       // The 1 near the end selects 32-bit offsets in loca; it has to agree with
                       // the quint32 values written there.
                       out << qint16(0) << qint16(0) << qint16(600) << qint16(700) << quint16(0) << quint16(8)
                           << qint16(2) << qint16(1) << qint16(0);
                   })});
    tables.append({"hhea", table([&](QDataStream &out) {
                       out << quint32(0x10000) << qint16(800) << qint16(-200) << qint16(0) << quint16(600)
                           << qint16(50) << qint16(50) << qint16(550) << qint16(1) << qint16(0) << qint16(0);
                       // The last field is the number of full entries in hmtx, which has one for
                       // each glyph, .notdef included.
                       out << quint64(0) << qint16(0) << kGlyphs;
                   })});
    tables.append({"hmtx", table([&](QDataStream &out) {
                       for (int glyph = 0; glyph < kGlyphs; ++glyph)
                           out << quint16(600) << qint16(50);
                   })});
    tables.append({"loca", table([&](QDataStream &out) {
                       out << quint32(0); // .notdef has no outline
                       // Entry n is where glyph n starts and glyph n - 1 ends, so there is one
                       // entry more than there are glyphs. Glyph 1 also starts at 0, which makes
                       // .notdef empty, and the last entry, 95 * 36 = 3420, is the size of glyf.
                       for (int glyph = 1; glyph <= kGlyphs; ++glyph)
                           out << quint32((glyph - 1) * 36);
                   })});
    tables.append({"maxp", table([&](QDataStream &out) {
                       // After the glyph count come the largest point and contour counts of a
                       // glyph, 4 and 1, which must cover the outlines in glyf.
                       out << quint32(0x10000) << kGlyphs << quint16(4) << quint16(1) << quint16(0) << quint16(0)
                           << quint16(2);
                       for (int field = 0; field < 8; ++field)
                           out << quint16(0);
                   })});
    // Family, style, full name and PostScript name, matched by index with the ids below. A
    // PostScript name may not contain spaces.
    const QStringList names{family, QStringLiteral("Regular"), family, QString(family).remove(u' ')};
    const quint16 nameIds[] = {1, 2, 4, 6};
    tables.append({"name", table([&](QDataStream &out) {
                       // The strings start after a header of 6 bytes and four records of 12, at
                       // byte 54.
                       out << quint16(0) << quint16(names.size()) << quint16(6 + 12 * names.size());
                       quint16 offset = 0;
                       for (int i = 0; i < names.size(); ++i) {
                           // Windows, Unicode, US English. Lengths and offsets are in bytes, hence
                           // twice the count of UTF-16 units.
                           out << quint16(3) << quint16(1) << quint16(0x409) << nameIds[i]
                               << quint16(names[i].size() * 2) << offset;
                           offset += names[i].size() * 2;
                       }
                       for (const QString &name : names) {
                           for (const QChar c : name)
                               out << c.unicode();
                       }
                   })});
    tables.append({"post", table([&](QDataStream &out) {
                       // Version 3 of this table says that the font carries no glyph names, so
                       // none follow.
                       out << quint32(0x30000) << quint32(0) << qint16(-100) << qint16(50);
                       for (int field = 0; field < 5; ++field)
                           out << quint32(0);
                   })});

    QByteArray font = table([&](QDataStream &out) {
        // The search fields are worked out for nine tables: the largest power of two is 8, so 8 *
        // 16 = 128, its logarithm is 3, and 9 * 16 - 128 = 16 remains. The 128 and the 3 hold for
        // 8 to 15 tables.
        out << quint32(0x10000) << quint16(tables.size()) << quint16(128) << quint16(3)
            << quint16(tables.size() * 16 - 128);
        // Data begins after the 12-byte header and the directory's 16 bytes a table: 156 for nine.
        quint32 offset = 12 + 16 * tables.size();
        for (const auto &[tag, data] : std::as_const(tables)) {
            out.writeRawData(tag.constData(), 4);
            out << quint32(0) << offset << quint32(data.size());
            // Each table starts on a multiple of four. The name table for "Zarnik Latin Only" has
            // 54 + 112 = 166 bytes, so the next starts 168 further on; the padding appended below
            // must come to the same 2 bytes.
            offset += (data.size() + 3) & ~3;
        }
    });
    for (const auto &entry : std::as_const(tables))
        font += entry.second + QByteArray((4 - entry.second.size() % 4) % 4, '\0');
    return font;
}

// The window the HUD appears in, with a column under its status bar.
AppWindow *window(QVBoxLayout **column = nullptr)
{
    // Has no parent; the caller owns it until show() takes it over.
    auto *window = new AppWindow;
    auto *layout = new QVBoxLayout(window->contentArea());
    layout->setContentsMargins(16, StatusBar::kHeight + 16, 16, 16);
    if (column)
        *column = layout;
    return window;
}

} // namespace

// The check every screenshot goes through: blank pictures and letters drawn without their face.
class ScreenshotCheckTest : public QObject
{
    Q_OBJECT

    Installed<NetworkActivity> m_activity; // the status bar's spinner follows it
    QFont m_latinOnly;
    std::unique_ptr<QWidget> m_window;

    bool show(QWidget *window)
    {
        // Ownership is taken before anything can fail, so that cleanup() deletes the window even
        // when it is never exposed.
        m_window.reset(window);
        window->show();
        return QTest::qWaitForWindowExposed(window);
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString family = QStringLiteral("Zarnik Latin Only");
        QVERIFY(QFontDatabase::addApplicationFontFromData(latinOnlyFont(family)) >= 0);
        m_latinOnly = QFont(family);
        m_latinOnly.setPixelSize(15);
        // Font matching substitutes another family without an error, so the tests would prove
        // nothing if this name were not the one resolved.
        QCOMPARE(QFontInfo(m_latinOnly).family(), family);
        QVERIFY(QFontMetricsF(m_latinOnly).inFont(u'Z'));
        QVERIFY(!QFontDatabase::writingSystems(family).contains(QFontDatabase::Cyrillic));
    }

    void cleanup()
    {
        // The HUD's view is a child of the window, so it is dismissed while the window still
        // exists.
        ProgressHUD::dismiss();
        m_window.reset();
    }

    void blankPicturesFail_data()
    {
        QTest::addColumn<int>("dots");
        QTest::addColumn<bool>("blank");
        QTest::newRow("nothing drawn") << 0 << true;
        // One dot is four pixels and still counts as blank; twelve dots, 48 pixels, are a drawing.
        QTest::newRow("a speck") << 1 << true;
        QTest::newRow("a row of dots") << 12 << false;
    }

    void blankPicturesFail()
    {
        QFETCH(int, dots);
        QFETCH(bool, blank);
        QPixmap picture(320, 568);
        picture.fill(Theme::ground());
        QPainter painter(&picture);
        for (int i = 0; i < dots; ++i)
            painter.fillRect(20 + 10 * i, 100, 2, 2, Theme::white());
        // Noise a channel's step away from the ground is no drawing.
        painter.fillRect(0, 300, 320, 40, QColor(3, 3, 3));
        painter.end();
        const QString reason = test::shot::blankness(picture.toImage());
        // Only the start of the reason is compared, so its wording after "blank" may change
        // freely.
        QCOMPARE(reason.startsWith(QLatin1String("blank")), blank);
    }

    // Russian in the latin-only face, or a letter no face has, in each kind of widget that shows
    // text; everything else on the window in the theme's faces.
    void lettersTheFontLacksFail_data()
    {
        // Rows carry factories rather than widgets: the test calls one with the latin-only font
        // and puts the result in a window that will own it.
        QTest::addColumn<std::function<QWidget *(const QFont &)>>("make");
        QTest::addColumn<QString>("reason");
        const QString russian = QStringLiteral("Мои аудиозаписи");
        const QString noCyrillic = QStringLiteral("which has no Cyrillic letters");
        auto add = [](const char *name, std::function<QWidget *(const QFont &)> make, const QString &reason) {
            QTest::newRow(name) << make << reason;
        };
        add("label", [=](const QFont &font) {
            auto *label = new QLabel(russian);
            label->setFont(font);
            return label;
        }, noCyrillic);
        add("styled label run", [=](const QFont &font) {
            StyledText text(QStringLiteral("Сейчас: ") + russian);
            // The run starts at 8, the length of "Сейчас: ", so the theme's face covers the prefix
            // and the fault lies in the run alone. A check of the widget's own font would miss it.
            text.setFont(font, 8, russian.size());
            auto *label = new StyledLabel;
            label->setFont(Theme::medium(15));
            label->setAttributedText(text);
            return label;
        }, noCyrillic);
        add("push button", [=](const QFont &font) {
            auto *button = new QPushButton(russian);
            button->setFont(font);
            return button;
        }, noCyrillic);
        add("field placeholder", [=](const QFont &font) {
            auto *field = new QLineEdit;
            // The field's text stays empty, so that the placeholder is what it draws.
            field->setPlaceholderText(russian);
            field->setFont(font);
            return field;
        }, noCyrillic);
        add("button title", [=](const QFont &font) {
            auto *button = new Button;
            button->setTitle(russian);
            button->setFont(font);
            return button;
        }, noCyrillic);
        add("button styled title run", [=](const QFont &font) {
            StyledText text(QStringLiteral("30\n") + russian);
            // The run starts after the three characters of "30\n", on the second line of the
            // title.
            text.setFont(font, 3, russian.size());
            auto *button = new Button;
            button->setStyledTitle(text);
            return button;
        }, noCyrillic);
        add("marquee", [=](const QFont &font) {
            auto *marquee = new MarqueeLabel;
            marquee->setFont(font);
            marquee->setText(russian);
            return marquee;
        }, noCyrillic);
        // U+0378 is no character at all, so that no fallback face has it either.
        add("letter no face has", [=](const QFont &) {
            // The font passed in is ignored: in the theme's face "Трек" raises no complaint,
            // leaving U+0378 as the one fault.
            auto *label = new QLabel(QStringLiteral("Трек \u0378"));
            label->setFont(Theme::medium(15));
            return label;
        }, QStringLiteral("which has no \u0378"));
    }

    void lettersTheFontLacksFail()
    {
        QFETCH(std::function<QWidget *(const QFont &)>, make);
        QFETCH(QString, reason);
        QVBoxLayout *column = nullptr;
        // The leading colons are needed because the local variable hides the function of the same
        // name.
        AppWindow *window = ::window(&column);
        // A control: Russian in the theme's face beside the faulty widget. A count of exactly one
        // problem shows that it is not reported.
        auto *fine = new QLabel(QStringLiteral("Поиск"));
        fine->setFont(Theme::medium(15));
        column->addWidget(fine);
        QWidget *wrong = make(m_latinOnly);
        column->addWidget(wrong);
        QVERIFY(show(window));

        const QStringList problems = test::shot::problems(window->grab(), window);
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains(reason), qPrintable(problems.first()));
        // The report must begin with the description of the faulty widget, so a problem blamed on
        // its neighbour fails here.
        QVERIFY2(problems.first().startsWith(test::shot::describe(wrong)), qPrintable(problems.first()));

        // Hidden, it is no longer in the picture.
        wrong->hide();
        QCOMPARE(test::shot::problems(window->grab(), window), QStringList());
    }

    // The HUD draws its text itself.
    void hudStatusIsChecked()
    {
        QVERIFY(show(::window()));
        ProgressHUD::show(QStringLiteral("Нет \u0378"));
        // Were the HUD missing or attached elsewhere, the grab below would not contain its text.
        // The null test comes first because view() is dereferenced next.
        QVERIFY(ProgressHUD::view() && ProgressHUD::view()->parentWidget() == m_window.get());
        const QStringList problems = test::shot::problems(m_window->grab(), m_window.get());
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains(QStringLiteral("which has no \u0378")), qPrintable(problems.first()));
    }

    // Russian in both of the theme's faces, in every kind of widget, writes a screenshot.
    void aScreenInTheThemeFacesPasses()
    {
        QVBoxLayout *column = nullptr;
        AppWindow *window = ::window(&column);
        auto *title = new QLabel(QStringLiteral("Мои аудиозаписи"));
        title->setFont(Theme::demiBold(17));
        column->addWidget(title);
        StyledText styled(QStringLiteral("Кино — «Группа крови»"));
        // Characters 0 to 3, "Кино", are in the bold face and the rest keeps the label's own, so
        // one line uses both.
        styled.setFont(Theme::demiBold(15), 0, 4);
        auto *styledLabel = new StyledLabel;
        styledLabel->setFont(Theme::medium(13));
        styledLabel->setAttributedText(styled);
        column->addWidget(styledLabel);
        auto *field = new QLineEdit;
        field->setFont(Theme::medium(15));
        field->setPlaceholderText(QStringLiteral("Поиск по исполнителю или названию"));
        column->addWidget(field);
        auto *button = new Button;
        button->setStyledTitle(styled);
        column->addWidget(button);
        auto *marquee = new MarqueeLabel;
        marquee->setFont(Theme::medium(12));
        marquee->setText(QStringLiteral("Земфира — Хочешь?"));
        column->addWidget(marquee);
        QVERIFY(show(window));
        ProgressHUD::showSuccessWithStatus(QStringLiteral("Добавлено в Избранное"));
        // Twice the fade time leaves a margin, since a grab taken halfway would catch the HUD
        // partly transparent.
        QTest::qWait(ProgressHUD::kFadeMs * 2); // faded in, to be seen
        QVERIFY(test::saveScreenshot(window, QStringLiteral("ScreenshotCheck-themeFaces")));
    }
};

ZARNIK_WIDGET_TEST_MAIN(ScreenshotCheckTest)
#include "tst_screenshotcheck.moc"
