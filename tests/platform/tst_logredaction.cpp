/*
 * Feeds texts to redactedForLog() and compares the results with what may appear in a log. The rows
 * cover queries, forms, JSON members and key/value pairs, with look-alike names that must stay
 * untouched. redaction() then passes each result through again, since a text may be redacted more
 * than once on its way to the log.
 */
#include "LogRedaction.h"
#include "TestEnvironment.h"

// Secrets never reach a log line, whatever form the text around them takes.
class LogRedactionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void redaction_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");

        // Converts from UTF-8, which cannot express a lone surrogate; that row is therefore built
        // by hand.
        const auto row = [](const char *name, const char *text, const char *logged) {
            QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(logged);
        };
        row("token in a query", "https://api.vk.com/method/wall.post?message=hi&access_token=abc123&v=5",
            "https://api.vk.com/method/wall.post?message=hi&access_token=<redacted>&v=5");
        row("token first", "/method/users.get?access_token=abc", "/method/users.get?access_token=<redacted>");
        row("token in a fragment", "https://oauth.vk.com/blank.html#access_token=abc&expires_in=0&user_id=42",
            "https://oauth.vk.com/blank.html#access_token=<redacted>&expires_in=0&user_id=42");
        // The value runs to the next bare &, so the encoded %26 belongs to the password and goes
        // with it.
        row("password and signature in a form",
            "method=auth.getMobileSession&username=u&password=p%C3%A4ss%26&api_sig=0a1b2c&api_key=k",
            "method=auth.getMobileSession&username=u&password=<redacted>&api_sig=<redacted>&api_key=k");
        row("session key in a form", "artist=A&sk=sess-1&track=T", "artist=A&sk=<redacted>&track=T");
        row("JSON member", "{\"access_token\":\"abc\",\"x\":1}", "{\"access_token\":\"<redacted>\",\"x\":1}");
        // The escaped quote does not end the value. The last quote does, because the two
        // backslashes before it form a pair of their own.
        row("JSON member with escapes and blanks", "{ \"password\" : \"a\\\"b\\\\\", \"y\": 2}",
            "{ \"password\" : \"<redacted>\", \"y\": 2}");
        // A number has no quotes, and its replacement gets none.
        row("JSON number", "{\"sk\":12345,\"z\":0}", "{\"sk\":<redacted>,\"z\":0}");
        // Here the secret's name is itself a value, so the "value" beside it is replaced while the
        // oauth pair stays.
        row("VK repeating its request parameters",
            "{\"error\":{\"error_code\":5,\"request_params\":[{\"key\":\"oauth\",\"value\":\"1\"},{\"key\":\"access_token\",\"value\":\"abc\"}]}}",
            "{\"error\":{\"error_code\":5,\"request_params\":[{\"key\":\"oauth\",\"value\":\"1\"},{\"key\":\"access_token\",\"value\":\"<redacted>\"}]}}");
        row("value before key", "[{\"value\":\"abc\",\"key\":\"access_token\"}]", "[{\"value\":\"<redacted>\",\"key\":\"access_token\"}]");
        // Names match in either case and keep their spelling.
        row("names in capitals", "?ACCESS_TOKEN=abc&Password=x", "?ACCESS_TOKEN=<redacted>&Password=<redacted>");
        // "sk" inside a longer name does not count: "ask" ends with it and "sketch" begins with
        // it.
        row("names that only look alike", "ask=1&sketch=2&api_key=k&xaccess_token=3", "ask=1&sketch=2&api_key=k&xaccess_token=3");
        row("JSON names that only look alike", "{\"skater\":\"x\",\"my_password_hint\":\"y\"}", "{\"skater\":\"x\",\"my_password_hint\":\"y\"}");
        row("no secret at all", "Request failed: Not Found (404) (https://api.vk.com/method/audio.get)",
            "Request failed: Not Found (404) (https://api.vk.com/method/audio.get)");
        row("an empty value", "access_token=&x=1", "access_token=<redacted>&x=1");
        row("already redacted", "access_token=<redacted>", "access_token=<redacted>");
        // The password's value is just "{", and the quote that closes it also opens "key". The
        // search has to go on from that quote to find the pair behind it.
        row("a pair behind an unclosed member", "{\"password\":\"{\"key\":\"sk\",\"value\":\"s3\"}",
            "{\"password\":\"<redacted>\"key\":\"sk\",\"value\":\"<redacted>\"}");
        row("a pair behind a pair's value", "{\"key\":\"sk\",\"value\":\"{\"key\":\"sk\",\"value\":\"s3\"}",
            "{\"key\":\"sk\",\"value\":\"<redacted>\"key\":\"sk\",\"value\":\"<redacted>\"}");
        // A lone surrogate (not valid UTF-16) stays where it is and hides nothing.
        QTest::newRow("a lone surrogate before the secret")
            << (QString(QChar(0xD800)) + QStringLiteral("&access_token=abc&x=1"))
            << (QString(QChar(0xD800)) + QStringLiteral("&access_token=<redacted>&x=1"));
        // The second "value" is both the first pair's secret and the name in the reversed pair, so
        // both it and s3 are replaced.
        row("a reversed pair starting in a pair's value", "{\"key\":\"sk\",\"value\":\"value\":\"s3\",\"key\":\"sk\"}",
            "{\"key\":\"sk\",\"value\":\"<redacted>\":\"<redacted>\",\"key\":\"sk\"}");
    }

    void redaction()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(redactedForLog(text), logged);
        // Redacting a second time changes nothing.
        QCOMPARE(redactedForLog(logged), logged);
    }
};

ZARNIK_TEST_MAIN(LogRedactionTest)
#include "tst_logredaction.moc"
