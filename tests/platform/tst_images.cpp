/*
 * Checks the pictures that imageNamed and applicationIcon hand out and the faces that fontWithName
 * chooses. The tables kDrawings and kFills feed the data-driven tests, which turn a name into a
 * pixmap and then inspect its size, its device pixel ratio and its pixels. Sizes in the tables are
 * in points, while a pixmap holds points times the screen's ratio, so the same checks serve a run
 * at ratio 1 and one scaled through QT_SCALE_FACTOR. Font substitutions are installed once, before
 * the first test asks for a face. The last test draws both tables and sample texts on one sheet
 * and saves it for a person to look at.
 */
#include "Fonts.h"
#include "Images.h"
#include "Screenshot.h"
#include "StyledText.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>

namespace {

// Every drawing the screens name, as they write it, with its natural size in points and whether
// it is an active form (drawn in the accent) or a white one at rest; placeholders and pictures
// are neither.
enum class Tone { White, Accent, Other };

struct Drawing {
    // Also the tag of the drawing's test row, and its prefix decides the section of the contact
    // sheet it appears in.
    const char *name;
    QSize size;
    Tone tone;
};

// contactSheet picks entries by the prefixes icon_, placeholder_ and tutorial_. An entry with
// another prefix is tested but not drawn there; zarnik is such a one, and the sheet shows the
// application icon separately.
const Drawing kDrawings[] = {
    {"icon_airplay.png", {24, 24}, Tone::White},
    {"icon_airplay-highlighted.png", {24, 24}, Tone::Accent},
    {"icon_arrow_left_top.png", {24, 24}, Tone::White},
    {"icon_pause.png", {24, 24}, Tone::White},
    {"icon_pause_large.png", {64, 64}, Tone::White},
    {"icon_play.png", {24, 24}, Tone::White},
    {"icon_play_large.png", {64, 64}, Tone::White},
    {"icon_repeat.png", {24, 24}, Tone::White},
    {"icon_repeat_all.png", {24, 24}, Tone::Accent},
    {"icon_repeat_one.png", {24, 24}, Tone::Accent},
    {"icon_shuffle.png", {24, 24}, Tone::White},
    {"icon_shuffle-enabled.png", {24, 24}, Tone::Accent},
    {"icon_star.png", {24, 24}, Tone::White},
    {"icon_star_empty.png", {24, 24}, Tone::White},
    {"icon_search.png", {24, 24}, Tone::White},
    {"icon_rew.png", {24, 24}, Tone::White},
    {"icon_fwd.png", {24, 24}, Tone::White},
    {"icon_more.png", {24, 24}, Tone::White},
    {"icon_clear.png", {24, 24}, Tone::Other},
    {"icon_close.png", {24, 24}, Tone::White},
    {"icon_about.png", {24, 24}, Tone::White},
    {"icon_similar_artists.png", {24, 24}, Tone::White},
    {"icon_recommendations.png", {24, 24}, Tone::White},
    {"icon_car_mode.png", {24, 24}, Tone::White},
    {"icon_playlist.png", {24, 24}, Tone::White},
    {"icon_settings.png", {24, 24}, Tone::White},
    {"placeholder_artist-160.png", {160, 160}, Tone::Other},
    {"placeholder_cover.png", {320, 320}, Tone::Other},
    {"placeholder_cover-160.png", {160, 160}, Tone::Other},
    {"placeholder_cover-80.png", {80, 80}, Tone::Other},
    {"tutorial_1.png", {240, 426}, Tone::Other},
    {"tutorial_2.png", {240, 426}, Tone::Other},
    {"tutorial_3.png", {240, 426}, Tone::Other},
    {"tutorial_4.png", {240, 426}, Tone::Other},
    {"tutorial_5.png", {240, 426}, Tone::Other},
    {"zarnik", {256, 256}, Tone::Other},
};

struct FillCase {
    const char *name;
    QColor color;
    QSize size;
};

// The numbers in a name are red, green, blue and, if there is a fourth, the opacity in percent. So
// pat_long_255_255_255_10 has alpha 255 * 10 / 100 = 25.5, rounded to 26, and the one ending in 20
// has 51.
const FillCase kFills[] = {
    {"pat_bottom_18_18_18.png", QColor(18, 18, 18), {4, 1}},
    {"pat_loading_progress_gray.png", QColor(51, 51, 51), {4, 4}},
    {"pat_loading_progress_light_gray.png", QColor(170, 170, 170), {4, 4}},
    {"pat_loading_progress_orange.png", QColor(245, 160, 47), {4, 4}},
    {"pat_loading_progress_transparent.png", QColor(0, 0, 0, 0), {4, 4}},
    {"pat_long_245_160_47.png", QColor(245, 160, 47), {4, 2}},
    {"pat_long_255_255_255_10.png", QColor(255, 255, 255, 26), {4, 2}},
    {"pat_long_255_255_255_20.png", QColor(255, 255, 255, 51), {4, 2}},
    {"pat_long_transparent.png", QColor(0, 0, 0, 0), {4, 2}},
    {"pat_transparent.png", QColor(0, 0, 0, 0), {4, 4}},
};

// Every letter Russian text can have, and the punctuation the screens' texts use.
QString russianLetters()
{
    QString letters;
    // А to я is one unbroken run of 64 characters in Unicode, 32 capitals and then 32 small
    // letters. Ё and ё lie outside it and are added below; contactSheet relies on this order when
    // it splits the string.
    for (char16_t c = u'А'; c <= u'я'; ++c)
        letters += QChar(c);
    return letters + QStringLiteral("Ёё«»–—…№");
}

// The result is in device pixels, so the loops over it see each real pixel at any screen ratio.
QImage toImage(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Counts a pixel with any alpha above zero, so faint edges are included.
int opaquePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    }
    return count;
}

