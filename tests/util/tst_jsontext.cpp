/*
 * Checks the text that textFormOfJSONValue gives for each kind of JSON value. A table pairs the
 * raw bytes of a member with the expected text, and the test wraps those bytes in a small object,
 * parses it and converts the member "v". Values made directly in code, without the parser, are
 * compared separately.
 */
#include "JSONText.h"
#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>

class JSONTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textForm_data()
    {
        QTest::addColumn<QByteArray>("member"); // the value as it stands in a reply; empty: absent
        QTest::addColumn<QString>("text");
        QTest::newRow("string") << QByteArray("\"https://img.example/a.png\"") << QStringLiteral("https://img.example/a.png");
        // The member is two quote characters, so it is not taken for an absent one. QString
        // comparison treats null and empty as equal, so either result passes.
        QTest::newRow("empty string") << QByteArray(R"("")") << QString();
        QTest::newRow("string that reads like null") << QByteArray(R"("<null>")") << QStringLiteral("<null>");
        QTest::newRow("Cyrillic string") << QByteArray(R"("Кино")") << QStringLiteral("Кино");
        QTest::newRow("integer") << QByteArray("42") << QStringLiteral("42");
        QTest::newRow("negative integer") << QByteArray("-7") << QStringLiteral("-7");
        QTest::newRow("zero") << QByteArray("0") << QStringLiteral("0");
        // This is 2^53 + 1. Passing through a double would give 9007199254740992, so the row fails
        // if integers lose their own path.
        QTest::newRow("integer beyond double precision") << QByteArray("9007199254740993")
                                                         << QStringLiteral("9007199254740993");
        QTest::newRow("fraction") << QByteArray("0.5") << QStringLiteral("0.5");
        QTest::newRow("decimal fraction") << QByteArray("0.1") << QStringLiteral("0.1");
        QTest::newRow("whole double") << QByteArray("3.0") << QStringLiteral("3");
        // Sixteen significant digits are expected: 0.1234567890123456|78 rounds up to end in 57.
        QTest::newRow("Last.fm match") << QByteArray("0.123456789012345678") << QStringLiteral("0.1234567890123457");
        QTest::newRow("large double") << QByteArray("1e20") << QStringLiteral("1e+20");
        QTest::newRow("small double") << QByteArray("-1.5e-7") << QStringLiteral("-1.5e-07");
        QTest::newRow("true") << QByteArray("true") << QStringLiteral("1");
        QTest::newRow("false") << QByteArray("false") << QStringLiteral("0");
        QTest::newRow("null") << QByteArray("null") << QStringLiteral("<null>");
        QTest::newRow("absent") << QByteArray() << QStringLiteral("(null)");
        QTest::newRow("array") << QByteArray(R"([1, "a", null])") << QStringLiteral(R"([1,"a",null])");
        QTest::newRow("object") << QByteArray("{\"#text\": \"x\", \"size\": 2}") << QStringLiteral("{\"#text\":\"x\",\"size\":2}");
    }

    void textForm()
    {
        QFETCH(QByteArray, member);
        QFETCH(QString, text);
        // An empty member gives "{}", so looking up "v" yields an undefined value, which is how
        // the "absent" row differs from "null".
        const QByteArray reply = member.isEmpty() ? QByteArray("{}") : QByteArray("{\"v\": " + member + "}");
        QJsonParseError error{};
        const QJsonObject object = QJsonDocument::fromJson(reply, &error).object();
        // Must come before the conversion: a reply that fails to parse gives an empty object,
        // which would look like an absent member.
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(textFormOfJSONValue(object.value(QStringLiteral("v"))), text);
    }

    void valuesBuiltInCode()
    {
        QCOMPARE(textFormOfJSONValue(QJsonValue()), QStringLiteral("<null>"));
        QCOMPARE(textFormOfJSONValue(QJsonValue(QJsonValue::Undefined)), QStringLiteral("(null)"));
        QCOMPARE(textFormOfJSONValue(QJsonValue(qint64(-1234567890123))), QStringLiteral("-1234567890123"));
        QCOMPARE(textFormOfJSONValue(QJsonValue(2.25)), QStringLiteral("2.25"));
    }
};

ZARNIK_TEST_MAIN(JSONTextTest)
#include "tst_jsontext.moc"
