/*
 * Checks four text helpers: decoding character references, encoding markup characters, stripping
 * tags and trimming leading white space. Data rows pin down single cases with hand-written
 * results. Decoding, encoding and stripping also have a plain reference version here, and a seeded
 * random test feeds the same text to both and demands equal output. The Latin-1 name table drives
 * both the reference decoder and a test that decodes all its names, so its order matters to both.
 * Some checks compare buffer pointers as well as text, because decoding must hand back the shared
 * string when there is nothing to replace.
 */
#include "HTMLExtensions.h"

#include "TestEnvironment.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Position is the data: entry k stands for code point 0xA0 + k, so the 96 names run from U+00A0 to
// U+00FF. For example, "copy" is at index 9 and gives U+00A9. Inserting, dropping or swapping a
// name shifts the characters that follow.
const QStringList kLatin1Names = {
    u"nbsp"_s,   u"iexcl"_s,  u"cent"_s,   u"pound"_s,  u"curren"_s, u"yen"_s,    u"brvbar"_s, u"sect"_s,
    u"uml"_s,    u"copy"_s,   u"ordf"_s,   u"laquo"_s,  u"not"_s,    u"shy"_s,    u"reg"_s,    u"macr"_s,
    u"deg"_s,    u"plusmn"_s, u"sup2"_s,   u"sup3"_s,   u"acute"_s,  u"micro"_s,  u"para"_s,   u"middot"_s,
    u"cedil"_s,  u"sup1"_s,   u"ordm"_s,   u"raquo"_s,  u"frac14"_s, u"frac12"_s, u"frac34"_s, u"iquest"_s,
    u"Agrave"_s, u"Aacute"_s, u"Acirc"_s,  u"Atilde"_s, u"Auml"_s,   u"Aring"_s,  u"AElig"_s,  u"Ccedil"_s,
    u"Egrave"_s, u"Eacute"_s, u"Ecirc"_s,  u"Euml"_s,   u"Igrave"_s, u"Iacute"_s, u"Icirc"_s,  u"Iuml"_s,
    u"ETH"_s,    u"Ntilde"_s, u"Ograve"_s, u"Oacute"_s, u"Ocirc"_s,  u"Otilde"_s, u"Ouml"_s,   u"times"_s,
    u"Oslash"_s, u"Ugrave"_s, u"Uacute"_s, u"Ucirc"_s,  u"Uuml"_s,   u"Yacute"_s, u"THORN"_s,  u"szlig"_s,
    u"agrave"_s, u"aacute"_s, u"acirc"_s,  u"atilde"_s, u"auml"_s,   u"aring"_s,  u"aelig"_s,  u"ccedil"_s,
    u"egrave"_s, u"eacute"_s, u"ecirc"_s,  u"euml"_s,   u"igrave"_s, u"iacute"_s, u"icirc"_s,  u"iuml"_s,
    u"eth"_s,    u"ntilde"_s, u"ograve"_s, u"oacute"_s, u"ocirc"_s,  u"otilde"_s, u"ouml"_s,   u"divide"_s,
    u"oslash"_s, u"ugrave"_s, u"uacute"_s, u"ucirc"_s,  u"uuml"_s,   u"yacute"_s, u"thorn"_s,  u"yuml"_s,
};

