/*
 * Shows a mail's recipients, subject and body in a sheet and hands them to the mail client as a
 * mailto: URL. The setters store their values and call refresh(), which fills the widgets once the
 * view is loaded. plainTextBody() feeds both the sheet and mailtoURL(), so what is shown is what
 * is handed over, with HTML reduced to text by plainTextFromHTML(). send() and cancel() both end
 * in finish(), which lets the first result through and drops later ones.
 */
#include "MailComposer.h"

#include "OpenURL.h"
#include "SheetHeader.h"
#include "Theme.h"
#include "UILogging.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// The no-break space is left out on purpose of the set: one decoded from &nbsp; counts as visible
// text and is not collapsed.
bool isHTMLSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Makes a single pass and does not look again at what it has decoded, so "&amp;lt;" becomes "&lt;"
// and not "<". Unknown or malformed entities stay as written.
QString decodeEntities(QStringView text)
{
    static const QHash<QString, QString> named{
        {QStringLiteral("amp"), QStringLiteral("&")},   {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},    {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},  {QStringLiteral("nbsp"), QString(QChar(0xA0))},
    };
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype semicolon = text[i] == u'&' ? text.indexOf(u';', i + 1) : -1;
        // The name must hold one to nine characters. The limit keeps a bare ampersand from pairing
        // with a semicolon far along in the text.
        if (semicolon > i + 1 && semicolon - i <= 10) {
            const QStringView name = text.mid(i + 1, semicolon - i - 1);
            QString decoded;
            if (name.startsWith(u'#')) {
                bool ok = false;
                const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
                // "&#65;" is read as decimal and "&#x41;" as hexadecimal; both give "A".
                const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
                // Zero, the surrogate range and values past the end of Unicode are no characters,
                // so such a reference is left as text.
                if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                    const char32_t codePoint = code;
                    decoded = QString::fromUcs4(&codePoint, 1);
                }
            } else {
                decoded = named.value(name.toString());
            }
            if (!decoded.isEmpty()) {
                out += decoded;
                i = semicolon + 1;
                continue;
            }
        }
        // After a failed entity just the ampersand is copied; the characters behind it are then
        // read as usual.
        out += text[i];
        ++i;
    }
    return out;
}

void trimTrailingSpaces(QString &text)
{
    while (text.endsWith(u' '))
        text.chop(1);
}

// Line breaks of any kind as CRLF, as a mail body carries them.
QString withCRLF(QString text)
{
    // Pairs are joined first. If lone CRs were replaced before them, one CRLF would turn into two
    // line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text;
}

} // namespace

