#include "HTMLExtensions.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// The Latin-1 entities: the name at index k stands for U+00A0 + k.
constexpr std::array<std::u16string_view, 96> kLatin1EntityNames = {
    u"nbsp",   u"iexcl",  u"cent",   u"pound",  u"curren", u"yen",    u"brvbar", u"sect",
    u"uml",    u"copy",   u"ordf",   u"laquo",  u"not",    u"shy",    u"reg",    u"macr",
    u"deg",    u"plusmn", u"sup2",   u"sup3",   u"acute",  u"micro",  u"para",   u"middot",
    u"cedil",  u"sup1",   u"ordm",   u"raquo",  u"frac14", u"frac12", u"frac34", u"iquest",
    u"Agrave", u"Aacute", u"Acirc",  u"Atilde", u"Auml",   u"Aring",  u"AElig",  u"Ccedil",
    u"Egrave", u"Eacute", u"Ecirc",  u"Euml",   u"Igrave", u"Iacute", u"Icirc",  u"Iuml",
    u"ETH",    u"Ntilde", u"Ograve", u"Oacute", u"Ocirc",  u"Otilde", u"Ouml",   u"times",
    u"Oslash", u"Ugrave", u"Uacute", u"Ucirc",  u"Uuml",   u"Yacute", u"THORN",  u"szlig",
    u"agrave", u"aacute", u"acirc",  u"atilde", u"auml",   u"aring",  u"aelig",  u"ccedil",
    u"egrave", u"eacute", u"ecirc",  u"euml",   u"igrave", u"iacute", u"icirc",  u"iuml",
    u"eth",    u"ntilde", u"ograve", u"oacute", u"ocirc",  u"otilde", u"ouml",   u"divide",
    u"oslash", u"ugrave", u"uacute", u"ucirc",  u"uuml",   u"yacute", u"thorn",  u"yuml",
};

constexpr qsizetype kMaxNameLength = 6;

enum class Kind : quint8 { Named, Amp, Basic };

struct Entity {
    quint64 key;
    char16_t character;
    Kind kind;
};

// A name of at most 6 ASCII characters packed into an integer; no character is 0, so names of
// different lengths never collide.
constexpr quint64 nameKey(std::u16string_view name)
{
    quint64 key = 0;
    for (const char16_t c : name)
        key = (key << 8) | c;
    return key;
}

constexpr auto kEntities = [] {
    std::array<Entity, 101> table{};
    for (std::size_t k = 0; k < kLatin1EntityNames.size(); ++k)
        table[k] = {nameKey(kLatin1EntityNames[k]), char16_t(0xA0 + k), Kind::Named};
    table[96] = {nameKey(u"amp"), u'&', Kind::Amp};
    table[97] = {nameKey(u"lt"), u'<', Kind::Basic};
    table[98] = {nameKey(u"gt"), u'>', Kind::Basic};
    table[99] = {nameKey(u"apos"), u'\'', Kind::Basic};
    table[100] = {nameKey(u"quot"), u'"', Kind::Basic};
    std::sort(table.begin(), table.end(), [](const Entity &a, const Entity &b) { return a.key < b.key; });
    return table;
}();