// The decoding written out literally, one contains/replace pass after another.
QString literalNumericCharacter(QString x)
{
    // The argument is the text between "&#" and ";". The x marks hexadecimal only as the very
    // first character, so " x41" is read as decimal, finds no digits and gives U+0000.
    const bool hexadecimal = x.startsWith(u'x') || x.startsWith(u'X');
    if (hexadecimal)
        x.remove(0, 1);
    qsizetype i = 0;
    while (i < x.size() && x.at(i).isSpace())
        ++i;
    qint64 sign = 1;
    // A sign is accepted in decimal only. In hexadecimal the minus of "x-41" stops the digit scan
    // at once, so the value is 0 rather than negative.
    if (!hexadecimal && i < x.size() && (x.at(i) == u'+' || x.at(i) == u'-')) {
        sign = x.at(i) == u'-' ? -1 : 1;
        ++i;
    }
    // The digits are spelled out because QChar::isDigit would also accept decimal digits of other
    // scripts.
    const QString digitSet = hexadecimal ? u"0123456789abcdefABCDEF"_s : u"0123456789"_s;
    qsizetype j = i;
    // Scanning ends at the first character outside the set and the rest is ignored, so "65abc"
    // counts as 65.
    while (j < x.size() && digitSet.contains(x.at(j)))
        ++j;
    const QString digits = x.mid(i, j - i);
    bool ok = true;
    // Having no digits means 0 and is no error. Since only valid digits reach toLongLong, ok turns
    // false only when the number exceeds 64 bits.
    const qint64 value = digits.isEmpty() ? 0 : sign * digits.toLongLong(&ok, hexadecimal ? 16 : 10);
    // Overflow, negative values, values past the last code point and surrogates all become U+FFFD.
    // "-0" passes, because its value is 0.
    if (!ok || value < 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return QString(QChar(0xFFFD));
    if (value <= 0xFFFF)
        return QString(QChar(char16_t(value)));
    // Values above 0xFFFF do not fit one QChar; fromUcs4 writes them as a surrogate pair.
    const char32_t codePoint = char32_t(value);
    return QString::fromUcs4(&codePoint, 1);
}

QString literalDecode(const QString &s)
{
    // Every reference starts with an ampersand, so without one the argument itself is returned,
    // still sharing its buffer.
    if (!s.contains(u'&'))
        return s;
    QString w = s;
    // The named pass comes before "&amp;" is decoded, so "&amp;eacute;" ends as "&eacute;" and is
    // not decoded a second time.
    for (qsizetype k = 0; k < kLatin1Names.size(); ++k) {
        const QString reference = u'&' + kLatin1Names.at(k) + u';';
        if (s.contains(reference))
            w.replace(reference, QString(QChar(char16_t(0xA0 + k))));
    }
    // The order is part of the result: "&amp;" goes first, so the ampersands it yields can
    // complete references for the four passes after it.
    const std::pair<QString, QString> basic[] = {
        {u"&amp;"_s, u"&"_s}, {u"&lt;"_s, u"<"_s}, {u"&gt;"_s, u">"_s}, {u"&apos;"_s, u"'"_s}, {u"&quot;"_s, u"\""_s},
    };
    for (const auto &[reference, replacement] : basic) {
        // The test looks at the untouched input s while the replacement works on w. With
        // "&amp;lt;" alone, s holds no "&lt;", so the "&lt;" produced in w stays; a separate
        // "&lt;" elsewhere in s lets the pass run and turns both into "<".
        if (s.contains(reference))
            w.replace(reference, replacement);
    }
    // Numeric references come last and are looked for in w, so "&amp;#39;" has become "&#39;" by
    // now and is decoded to an apostrophe.
    qsizetype start = w.indexOf(u"&#"_s);
    while (start >= 0) {
        const qsizetype end = w.indexOf(u';', start);
        // If no semicolon follows this reference, none follows a later one either, so the loop can
        // stop.
        if (end < 0)
            break;
        // For "&#65;" at 0, end is 4: mid(2, 2) takes "65" and five characters are replaced. At
        // least three characters go and at most two come in, so the text shrinks each time and the
        // loop ends.
        w.replace(start, end - start + 1, literalNumericCharacter(w.mid(start + 2, end - start - 2)));
        // The search resumes at the replacement, not after it. "&#38;#65;" becomes "&#65;" and is
        // decoded again to "A", whereas in "&&#35;65;" the new "#" joins an ampersand before start
        // and is not found.
        start = w.indexOf(u"&#"_s, start);
    }
    return w;
}

QString literalEncode(const QString &s)
{
    QString w = s;
    // Ampersands must be encoded first; otherwise the "&" in a freshly written "&lt;" would be
    // turned into "&amp;lt;".
    if (s.contains(u'&'))
        w.replace(u'&', u"&amp;"_s);
    if (s.contains(u'<'))
        w.replace(u'<', u"&lt;"_s);
    if (s.contains(u'>'))
        w.replace(u'>', u"&gt;"_s);
    return w;
}

const QRegularExpression &tagExpression()
{
    // Built once and shared by the reference stripper and the random test. The class [^>] also
    // matches "<" and line breaks, and the plus demands at least one character, so "<>" is no tag.
    static const QRegularExpression expression(u"<[^>]+>"_s);
    return expression;
}

QString literalStrip(const QString &s)
{
    QString w = s;
    // Each round searches the shortened text from its beginning, so the loop ends only when no
    // match is left in the result.
    for (QRegularExpressionMatch m = tagExpression().match(w); m.hasMatch(); m = tagExpression().match(w))
        w.remove(m.capturedStart(), m.capturedLength());
    return w;
}

QString randomText(QRandomGenerator &random)
{
    // Fragments such as "&#", "x26" and "amp;" are mixed with whole references, so random joins
    // give valid, broken and nested ones. "hellip" is absent from the name table and must survive
    // decoding.
    static const QStringList tokens = {
        u"&"_s, u"#"_s, u"x"_s, u"X"_s, u";"_s, u"amp"_s, u"lt"_s, u"gt"_s, u"quot"_s, u"apos"_s,
        u"eacute"_s, u"Eacute"_s, u"nbsp"_s, u"yuml"_s, u"copy"_s, u"frac14"_s, u"sup2"_s, u"AElig"_s,
        u"hellip"_s, u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s,
        u"38"_s, u"35"_s, u"59"_s, u"x26"_s, u"a"_s, u"f"_s, u"F"_s, u" "_s, u"\t"_s, u"\n"_s, u"<"_s,
        u">"_s, u"-"_s, u"+"_s, u"é"_s, u"я"_s, u"𝄞"_s, u"&#"_s, u"&#x"_s, u"&amp;"_s, u"&lt;"_s,
        u"amp;"_s, u"lt;"_s, u"quot;"_s,
    };
    QString text;
    // bounded(32) yields 0 to 31, so empty text occurs too.
    const int count = int(random.bounded(32));
    for (int i = 0; i < count; ++i)
        text += tokens.at(random.bounded(int(tokens.size())));
    return text;
}

// Control characters and non-ASCII as \uXXXX, so a failing input can be pasted back as a literal.
QByteArray visible(const QString &text)
{
    QByteArray out;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'\\')
            out += char(c.unicode());
        else
            out += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    }
    return out;
}

} // namespace

