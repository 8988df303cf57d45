/*
 * Checks the parts of CMusic that need no store: how durations are split and written, the empty
 * state of a new record, the file path derived from an mID, the identity test, and passing a
 * shared record through a QVariant. The table-driven tests take their rows from the function of
 * the same name ending in _data, with expected values written out by hand. The tests share no
 * state, so they can run in any order or alone.
 */
#include "CMusic.h"
#include "DocumentsDirectory.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

class TestCMusic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void durationString_data();
    void durationString();
    void newRecordIsEmpty();
    void filePathStaysInDocuments_data();
    void filePathStaysInDocuments();
    void sameTrackIsSameMID_data();
    void sameTrackIsSameMID();
    void travelsInNotificationPayloads();
};

// In these rows minutes * 60 + rest gives back seconds, with rest in 0..59. Text and parts are
// separate columns, so the string and the two numeric helpers are held to the same split.
void TestCMusic::durationString_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("rest");

    QTest::newRow("0") << 0 << u"0:00"_s << 0 << 0;
    QTest::newRow("9") << 9 << u"0:09"_s << 0 << 9;
    QTest::newRow("10") << 10 << u"0:10"_s << 0 << 10;
    QTest::newRow("59") << 59 << u"0:59"_s << 0 << 59;
    QTest::newRow("60") << 60 << u"1:00"_s << 1 << 0;
    QTest::newRow("61") << 61 << u"1:01"_s << 1 << 1;
    QTest::newRow("754") << 754 << u"12:34"_s << 12 << 34;
    QTest::newRow("3600, no hours") << 3600 << u"60:00"_s << 60 << 0;
    QTest::newRow("6000") << 6000 << u"100:00"_s << 100 << 0;
    // Minutes are floored, so the seconds part stays within 0..59 for negative values too.
    QTest::newRow("-1") << -1 << u"-1:59"_s << -1 << 59;
    // -25536 / 60 is about -425.6, which floors to -426; -426 * 60 is -25560, and 24 seconds
    // remain.
    QTest::newRow("-25536 (a wrapped 40000)") << -25536 << u"-426:24"_s << -426 << 24;
    QTest::newRow("largest") << INT_MAX << u"35791394:07"_s << 35791394 << 7;
    // INT_MIN has no positive counterpart in an int, so an implementation that negates its input
    // first would overflow on this row.
    QTest::newRow("smallest") << INT_MIN << u"-35791395:52"_s << -35791395 << 52;
}

void TestCMusic::durationString()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QFETCH(int, minutes);
    QFETCH(int, rest);
    QCOMPARE(CMusic::durationStringFromSeconds(seconds), text);
    QCOMPARE(CMusic::minutesFromSeconds(seconds), minutes);
    QCOMPARE(CMusic::secondsFromSeconds(seconds), rest);
}

void TestCMusic::newRecordIsEmpty()
{
    const CMusic music;
    QCOMPARE(music.duration(), 0);
    QCOMPARE(CMusic::durationStringFromSeconds(music.duration()), u"0:00"_s);
    // isNull() is stricter than isEmpty(): a field initialised to an empty but non-null string
    // would fail here.
    for (const QString &field : {music.mID(), music.albumID(), music.ownerID(), music.artist(), music.coverURLString(),
                                 music.title(), music.urlString()})
        QVERIFY(field.isNull());
    QVERIFY(music.coverImage().isNull());
}

