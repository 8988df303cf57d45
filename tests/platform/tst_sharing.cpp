/*
 * Checks how text is shared by opening addresses: share pages for the two social services and
 * mailto for mail. Composers are filled in and sent while a handler for the scheme catches the
 * address, which is compared byte for byte with the expected one. Other tests replace PATH and the
 * browser variables to imitate desktops that can or cannot open such addresses. The mail sheet is
 * also shown in a real window and driven by clicks and Escape, with a small screen as delegate
 * recording each outcome. Handlers are process-wide, so they are removed after each row, and the
 * caught addresses are cleared before it.
 */
#include "AppWindow.h"
#include "MailComposer.h"
#include "NetworkActivity.h"
#include "OpenURL.h"
#include "SharedInstance.h"
#include "SocialComposer.h"
#include "ScopedEnv.h"
#include "Screenshot.h"
#include "URLCatcher.h"
#include "WidgetTestMain.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

using test::ScopedEnv;


// Stands for the screen that shows the mail sheet: it dismisses the sheet whatever the result.
class MailScreen : public ViewController, public MailComposeDelegate
{
public:
    void mailComposeController(MailComposer *controller, int result, const QString &error) override
    {
        // Recorded before the dismissal, so the lists are complete as soon as the callback
        // returns.
        results.append(result);
        errors.append(error);
        controller->dismiss(true);
    }
    QList<int> results;
    QStringList errors;
};

// Sends the click to the native window rather than to the widget, so it is routed by position as a
// user's would be and a covered button does not receive it. The window must have been shown, or
// there is no handle to click.
void clickAt(QWidget *widget)
{
    QWidget *window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
}

// The space before the line break is part of the input: the plain text must drop it.
const QString kTellFriendsHTML = QStringLiteral("Скачай Zarnik - удобное приложение для проигрывания музыки из ВКонтакте "
                                                "<br><a href=\"https://zarnik.example.org/app\">Доступно в AppStore</a>");
const QString kSupportHTML = QStringLiteral("<br><br><br><p style='font-size:9px; color:#707070; border-top: 1px solid gray;'>"
                                            "iPhone 5 (GSM) версия ПО: 7.0</p>");

} // namespace

// Sharing to Twitter and Facebook through their share pages, and mail handed to the desktop's
// mail client; nothing leaves the test: the addresses are caught where the desktop would get them.
class SharingTest : public QObject
{
    Q_OBJECT

    Installed<NetworkActivity> m_activity; // the status bar's spinner follows it
    test::URLCatcher m_catcher;
    // Stays empty: used as PATH, it gives a desktop on which no program can be found.
    QTemporaryDir m_emptyPath;

private Q_SLOTS:
    void init() { m_catcher.opened.clear(); }
    // Runs after each data row, failed ones included, so a handler set by one row cannot answer
    // for the next.
    void cleanup()
    {
        unsetURLHandler(QStringLiteral("https"));
        unsetURLHandler(QStringLiteral("mailto"));
    }