// Qt Test runs each private slot as a test and takes a slot of the same name ending in _data as
// the source of its rows. Renaming one of a pair without the other breaks that link.
class TestHTMLExtensions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data();
    void decode();
    void decodeKnowsEveryLatin1Name();
    void decodeSharesTextWithNothingToDecode_data();
    void decodeSharesTextWithNothingToDecode();
    void encode_data();
    void encode();
    void strip_data();
    void strip();
    void trim_data();
    void trim();
    void matchesLiteralPassesOnRandomText();
};

void TestHTMLExtensions::decode_data()
{
    // Column names and types must match the QFETCH calls in the test that reads them.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no ampersand") << u"Кино — Группа крови"_s << u"Кино — Группа крови"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("amp") << u"Tom &amp; Jerry"_s << u"Tom & Jerry"_s;
    QTest::newRow("named") << u"Caf&eacute;"_s << u"Café"_s;
    QTest::newRow("decimal") << u"Caf&#233;"_s << u"Café"_s;
    QTest::newRow("hexadecimal") << u"&#x41;"_s << u"A"_s;
    QTest::newRow("unknown name stays") << u"&hellip;"_s << u"&hellip;"_s;
    QTest::newRow("names are case-sensitive") << u"&EACUTE; &Eacute;"_s << u"&EACUTE; É"_s;
    QTest::newRow("lone ampersands") << u"&& &;&amp&eacute;"_s << u"&& &;&ampé"_s;
    QTest::newRow("basic five") << u"&lt;&gt;&apos;&quot;&amp;"_s << u"<>'\"&"_s;

    // Later passes see what earlier ones produced, but a pass runs only when the input holds its
    // reference.
    QTest::newRow("amp-lt without lt") << u"&amp;lt;"_s << u"&lt;"_s;
    QTest::newRow("amp-lt with lt") << u"&amp;lt; &lt;"_s << u"< <"_s;
    QTest::newRow("amp-lt with lt after") << u"&lt; &amp;lt;"_s << u"< <"_s;
    QTest::newRow("amp-quot with quot") << u"&amp;quot;&quot;"_s << u"\"\""_s;
    QTest::newRow("amp-apos with gt only") << u"&amp;apos;&gt;"_s << u"&apos;>"_s;
    // One pass does not rescan its own output: "&amp;amp;lt;" loses a single "amp;" and keeps the
    // rest.
    QTest::newRow("amp-amp once") << u"&amp;amp;lt;&lt;"_s << u"&amp;lt;<"_s;
    QTest::newRow("amp-named stays") << u"&amp;eacute;"_s << u"&eacute;"_s;
    QTest::newRow("amp-named with named") << u"&amp;eacute; &eacute;"_s << u"&eacute; é"_s;
    QTest::newRow("amp-numeric") << u"&amp;#39;"_s << u"'"_s;
    QTest::newRow("numeric ampersand chains") << u"&#38;#65;"_s << u"A"_s;
    QTest::newRow("numeric chain of three") << u"&#38;#38;#x41;"_s << u"A"_s;
    QTest::newRow("numeric amp is final") << u"&#38;amp;"_s << u"&amp;"_s;
    QTest::newRow("numeric hash does not look back") << u"&&#35;65;"_s << u"&#65;"_s;
    QTest::newRow("no semicolon stays") << u"&#65"_s << u"&#65"_s;
    QTest::newRow("semicolon only for the first") << u"&#65;&#66"_s << u"A&#66"_s;
    // The first semicolon closes the outer "&#", leaving "&#65" as its content. That starts with
    // no digit, so the value is 0.
    QTest::newRow("reference runs to the first semicolon") << u"&#&#65;"_s << QString(QChar(0));
    QTest::newRow("digits stop at a letter") << u"&#65abc;"_s << u"A"_s;
    QTest::newRow("leading white space") << u"&# \t65;&#x 42;"_s << u"AB"_s;
    QTest::newRow("white space before x is not hex") << u"&# x41;"_s << QString(QChar(0));
    QTest::newRow("plus sign") << u"&#+65;"_s << u"A"_s;
    QTest::newRow("no digits") << u"&#;&#x;&#-;"_s << QString(3, QChar(0));
    QTest::newRow("no sign in hex") << u"&#x-41;"_s << QString(QChar(0));
    QTest::newRow("leading zeros") << u"&#x00000000041;&#00000065;"_s << u"AA"_s;

    // Beyond 16 bits: whole code points, and U+FFFD for what is not a scalar value.
    QTest::newRow("upper-case X") << u"&#X41;&#XfF;"_s << u"Aÿ"_s;
    QTest::newRow("astral hex") << u"&#x1F3B5;"_s << u"🎵"_s;
    QTest::newRow("astral decimal") << u"a&#127925;b"_s << u"a🎵b"_s;
    QTest::newRow("largest code point") << u"&#x10FFFF;"_s << QString::fromUcs4(U"\U0010FFFF", 1);
    QTest::newRow("above largest") << u"&#x110000;&#1114112;"_s << u"\uFFFD\uFFFD"_s;
    // 57343 is 0xDFFF, the last surrogate; 0xD7FF lies just below the range and is kept.
    QTest::newRow("surrogates") << u"&#xD800;&#57343;&#xD7FF;"_s << u"\uFFFD\uFFFD\uD7FF"_s;
    QTest::newRow("negative") << u"&#-65;&#-0;"_s << QString(u"\uFFFD"_s + QChar(0));
    QTest::newRow("overflow") << u"&#99999999999999999999999;&#xFFFFFFFFFFFFFFFFFF41;"_s << u"\uFFFD\uFFFD"_s;
}