// Among the pixels that are nearly opaque: how many are the accent, how many white.
std::pair<int, int> accentAndWhite(const QImage &image)
{
    int accent = 0;
    int white = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Smoothed edges are partly transparent and would blur the count, so pixels below
            // about 90 % opacity are left out.
            if (qAlpha(pixel) < 230)
                continue;
            // Each channel may be off by up to 7: (250, 155, 40) still counts as the accent. No
            // pixel can be both, since the accent's blue stays below 55 and white needs all three
            // above 245.
            if (qAbs(qRed(pixel) - 245) < 8 && qAbs(qGreen(pixel) - 160) < 8 && qAbs(qBlue(pixel) - 47) < 8)
                ++accent;
            else if (qRed(pixel) > 245 && qGreen(pixel) > 245 && qBlue(pixel) > 245)
                ++white;
        }
    }
    return {accent, white};
}

// How much a text darkens a white image: bolder faces put more ink on the page.
qint64 ink(const QFont &font, const QString &text)
{
    // The image has a ratio of 1 on any screen and the same size for each font, so two sums can be
    // compared directly.
    QImage image(400, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(4, 4, 392, 52), Qt::AlignLeft | Qt::AlignVCenter, text);
    // Painting has to be finished before the pixels are read.
    painter.end();
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        // White adds 0, black 255 and a smoothed edge something between, so the sum grows with the
        // width of the strokes.
        for (int x = 0; x < image.width(); ++x)
            sum += 255 - qGray(image.pixel(x, y));
    }
    return sum;
}

QString screenshotPath(const QString &name)
{
    // Creates the missing parents too and succeeds if the directory is already there.
    QDir().mkpath(QStringLiteral(ZARNIK_SCREENSHOT_DIR));
    const qreal ratio = qGuiApp->devicePixelRatio();
    const QString suffix = ratio == 1.0 ? QString() : QStringLiteral("@%1x").arg(ratio);
    return QStringLiteral(ZARNIK_SCREENSHOT_DIR "/") + name + suffix + QStringLiteral(".png");
}

} // namespace

