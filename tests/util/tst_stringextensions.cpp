/*
 * Tests two free functions: stringBetweenString, which cuts out the text between two markers, and
 * containsError, which tells whether a JSON reply has an error member. Qt Test runs each test slot
 * once per row of the slot with the same name plus "_data", so new cases only need a new row.
 */
#include "DictionaryExtensions.h"
#include "StringExtensions.h"

#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

class TestStringExtensions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stringBetween_data();
    void stringBetween();
    void containsError_data();
    void containsError();
};

void TestStringExtensions::stringBetween_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("expected");

    const QString token = u"access_token="_s;
    const QString amp = u"&"_s;
    QTest::newRow("between") << u"a=1&access_token=XYZ&user_id=5"_s << token << amp << true << u"XYZ"_s;
    // Without an end marker the value runs to the end of the text, so a last parameter is still
    // found.
    QTest::newRow("end marker missing") << u"a=1&access_token=XYZ"_s << token << amp << true << u"XYZ"_s;
    // An empty stretch counts as not found, the same result as a missing start marker; callers
    // never get an empty string here.
    QTest::newRow("nothing between") << u"a=1&access_token=&user_id=5"_s << token << amp << false << QString();
    QTest::newRow("start marker ends the text") << u"a=1&access_token="_s << token << amp << false << QString();
    QTest::newRow("start marker missing") << u"a=1&user_id=5"_s << token << amp << false << QString();
    QTest::newRow("empty text") << QString() << token << amp << false << QString();
    QTest::newRow("start marker case") << u"ACCESS_TOKEN=XYZ&"_s << token << amp << true << u"XYZ"_s;
    QTest::newRow("end marker case") << u"<b>Bio</B>"_s << u"<B>"_s << u"</b>"_s << true << u"Bio"_s;
    // The search for the end begins after the first start marker: "t=" is followed by "1", and the
    // next "&" stops it there, leaving the later "t=2" unused.
    QTest::newRow("first start, next end") << u"#t=1&x&t=2&"_s << u"t="_s << amp << true << u"1"_s;
    QTest::newRow("white space is kept") << u"access_token= X Y \n&"_s << token << amp << true << u" X Y \n"_s;
}

void TestStringExtensions::stringBetween()
{
    QFETCH(QString, text);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, found);
    QFETCH(QString, expected);

    const std::optional<QString> value = stringBetweenString(start, end, text);
    QCOMPARE(value.has_value(), found);
    // Rows that expect nothing hold no value, and dereferencing an empty optional is undefined
    // behaviour.
    if (found)
        QCOMPARE(*value, expected);
}

void TestStringExtensions::containsError_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<bool>("expected");

    const QJsonObject vkError{{u"error_code"_s, 5}, {u"error_msg"_s, u"User authorization failed"_s}};
    QTest::newRow("error object") << QJsonObject{{u"error"_s, vkError}} << true;
    // The presence of the key decides, not its value: null, false and an empty string all count as
    // errors.
    QTest::newRow("error null") << QJsonObject{{u"error"_s, QJsonValue::Null}} << true;
    QTest::newRow("error false") << QJsonObject{{u"error"_s, false}} << true;
    QTest::newRow("error beside response") << QJsonObject{{u"response"_s, 1}, {u"error"_s, u""_s}} << true;
    QTest::newRow("response") << QJsonObject{{u"response"_s, QJsonArray{1, 2}}} << false;
    // Only the top level is searched, and the key must match in case, as the next row shows.
    QTest::newRow("nested error") << QJsonObject{{u"response"_s, QJsonObject{{u"error"_s, 1}}}} << false;
    QTest::newRow("other case") << QJsonObject{{u"Error"_s, 1}} << false;
    QTest::newRow("empty") << QJsonObject() << false;
}

void TestStringExtensions::containsError()
{
    QFETCH(QJsonObject, reply);
    QFETCH(bool, expected);
    // The leading :: is needed because inside this class the plain name finds the test slot, which
    // hides the free function.
    QCOMPARE(::containsError(reply), expected);
}

ZARNIK_TEST_MAIN(TestStringExtensions)

#include "tst_stringextensions.moc"