void TestHTMLExtensions::decode()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(zq_decodeHTMLCharacterEntities(input), expected);
}

void TestHTMLExtensions::decodeKnowsEveryLatin1Name()
{
    QString input;
    QString expected;
    for (qsizetype k = 0; k < kLatin1Names.size(); ++k) {
        // The plain x after each reference separates the results, so a missing or extra character
        // shows up in the comparison.
        input += u'&' + kLatin1Names.at(k) + u";x";
        expected += QChar(char16_t(0xA0 + k));
        expected += u'x';
    }
    QCOMPARE(zq_decodeHTMLCharacterEntities(input), expected);
}

void TestHTMLExtensions::decodeSharesTextWithNothingToDecode_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("no ampersand") << u"Би-2 feat. Diana Arbenina"_s.repeated(100);
    // This row and the two below contain an ampersand but no complete known reference, so finding
    // "&" is not reason enough to copy.
    QTest::newRow("bare ampersand") << u"Simon & Garfunkel"_s;
    QTest::newRow("unknown name") << u"Earth, Wind &hellip; Fire"_s;
    QTest::newRow("numeric without semicolon") << u"&#65 and more"_s;
}

void TestHTMLExtensions::decodeSharesTextWithNothingToDecode()
{
    QFETCH(QString, input);
    const QString decoded = zq_decodeHTMLCharacterEntities(input);
    QCOMPARE(decoded, input);
    // Equal text is not enough here. QString copies share one buffer until modified and constData
    // does not detach, so equal pointers show that no new string was built.
    QCOMPARE(decoded.constData(), input.constData());
}