constexpr bool isAsciiAlnum(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// The known reference whose name starts at text[at + 1] and runs to a ";" (text[at], normally the
// "&", is not looked at); `end` receives the position after the ";".
const Entity *entityAt(QStringView text, qsizetype at, qsizetype *end)
{
    const qsizetype size = text.size();
    const qsizetype limit = std::min(size, at + 1 + kMaxNameLength);
    qsizetype i = at + 1;
    quint64 key = 0;
    for (; i < limit && isAsciiAlnum(text[i].unicode()); ++i)
        key = (key << 8) | text[i].unicode();
    if (i == at + 1 || i >= size || text[i] != u';')
        return nullptr;
    const auto found = std::lower_bound(kEntities.begin(), kEntities.end(), key,
                                        [](const Entity &e, quint64 k) { return e.key < k; });
    if (found == kEntities.end() || found->key != key)
        return nullptr;
    *end = i + 1;
    return found;
}

unsigned basicBit(const Entity &entity)
{
    switch (entity.character) {
    case u'<': return 1;
    case u'>': return 2;
    case u'\'': return 4;
    default: return 8;
    }
}

// Which of &lt; &gt; &apos; &quot; occur anywhere in the text as given.
unsigned basicReferencesIn(QStringView text)
{
    unsigned present = 0;
    for (qsizetype at = text.indexOf(u'&'); at >= 0; at = text.indexOf(u'&', at + 1)) {
        qsizetype end = 0;
        const Entity *entity = entityAt(text, at, &end);
        if (entity && entity->kind == Kind::Basic)
            present |= basicBit(*entity);
    }
    return present;
}

// Copies the input lazily: nothing is allocated until the first replacement, so text with nothing
// to replace keeps sharing its data.
class Rewriter
{
public:
    explicit Rewriter(const QString &source)
        : m_source(source), m_in(reinterpret_cast<const char16_t *>(source.constData()))
    {
    }

    // Replaces source[from, to) by `replacement`; calls come in increasing positions.
    void replace(qsizetype from, qsizetype to, QStringView replacement)
    {
        if (!m_out) {
            m_result = QString(m_source.size(), Qt::Uninitialized);
            m_out = reinterpret_cast<char16_t *>(m_result.data());
        }
        copyUpTo(from);
        if (!replacement.isEmpty())
            std::memcpy(m_out + m_written, replacement.utf16(), replacement.size() * sizeof(char16_t));
        m_written += replacement.size();
        m_copied = to;
    }

    QString finish()
    {
        if (!m_out)
            return m_source;
        copyUpTo(m_source.size());
        m_result.resize(m_written);
        return m_result;
    }

private:
    void copyUpTo(qsizetype position)
    {
        const qsizetype count = position - m_copied;
        std::memcpy(m_out + m_written, m_in + m_copied, count * sizeof(char16_t));
        m_written += count;
    }

    const QString &m_source;
    const char16_t *m_in;
    QString m_result;
    char16_t *m_out = nullptr;
    qsizetype m_copied = 0;
    qsizetype m_written = 0;
};

// The named pass and the five basic passes in one scan. Named references cannot overlap, and no
// replacement character can form or break a reference, so each pass touches exactly the
// references of the input. The one interaction: the "&" left by "&amp;" joins the text after it,
// so "&amp;lt;" becomes "<" when the input also holds a "&lt;" of its own (and likewise for gt,
// apos and quot); a named reference after it stays, as the named pass ran before.
QString decodeNamedAndBasicReferences(const QString &text, qsizetype firstAmpersand)
{
    const QStringView view(text);
    Rewriter rewriter(text);
    std::optional<unsigned> basicPresent; // computed when first needed
    for (qsizetype at = firstAmpersand; at >= 0; at = view.indexOf(u'&', at)) {
        qsizetype end = 0;
        const Entity *entity = entityAt(view, at, &end);
        if (!entity) {
            ++at;
            continue;
        }
        char16_t character = entity->character;
        if (entity->kind == Kind::Amp) {
            // Read the text after "&amp;" as if the "&" it leaves stood in place of its ";".
            qsizetype joinedEnd = 0;
            const Entity *joined = entityAt(view, end - 1, &joinedEnd);
            if (joined && joined->kind == Kind::Basic) {
                if (!basicPresent)
                    basicPresent = basicReferencesIn(view);
                if (*basicPresent & basicBit(*joined)) {
                    character = joined->character;
                    end = joinedEnd;
                }
            }
        }
        rewriter.replace(at, end, QStringView(&character, 1));
        at = end;
    }
    return rewriter.finish();
}

constexpr char16_t kReplacementCharacter = 0xFFFD;

int digitValue(char16_t c, bool hexadecimal)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (hexadecimal) {
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
    }
    return -1;
}

// The character of "&#X;" given X: hexadecimal after "x" or "X", otherwise decimal with an
// optional sign; leading white space is skipped and no digits read as 0. What is not a Unicode
// scalar value becomes U+FFFD.
char32_t numericReferenceValue(const char16_t *p, const char16_t *end)
{
    const bool hexadecimal = p != end && (*p == u'x' || *p == u'X');
    if (hexadecimal)
        ++p;
    while (p != end && QChar::isSpace(char32_t(*p)))
        ++p;
    bool negative = false;
    if (!hexadecimal && p != end && (*p == u'+' || *p == u'-')) {
        negative = *p == u'-';
        ++p;
    }
    const char32_t base = hexadecimal ? 16 : 10;
    char32_t value = 0;
    for (; p != end; ++p) {
        const int digit = digitValue(*p, hexadecimal);
        if (digit < 0)
            break;
        value = value * base + char32_t(digit);
        if (value > 0x10FFFF)
            return kReplacementCharacter;
    }
    if ((negative && value != 0) || (value >= 0xD800 && value <= 0xDFFF))
        return kReplacementCharacter;
    return value;
}

