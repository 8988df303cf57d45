/*
 * Pushes the contact page and the information page onto a real navigation stack in a shown window
 * and drives them with simulated taps. A new window and stack are built before each test function
 * or data row; push brings a page in and waits out its slide, and tapRow works on the cells that
 * row finds. Addresses handed to the desktop land in one shared catcher, which sees a scheme only
 * after a test has registered it as that scheme's handler, so registration comes before the tap.
 * The tests then compare the catcher's list, the presented controller and the stack with what they
 * expect.
 */
#include "AppConfig.h"
#include "AppWindow.h"
#include "CConnectToUsViewController.h"
#include "CInformationViewController.h"
#include "CTextTableViewCell.h"
#include "ElidedLabel.h"
#include "Finger.h"
#include "ImageView.h"
#include "MailComposer.h"
#include "NavigationController.h"
#include "NetworkActivity.h"
#include "OpenURL.h"
#include "ScopedEnv.h"
#include "Screenshot.h"
#include "SharedInstance.h"
#include "URLCatcher.h"
#include "UIDeviceHardware.h"
#include "WidgetTestMain.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace {

// The value of one field of a mailto: address, decoded.
QString mailField(const QUrl &url, const QString &name)
{
    // Full decoding turns escapes such as %0D%0A back into a carriage return and line feed, so
    // callers can compare with plain text. A missing field gives an empty string, which fails
    // those comparisons.
    return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

// The contact and information pages on a navigation stack in a shown window, as the settings push
// them: the rows, the addresses handed to the desktop, the support mail through the mail sheet,
// the legal notice and the way back.
class ContactPagesTest : public QObject
{
    Q_OBJECT

    Installed<NetworkActivity> m_activity; // the status bar's spinner follows it
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<test::Finger> m_finger;
    std::shared_ptr<NavigationController> m_stack;
    test::URLCatcher m_catcher;
    // No desktop defaults: only the handlers a test sets open anything.
    QTemporaryDir m_emptyPath;
    // Declared after the directory, so it is destroyed first and PATH stops depending on the
    // directory before that is deleted.
    std::optional<test::ScopedEnv> m_path;

    // Returns the page under its own type, so a test can reach accessors that the stack's base
    // pointer lacks. A slide that times out only warns: QVERIFY contains a bare return and cannot
    // be used in a function returning a value.
    template<typename Page>
    std::shared_ptr<Page> push()
    {
        auto page = std::make_shared<Page>();
        m_stack->pushViewController(page, true);
        // In place once it has slid in from the right.
        if (!QTest::qWaitFor([&] { return page->view()->isVisible() && page->view()->pos() == QPoint(0, 0); }, 5000))
            qWarning("the page did not slide in");
        return page;
    }

    CTextTableViewCell *row(const std::shared_ptr<CConnectToUsViewController> &page, int row) const
    {
        // The cast gives null for a cell of another class, which theContactRows checks before
        // using the cell.
        return qobject_cast<CTextTableViewCell *>(page->table()->cellForRowAtIndexPath(IndexPath{0, row}));
    }

    void tapRow(const std::shared_ptr<CConnectToUsViewController> &page, int index)
    {
        m_finger->tap(row(page, index));
    }

private Q_SLOTS:
    void initTestCase() { m_path.emplace("PATH", QFile::encodeName(m_emptyPath.path())); }

    void init()
    {
        m_catcher.opened.clear();
        m_window = std::make_unique<AppWindow>();
        // The plain controller at the bottom gives a pushed page something to go back to: the
        // stack holds two with a page on it and one after the pop.
        m_stack = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        m_window->setRootViewController(m_stack);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_finger = std::make_unique<test::Finger>(m_window.get());
    }

    void cleanup()
    {
        // Runs after a failed test too, and clears both schemes whichever was set.
        // noMailClientNoMail relies on no mailto handler being left over.
        unsetURLHandler(QStringLiteral("https"));
        unsetURLHandler(QStringLiteral("mailto"));
        // The finger was made from the raw window pointer, so it goes before the window.
        m_finger.reset();
        m_window.reset();
        m_stack.reset();
    }

    // Three rows, only the first under a line; no values, no arrows.
    void theContactRows()
    {
        const auto page = push<CConnectToUsViewController>();
        QCOMPARE(page->table()->numberOfSections(), 1);
        QCOMPARE(page->table()->numberOfRowsInSection(0), 3);
        const QStringList titles{QStringLiteral("Zarnik в ВКонтакте"), QStringLiteral("Наш сайт"),
                                 QStringLiteral("Отправить сообщение")};
        for (int i = 0; i < 3; ++i) {
            CTextTableViewCell *cell = row(page, i);
            QVERIFY(cell);
            QCOMPARE(cell->reuseIdentifier(), QStringLiteral("CTextTableViewCellID"));
            QCOMPARE(cell->textLabel()->text(), titles.at(i));
            // isVisibleTo asks about the view relative to its cell, so the result does not depend
            // on whether the window itself is showing. The line is expected for row 0 and not for
            // rows 1 and 2.
            QCOMPARE(cell->topSeparatorImageView()->isVisibleTo(cell), i == 0);
            QVERIFY(!cell->detailedTextLabel()->isVisibleTo(cell));
            QVERIFY(!cell->disclosureIndicatorImageView()->isVisibleTo(cell));
        }
    }

    void theFirstRowsOpenTheirAddresses_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QUrl>("address");
        QTest::newRow("community page") << 0 << QUrl(AppConfig::communityURL());
        QTest::newRow("web site") << 1 << QUrl(AppConfig::siteURL());
    }

    void theFirstRowsOpenTheirAddresses()
    {
        QFETCH(int, row);
        QFETCH(QUrl, address);
        setURLHandler(QStringLiteral("https"), &m_catcher, "open");
        const auto page = push<CConnectToUsViewController>();
        tapRow(page, row);
        // Comparing with a one-element list also fails if the address is opened twice.
        QCOMPARE(m_catcher.opened, QList<QUrl>{address});
        QVERIFY(!page->table()->indexPathForSelectedRow());
        QVERIFY(!m_stack->presentedViewController());
    }

    // The support mail carries the version in its subject and the device and the system in its
    // footer, three empty lines above it for the writer; sent, the sheet goes.
    void theSupportMail()
    {
        // Must come before the tap: without a handler canSendMail is false here and no sheet
        // appears, as noMailClientNoMail shows.
        setURLHandler(QStringLiteral("mailto"), &m_catcher, "open");
        const auto page = push<CConnectToUsViewController>();
        tapRow(page, 2);
        QVERIFY(!page->table()->indexPathForSelectedRow());
        // Null both when nothing is presented and when the presented controller is of another
        // class.
        const auto composer = std::dynamic_pointer_cast<MailComposer>(m_stack->presentedViewController());
        QVERIFY(composer);
        QTRY_VERIFY(!m_stack->isInTransition());
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Contact-supportMail")));

        m_finger->tap(composer->view()->findChild<QPushButton *>(QStringLiteral("mailSendButton")));
        QCOMPARE(m_catcher.opened.size(), 1);
        const QUrl mail = m_catcher.opened.first();
        QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
        QCOMPARE(mail.path(QUrl::FullyDecoded), AppConfig::supportEmail());
        // With version 1.2, for example, the subject reads "Zarnik для iPhone (1.2) - поддержка".
        QCOMPARE(mailField(mail, QStringLiteral("subject")),
                 QStringLiteral("Zarnik для iPhone (%1) - поддержка").arg(AppConfig::shortVersionString()));
        QCOMPARE(mailField(mail, QStringLiteral("body")),
                 QStringLiteral("\r\n\r\n\r\n%1 версия ПО: 7.0").arg(UIDeviceHardware().platformString()));
        QTRY_VERIFY(!m_stack->presentedViewController());
        QCOMPARE(m_stack->topViewController(), std::static_pointer_cast<ViewController>(page));
    }

    // Without a mail client the row does nothing beyond its deselection.
    void noMailClientNoMail()
    {
        QVERIFY(!MailComposer::canSendMail());
        const auto page = push<CConnectToUsViewController>();
        tapRow(page, 2);
        QVERIFY(!page->table()->indexPathForSelectedRow());
        // An absence cannot be polled for, so the test waits one full transition and 50 ms more,
        // by which time a sheet would be up.
        QTest::qWait(ViewController::kTransitionMs + 50);
        QVERIFY(!m_stack->presentedViewController());
        QVERIFY(m_catcher.opened.isEmpty());
    }

    // The notice: three paragraphs an empty line apart, the VK site named by its domain five
    // times.
    void theLegalNotice()
    {
        // Set before the page is made, so that its text is built with this domain.
        test::ScopedEnv domain("ZARNIK_VK_DOMAIN", "vk.example.net");
        const auto page = push<CInformationViewController>();
        const QString text = page->textView()->toPlainText();
        // Also catches a wrong gap: "a\n\n\nb" splits into "a" and "\nb", and the stray newline
        // fails the check in the loop.
        const QStringList paragraphs = text.split(QStringLiteral("\n\n"));
        QCOMPARE(paragraphs.size(), 3);
        for (const QString &paragraph : paragraphs)
            QVERIFY(!paragraph.trimmed().isEmpty() && !paragraph.contains(u'\n'));
        QCOMPARE(text.count(QStringLiteral("vk.example.net")), 5);
        QVERIFY(paragraphs.at(2).contains(QStringLiteral("API")));
        QVERIFY(page->textView()->isReadOnly());
    }

    void theBackButtonsPop_data()
    {
        QTest::addColumn<bool>("information");
        QTest::newRow("contact") << false;
        QTest::newRow("information") << true;
    }

    void theBackButtonsPop()
    {
        QFETCH(bool, information);
        // Held weakly so that the stack is the page's owner once the branch ends. That keeps the
        // back button's raw pointer valid for the tap and lets the last check prove that the pop
        // released the page.
        std::weak_ptr<ViewController> page;
        QPushButton *back = nullptr;
        if (information) {
            const auto shown = push<CInformationViewController>();
            page = shown, back = shown->backButton();
        } else {
            const auto shown = push<CConnectToUsViewController>();
            page = shown, back = shown->backButton();
        }
        m_finger->tap(back);
        QTRY_COMPARE(m_stack->viewControllers().size(), 1);
        QTRY_VERIFY(page.expired());
    }

    void renderPages()
    {
        test::ScopedEnv domain("ZARNIK_VK_DOMAIN", "vk.com");
        push<CConnectToUsViewController>();
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Contact")));
        push<CInformationViewController>();
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Information")));
    }
};

ZARNIK_WIDGET_TEST_MAIN(ContactPagesTest)
#include "tst_contactpages.moc"