void TestHTMLExtensions::encode_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all three") << u"a<b & c>d"_s << u"a&lt;b &amp; c&gt;d"_s;
    QTest::newRow("quotes stay") << u"\"Say 'yes'\""_s << u"\"Say 'yes'\""_s;
    QTest::newRow("reference is encoded again") << u"&amp;&lt;"_s << u"&amp;amp;&amp;lt;"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestHTMLExtensions::encode()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(zq_encodeHTMLCharacterEntities(input), expected);
}

void TestHTMLExtensions::strip_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nested tags") << u"<p>Hello <b>world</b></p>"_s << u"Hello world"_s;
    QTest::newRow("empty brackets stay") << u"a <> b"_s << u"a <> b"_s;
    // Everything from "<" to the next ">" goes, spaces inside included, which leaves the two outer
    // spaces side by side.
    QTest::newRow("comparison is one match") << u"1 < 2 and 3 > 2"_s << u"1  2"_s;
    QTest::newRow("open bracket inside a tag") << u"x<<b>y"_s << u"xy"_s;
    QTest::newRow("empty brackets then tag") << u"<><i>a</i><>"_s << u"<>a<>"_s;
    QTest::newRow("bracket that closes nothing") << u"a<b"_s << u"a<b"_s;
    QTest::newRow("stray closing bracket") << u"<a>>b"_s << u">b"_s;
    QTest::newRow("tag across lines") << u"Read <a\nhref=\"https://www.last.fm\">more</a>"_s << u"Read more"_s;
    QTest::newRow("no tags") << u"Кино"_s << u"Кино"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestHTMLExtensions::strip()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(stringByStrippingHTML(input), expected);
}

void TestHTMLExtensions::trim_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("newline tab spaces") << u"\n\t  Bio text  "_s << u"Bio text  "_s;
    QTest::newRow("unicode separators") << u"\u00A0\u2028\u3000\u0085\r\v\fBio"_s << u"Bio"_s;
    // QString comparison treats null and empty as equal, so this row accepts either.
    QTest::newRow("only white space") << u" \n "_s << QString();
    QTest::newRow("nothing to trim") << u"Bio \n"_s << u"Bio \n"_s;
    QTest::newRow("zero-width space is not white space") << u"\u200BBio"_s << u"\u200BBio"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestHTMLExtensions::trim()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(stringByTrimmingLeadingWhitespace(input), expected);
}

void TestHTMLExtensions::matchesLiteralPassesOnRandomText()
{
    // The fixed seed produces the same texts on every run, so a failure can be repeated. Changing
    // the token list or the order of draws changes the texts.
    QRandomGenerator random(20240517);
    for (int i = 0; i < 30000; ++i) {
        const QString input = randomText(random);
        const QByteArray shown = "input: \"" + visible(input) + '"';

        const QString decoded = zq_decodeHTMLCharacterEntities(input);
        if (decoded != literalDecode(input))
            QFAIL(QByteArray(shown + " decoded: \"" + visible(decoded) + "\" literal: \""
                             + visible(literalDecode(input)) + '"').constData());
        // Pointers are compared only for non-empty text without an ampersand, where decoding can
        // have nothing to do.
        if (!input.isEmpty() && !input.contains(u'&') && decoded.constData() != input.constData())
            QFAIL(QByteArray(shown + " was copied").constData());

        const QString encoded = zq_encodeHTMLCharacterEntities(input);
        if (encoded != literalEncode(input))
            QFAIL(QByteArray(shown + " encoded: \"" + visible(encoded) + '"').constData());

        const QString stripped = stringByStrippingHTML(input);
        if (stripped != literalStrip(input))
            QFAIL(QByteArray(shown + " stripped: \"" + visible(stripped) + "\" literal: \""
                             + visible(literalStrip(input)) + '"').constData());
        // Checks the result independently of the reference stripper: no match of the tag
        // expression may remain.
        if (tagExpression().match(stripped).hasMatch())
            QFAIL(QByteArray(shown + " still holds a tag").constData());
    }
}

// The Q_OBJECT class is defined in a .cpp file, so the moc output is included below, after the
// class definition it depends on.
ZARNIK_TEST_MAIN(TestHTMLExtensions)

#include "tst_htmlextensions.moc"