    void shareAddressesAreEncodedValueByValue_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<QByteArray>("page"); // the build-time share page, as the environment sets it
        QTest::addColumn<QString>("text");
        QTest::addColumn<QUrl>("link");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray twitter = "https://twitter.com/intent/tweet";
        const QByteArray facebook = "https://www.facebook.com/sharer/sharer.php";
        const QUrl store(QStringLiteral("https://zarnik.example.org/app"));
        // Spaces must come out as %20, not as a plus, and the hash as %23; a bare hash would end
        // the query and turn the rest into a fragment.
        QTest::newRow("twitter: text and link")
            << int(SocialComposer::ServiceTypeTwitter) << twitter
            << QStringLiteral("Я слушаю Queen - Bohemian Rhapsody c помощью Zarnik #zarnik") << store
            << QByteArray("https://twitter.com/intent/tweet?text=%D0%AF%20%D1%81%D0%BB%D1%83%D1%88%D0%B0%D1%8E%20Queen%20-%20"
                          "Bohemian%20Rhapsody%20c%20%D0%BF%D0%BE%D0%BC%D0%BE%D1%89%D1%8C%D1%8E%20Zarnik%20%23zarnik"
                          "&url=https%3A%2F%2Fzarnik.example.org%2Fapp");
        // Left bare, the ampersand would end the text early and the plus could be read as a space.
        // The percent sign must become %25 exactly once.
        QTest::newRow("twitter: ampersand, plus, equals, question mark, percent")
            << int(SocialComposer::ServiceTypeTwitter) << twitter
            << QStringLiteral("Я слушаю Simon & Garfunkel - 1+1=2? 100% c помощью Zarnik #zarnik") << store
            << QByteArray("https://twitter.com/intent/tweet?text=%D0%AF%20%D1%81%D0%BB%D1%83%D1%88%D0%B0%D1%8E%20Simon%20%26%20"
                          "Garfunkel%20-%201%2B1%3D2%3F%20100%25%20c%20%D0%BF%D0%BE%D0%BC%D0%BE%D1%89%D1%8C%D1%8E%20Zarnik%20"
                          "%23zarnik&url=https%3A%2F%2Fzarnik.example.org%2Fapp");
        // The page already has a query, so the text is joined with an ampersand instead of a
        // second question mark. Without a link there is no url parameter at all, not an empty one.
        QTest::newRow("twitter: a page with a query of its own, no link")
            << int(SocialComposer::ServiceTypeTwitter) << QByteArray("https://share.example.org/intent?lang=ru")
            << QStringLiteral("Привет") << QUrl()
            << QByteArray("https://share.example.org/intent?lang=ru&text=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82");
        // The text is given to the composer here too, but must not appear in the address.
        QTest::newRow("facebook: the link only")
            << int(SocialComposer::ServiceTypeFacebook) << facebook
            << QStringLiteral("Я слушаю Queen - Bohemian Rhapsody c помощью Zarnik #zarnik") << store
            << QByteArray("https://www.facebook.com/sharer/sharer.php?u=https%3A%2F%2Fzarnik.example.org%2Fapp");
        // The link's own ?from=share&lang=ru becomes %3Ffrom%3Dshare%26lang%3Dru, so lang stays
        // part of the link and is not taken for a parameter of the share page.
        QTest::newRow("facebook: a link with a query")
            << int(SocialComposer::ServiceTypeFacebook) << facebook << QString()
            << QUrl(QStringLiteral("https://zarnik.example.org/app?from=share&lang=ru"))
            << QByteArray("https://www.facebook.com/sharer/sharer.php?u=https%3A%2F%2Fzarnik.example.org%2Fapp%3Ffrom%3D"
                          "share%26lang%3Dru");
    }

    void shareAddressesAreEncodedValueByValue()
    {
        QFETCH(int, service);
        QFETCH(QByteArray, page);
        QFETCH(QString, text);
        QFETCH(QUrl, link);
        QFETCH(QByteArray, expected);
        const auto type = SocialComposer::ServiceType(service);
        // Lives to the end of the test function, so the page is in place for both the availability
        // check and the composer.
        ScopedEnv pageSetting(type == SocialComposer::ServiceTypeTwitter ? "ZARNIK_TWITTER_SHARE_URL"
                                                                           : "ZARNIK_FACEBOOK_SHARE_URL",
                              page);
        setURLHandler(QStringLiteral("https"), &m_catcher, "open");
        QVERIFY(SocialComposer::isAvailableForServiceType(type));

        SocialComposer composer(type);
        composer.setInitialText(text);
        if (!link.isEmpty())
            composer.addURL(link);
        // A list rather than a flag, so that a second completion call would show up as a second
        // entry.
        QList<SocialComposer::Result> results;
        composer.setCompletionHandler([&](SocialComposer::Result result) { results.append(result); });
        composer.present();
        // Checked without running the event loop: present() has to open the address and report
        // before it returns.
        QCOMPARE(m_catcher.opened.size(), 1);
        // Compared as encoded bytes, since the encoding itself is under test and a decoded form
        // would hide differences.
        QCOMPARE(m_catcher.opened.first().toEncoded(), expected);
        QCOMPARE(results, QList<SocialComposer::Result>{SocialComposer::ResultDone});
    }

    // Availability is what the desktop can open: a handler, or the default application that
    // xdg-mime names, or a browser in $BROWSER. Each row sets up a desktop of its own.
    void availabilityFollowsTheDesktop_data()
    {
        QTest::addColumn<QString>("handler");      // scheme given a handler, or none
        QTest::addColumn<QString>("xdgDefaultFor"); // scheme xdg-mime names a default for; "-": no xdg-utils
        QTest::addColumn<QByteArray>("browser");
        QTest::addColumn<bool>("mail");
        QTest::addColumn<bool>("web");
        QTest::newRow("nothing at all") << QString() << "-" << QByteArray() << false << false;
        // An empty name differs from "-": the tools are installed, but the script answers to
        // "x-scheme-handler/" with no scheme after it, which matches neither mailto nor https.
        QTest::newRow("xdg-utils without defaults") << QString() << "" << QByteArray() << false << false;
        QTest::newRow("a mail client by default") << QString() << "mailto" << QByteArray() << true << false;
        QTest::newRow("a browser by default") << QString() << "https" << QByteArray() << false << true;
        // A browser is enough for the share pages but not for mail.
        QTest::newRow("$BROWSER") << QString() << "-" << QByteArray("firefox") << false << true;
        QTest::newRow("a mailto handler") << "mailto" << "-" << QByteArray() << true << false;
        QTest::newRow("an https handler") << "https" << "-" << QByteArray() << false << true;
    }

    void availabilityFollowsTheDesktop()
    {
        QFETCH(QString, handler);
        QFETCH(QString, xdgDefaultFor);
        QFETCH(QByteArray, browser);
        QFETCH(bool, mail);
        QFETCH(bool, web);
        QTemporaryDir bin;
        // With "-" the directory stays empty, so neither tool is found.
        if (xdgDefaultFor != u"-") {
            const auto script = [&](const QString &name, const QByteArray &text) {
                QFile file(bin.filePath(name));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("#!/bin/sh\n" + text);
                file.close();
                file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            };
            // Does nothing when run; having it on the PATH is what counts.
            script(QStringLiteral("xdg-open"), "exit 0\n");
            // The third argument is the type asked about, as in "query default
            // x-scheme-handler/mailto". The script prints a desktop file for the row's scheme
            // alone and exits with 0 either way, so the answer has to be read from its output and
            // not from its status.
            script(QStringLiteral("xdg-mime"), "[ \"$3\" = \"x-scheme-handler/" + xdgDefaultFor.toUtf8()
                                                   + "\" ] && echo handler.desktop\nexit 0\n");
        }
        // Replaces PATH instead of extending it, so that the xdg tools of the machine running the
        // test cannot answer. The scripts still start, because they name /bin/sh in full.
        ScopedEnv path("PATH", QFile::encodeName(bin.path()));
        ScopedEnv browserSetting("BROWSER", browser.isEmpty() ? QByteArray() : browser);
        ScopedEnv defaultBrowser("DEFAULT_BROWSER", QByteArray());
        // Declared outside the block below, because the handler refers to the catcher until it is
        // removed.
        std::unique_ptr<test::URLCatcher> catcher;
        if (!handler.isEmpty()) {
            catcher = std::make_unique<test::URLCatcher>();
            setURLHandler(handler, catcher.get(), "open");
        }
        QCOMPARE(MailComposer::canSendMail(), mail);
        QCOMPARE(SocialComposer::isAvailableForServiceType(SocialComposer::ServiceTypeTwitter), web);
        QCOMPARE(SocialComposer::isAvailableForServiceType(SocialComposer::ServiceTypeFacebook), web);
        if (catcher) {
            // Asking again after the removal shows that availability is worked out anew and not
            // remembered from the first call.
            unsetURLHandler(handler);
            QVERIFY(!MailComposer::canSendMail());
        }
    }

    void htmlBecomesPlainTextKeepingLinks_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        // A link becomes its text followed by the address in parentheses, and the line break
        // becomes a newline with no space left before it.
        QTest::newRow("tell friends") << kTellFriendsHTML
                                      << QStringLiteral("Скачай Zarnik - удобное приложение для проигрывания музыки из "
                                                        "ВКонтакте\nДоступно в AppStore (https://zarnik.example.org/app)");
        // The three breaks give three newlines. The paragraph after them adds no fourth, as the
        // text is already at the start of a line.
        QTest::newRow("support footer: room left above it") << kSupportHTML
                                                            << QStringLiteral("\n\n\niPhone 5 (GSM) версия ПО: 7.0");
        // The address is not repeated when it equals the text of the link.
        QTest::newRow("link that is its own text") << QStringLiteral("<a href=\"https://x.org/\">https://x.org/</a>")
                                                   << QStringLiteral("https://x.org/");
        // With no text to follow, the address stands by itself, without parentheses.
        QTest::newRow("link without text") << QStringLiteral("Сайт: <a href='https://x.org/'></a>!")
                                           << QStringLiteral("Сайт: https://x.org/!");
        // 1071 and 0x42F are the same letter in decimal and hexadecimal. An unknown entity and a
        // lone ampersand stay as written, while &amp; inside the address is decoded like the one
        // in the text.
        QTest::newRow("entities in text and address")
            << QStringLiteral("Tom &amp; Jerry &lt;3 &quot;x&quot; &#1071;&#x42F; &bogus; & <a href=\"https://x.org/?a=1&amp;b=2\">ссылка</a>")
            << QStringLiteral("Tom & Jerry <3 \"x\" ЯЯ &bogus; & ссылка (https://x.org/?a=1&b=2)");
        // Runs of spaces, tabs and newlines become one space, and those at the ends or beside a
        // break disappear.
        QTest::newRow("whitespace collapses") << QStringLiteral("  a \n\t b  <br>  c  ") << QStringLiteral("a b\nc");
        // The tag must not end at the '>' inside the quotes, or b" would leak into the text. The
        // unquoted href has to be read as well.
        QTest::newRow("quoted '>' inside a tag") << QStringLiteral("<a title=\"a>b\" href=u>t</a>")
                                                << QStringLiteral("t (u)");
        // A closing and an opening paragraph tag side by side make one newline, not two.
        QTest::newRow("paragraphs and upper case") << QStringLiteral("<P>one</P><p>two<BR>three</p>")
                                                   << QStringLiteral("one\ntwo\nthree");
        // The contents of style and script go along with their tags, and a break inside a comment
        // makes no newline.
        QTest::newRow("styles, scripts and comments") << QStringLiteral("<style>p { color: red }</style>a<!-- <br> -->b<script>x()</script>")
                                                      << QStringLiteral("ab");
        QTest::newRow("nested markup in a link") << QStringLiteral("<a href=\"https://x.org\"><b>Жирный</b> текст</a>")
                                                 << QStringLiteral("Жирный текст (https://x.org)");
    }

    void htmlBecomesPlainTextKeepingLinks()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(plainTextFromHTML(html), expected);
    }

    void mailtoAddressesFollowRFC6068_data()
    {
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("html");
        QTest::addColumn<QByteArray>("expected");
        const QString support = QStringLiteral("Zarnik для iPhone (1.0) - поддержка");
        QTest::newRow("spaces and Cyrillic")
            << QStringList{QStringLiteral("support@zarnik.example.org")} << support << QStringLiteral("Привет, мир") << false
            << QByteArray("mailto:support@zarnik.example.org?subject=Zarnik%20%D0%B4%D0%BB%D1%8F%20iPhone%20%281.0%29%20-%20"
                          "%D0%BF%D0%BE%D0%B4%D0%B4%D0%B5%D1%80%D0%B6%D0%BA%D0%B0&body=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82%2C"
                          "%20%D0%BC%D0%B8%D1%80");
        // With no recipients the question mark follows the scheme directly. The separators inside
        // the values are encoded, which leaves one bare ampersand, the one before body.
        QTest::newRow("ampersands, equals, question marks, percent, plus, hash")
            << QStringList{} << QStringLiteral("a&b=c?d #1") << QStringLiteral("50% + 1 = ?&x") << false
            << QByteArray("mailto:?subject=a%26b%3Dc%3Fd%20%231&body=50%25%20%2B%201%20%3D%20%3F%26x");
        // \n, \r\n and a lone \r each become one %0D%0A; the pair must not turn into two breaks.
        // The empty subject is left out of the query.
        QTest::newRow("line breaks of every kind as CRLF")
            << QStringList{QStringLiteral("a@b.org")} << QString()
            << QStringLiteral("строка 1\nстрока 2\r\nстрока 3\rконец") << false
            << QByteArray("mailto:a@b.org?body=%D1%81%D1%82%D1%80%D0%BE%D0%BA%D0%B0%201%0D%0A%D1%81%D1%82%D1%80%D0%BE%D0%BA"
                          "%D0%B0%202%0D%0A%D1%81%D1%82%D1%80%D0%BE%D0%BA%D0%B0%203%0D%0A%D0%BA%D0%BE%D0%BD%D0%B5%D1%86");
        // An HTML body is turned into plain text first, so its break arrives as %0D%0A and its
        // link as an address in parentheses.
        QTest::newRow("tell friends: HTML body, no recipients")
            << QStringList{} << QStringLiteral("Zarnik – удобный музыкальный проигрыватель для iPhone") << kTellFriendsHTML << true
            << QByteArray("mailto:?subject=Zarnik%20%E2%80%93%20%D1%83%D0%B4%D0%BE%D0%B1%D0%BD%D1%8B%D0%B9%20%D0%BC%D1%83%D0%B7"
                          "%D1%8B%D0%BA%D0%B0%D0%BB%D1%8C%D0%BD%D1%8B%D0%B9%20%D0%BF%D1%80%D0%BE%D0%B8%D0%B3%D1%80%D1%8B%D0%B2"
                          "%D0%B0%D1%82%D0%B5%D0%BB%D1%8C%20%D0%B4%D0%BB%D1%8F%20iPhone&body=%D0%A1%D0%BA%D0%B0%D1%87%D0%B0%D0%B9"
                          "%20Zarnik%20-%20%D1%83%D0%B4%D0%BE%D0%B1%D0%BD%D0%BE%D0%B5%20%D0%BF%D1%80%D0%B8%D0%BB%D0%BE%D0%B6%D0"
                          "%B5%D0%BD%D0%B8%D0%B5%20%D0%B4%D0%BB%D1%8F%20%D0%BF%D1%80%D0%BE%D0%B8%D0%B3%D1%80%D1%8B%D0%B2%D0%B0"
                          "%D0%BD%D0%B8%D1%8F%20%D0%BC%D1%83%D0%B7%D1%8B%D0%BA%D0%B8%20%D0%B8%D0%B7%20%D0%92%D0%9A%D0%BE%D0%BD"
                          "%D1%82%D0%B0%D0%BA%D1%82%D0%B5%0D%0A%D0%94%D0%BE%D1%81%D1%82%D1%83%D0%BF%D0%BD%D0%BE%20%D0%B2%20App"
                          "Store%20%28https%3A%2F%2Fzarnik.example.org%2Fapp%29");
        QTest::newRow("support: HTML footer under three empty lines")
            << QStringList{QStringLiteral("support@zarnik.example.org")} << support << kSupportHTML << true
            << QByteArray("mailto:support@zarnik.example.org?subject=Zarnik%20%D0%B4%D0%BB%D1%8F%20iPhone%20%281.0%29%20-%20"
                          "%D0%BF%D0%BE%D0%B4%D0%B4%D0%B5%D1%80%D0%B6%D0%BA%D0%B0&body=%0D%0A%0D%0A%0D%0AiPhone%205%20%28GSM%29"
                          "%20%D0%B2%D0%B5%D1%80%D1%81%D0%B8%D1%8F%20%D0%9F%D0%9E%3A%207.0");
        // The at sign and the comma between addresses stay bare, the plus becomes %2B and the
        // spaces around the second address are trimmed. Without subject or body there is no
        // question mark.
        QTest::newRow("two recipients, a plus in one")
            << QStringList{QStringLiteral("a+b@x.org"), QStringLiteral(" c@y.org ")} << QString() << QString() << false
            << QByteArray("mailto:a%2Bb@x.org,c@y.org");
        // The CRLF pair becomes a single space, so "Bcc:" remains ordinary text within the
        // subject.
        QTest::newRow("a line break in the subject adds no header")
            << QStringList{QStringLiteral("a@b.org")} << QStringLiteral("Тема\r\nBcc: evil@x.org") << QString() << false
            << QByteArray("mailto:a@b.org?subject=%D0%A2%D0%B5%D0%BC%D0%B0%20Bcc%3A%20evil%40x.org");
        // Encoded as %3F, the question mark stays in the address; left bare, it would start the
        // query and set a subject.
        QTest::newRow("a question mark in an address")
            << QStringList{QStringLiteral("odd?subject=x@b.org")} << QString() << QString() << false
            << QByteArray("mailto:odd%3Fsubject%3Dx@b.org");
    }

    void mailtoAddressesFollowRFC6068()
    {
        QFETCH(QStringList, to);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(bool, html);
        QFETCH(QByteArray, expected);
        auto composer = std::make_shared<MailComposer>();
        composer->setToRecipients(to);
        composer->setSubject(subject);
        composer->setMessageBody(body, html);
        // Has to be in place before send(), which hands the address over before it returns.
        setURLHandler(QStringLiteral("mailto"), &m_catcher, "open");
        composer->send();
        QCOMPARE(m_catcher.opened.size(), 1);
        QCOMPARE(m_catcher.opened.first().toEncoded(), expected);
        // What the mail client reads back is what was composed.
        const QUrl url = m_catcher.opened.first();
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        // Decoding the path must give back the recipients, trimmed and joined by commas: %2B turns
        // into a plus again and %3F into a question mark.
        QCOMPARE(url.path(QUrl::FullyDecoded), to.isEmpty() ? QString() : [&] {
            QStringList trimmed;
            for (const QString &address : to)
                trimmed.append(address.trimmed());
            return trimmed.join(u',');
        }());
    }

    // The sheet in a window: its buttons and Escape, each answer reported once to the delegate.
    void theMailSheetReportsHowItEnded_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("handler"); // a mailto handler exists
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("opened");
        QTest::newRow("send") << "send" << true << int(MailComposer::ResultSent) << 1;
        // The sheet is still closing when the second click comes, and that click must neither open
        // another message nor report again.
        QTest::newRow("send twice") << "send twice" << true << int(MailComposer::ResultSent) << 1;
        QTest::newRow("cancel") << "cancel" << true << int(MailComposer::ResultCancelled) << 0;
        QTest::newRow("escape") << "escape" << true << int(MailComposer::ResultCancelled) << 0;
        // The first answer counts: a click on send after cancel opens nothing and leaves the
        // result as cancelled.
        QTest::newRow("cancel, then send") << "cancel send" << true << int(MailComposer::ResultCancelled) << 0;
        // A failure must also carry an error text, which the test checks through the delegate.
        QTest::newRow("no mail client to take it") << "send" << false << int(MailComposer::ResultFailed) << 0;
    }

    void theMailSheetReportsHowItEnded()
    {
        QFETCH(QString, gesture);
        QFETCH(bool, handler);
        QFETCH(int, expected);
        QFETCH(int, opened);
        if (handler)
            setURLHandler(QStringLiteral("mailto"), &m_catcher, "open");
        // Without a handler the desktop is asked, and this one has nothing to launch.
        ScopedEnv path("PATH", QFile::encodeName(m_emptyPath.path()));
        ScopedEnv browser("BROWSER", QByteArray());
        ScopedEnv defaultBrowser("DEFAULT_BROWSER", QByteArray());
        AppWindow window;
        auto screen = std::make_shared<MailScreen>();
        window.setRootViewController(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto composer = std::make_shared<MailComposer>();
        composer->setMailComposeDelegate(screen);
        composer->setSubject(QStringLiteral("Zarnik – удобный музыкальный проигрыватель для iPhone"));
        composer->setMessageBody(kTellFriendsHTML, true);
        bool presented = false;
        // Presentation finishes later, so the test waits for the callback before it looks up
        // buttons and clicks on them.
        screen->present(composer, true, [&] { presented = true; });
        QTRY_VERIFY(presented);
        // The label is found by its object name, and so are the buttons below; renaming them in
        // the sheet breaks these lookups with a null pointer.
        QCOMPARE(composer->view()->findChild<QLabel *>(QStringLiteral("mailSubject"))->text(), composer->subject());

        auto *send = composer->view()->findChild<QPushButton *>(QStringLiteral("mailSendButton"));
        auto *cancel = composer->view()->findChild<QPushButton *>(QStringLiteral("mailCancelButton"));
        if (gesture == u"send") {
            clickAt(send);
        } else if (gesture == u"send twice") {
            clickAt(send);
            clickAt(send);
        } else if (gesture == u"cancel") {
            clickAt(cancel);
        } else if (gesture == u"escape") {
            // Sent to the window and not to the sheet, so the key has to find its way to the sheet
            // by itself.
            QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        } else {
            clickAt(cancel);
            clickAt(send);
        }
        // Read right after the gesture, without waiting. Comparing the whole list catches a
        // missing report as well as a doubled one.
        QCOMPARE(screen->results, QList<int>{expected});
        // Both sides are false for a failure and true otherwise, so the error text must be present
        // exactly when the result is a failure.
        QCOMPARE(screen->errors.first().isEmpty(), expected != MailComposer::ResultFailed);
        QCOMPARE(m_catcher.opened.size(), opened);
        // The sheet leaves only after the delegate has dismissed it, hence the wait here but not
        // for the results above.
        QTRY_VERIFY(!screen->presentedViewController());
        QVERIFY(!composer->view()->isVisible());
    }

    // The screen could act as a delegate but is never set as one, so cancel must close the sheet
    // without its help, and its results must stay empty.
    void withoutADelegateTheSheetClosesItself()
    {
        AppWindow window;
        auto screen = std::make_shared<MailScreen>();
        window.setRootViewController(screen);
        window.show();
        auto composer = std::make_shared<MailComposer>();
        bool presented = false;
        screen->present(composer, false, [&] { presented = true; });
        QTRY_VERIFY(presented);
        clickAt(composer->view()->findChild<QPushButton *>(QStringLiteral("mailCancelButton")));
        QTRY_VERIFY(!screen->presentedViewController());
        QVERIFY(screen->results.isEmpty());
    }

    void renderMailSheets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        // These rows reuse the texts of the address tests, so the pictures show the same two
        // messages.
        QTest::newRow("tell friends") << "Mail-tellFriends" << QStringList{}
                                      << QStringLiteral("Zarnik – удобный музыкальный проигрыватель для iPhone") << kTellFriendsHTML;
        QTest::newRow("support") << "Mail-support" << QStringList{QStringLiteral("support@zarnik.example.org")}
                                 << QStringLiteral("Zarnik для iPhone (1.0) - поддержка") << kSupportHTML;
    }

    void renderMailSheets()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, to);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        AppWindow window;
        auto screen = std::make_shared<MailScreen>();
        window.setRootViewController(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto composer = std::make_shared<MailComposer>();
        composer->setToRecipients(to);
        composer->setSubject(subject);
        composer->setMessageBody(body, true);
        bool presented = false;
        screen->present(composer, false, [&] { presented = true; });
        QTRY_VERIFY(presented);
        // Inside this loop the name hides the row's name, which is used again for the file after
        // it.
        for (const char *name : {"sheetTitle", "mailCancelButton", "mailSendButton"}) { // nothing cut
            // The title is a label and the other two are buttons. A lookup by type and name gives
            // null for the wrong type, so whichever is found is the one measured.
            auto *label = composer->view()->findChild<QLabel *>(QString::fromLatin1(name));
            auto *button = composer->view()->findChild<QPushButton *>(QString::fromLatin1(name));
            QWidget *widget = label ? static_cast<QWidget *>(label) : button;
            const QString text = label ? label->text() : button->text();
            // Compares the width of the text with that of the whole widget; a longer text would be
            // cut in the picture. On failure the message is the widget's name.
            QVERIFY2(widget->fontMetrics().horizontalAdvance(text) <= widget->width(), name);
        }
        // The row "support" is saved as "Controls-Mail-support"; a screenshot that fails the
        // checks makes the test fail here.
        QVERIFY(test::saveScreenshot(&window, QStringLiteral("Controls-") + name));
    }
};

ZARNIK_WIDGET_TEST_MAIN(SharingTest)
#include "tst_sharing.moc"