// ASCII letters, digits, dash and underscore stay, and any other character in these rows becomes
// one underscore. The name therefore keeps the length of the mID, plus ".mp3": the six characters
// of "../../" turn into six underscores.
void TestCMusic::filePathStaysInDocuments_data()
{
    QTest::addColumn<QString>("mID");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("VK id") << u"123456"_s << u"123456.mp3"_s;
    QTest::newRow("letters, dash, underscore kept") << u"aZ-9_x"_s << u"aZ-9_x.mp3"_s;
    QTest::newRow("slash") << u"12/34"_s << u"12_34.mp3"_s;
    QTest::newRow("dot dot") << u".."_s << u"__.mp3"_s;
    QTest::newRow("climbing out") << u"../../etc/passwd"_s << u"______etc_passwd.mp3"_s;
    QTest::newRow("absolute") << u"/tmp/x"_s << u"_tmp_x.mp3"_s;
    // An octal escape ends after three digits, so this is '1', NUL, '2'. The literal carries its
    // length, and the NUL does not cut the string short.
    QTest::newRow("NUL") << u"1\0002"_s << u"1_2.mp3"_s;
    QTest::newRow("backslash, space, quotes") << u"a\\b c'\"d"_s << u"a_b_c__d.mp3"_s;
    QTest::newRow("punctuation") << u"1.2,3;4:5*6?7<8>9|~$%&"_s << u"1_2_3_4_5_6_7_8_9_____.mp3"_s;
    QTest::newRow("non-ASCII letters") << u"трек"_s << u"____.mp3"_s;
    QTest::newRow("newline") << u"1\n2"_s << u"1_2.mp3"_s;
}

void TestCMusic::filePathStaysInDocuments()
{
    QFETCH(QString, mID);
    QFETCH(QString, fileName);

    CMusic music;
    music.setMID(mID);
    QCOMPARE(music.fileName(), fileName);
    QCOMPARE(CMusic::fileNameForMID(mID), fileName);
    QCOMPARE(music.filePath(), documentsDirectory() + u'/' + fileName);
    // Parses the path again as a file system would. A separator left in the name would move part
    // of it into the directory, and one of the next two checks would fail.
    const QFileInfo info(music.filePath());
    QCOMPARE(info.fileName(), fileName);
    QCOMPARE(QDir::cleanPath(info.absolutePath()), QDir::cleanPath(documentsDirectory()));
}

// Identity is the exact mID and nothing else: a different title does not matter, while case and
// length do.
void TestCMusic::sameTrackIsSameMID_data()
{
    QTest::addColumn<QString>("mIDA");
    QTest::addColumn<QString>("titleA");
    QTest::addColumn<QString>("mIDB");
    QTest::addColumn<QString>("titleB");
    QTest::addColumn<bool>("same");

    QTest::newRow("same id, other title") << u"7"_s << u"Song"_s << u"7"_s << u"Other"_s << true;
    QTest::newRow("other id, same fields") << u"7"_s << u"Song"_s << u"8"_s << u"Song"_s << false;
    QTest::newRow("case matters") << u"a7"_s << u"x"_s << u"A7"_s << u"x"_s << false;
    QTest::newRow("no prefix match") << u"7"_s << u"x"_s << u"77"_s << u"x"_s << false;
    // Two missing ids do not make a match, so records without an mID are not taken for one
    // another.
    QTest::newRow("no id on either side") << QString() << u"x"_s << QString() << u"x"_s << false;
}

void TestCMusic::sameTrackIsSameMID()
{
    QFETCH(QString, mIDA);
    QFETCH(QString, titleA);
    QFETCH(QString, mIDB);
    QFETCH(QString, titleB);
    QFETCH(bool, same);

    auto a = std::make_shared<CMusic>();
    a->setMID(mIDA);
    a->setTitle(titleA);
    auto b = std::make_shared<CMusic>();
    b->setMID(mIDB);
    b->setTitle(titleB);
    // Both argument orders are tried because the relation must be symmetric. The pointer overload
    // has to agree with it and treats a null side as no match.
    QCOMPARE(isSameMusic(*a, *b), same);
    QCOMPARE(isSameMusic(*b, *a), same);
    QCOMPARE(isSameMusic(a, b), same);
    QCOMPARE(isSameMusic(a, nullptr), false);
}

void TestCMusic::travelsInNotificationPayloads()
{
    auto music = std::make_shared<CMusic>();
    music->setMID(u"5"_s);
    const QVariantMap payload{{u"music"_s, QVariant::fromValue(music)}};
    // Compares pointers, not fields: the receiver gets the sender's own object, so a change made
    // by one is seen by the other.
    QCOMPARE(payload.value(u"music"_s).value<CMusicPtr>(), music);
}

ZARNIK_TEST_MAIN(TestCMusic)
#include "tst_cmusic.moc"