// Walks the fragment once from left to right. Text between tags goes through appendText(), which
// collapses whitespace; tags add line breaks, open or close a link, or switch output off. There is
// no tree, so unbalanced markup still gives a result.
QString plainTextFromHTML(const QString &html)
{
    static const QSet<QString> blocks{QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("li"),
                                      QStringLiteral("ul"), QStringLiteral("ol"),  QStringLiteral("tr"),
                                      QStringLiteral("table"), QStringLiteral("blockquote"), QStringLiteral("hr"),
                                      QStringLiteral("h1"), QStringLiteral("h2"),  QStringLiteral("h3"),
                                      QStringLiteral("h4"), QStringLiteral("h5"),  QStringLiteral("h6")};
    static const QSet<QString> hidden{QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("head"),
                                      QStringLiteral("title")};
    static const QRegularExpression hrefPattern(QStringLiteral(R"re(\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"),
                                                QRegularExpression::CaseInsensitiveOption);
    struct Link {
        QString href;
        qsizetype start;
    };

    QString out;
    // Whitespace is noted here and written as one space before the next visible character. That
    // collapses runs, also across tags, and leaves none at the start of a line.
    bool pendingSpace = false;
    // The number of open hidden elements; text is written while it is zero.
    int hiddenDepth = 0;
    // The open links, innermost last, each with the place in the output where its text begins.
    QList<Link> links;
    const auto atLineStart = [&out] { return out.isEmpty() || out.endsWith(u'\n'); };
    const auto appendText = [&](const QString &text) {
        for (const QChar c : text) {
            if (isHTMLSpace(c)) {
                pendingSpace = true;
                continue;
            }
            if (pendingSpace && !atLineStart())
                out += u' ';
            pendingSpace = false;
            out += c;
        }
    };
    const auto lineBreak = [&] {
        trimTrailingSpaces(out);
        out += u'\n';
        pendingSpace = false;
    };

    qsizetype i = 0;
    while (i < html.size()) {
        if (html[i] != u'<') {
            qsizetype next = html.indexOf(u'<', i);
            if (next < 0)
                next = html.size();
            // Entities are decoded after the text has been cut from the tags, so "&lt;b&gt;" comes
            // out as the text "<b>" and is not taken for a tag.
            if (hiddenDepth == 0)
                appendText(decodeEntities(QStringView(html).mid(i, next - i)));
            i = next;
            continue;
        }
        if (QStringView(html).mid(i).startsWith(u"<!--")) {
            // A comment without an end swallows the rest of the fragment.
            const qsizetype end = html.indexOf(QStringLiteral("-->"), i + 4);
            i = end < 0 ? html.size() : end + 3;
            continue;
        }
        // The tag runs to the first '>' outside quotes.
        qsizetype end = i + 1;
        // Holds the quote character while inside a quoted value, so the '>' in title="a > b" does
        // not end the tag.
        QChar quote;
        for (; end < html.size(); ++end) {
            const QChar c = html[end];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                break;
            }
        }
        const QString tag = html.mid(i + 1, end - i - 1);
        // Without a closing '>' end is the length of the text, and this step goes past it and ends
        // the loop after the unfinished tag is handled.
        i = end + 1;
        const bool closing = tag.startsWith(u'/');
        qsizetype nameEnd = closing ? 1 : 0;
        // The name stops at the first other character, so "br/" and "br /" both give "br".
        while (nameEnd < tag.size() && tag[nameEnd].isLetterOrNumber())
            ++nameEnd;
        const QString name = tag.mid(closing ? 1 : 0, nameEnd - (closing ? 1 : 0)).toLower();
        if (name.isEmpty())
            continue; // <!DOCTYPE ...>, <?...?> and the like
        if (hidden.contains(name)) {
            // A stray closing tag must not take the count below zero, or the next hidden element
            // would bring it back to zero and show its content.
            hiddenDepth = qMax(0, hiddenDepth + (closing ? -1 : 1));
            continue;
        }
        if (hiddenDepth > 0)
            continue;
        if (name == u"br") {
            lineBreak();
        } else if (blocks.contains(name)) {
            // Opening and closing tags both come here, but break a line only if it has text.
            // "<div><p>a</p></div><p>b</p>" gives "a" and "b" on adjacent lines, while <br> adds a
            // break each time.
            if (!atLineStart())
                lineBreak();
            pendingSpace = false;
        } else if (name == u"a" && !closing) {
            const QRegularExpressionMatch match = hrefPattern.match(tag);
            QString href;
            // At most one of the three groups (double-quoted, single-quoted, bare) has matched and
            // the others are empty, so joining them picks the value.
            if (match.hasMatch())
                href = decodeEntities(QString(match.captured(1) + match.captured(2) + match.captured(3))).trimmed();
            links.append(Link{href, out.size()});
        } else if (name == u"a" && !links.isEmpty()) {
            // A closing tag belongs to the link opened last.
            const Link link = links.takeLast();
            // Trimmed because a space waiting before the link is written after its start was
            // noted: in "see <a>site</a>" the text is " site".
            const QString text = out.mid(link.start).trimmed();
            if (link.href.isEmpty() || text == link.href)
                continue;
            // A link around a picture, say, has no text. Its address goes through appendText() so
            // that a waiting space is still written before it.
            if (text.isEmpty())
                appendText(link.href);
            else
                out += QStringLiteral(" (") + link.href + u')';
        }
    }
    // Trailing blanks go; leading line breaks stay, they are room left for the writer.
    while (!out.isEmpty() && isHTMLSpace(out.back()))
        out.chop(1);
    return out;
}

bool MailComposer::canSendMail()
{
    return canOpenURL(QUrl(QStringLiteral("mailto:")));
}

void MailComposer::setSubject(const QString &subject)
{
    m_subject = subject;
    refresh();
}

void MailComposer::setToRecipients(const QStringList &recipients)
{
    m_recipients = recipients;
    refresh();
}

void MailComposer::setMessageBody(const QString &body, bool isHTML)
{
    m_body = body;
    m_bodyIsHTML = isHTML;
    refresh();
}

QString MailComposer::plainTextBody() const
{
    return m_bodyIsHTML ? plainTextFromHTML(m_body) : m_body;
}

