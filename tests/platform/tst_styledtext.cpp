/*
 * Checks that fonts and colours set over character ranges of a StyledText come back as the right
 * runs, and that its HTML and layout formats carry the same styles. The range tests change one
 * text step by step and hand its state to compareRuns with the expected runs. The HTML test loads
 * the output into a QTextDocument and reads the styles back from there. Fonts come from
 * fontWithName, whose choice of weight has a table of its own.
 */
#include "StyledText.h"
#include "TestEnvironment.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <limits>

namespace {

// One run as a test writes it: {0, 12, 0, {}} is a run of 12 characters from 0 with neither font
// nor colour, since {} makes an invalid QColor.
struct Expected {
    qsizetype start;
    qsizetype length;
    int pixelSize; // 0: no font of its own
    QColor color;    // invalid: no colour of its own
};

// The sizes are compared first, so the loop can index both lists. By default a failing QCOMPARE
// returns from this helper alone: the test is marked as failed, but its caller goes on.
void compareRuns(const StyledText &text, const QList<Expected> &expected)
{
    const QList<StyledText::Run> runs = text.runs();
    QCOMPARE(runs.size(), expected.size());
    for (qsizetype i = 0; i < runs.size(); ++i) {
        QCOMPARE(runs[i].start, expected[i].start);
        QCOMPARE(runs[i].length, expected[i].length);
        QCOMPARE(runs[i].font.has_value(), expected[i].pixelSize > 0);
        if (runs[i].font)
            QCOMPARE(runs[i].font->pixelSize(), expected[i].pixelSize);
        QCOMPARE(runs[i].color.has_value(), expected[i].color.isValid());
        if (runs[i].color)
            QCOMPARE(*runs[i].color, expected[i].color);
    }
}

} // namespace

class StyledTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fontWithNameTakesTheWeightFromTheFace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("weight");
        QTest::newRow("medium") << QStringLiteral("AvenirNext-Medium") << int(QFont::Medium);
        QTest::newRow("demibold") << QStringLiteral("AvenirNext-DemiBold") << int(QFont::DemiBold);
        QTest::newRow("bold") << QStringLiteral("HelveticaNeue-Bold") << int(QFont::Bold);
        QTest::newRow("no face") << QStringLiteral("Helvetica") << int(QFont::Normal);
        QTest::newRow("unknown face") << QStringLiteral("AvenirNext-Wobbly") << int(QFont::Normal);
    }

    void fontWithNameTakesTheWeightFromTheFace()
    {
        QFETCH(QString, name);
        QFETCH(int, weight);
        const QFont font = fontWithName(name, 15);
        // The family stays the whole name, face included; the face is used for the weight as well.
        QCOMPARE(font.families(), QStringList{name});
        QCOMPARE(font.pixelSize(), 15);
        QCOMPARE(int(font.weight()), weight);
    }

    // Attributes set over ranges cut the text into runs, and runs that end up alike join again.
    void rangesSplitAndJoinRuns()
    {
        const QColor red(255, 0, 0);
        const QColor blue(0, 0, 255);
        // 12 characters: the digits at 0 to 2, the line break at 3, a blank at 4 and the word at 5
        // to 11.
        StyledText text(QStringLiteral("200\n Найдено"));
        compareRuns(text, {{0, 12, 0, {}}});

        text.setFont(fontWithName(QStringLiteral("AvenirNext-Medium"), 15), 0, 3);
        text.setFont(fontWithName(QStringLiteral("AvenirNext-Medium"), 12), 3, 9);
        text.setColor(red, 2, 4);
        // The fonts meet at 3 and red covers 2 to 5, so the text is cut at 2, 3 and 6.
        compareRuns(text, {{0, 2, 15, {}}, {2, 1, 15, red}, {3, 3, 12, red}, {6, 6, 12, {}}});

        // Blue replaces red everywhere, which removes the cuts at 2 and 6; the change of font at 3
        // remains.
        text.setColor(blue, 0, 12);
        compareRuns(text, {{0, 3, 15, blue}, {3, 9, 12, blue}});
        // This font is a separate object with equal values, and that is enough for the two runs to
        // join.
        text.setFont(fontWithName(QStringLiteral("AvenirNext-Medium"), 12), 0, 3);
        compareRuns(text, {{0, 12, 12, blue}});
        QCOMPARE(text.fontAt(11)->pixelSize(), 12);
        QVERIFY(!text.fontAt(12)); // past the end
    }

    void rangesOutsideTheTextAreClipped()
    {
        const QColor red(255, 0, 0);
        StyledText text(QStringLiteral("abcdef"));
        text.setColor(red, -2, 4);                                         // covers 0 .. 2
        // Start plus length would overflow here, so the range has to be clipped without forming
        // that sum.
        text.setColor(red, 5, std::numeric_limits<qsizetype>::max());      // covers 5
        text.setColor(QColor(0, 255, 0), 9, 3);                            // nothing
        text.setColor(QColor(0, 255, 0), 1, 0);                            // nothing
        text.setColor(QColor(0, 255, 0), 3, -1);                           // nothing
        compareRuns(text, {{0, 2, 0, red}, {2, 3, 0, {}}, {5, 1, 0, red}});

        // An empty text has no runs at all, not one run of length 0.
        StyledText empty{QString()};
        empty.setColor(red, 0, 3);
        QVERIFY(empty.runs().isEmpty());
        QCOMPARE(empty.toHtml().contains(u"span"), false);
    }

    // What a label shows: the same text, blanks and line break kept, each run in its own style.
    void htmlShowsAsStyled()
    {
        const QColor orange(245, 160, 47);
        // The angle brackets and the ampersand must be escaped to survive as text, and the blank
        // after the line break would collapse in plain HTML.
        StyledText text(QStringLiteral("12\n <Друзей> & co"));
        text.setAlignment(Qt::AlignHCenter);
        text.setFont(fontWithName(QStringLiteral("AvenirNext-Medium"), 15), 0, 2);
        // The length of 100 is clipped: the text has 17 characters, so this covers 2 to 16.
        text.setFont(fontWithName(QStringLiteral("AvenirNext-DemiBold"), 12), 2, 100);
        text.setColor(orange, 0, 100);

        QTextDocument document;
        document.setHtml(text.toHtml());
        QString shown = document.toPlainText();
        shown.replace(QChar::LineSeparator, u'\n');
        QCOMPARE(shown, text.text());
        // One block means that the line break stays inside the paragraph, so one alignment holds
        // for both lines.
        QCOMPARE(document.blockCount(), 1);
        QCOMPARE(document.firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

        const auto formatAt = [&document](int position) {
            QTextCursor cursor(&document);
            cursor.setPosition(position + 1); // the format of the character before the cursor
            return cursor.charFormat();
        };
        QCOMPARE(formatAt(0).font().pixelSize(), 15);
        QCOMPARE(formatAt(1).font().pixelSize(), 15);
        QCOMPARE(formatAt(0).fontFamilies().toStringList().value(0), QStringLiteral("AvenirNext-Medium"));
        QCOMPARE(formatAt(0).fontWeight(), int(QFont::Medium));
        QCOMPARE(formatAt(4).font().pixelSize(), 12);
        QCOMPARE(formatAt(4).fontFamilies().toStringList().value(0), QStringLiteral("AvenirNext-DemiBold"));
        QCOMPARE(formatAt(4).fontWeight(), int(QFont::DemiBold));
        QCOMPARE(formatAt(0).foreground().color(), orange);
        QCOMPARE(formatAt(int(text.length()) - 1).foreground().color(), orange);

        // The colour covers the whole text, so the fonts alone split it: 0 to 1, then 15
        // characters from 2.
        const QList<QTextLayout::FormatRange> ranges = text.formatRanges();
        QCOMPARE(ranges.size(), 2);
        QCOMPARE(ranges[1].start, 2);
        QCOMPARE(ranges[1].length, int(text.length()) - 2);
        QCOMPARE(ranges[1].format.font().pixelSize(), 12);
        QCOMPARE(ranges[1].format.foreground().color(), orange);
    }
};

ZARNIK_GUI_TEST_MAIN(StyledTextTest)
#include "tst_styledtext.moc"