// The images every screen shares and the faces their texts are drawn in.
class ImagesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // initTestCase runs once before all tests, so the substitutions are in place before any
        // font is resolved.
        installFontSubstitutions();
        // The high-density run must really have a ratio other than 1.
        if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
            QCOMPARE(qGuiApp->devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    }

    void drawingsRenderAtTheScreenRatio_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("tone");
        // The tone travels as an int, which needs no metatype of its own, and is cast back in the
        // test.
        for (const Drawing &drawing : kDrawings)
            QTest::newRow(drawing.name) << QString::fromLatin1(drawing.name) << drawing.size << int(drawing.tone);
    }

    void drawingsRenderAtTheScreenRatio()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(int, tone);

        const QPixmap pixmap = imageNamed(name);
        QVERIFY2(!pixmap.isNull(), qPrintable(name));
        const qreal ratio = qGuiApp->devicePixelRatio();
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        // A 24-point icon at ratio 2 must report 24 x 24 here and 48 x 48 in the next line.
        // Checking one of them would miss a pixmap that was drawn small and merely labelled with
        // the ratio.
        QCOMPARE(pixmap.deviceIndependentSize().toSize(), size);
        QCOMPARE(pixmap.size(), (QSizeF(size) * ratio).toSize());

        const QImage image = toImage(pixmap);
        // More than 2 % of the pixels must be drawn: for a 24 x 24 icon 576 / 50 = 11, so at least
        // 12.
        QVERIFY2(opaquePixels(image) > image.width() * image.height() / 50, "the drawing is (nearly) empty");

        const auto [accent, white] = accentAndWhite(image);
        // Both halves matter: a shape that lost its colour has no white, and one exported in the
        // wrong state has accent pixels. Drawings marked Other skip both checks.
        if (Tone(tone) == Tone::White)
            QVERIFY2(white > 0 && accent == 0, "a form at rest is drawn in white");
        if (Tone(tone) == Tone::Accent)
            QVERIFY2(accent > 0 && white == 0, "an active form is drawn in the accent");

        // The same image with or without the extension the screens write.
        const QString bare = name.endsWith(QLatin1String(".png")) ? name.chopped(4) : name;
        // Equal cache keys mean shared pixel data and not just equal looks, so both spellings must
        // lead to one stored pixmap instead of two renderings.
        QCOMPARE(imageNamed(bare).cacheKey(), pixmap.cacheKey());

        // Drawn in shapes, never a bitmap wrapped in a drawing.
        QFile source(QStringLiteral(":/zarnik/images/") + bare + QStringLiteral(".svg"));
        // The name without its extension is also the name of the SVG resource, so each entry of
        // the table needs a file of that name.
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY(!source.readAll().contains("<image"));
    }

    void drawingsRenderAtAGivenSize()
    {
        const qreal ratio = qGuiApp->devicePixelRatio();
        // Neither the natural size nor its proportions: the star is 24 x 24, and the pixmap must
        // still have exactly the size asked for.
        const QPixmap large = imageNamed(QStringLiteral("icon_star.png"), QSize(48, 40));
        QCOMPARE(large.deviceIndependentSize().toSize(), QSize(48, 40));
        QCOMPARE(large.size(), (QSizeF(48, 40) * ratio).toSize());
        QVERIFY(opaquePixels(toImage(large)) > 200);

        const QPixmap bar = imageNamed(QStringLiteral("pat_long_245_160_47.png"), QSize(100, 3));
        QCOMPARE(bar.deviceIndependentSize().toSize(), QSize(100, 3));
        // The far corner would be the first to stay empty if the fill were not stretched over the
        // whole area. width() and height() are device pixels here, as in the converted image.
        QCOMPARE(toImage(bar).pixelColor(bar.width() - 1, bar.height() - 1), QColor(245, 160, 47));

        const QIcon icon = applicationIcon();
        QVERIFY(!icon.isNull());
        for (const int side : {16, 32, 256}) {
            // The explicit ratio of 1 makes the side a count of pixels whatever the screen's ratio
            // is.
            const QImage image = toImage(icon.pixmap(QSize(side, side), 1.0));
            QCOMPARE(image.size(), QSize(side, side));
            // More than a twentieth must be in the accent: at 16 x 16 that is 256 / 20 = 12, so at
            // least 13 pixels.
            QVERIFY(accentAndWhite(image).first > side * side / 20);
        }
    }

    void fillsHaveTheColoursOfTheirNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QSize>("size");
        for (const FillCase &fill : kFills)
            QTest::newRow(fill.name) << QString::fromLatin1(fill.name) << fill.color << fill.size;
    }

    void fillsHaveTheColoursOfTheirNames()
    {
        QFETCH(QString, name);
        QFETCH(QColor, color);
        QFETCH(QSize, size);

        const QPixmap pixmap = imageNamed(name);
        QVERIFY(!pixmap.isNull());
        QCOMPARE(pixmap.deviceIndependentSize().toSize(), size);
        QCOMPARE(pixmap.devicePixelRatio(), qGuiApp->devicePixelRatio());
        const QImage image = toImage(pixmap);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Alpha is stored as it is and must match exactly; the tolerance below is for the
                // colour channels alone.
                QCOMPARE(pixel.alpha(), color.alpha());
                // Premultiplied storage keeps no colour for a fully transparent pixel, so there is
                // nothing further to compare.
                if (color.alpha() == 0)
                    continue;
                // Premultiplied storage may round a translucent channel by one.
                QVERIFY2(qAbs(pixel.red() - color.red()) <= 1 && qAbs(pixel.green() - color.green()) <= 1
                             && qAbs(pixel.blue() - color.blue()) <= 1,
                         qPrintable(pixel.name(QColor::HexArgb)));
            }
        }
    }

    void unknownNamesGiveNothingAndOneWarning_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("no such drawing") << QStringLiteral("icon_nothing.png");
        // These rows look almost like valid fills: 256 is one past the largest channel value, and
        // 101 below is one past the largest percentage. Clamping either would produce a picture
        // instead of nothing.
        QTest::newRow("a component over 255") << QStringLiteral("pat_long_256_0_0.png");
        QTest::newRow("two components") << QStringLiteral("pat_long_1_2.png");
        QTest::newRow("alpha over 100 %") << QStringLiteral("pat_long_1_2_3_101.png");
        QTest::newRow("a colour without a name") << QStringLiteral("pat_long_purple.png");
        QTest::newRow("no colour") << QStringLiteral("pat_.png");
        // The name becomes part of a resource path, so a step upwards must not reach other
        // resources.
        QTest::newRow("a path out of the images") << QStringLiteral("../layouts/anything");
        QTest::newRow("empty") << QString();
    }

    void unknownNamesGiveNothingAndOneWarning()
    {
        QFETCH(QString, name);
        // Has to exist before the first call, or the warning it gives would not be captured.
        test::LogCapture log;
        QVERIFY(imageNamed(name).isNull());
        // Asking again, now with a size, must stay silent: the total below is exactly 1 for the
        // two calls. A row should therefore use a name that no other test asks for, as its warning
        // might already have been spent.
        QVERIFY(imageNamed(name, QSize(10, 10)).isNull());
        const QStringList messages = log.messages();
        const auto warnings = std::count_if(messages.cbegin(), messages.cend(),
                                            [](const QString &message) { return message.contains(QLatin1String("no image named")); });
        QCOMPARE(warnings, 1);
    }

    void facesHaveEveryRussianLetter_data()
    {
        QTest::addColumn<QString>("face");
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("weight");
        // The face is asked for by the name the screens use; style and weight describe the Inter
        // face that must answer for it.
        QTest::newRow("medium") << QStringLiteral("AvenirNext-Medium") << QStringLiteral("Medium") << 500;
        QTest::newRow("demibold") << QStringLiteral("AvenirNext-DemiBold") << QStringLiteral("Semi Bold") << 600;
    }

    void facesHaveEveryRussianLetter()
    {
        QFETCH(QString, face);
        QFETCH(QString, style);
        QFETCH(int, weight);

        const QFont font = fontWithName(face, 15);
        // QFontInfo describes the font that was really found, whereas the QFont itself would just
        // repeat the request.
        const QFontInfo info(font);
        QCOMPARE(info.family(), QStringLiteral("Inter"));
        QCOMPARE(info.styleName(), style);
        // A raw font is one physical face without fallbacks. Ordinary text drawing would quietly
        // borrow a missing letter from another font and hide the gap.
        const QRawFont raw = QRawFont::fromFont(font);
        QVERIFY(raw.isValid());
        // Compared in lower case, so a different spelling of the family inside the font file does
        // not matter.
        QCOMPARE(raw.familyName().toLower(), QStringLiteral("inter"));
        QCOMPARE(raw.weight(), weight);
        const QString letters = russianLetters();
        for (const QChar letter : letters)
            QVERIFY2(raw.supportsCharacter(letter), qPrintable(QString(letter)));
        QVERIFY(QFontMetricsF(font).inFont(u'И'));
    }

    // The weight is what the font claims and the ink is what it draws, so both are compared. The
    // bolder face must leave over 5 % more ink: against 100000 for the medium one, more than
    // 105000.
    void semiBoldDrawsBolderThanMedium()
    {
        const QString text = QStringLiteral("Избранное");
        const QFont medium = fontWithName(QStringLiteral("AvenirNext-Medium"), 22);
        const QFont demiBold = fontWithName(QStringLiteral("AvenirNext-DemiBold"), 22);
        QVERIFY(QFontInfo(medium).weight() < QFontInfo(demiBold).weight());
        // Not one face drawn twice: the strokes of the bolder one are wider.
        QVERIFY(ink(demiBold, text) > ink(medium, text) * 105 / 100);
    }

    // Every image with its name on the ground the screens use, and the Russian texts in both faces,
    // to be looked at.
    void contactSheet()
    {
        const QFont caption = fontWithName(QStringLiteral("AvenirNext-Medium"), 8);
        const QFont heading = fontWithName(QStringLiteral("AvenirNext-DemiBold"), 10);
        // Taller than needed; the unused part is cut off before saving.
        QImage sheet(1280, 3000, QImage::Format_ARGB32);
        sheet.fill(QColor(0, 0, 0));
        QPainter painter(&sheet);
        // The lambdas below share this cursor by reference: x is the next cell's left edge, y the
        // top of the row and rowHeight the tallest picture in the row so far.
        int x = 12;
        int y = 8;
        int rowHeight = 0;
        // Moves down only if something was placed, so a call at the start of a row adds no gap.
        // The 30 pixels hold the caption, which begins 4 below the picture and is 20 high.
        auto newRow = [&] {
            if (x > 12)
                y += rowHeight + 30;
            x = 12;
            rowHeight = 0;
        };
        auto section = [&](const QString &title) {
            newRow();
            painter.setPen(QColor(245, 160, 47));
            painter.setFont(heading);
            painter.drawText(QPoint(12, y + 14), title);
            y += 26;
        };
        // Smooth scaling only where asked: a magnified image shows its real pixels.
        auto place = [&](const QString &name, const QPixmap &pixmap, QSize shown, int width, bool smooth = true) {
            // Wraps before drawing a cell that would cross the right edge. With cells of 140 the
            // ninth ends at 12 + 9 * 140 = 1272 and still fits in 1280; the tenth starts a new
            // row.
            if (x + width > sheet.width())
                newRow();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
            // Centred in its cell. The target is in sheet pixels, so a pixmap of any ratio is
            // scaled to the size shown.
            painter.drawPixmap(QRect(QPoint(x + (width - shown.width()) / 2, y), shown), pixmap);
            painter.setPen(QColor(255, 255, 255, 200));
            painter.setFont(caption);
            painter.drawText(QRect(x, y + shown.height() + 4, width, 20), Qt::AlignHCenter | Qt::AlignTop, name);
            rowHeight = qMax(rowHeight, shown.height());
            x += width;
        };
        auto drawingsLike = [](const char *prefix) {
            QList<Drawing> found;
            for (const Drawing &drawing : kDrawings) {
                if (QByteArray(drawing.name).startsWith(prefix))
                    found.append(drawing);
            }
            return found;
        };
        auto bare = [](const Drawing &drawing) { return QString::fromLatin1(drawing.name).remove(QLatin1String(".png")); };

        section(QStringLiteral("Icons at their size"));
        for (const Drawing &drawing : drawingsLike("icon_"))
            place(bare(drawing), imageNamed(bare(drawing)), drawing.size, 140);
        section(QStringLiteral("Icons, their pixels four times as large"));
        for (const Drawing &drawing : drawingsLike("icon_")) {
            // The 64-point icons are left out: four times as large they would be 256 wide and run
            // over the 140-pixel cell, while 24 * 4 = 96 fits.
            if (drawing.size.width() == 24)
                place(bare(drawing), imageNamed(bare(drawing)), drawing.size * 4, 140, false);
        }
        section(QStringLiteral("Icons drawn three times as large"));
        for (const Drawing &drawing : drawingsLike("icon_")) {
            // Here the drawing itself is rendered at 72 x 72, unlike the section above, which
            // enlarges the pixels of the small one.
            if (drawing.size.width() == 24)
                place(bare(drawing), imageNamed(bare(drawing), drawing.size * 3), drawing.size * 3, 140);
        }
        section(QStringLiteral("Application icon at 16, 24, 32, 48 (pixels four times as large), 64, 128, 256"));
        const QIcon icon = applicationIcon();
        for (const int side : {16, 24, 32, 48})
            place(QString::number(side), icon.pixmap(QSize(side, side), 1.0), QSize(side, side) * 4, side * 4 + 24, false);
        for (const int side : {64, 128, 256})
            place(QString::number(side), icon.pixmap(QSize(side, side), 1.0), QSize(side, side), side + 24);
        section(QStringLiteral("Placeholders at their size"));
        for (const Drawing &drawing : drawingsLike("placeholder_"))
            place(bare(drawing), imageNamed(bare(drawing)), drawing.size, drawing.size.width() + 24);
        section(QStringLiteral("Fills stretched to 240 x 6 over grey, so that the clear ones show as gaps"));
        // These rows bypass place(), so x stays at 12 and the next section's newRow adds nothing;
        // the loop has to move y down itself. The grey strip is larger than the fill, leaving a
        // border of 10 at the sides and 4 above and below.
        for (const FillCase &fill : kFills) {
            const QString name = QString::fromLatin1(fill.name).remove(QLatin1String(".png"));
            painter.fillRect(QRect(12, y, 260, 14), QColor(60, 60, 60));
            painter.drawPixmap(QRect(22, y + 4, 240, 6), imageNamed(name));
            painter.setPen(QColor(255, 255, 255, 200));
            painter.setFont(caption);
            painter.drawText(QPoint(284, y + 11), name);
            y += 20;
        }
        section(QStringLiteral("Tutorial pictures at their size"));
        // Cells of 240 + 12 = 252 let all five pictures stand in one row, ending at 12 + 5 * 252 =
        // 1272. The 24 used for the placeholders would push the fifth onto a new row.
        for (const Drawing &drawing : drawingsLike("tutorial_"))
            place(bare(drawing), imageNamed(bare(drawing)), drawing.size, drawing.size.width() + 12);
        section(QStringLiteral("Texts: SemiBold 22 and Medium 15 (left), Medium 14 (right)"));
        // The last three entries split the letters by position: 32 capitals, 32 small ones, then
        // Ё, ё and the punctuation.
        const QStringList texts{QStringLiteral("Находите новое"), QStringLiteral("Добавляйте в избранное"),
                                QStringLiteral("Очистить историю"),
                                QStringLiteral("«Загрузки» и «Избранное» — объединены…"),
                                russianLetters().left(32), russianLetters().mid(32, 32), russianLetters().mid(64)};
        painter.setPen(QColor(255, 255, 255, 204));
        // Drawn at fixed positions like the fills, so y is advanced by hand: baselines at 24 and
        // 48 within a block of 62, with the third sample to the right at x = 760.
        for (const QString &text : texts) {
            painter.setFont(fontWithName(QStringLiteral("AvenirNext-DemiBold"), 22));
            painter.drawText(QPoint(12, y + 24), text);
            painter.setFont(fontWithName(QStringLiteral("AvenirNext-Medium"), 15));
            painter.drawText(QPoint(12, y + 48), text);
            painter.setFont(fontWithName(QStringLiteral("AvenirNext-Medium"), 14));
            painter.drawText(QPoint(760, y + 24), text);
            y += 62;
        }
        painter.end();
        // Cut to what was drawn plus a margin of 12; the minimum keeps the copy inside the sheet
        // if the content reaches its bottom.
        const QImage used = sheet.copy(0, 0, sheet.width(), qMin(sheet.height(), y + 12));
        const QString path = screenshotPath(QStringLiteral("Images-all"));
        // Saved before the blankness check, so the picture is there to look at when that check
        // fails.
        QVERIFY2(used.save(path), qPrintable(path));
        QCOMPARE(test::shot::blankness(used), QString());
    }
};

ZARNIK_GUI_TEST_MAIN(ImagesTest)
#include "tst_images.moc"
