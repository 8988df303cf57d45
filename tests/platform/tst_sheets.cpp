/*
 * Drives action sheets, the progress HUD and the compose sheet with synthetic clicks and keys in a
 * real shown window. init() builds a new window with a plain screen at its root before each test
 * and each data row, and cleanup() takes both down. Action sheet handlers write their titles into
 * a shared journal, which the tests compare with the answers they expect. Clicks go by screen
 * position, so tests wait for a slide or transition to end before they aim at a widget. The render
 * tests also save a screenshot of the window.
 */
#include "ActionSheet.h"
#include "AppWindow.h"
#include "ComposeSheet.h"
#include "NetworkActivity.h"
#include "ProgressHUD.h"
#include "SharedInstance.h"
#include "Theme.h"
#include "ViewController.h"
#include "Screenshot.h"
#include "WidgetTestMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A dark screen with something to click on under where sheets appear.
class Screen : public ViewController
{
protected:
    // The stretch pushes the second button down, so the screen has controls both near its top edge
    // and at the bottom, where sheets slide in. The tests look these widgets up by object name.
    void buildView(QWidget *view) override
    {
        view->setStyleSheet(QStringLiteral("background: black; color: white;"));
        view->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(view);
        layout->setContentsMargins(16, 40, 16, 16);
        auto *top = new QPushButton(QStringLiteral("Наверху"), view);
        top->setObjectName(QStringLiteral("topButton"));
        auto *field = new QLineEdit(view);
        field->setObjectName(QStringLiteral("field"));
        field->setPlaceholderText(QStringLiteral("Поиск"));
        layout->addWidget(top);
        layout->addWidget(field);
        layout->addStretch();
        auto *bottom = new QPushButton(QStringLiteral("Внизу"), view);
        bottom->setObjectName(QStringLiteral("bottomButton"));
        layout->addWidget(bottom);
    }
};

// Null when the sheet has no child of that name, which settled() allows for.
QWidget *sheetPanel(ActionSheet *sheet)
{
    return sheet->findChild<QWidget *>(QStringLiteral("sheetPanel"));
}

// The sheet has finished sliding in: its panel sits at the bottom of the window.
bool settled(ActionSheet *sheet)
{
    QWidget *panel = sheetPanel(sheet);
    // QRect::bottom() is top + height - 1, hence the extra -1: in a window 480 high, a panel that
    // ends 8 pixels above the edge has a bottom of 471. The match is exact, so it fails at other
    // positions during the slide; callers poll it with QTRY_VERIFY.
    return panel && panel->geometry().bottom() == AppWindow::kHeight - 8 - 1;
}

// A click where the widget shows in its window, delivered to whatever lies there.
void clickAt(QWidget *widget)
{
    QWidget *window = widget->window();
    // The event goes to the native window, not to the widget, so Qt picks the receiver by
    // position. That is what lets a test show that an overlay swallows a click aimed at a button
    // below it. The window must already be shown, or it may have no handle.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
}

// How many pixels of an image are close to a colour.
int pixelsNear(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may differ by at most 39: for a red of 200, values from 161 to 239
            // count. The slack lets in pixels of smoothed glyph edges that are slightly off the
            // pure colour.
            if (qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40
                && qAbs(c.blue() - colour.blue()) < 40)
                ++count;
        }
    return count;
}

// A filled-in sheet with no attachment and no completion handler; tests that need either add it
// before presenting.
std::shared_ptr<ComposeSheet> vkSheet()
{
    auto sheet = std::make_shared<ComposeSheet>();
    sheet->setTitle(QStringLiteral("ВКонтакте"));
    sheet->setHasAttachment(false);
    sheet->setText(QStringLiteral("Я слушаю Queen - Bohemian Rhapsody c помощью Zarnik #zarnik"));
    sheet->setCancelButtonTitle(QStringLiteral("Отмена"));
    sheet->setPostButtonTitle(QStringLiteral("Опублик."));
    return sheet;
}