// The next "&#" at or after `from`; a search for the "&" alone is much faster than for the pair.
qsizetype indexOfNumericReference(const char16_t *data, qsizetype size, qsizetype from)
{
    const QStringView view(data, size);
    for (qsizetype at = view.indexOf(u'&', from); at >= 0; at = view.indexOf(u'&', at + 1)) {
        if (at + 1 < size && data[at + 1] == u'#')
            return at;
    }
    return -1;
}

// Numeric references, in place: the decoded character is written over the ";" (a surrogate pair
// over the last two positions of the reference) and the scan goes on from it, so a decoded "&" can
// start another reference. Every write lands at or before the read position.
void decodeNumericReferences(QString &text)
{
    const qsizetype size = text.size();
    qsizetype at = indexOfNumericReference(reinterpret_cast<const char16_t *>(text.constData()), size, 0);
    if (at < 0 || QStringView(text).indexOf(u';', at + 2) < 0)
        return;
    char16_t *data = reinterpret_cast<char16_t *>(text.data());
    qsizetype written = at;
    auto keep = [&](qsizetype from, qsizetype to) {
        if (written != from)
            std::memmove(data + written, data + from, (to - from) * sizeof(char16_t));
        written += to - from;
    };
    while (true) {
        const qsizetype semicolon = QStringView(data, size).indexOf(u';', at + 2);
        if (semicolon < 0) {
            keep(at, size);
            break;
        }
        const char32_t value = numericReferenceValue(data + at + 2, data + semicolon);
        if (QChar::requiresSurrogates(value)) {
            // X has at least five digits here, so both positions lie inside the reference.
            data[semicolon - 1] = QChar::highSurrogate(value);
            data[semicolon] = QChar::lowSurrogate(value);
            at = semicolon - 1;
        } else {
            data[semicolon] = char16_t(value);
            at = semicolon;
        }
        const qsizetype next = indexOfNumericReference(data, size, at);
        if (next < 0) {
            keep(at, size);
            break;
        }
        keep(at, next);
        at = next;
    }
    text.resize(written);
}

} // namespace

QString zq_decodeHTMLCharacterEntities(const QString &text)
{
    const qsizetype firstAmpersand = text.indexOf(u'&');
    if (firstAmpersand < 0)
        return text;
    QString decoded = decodeNamedAndBasicReferences(text, firstAmpersand);
    decodeNumericReferences(decoded);
    return decoded;
}

QString zq_encodeHTMLCharacterEntities(const QString &text)
{
    // One pass gives what three replacements in turn give: "&amp;", "&lt;" and "&gt;" hold no "<"
    // or ">", and a character that does not occur needs no test of its own.
    qsizetype extra = 0;
    for (const QChar c : text) {
        if (c == u'&')
            extra += 4;
        else if (c == u'<' || c == u'>')
            extra += 3;
    }
    if (extra == 0)
        return text;
    QString encoded;
    encoded.reserve(text.size() + extra);
    for (const QChar c : text) {
        if (c == u'&')
            encoded += u"&amp;";
        else if (c == u'<')
            encoded += u"&lt;";
        else if (c == u'>')
            encoded += u"&gt;";
        else
            encoded += c;
    }
    return encoded;
}

QString stringByStrippingHTML(const QString &text)
{
    // Removing the first match of "<[^>]+>" never makes a match start earlier: a "<" before it
    // failed only because a ">" follows it at once, which the removal does not change. So the
    // repeated removal is one scan: a "<" whose next ">" is not the next character starts a tag
    // running to that ">"; a "<" with no ">" after it ends the scan.
    const QStringView view(text);
    Rewriter rewriter(text);
    for (qsizetype at = view.indexOf(u'<'); at >= 0; at = view.indexOf(u'<', at)) {
        const qsizetype close = view.indexOf(u'>', at + 1);
        if (close < 0)
            break;
        if (close == at + 1) {
            at = close + 1;
            continue;
        }
        rewriter.replace(at, close + 1, {});
        at = close + 1;
    }
    return rewriter.finish();
}

QString stringByTrimmingLeadingWhitespace(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return start == 0 ? text : text.sliced(start);
}