QUrl MailComposer::mailtoURL() const
{
    QByteArrayList to;
    // The "@" stays readable, but a comma inside a recipient becomes %2C, so the commas joined in
    // below can only be separators.
    for (const QString &recipient : m_recipients)
        to.append(QUrl::toPercentEncoding(recipient.trimmed(), "@"));
    QByteArrayList fields;
    if (!m_subject.isEmpty()) {
        // A header holds no line breaks.
        QString subject = m_subject;
        // The pair comes first in the pattern, so a CRLF becomes one space and not two.
        subject.replace(QRegularExpression(QStringLiteral("\r\n|\r|\n")), QStringLiteral(" "));
        fields.append("subject=" + QUrl::toPercentEncoding(subject));
    }
    const QString body = withCRLF(plainTextBody());
    if (!body.isEmpty())
        fields.append("body=" + QUrl::toPercentEncoding(body));
    // The values are already encoded: a "&" or "?" in the subject or body is %26 or %3F, and the
    // ones added here are the real delimiters.
    QByteArray encoded = "mailto:" + to.join(',');
    if (!fields.isEmpty())
        encoded += '?' + fields.join('&');
    // Takes the bytes as encoded, so the percent signs are not encoded a second time.
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

void MailComposer::send()
{
    // finish() has the same check, but it would come too late here: a second click would already
    // have opened the mail client again.
    if (m_finished)
        return;
    if (openURL(mailtoURL())) {
        finish(ResultSent, {});
    } else {
        qCWarning(lcUI) << "the mail client could not be opened";
        finish(ResultFailed, QStringLiteral("Не удалось открыть почтовую программу"));
    }
}

void MailComposer::cancel()
{
    finish(ResultCancelled, {});
}

void MailComposer::finish(int result, const QString &error)
{
    if (m_finished)
        return;
    // Set before the delegate is called, so a delegate that calls cancel() or send() from its
    // callback does not get a second result.
    m_finished = true;
    // The lock keeps the delegate alive during the call. A delegate that is already gone counts as
    // none, and the sheet dismisses itself.
    if (const std::shared_ptr<MailComposeDelegate> delegate = m_delegate.lock())
        delegate->mailComposeController(this, result, error);
    else
        dismiss(true);
}

// The object names mailTo, mailSubject and mailBody are what refresh() looks the widgets up by;
// change them in both places.
void MailComposer::buildView(QWidget *view)
{
    view->setAttribute(Qt::WA_StyledBackground);
    view->setStyleSheet(QStringLiteral("#MailComposer { background: %1; }"
                                       "QLabel { color: white; background: transparent; }"
                                       "QLabel[role=\"caption\"] { color: %2; }"
                                       "#mailFields { border-bottom: 1px solid rgba(255, 255, 255, 26); }"
                                       "QPlainTextEdit { color: white; background: transparent; border: none; }")
                            .arg(Theme::ground().name(), Theme::secondary().lighter(140).name()));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 20, 0, 0); // below the status bar
    layout->setSpacing(0);

    auto *header = new SheetHeader(QStringLiteral("Письмо"), QStringLiteral("Отмена"), QStringLiteral("Отправить"), view);
    header->cancelButton()->setObjectName(QStringLiteral("mailCancelButton"));
    header->actionButton()->setObjectName(QStringLiteral("mailSendButton"));
    connect(header->cancelButton(), &QPushButton::clicked, this, &MailComposer::cancel);
    connect(header->actionButton(), &QPushButton::clicked, this, &MailComposer::send);
    layout->addWidget(header);

    auto *fields = new QWidget(view);
    fields->setObjectName(QStringLiteral("mailFields"));
    fields->setAttribute(Qt::WA_StyledBackground);
    auto *grid = new QGridLayout(fields);
    grid->setContentsMargins(15, 10, 15, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    const QFont text = sheetFont(Theme::medium(15), 15);
    int row = 0;
    for (const auto &[caption, name] : {std::pair{QStringLiteral("Кому:"), "mailTo"}, std::pair{QStringLiteral("Тема:"), "mailSubject"}}) {
        auto *captionLabel = new QLabel(caption, fields);
        // Selects the QLabel[role="caption"] rule of the style sheet above.
        captionLabel->setProperty("role", QStringLiteral("caption"));
        captionLabel->setFont(text);
        auto *value = new QLabel(fields);
        value->setObjectName(QString::fromLatin1(name));
        value->setFont(text);
        value->setWordWrap(true);
        // By default a label guesses the format, and a subject that looks like markup would be
        // shown as rich text.
        value->setTextFormat(Qt::PlainText);
        grid->addWidget(captionLabel, row, 0, Qt::AlignTop);
        grid->addWidget(value, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    layout->addWidget(fields);

    auto *body = new QPlainTextEdit(view);
    body->setObjectName(QStringLiteral("mailBody"));
    body->setReadOnly(true);
    body->setFont(text);
    // Leaves the keyboard focus to the view, which the Escape shortcut relies on.
    body->setFocusPolicy(Qt::NoFocus);
    body->document()->setDocumentMargin(15);
    layout->addWidget(body, 1);

    auto *note = new QLabel(QStringLiteral("Письмо откроется в почтовой программе"), view);
    note->setObjectName(QStringLiteral("mailNote"));
    note->setProperty("role", QStringLiteral("caption"));
    note->setFont(sheetFont(Theme::medium(13), 13));
    note->setAlignment(Qt::AlignCenter);
    note->setContentsMargins(15, 10, 15, 14);
    layout->addWidget(note);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), view);
    // Escape works while the focus is on the view or inside it. That is why the view accepts focus
    // below and viewDidAppear() gives it.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &MailComposer::cancel);
    view->setFocusPolicy(Qt::StrongFocus);
    refresh();
}

void MailComposer::viewDidAppear(bool)
{
    view()->setFocus(Qt::OtherFocusReason);
}

void MailComposer::refresh()
{
    // Nothing to fill yet; the values stay in the members.
    if (!isViewLoaded())
        return;
    outlet<QLabel>("mailTo")->setText(m_recipients.join(QStringLiteral(", ")));
    outlet<QLabel>("mailSubject")->setText(m_subject);
    outlet<QPlainTextEdit>("mailBody")->setPlainText(plainTextBody());
}