// Finds a widget inside the compose sheet by type and object name. The result is null if either
// does not match, and callers use it unchecked.
template<typename T>
T *part(const std::shared_ptr<ComposeSheet> &sheet, const char *name)
{
    return sheet->view()->findChild<T *>(QString::fromLatin1(name));
}

} // namespace

// Action sheets, the progress HUD and the compose sheet, in a shown window.
class SheetsTest : public QObject
{
    Q_OBJECT

    Installed<NetworkActivity> m_activity; // the status bar's spinner follows it
    std::unique_ptr<AppWindow> m_window;
    std::shared_ptr<Screen> m_screen;
    // Titles of the handlers that ran, in the order they ran; an empty journal means no handler
    // was called.
    QStringList m_journal;

    // Searches the screen's own view only. Sheets and the HUD are children of the window, so their
    // widgets are not found here.
    template<typename T>
    T *inScreen(const char *name) const
    {
        return m_screen->view()->findChild<T *>(QString::fromLatin1(name));
    }

    // A sheet whose every handler writes its title into the journal, together with whether the
    // sheet was still on screen at that moment.
    ActionSheet *journalSheet(const QString &title, const QStringList &buttons, int destructive, const QString &cancel)
    {
        // Created without a parent. Showing it makes the window its parent, and answering it makes
        // it delete itself; a test that leaves it unanswered deletes it.
        auto *sheet = new ActionSheet(title);
        // Handlers can run when the sheet is already gone. The QPointer turns null then, so the
        // visibility check below does not touch a deleted object.
        QPointer<ActionSheet> guard(sheet);
        // Makes one handler per title. The title and the guard are captured by value because the
        // handler runs long after this function has returned.
        auto record = [this, guard](const QString &name) {
            return [this, guard, name] {
                const bool onScreen = guard && guard->isVisible();
                m_journal.append(onScreen ? name + QStringLiteral(" (sheet still shown)") : name);
            };
        };
        for (int i = 0; i < buttons.size(); ++i) {
            // The destructive button is added at its own place in the loop, so it keeps its
            // position: index 1 of three gives a destructive button in the middle. With -1 no
            // index matches and all of them are ordinary.
            if (i == destructive)
                sheet->setDestructiveButton(buttons[i], record(buttons[i]));
            else
                sheet->addButton(buttons[i], record(buttons[i]));
        }
        // An empty title means a sheet without a cancel button.
        if (!cancel.isEmpty())
            sheet->setCancelButton(cancel, record(cancel));
        return sheet;
    }

private Q_SLOTS:
    void init()
    {
        m_journal.clear();
        m_window = std::make_unique<AppWindow>();
        m_screen = std::make_shared<Screen>();
        m_window->setRootViewController(m_screen);
        m_window->show();
        // Input is sent to the native window, so the test must not start before it is on screen.
        // When this check fails, Qt Test skips the test function.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // Deleting the window also deletes a sheet or HUD still parented to it. Qt Test calls
        // cleanup() after a failed check too, so what a broken row left behind does not reach the
        // next one.
        m_window.reset();
        m_screen.reset();
    }

    void sheetButtonsInOrderEachWithItsHandler_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("destructive"); // -1: none
        QTest::addColumn<QString>("cancel");
        // An index into the buttons with the cancel button counted last: with three buttons, 3
        // clicks cancel.
        QTest::addColumn<int>("click");
        const QStringList more{QStringLiteral("Добавить в Избранное"), QStringLiteral("Добавить в Мои аудиозаписи"),
                               QStringLiteral("Поделиться")};
        const QStringList share{QStringLiteral("ВКонтакте"), QStringLiteral("Twitter"), QStringLiteral("Facebook")};
        const QString cancel = QStringLiteral("Отмена");
        QTest::newRow("more: first") << QString() << more << -1 << cancel << 0;
        QTest::newRow("more: third") << QString() << more << -1 << cancel << 2;
        QTest::newRow("more: cancel") << QString() << more << -1 << cancel << 3;
        QTest::newRow("share: Twitter") << QStringLiteral("Поделиться в") << share << -1 << cancel << 1;
        QTest::newRow("clear history: destructive") << QString() << QStringList{QStringLiteral("Очистить историю")} << 0
                                                    << cancel << 0;
        QTest::newRow("clear history: cancel") << QString() << QStringList{QStringLiteral("Очистить историю")} << 0
                                               << cancel << 1;
        QTest::newRow("destructive in the middle") << QString() << share << 1 << cancel << 1;
        QTest::newRow("no cancel button") << QStringLiteral("Поделиться в") << share << -1 << QString() << 2;
    }

    void sheetButtonsInOrderEachWithItsHandler()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, buttons);
        QFETCH(int, destructive);
        QFETCH(QString, cancel);
        QFETCH(int, click);
        ActionSheet *sheet = journalSheet(title, buttons, destructive, cancel);
        QPointer<ActionSheet> guard(sheet);
        sheet->showInView(m_screen->view());
        // The view passed in belongs to the screen, yet the sheet attaches to the whole window, so
        // it can cover everything in it.
        QCOMPARE(sheet->parentWidget(), m_window.get());
        // The sheet counts as visible from the call on, before it has slid in.
        QCOMPARE(ActionSheet::visibleSheets(), QList<ActionSheet *>{sheet});
        QTRY_VERIFY(settled(sheet));

        const QStringList shown = cancel.isEmpty() ? buttons : buttons + QStringList{cancel};
        QCOMPARE(sheet->buttonTitles(), shown);
        // Cancel comes after the other buttons, so its index equals their number: 3 for the share
        // sheet, -1 when there is no cancel button.
        QCOMPARE(sheet->cancelButtonIndex(), cancel.isEmpty() ? -1 : int(buttons.size()));
        QCOMPARE(sheet->destructiveButtonIndex(), destructive);
        // Top to bottom in that order, every button inside the window, the cancel button last.
        int lastY = -1;
        for (int i = 0; i < shown.size(); ++i) {
            QPushButton *button = sheet->button(i);
            QCOMPARE(button->text(), shown[i]);
            const QRect inWindow(button->mapTo(m_window.get(), QPoint(0, 0)), button->size());
            // bottom() is the last row inside a rectangle, so buttons may touch but not overlap:
            // after a bottom of 99 the next top may be 100. Starting from -1 lets the first button
            // begin at row 0.
            QVERIFY2(inWindow.top() > lastY, qPrintable(shown[i]));
            QVERIFY(m_window->rect().contains(inWindow));
            lastY = inWindow.bottom();
        }
        // An untitled sheet must have no title label at all, not an empty one.
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("sheetTitle")) != nullptr, !title.isEmpty());

        clickAt(sheet->button(click));
        QVERIFY(m_journal.isEmpty()); // the sheet goes first
        // The sheet leaves the list at the click, while the object lives on until it has slid
        // away.
        QVERIFY(ActionSheet::visibleSheets().isEmpty());
        QTRY_VERIFY(guard.isNull());
        // By the time the sheet is deleted its handler must have run, once, and after the sheet
        // was hidden: an early call would have added "(sheet still shown)" to the entry.
        QCOMPARE(m_journal, QStringList{shown[click]});
    }

    void escapeOrAClickOutsideActsAsCancel_data()
    {
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("gesture");
        // An empty list means that the gesture must leave the sheet up and call nothing.
        QTest::addColumn<QStringList>("expected");
        const QString cancel = QStringLiteral("Отмена");
        QTest::newRow("escape") << cancel << "escape" << QStringList{cancel};
        QTest::newRow("click on the dimmed screen") << cancel << "click above" << QStringList{cancel};
        QTest::newRow("click between the button groups") << cancel << "click gap" << QStringList{};
        QTest::newRow("escape without a cancel button") << QString() << "escape" << QStringList{};
        QTest::newRow("click outside without a cancel button") << QString() << "click above" << QStringList{};
    }

    void escapeOrAClickOutsideActsAsCancel()
    {
        QFETCH(QString, cancel);
        QFETCH(QString, gesture);
        QFETCH(QStringList, expected);
        bool topClicked = false;
        connect(inScreen<QPushButton>("topButton"), &QPushButton::clicked, this, [&] { topClicked = true; });
        // The single destructive button is index 0, which makes the cancel button, where there is
        // one, index 1. The gap row below relies on that.
        ActionSheet *sheet = journalSheet(QString(), {QStringLiteral("Очистить историю")}, 0, cancel);
        QPointer<ActionSheet> guard(sheet);
        sheet->showInView(m_screen->view());
        QTRY_VERIFY(settled(sheet));

        if (gesture == u"escape") {
            QTest::keyClick(sheet, Qt::Key_Escape);
        } else if (gesture == u"click above") {
            // Right on the screen's own button, which the sheet keeps from being clicked.
            clickAt(inScreen<QPushButton>("topButton"));
        } else {
            // The rectangle is in the sheet's coordinates but is used as a window position. This
            // works while the sheet's top left corner is that of the window. Four pixels above the
            // cancel button lies in the space between the two groups.
            const QRect cancelButton(sheet->button(1)->mapTo(sheet, QPoint(0, 0)), sheet->button(1)->size());
            QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {},
                              QPoint(cancelButton.center().x(), cancelButton.top() - 4));
        }
        if (expected.isEmpty()) {
            // There is no event to wait for when nothing should happen, so the test waits longer
            // than a slide takes; a dismissal started by mistake would show up by then.
            QTest::qWait(ActionSheet::kSlideMs + 100);
            QVERIFY(m_journal.isEmpty());
            QCOMPARE(ActionSheet::visibleSheets(), QList<ActionSheet *>{sheet});
            // Nobody answered this sheet, so it will not delete itself.
            delete sheet;
        } else {
            QTRY_VERIFY(guard.isNull());
            QCOMPARE(m_journal, expected);
        }
        QVERIFY(!topClicked);
    }

    void aHandlerRunsOnceHoweverOftenTheSheetIsAnswered()
    {
        ActionSheet *sheet = journalSheet(QStringLiteral("Поделиться в"),
                                          {QStringLiteral("ВКонтакте"), QStringLiteral("Twitter")}, -1,
                                          QStringLiteral("Отмена"));
        QPointer<ActionSheet> guard(sheet);
        sheet->showInView(m_screen->view());
        QTRY_VERIFY(settled(sheet));
        QPushButton *vk = sheet->button(0);
        // Only this first click counts. The further answers, on the same button, on another one,
        // by Escape and high up in the window, follow without waiting for the sheet to finish
        // leaving.
        clickAt(vk);
        clickAt(vk);                // while it slides away
        clickAt(sheet->button(1));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, QPoint(160, 60));
        QTRY_VERIFY(guard.isNull());
        // Leaves time for a stray second handler call that might come after the sheet is deleted.
        QTest::qWait(50);
        QCOMPARE(m_journal, QStringList{QStringLiteral("ВКонтакте")});
    }

    void aHandlerCanShowTheNextSheet()
    {
        QPointer<ActionSheet> second;
        auto *first = new ActionSheet;
        // The lambdas hold references to locals. That works because the handlers run while the
        // QTRY checks below process events, before this function returns.
        first->addButton(QStringLiteral("Поделиться"), [&] {
            second = new ActionSheet(QStringLiteral("Поделиться в"));
            second->addButton(QStringLiteral("ВКонтакте"), [&] { m_journal.append(QStringLiteral("vk")); });
            // No handler is given here, so cancelling closes the second sheet without leaving a
            // trace in the journal.
            second->setCancelButton(QStringLiteral("Отмена"));
            second->showInView(m_screen->view());
        });
        first->setCancelButton(QStringLiteral("Отмена"));
        first->showInView(m_screen->view());
        QTRY_VERIFY(settled(first));
        clickAt(first->button(0));
        QTRY_VERIFY(second);
        // The first sheet must already be off the list when its handler opens the second, so the
        // two are never listed together.
        QCOMPARE(ActionSheet::visibleSheets(), QList<ActionSheet *>{second.data()});
        QTRY_VERIFY(settled(second));
        QTest::keyClick(second, Qt::Key_Escape); // Escape reaches the new sheet
        QTRY_VERIFY(!second);
        QVERIFY(m_journal.isEmpty());
    }

    // A sheet takes the keyboard while it shows and gives it back to where it was, not to the
    // next field in the screen (that would raise the keyboard again).
    void focusComesBackToWhereItWas_data()
    {
        QTest::addColumn<bool>("fieldFocused");
        QTest::newRow("field had the keyboard") << true;
        QTest::newRow("keyboard was down") << false;
    }

    void focusComesBackToWhereItWas()
    {
        QFETCH(bool, fieldFocused);
        auto *field = inScreen<QLineEdit>("field");
        // Both rows start with the field focused, and the second then drops the focus. Giving the
        // focus to the field regardless would therefore pass the first row and fail the second.
        field->setFocus();
        QVERIFY(field->hasFocus());
        if (!fieldFocused)
            field->clearFocus();
        auto *sheet = new ActionSheet;
        QPointer<ActionSheet> guard(sheet);
        sheet->setCancelButton(QStringLiteral("Отмена"));
        sheet->showInView(m_screen->view());
        // Checked right after the call: the sheet must take the focus as it is shown, not once it
        // has slid in.
        QVERIFY(!field->hasFocus());
        QTest::keyClick(m_window.get(), Qt::Key_Tab); // Tab does not lead out of the sheet
        QVERIFY(!field->hasFocus());
        // Sent without waiting for the sheet to settle, so the focus must also come back when the
        // sheet is dismissed early.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(field->hasFocus(), fieldFocused);
    }

    void destructiveButtonIsRed()
    {
        auto *sheet = new ActionSheet;
        sheet->setDestructiveButton(QStringLiteral("Отключить скробблинг"));
        sheet->addButton(QStringLiteral("Поделиться"));
        sheet->setCancelButton(QStringLiteral("Отмена"));
        sheet->showInView(m_screen->view());
        QTRY_VERIFY(settled(sheet));
        const QColor red = Theme::destructive();
        // More than 20 matching pixels are enough to show that the title is drawn in red, whatever
        // the font. The other two buttons must have none at all.
        QVERIFY(pixelsNear(sheet->button(0)->grab().toImage(), red) > 20);
        QCOMPARE(pixelsNear(sheet->button(1)->grab().toImage(), red), 0);
        QCOMPARE(pixelsNear(sheet->button(2)->grab().toImage(), red), 0);
        delete sheet;
    }

    void hudKeepsClicksAndKeysFromTheWindow()
    {
        int clicks = 0;
        auto *top = inScreen<QPushButton>("topButton");
        connect(top, &QPushButton::clicked, this, [&] { ++clicks; });
        auto *field = inScreen<QLineEdit>("field");
        field->setFocus();

        ProgressHUD::show(QStringLiteral("Добавление"));
        QWidget *hud = ProgressHUD::view();
        QVERIFY(ProgressHUD::isVisible());
        QCOMPARE(hud->parentWidget(), m_window.get());
        QCOMPARE(ProgressHUD::status(), QStringLiteral("Добавление"));
        clickAt(top);
        clickAt(field);
        // Keys go to the window, which hands them to the focused widget. Without the HUD holding
        // the focus, A would be typed into the field, and Tab and Space could move on to a button
        // and press it.
        QTest::keyClick(m_window->windowHandle(), Qt::Key_A);
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Tab);
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Space);
        QCOMPARE(clicks, 0);
        QVERIFY(field->text().isEmpty());

        ProgressHUD::show(QStringLiteral("Ещё"));
        QCOMPARE(ProgressHUD::view(), hud); // one HUD, its text replaced
        QCOMPARE(m_window->findChildren<QWidget *>(QStringLiteral("ProgressHUD")).size(), 1);

        ProgressHUD::dismiss();
        // dismiss() takes effect on isVisible() at once, but the widget stays until it has faded
        // out, so the next check has to poll.
        QVERIFY(!ProgressHUD::isVisible());
        QTRY_VERIFY(!ProgressHUD::view());
        QVERIFY(field->hasFocus()); // typing goes on where it was
        QTest::keyClick(m_window->windowHandle(), Qt::Key_A);
        QCOMPARE(field->text(), QStringLiteral("a"));
        // The same click that was swallowed above now arrives, which shows that the HUD was what
        // stopped it.
        clickAt(top);
        QCOMPARE(clicks, 1);
    }

    void flashesGoByThemselves_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("spinnerBefore");
        QTest::newRow("success after the spinner") << true << QStringLiteral("Добавление");
        QTest::newRow("error after the spinner") << false << QStringLiteral("Добавление");
        QTest::newRow("success alone") << true << QString();
        QTest::newRow("error alone") << false << QString();
    }

    void flashesGoByThemselves()
    {
        QFETCH(bool, success);
        QFETCH(QString, spinnerBefore);
        // A null string means that the flash starts with no HUD up. In that case the pointer below
        // is null too and the comparison of widgets is skipped.
        if (!spinnerBefore.isNull())
            ProgressHUD::show(spinnerBefore);
        QWidget *before = ProgressHUD::view();
        const QString text = success ? QStringLiteral("Добавлено") : QStringLiteral("Ошибка");
        if (success)
            ProgressHUD::showSuccessWithStatus(text);
        else
            ProgressHUD::showErrorWithStatus(text);
        QVERIFY(ProgressHUD::isVisible());
        QCOMPARE(ProgressHUD::status(), text);
        if (before)
            QCOMPARE(ProgressHUD::view(), before); // the spinner turns into the flash
        // A flash stays up for its own time and then fades, so this allows ten seconds rather than
        // the five that QTRY_VERIFY gives by default.
        QTRY_VERIFY_WITH_TIMEOUT(!ProgressHUD::view(), 10000);
        QVERIFY(!ProgressHUD::isVisible());
    }

    void aSpinnerShownDuringAFlashStays()
    {
        ProgressHUD::showErrorWithStatus(QStringLiteral("Ошибка"));
        ProgressHUD::show(QStringLiteral("Добавление"));
        // Longer than a flash and its fade together. If the error's timer were still running after
        // the spinner replaced it, the spinner would be gone by now.
        QTest::qWait(ProgressHUD::kFlashMs + ProgressHUD::kFadeMs + 300);
        QVERIFY(ProgressHUD::isVisible());
        QCOMPARE(ProgressHUD::status(), QStringLiteral("Добавление"));
        ProgressHUD::dismiss();
        ProgressHUD::showSuccessWithStatus(QStringLiteral("Добавлено")); // while the spinner fades
        // The new flash must stop the fade that is under way; otherwise the HUD would vanish with
        // its text just set.
        QVERIFY(ProgressHUD::isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!ProgressHUD::view(), 10000);
    }

    void renderHUD_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind"); // 0 spinner, 1 success, 2 error
        QTest::addColumn<QString>("status");
        QTest::newRow("adding") << "HUD-adding" << 0 << QStringLiteral("Добавление");
        QTest::newRow("added") << "HUD-added" << 1 << QStringLiteral("Добавлено");
        QTest::newRow("error") << "HUD-error" << 2 << QStringLiteral("Ошибка");
    }

    void renderHUD()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, status);
        if (kind == 0)
            ProgressHUD::show(status);
        else if (kind == 1)
            ProgressHUD::showSuccessWithStatus(status);
        else
            ProgressHUD::showErrorWithStatus(status);
        QTest::qWait(ProgressHUD::kFadeMs + 100); // faded in
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Controls-") + name));
        // Needed for the spinner, which does not go by itself, and it cuts the flashes short.
        // Waiting for the widget to go keeps this HUD out of the next row.
        ProgressHUD::dismiss();
        QTRY_VERIFY(!ProgressHUD::view());
    }

    void composeSheetReportsPostOrCancelOnce_data()
    {
        // Steps separated by spaces, carried out in turn.
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("typed");
        // The result of the first step: "cancel, then post" must report cancelled.
        QTest::addColumn<int>("expected");
        QTest::newRow("post") << "post" << QString() << int(ComposeSheet::ResultPosted);
        QTest::newRow("edited, then post") << "post" << QStringLiteral("!!") << int(ComposeSheet::ResultPosted);
        QTest::newRow("post twice") << "post post" << QString() << int(ComposeSheet::ResultPosted);
        QTest::newRow("cancel") << "cancel" << QStringLiteral("x") << int(ComposeSheet::ResultCancelled);
        QTest::newRow("escape") << "escape" << QString() << int(ComposeSheet::ResultCancelled);
        QTest::newRow("cancel, then post") << "cancel post" << QString() << int(ComposeSheet::ResultCancelled);
    }

    void composeSheetReportsPostOrCancelOnce()
    {
        QFETCH(QString, gesture);
        QFETCH(QString, typed);
        QFETCH(int, expected);
        std::shared_ptr<ComposeSheet> sheet = vkSheet();
        const QString initial = sheet->text();
        QList<std::tuple<ComposeSheet *, int, QString>> completions;
        // Notes the text as it is at the moment of the call, then dismisses the sheet itself. The
        // dismissal is animated, so the sheet is still on its way out when a second step arrives.
        sheet->setCompletionHandler([&](ComposeSheet *done, int result) {
            completions.append({done, result, done->text()});
            done->dismiss(true);
        });
        sheet->presentFromRootViewController();
        QCOMPARE(m_screen->presentedViewController(), sheet);
        // The sheet is the presented controller at once, but its buttons stay at their final
        // places only after the transition.
        QTRY_VERIFY(!m_screen->isInTransition());
        QCOMPARE(part<QLabel>(sheet, "composeTitle")->text(), QStringLiteral("ВКонтакте"));
        QCOMPARE(part<QPushButton>(sheet, "composeCancelButton")->text(), QStringLiteral("Отмена"));
        QCOMPARE(part<QPushButton>(sheet, "composePostButton")->text(), QStringLiteral("Опублик."));
        QVERIFY(!part<QLabel>(sheet, "composeAttachment")->isVisible());
        QVERIFY(part<QPlainTextEdit>(sheet, "composeText")->hasFocus()); // ready to edit

        // toLatin1() is enough because the typed samples are plain ASCII. The keys reach the text
        // through the focus checked above, and the caret must stand at the end for them to be
        // appended.
        for (const QChar c : typed)
            QTest::keyClick(m_window->windowHandle(), c.toLatin1());
        // "post post" gives two clicks with no wait between them, so the second tests that the
        // sheet ignores an answer after the first.
        for (const QString &step : gesture.split(u' ')) {
            if (step == u"post")
                clickAt(part<QPushButton>(sheet, "composePostButton"));
            else if (step == u"cancel")
                clickAt(part<QPushButton>(sheet, "composeCancelButton"));
            else
                QTest::keyClick(m_window->windowHandle(), Qt::Key_Escape);
        }
        // One entry in all, also for the rows with two steps.
        QCOMPARE(completions.size(), 1);
        QCOMPARE(std::get<0>(completions.first()), sheet.get());
        QCOMPARE(std::get<1>(completions.first()), expected);
        QCOMPARE(std::get<2>(completions.first()), initial + typed); // the text as edited
        QTRY_VERIFY(!m_screen->presentedViewController());
        QVERIFY(!sheet->view()->isVisible());
    }

    // With no handler set there is nobody to call dismiss(), so the sheet has to close on its own
    // when cancelled.
    void composeSheetWithoutCompletionClosesItself()
    {
        std::shared_ptr<ComposeSheet> sheet = vkSheet();
        sheet->presentFromRootViewController();
        QTRY_VERIFY(!m_screen->isInTransition());
        clickAt(part<QPushButton>(sheet, "composeCancelButton"));
        QTRY_VERIFY(!m_screen->presentedViewController());
    }

    void renderComposeSheet_data()
    {
        QTest::addColumn<bool>("attachment");
        QTest::newRow("vk") << false;
        QTest::newRow("with attachment") << true;
    }

    void renderComposeSheet()
    {
        QFETCH(bool, attachment);
        std::shared_ptr<ComposeSheet> sheet = vkSheet();
        if (attachment) {
            sheet->setHasAttachment(true);
            // A square of plain colour serves as the cover, so the picture does not depend on an
            // image file.
            QPixmap cover(144, 144);
            cover.fill(Theme::accent());
            sheet->setAttachmentImage(cover);
        }
        sheet->presentFromRootViewController();
        QTRY_VERIFY(!m_screen->isInTransition());
        QCOMPARE(part<QLabel>(sheet, "composeAttachment")->isVisible(), attachment);
        for (const char *name : {"composeCancelButton", "composePostButton"}) {
            QPushButton *button = part<QPushButton>(sheet, name);
            // The text's width in the button's own font must not exceed the button, or the label
            // would be cut. The loop passes the object name as the failure message to tell which
            // button it was.
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= button->width(), name);
        }
        QLabel *title = part<QLabel>(sheet, "composeTitle");
        QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= title->width());
        QVERIFY(test::saveScreenshot(m_window.get(), attachment ? QStringLiteral("Controls-ComposeSheet-attachment")
                                                                  : QStringLiteral("Controls-ComposeSheet-vk")));
        // Closes the sheet from the test, without animation and without pressing either of its
        // buttons.
        sheet->dismiss(false);
        QTRY_VERIFY(!m_screen->presentedViewController());
    }

    void renderActionSheets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("destructive");
        QTest::newRow("more") << "ActionSheet-more" << QString()
                              << QStringList{QStringLiteral("Удалить из Избранного"),
                                             QStringLiteral("Добавить в Мои аудиозаписи"), QStringLiteral("Поделиться")}
                              << -1;
        QTest::newRow("share") << "ActionSheet-share" << QStringLiteral("Поделиться в")
                               << QStringList{QStringLiteral("ВКонтакте"), QStringLiteral("Twitter"),
                                              QStringLiteral("Facebook")}
                               << -1;
        QTest::newRow("clear history") << "ActionSheet-clearHistory" << QString()
                                       << QStringList{QStringLiteral("Очистить историю")} << 0;
        QTest::newRow("scrobbling") << "ActionSheet-scrobbling" << QString()
                                    << QStringList{QStringLiteral("Отключить скробблинг")} << 0;
        QTest::newRow("sign out") << "ActionSheet-signOut" << QString()
                                  << QStringList{QStringLiteral("Выйти из ВКонтакте")} << 0;
    }

    void renderActionSheets()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QStringList, buttons);
        QFETCH(int, destructive);
        // The journal is not read here; the helper is used only to build the sheet, and each one
        // gets a cancel button.
        ActionSheet *sheet = journalSheet(title, buttons, destructive, QStringLiteral("Отмена"));
        sheet->showInView(m_screen->view());
        QTRY_VERIFY(settled(sheet));
        // buttonTitles() includes the cancel button, so its width is checked as well.
        for (int i = 0; i < sheet->buttonTitles().size(); ++i) // no title is cut
            QVERIFY(sheet->button(i)->fontMetrics().horizontalAdvance(sheet->button(i)->text())
                    < sheet->button(i)->width());
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Controls-") + name));
        delete sheet;
    }
};

// The test class is declared in a .cpp, so the moc output has to be included below it; without
// that the code behind Q_OBJECT would be missing at link time.
ZARNIK_WIDGET_TEST_MAIN(SheetsTest)
#include "tst_sheets.moc"
