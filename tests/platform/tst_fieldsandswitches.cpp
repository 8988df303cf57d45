/*
 * Sends mouse and key events to a shown window and checks what text fields and switches report
 * back. Each test works on a window that init() builds afresh and adds its controls to the content
 * area. Field signals and keyboard notifications go into one shared journal, so their order
 * relative to each other is compared too, while switch actions are recorded by a Receiver.
 * cleanup() destroys the window, then removes the observers and checks that the keyboard is down.
 * The two render functions compare no pixels and end in a saved screenshot.
 */
#include "AppWindow.h"
#include "NetworkActivity.h"
#include "NotificationCenter.h"
#include "SharedInstance.h"
#include "Switch.h"
#include "TextField.h"
#include "Theme.h"
#include "Screenshot.h"
#include "WidgetTestMain.h"

#include <QLabel>
#include <QPushButton>

namespace {

// The click goes to the native window, so Qt itself finds the widget under the point and moves the
// focus as it would for a user. The window must have been shown, since windowHandle() is null
// before that. The point (-1, -1) stands for the centre: for a 51 by 31 switch that is (25, 15) in
// its own coordinates.
void clickAt(QWidget *widget, QPoint at = {-1, -1})
{
    QWidget *window = widget->window();
    const QPoint local = at == QPoint(-1, -1) ? widget->rect().center() : at;
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, local));
}

// A pixel counts when each channel differs by less than 30, which lets slightly blended edges in.
// For (196, 30, 35) that accepts red 167 to 225, green 1 to 59 and blue 6 to 64. Alpha is ignored.
int pixelsNear(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 30 && qAbs(c.green() - colour.green()) < 30
                && qAbs(c.blue() - colour.blue()) < 30)
                ++count;
        }
    return count;
}

// Stands for a screen that attaches its actions to a switch.
class Receiver : public QObject
{
public:
    // Reads the value while the action is being sent, so the list also shows that the switch had
    // already changed by then.
    void valueChanged(Switch *control) { seen.append(control->isOn()); }
    void otherAction(Switch *control) { other.append(control->isOn()); }
    QList<bool> seen;
    QList<bool> other;
};

} // namespace

// The switch and the text field, in a shown window.
class FieldsAndSwitchesTest : public QObject
{
    Q_OBJECT

    Installed<NetworkActivity> m_activity; // the status bar's spinner follows it
    Installed<NotificationCenter> m_notifications;
    std::unique_ptr<AppWindow> m_window;
    // One list for the signals of the fields and the keyboard notifications, in order of arrival.
    QStringList m_journal;

    // The content area owns the field, so it goes with the window unless a test deletes it sooner.
    // The lambdas hold a copy of the name and do not touch the field, so an entry can still be
    // written while the field is being destroyed.
    TextField *addField(const QString &name, int y)
    {
        auto *field = new TextField(m_window->contentArea());
        field->setObjectName(name);
        field->setGeometry(15, y, 290, 36);
        connect(field, &TextField::didBeginEditing, this, [this, name] { m_journal.append(name + QStringLiteral(" begins")); });
        connect(field, &TextField::didEndEditing, this, [this, name] { m_journal.append(name + QStringLiteral(" ends")); });
        // A child added to a parent that is already visible stays hidden until it is shown.
        field->show();
        return field;
    }

    Switch *addSwitch(int y)
    {
        auto *control = new Switch(m_window->contentArea());
        // The right edge is at 254 + 51 = 305, the same as that of the fields, 15 + 290.
        control->setGeometry(254, y, 51, 31);
        control->show();
        return control;
    }

private Q_SLOTS:
    void init()
    {
        // The test object lives through all rows, so entries of the previous row would otherwise
        // count in this one.
        m_journal.clear();
        NotificationCenter::defaultCenter().addObserver(UIKeyboardWillShowNotification, this, [this](const Notification &) {
            m_journal.append(QStringLiteral("keyboard will show"));
        });
        NotificationCenter::defaultCenter().addObserver(UIKeyboardWillHideNotification, this, [this](const Notification &) {
            m_journal.append(QStringLiteral("keyboard will hide"));
        });
        m_window = std::make_unique<AppWindow>();
        // A style sheet without a selector reaches the children as well, which is why the labels
        // added below set a transparent background of their own.
        m_window->contentArea()->setStyleSheet(QStringLiteral("background: black;"));
        m_window->contentArea()->setAutoFillBackground(true);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The window goes while the observers are still registered. Some tests end with a field
        // still being edited, such as the one for the right view, so the check below also proves
        // that destroying the window takes the keyboard down.
        m_window.reset();
        NotificationCenter::defaultCenter().removeObserver(this);
        QVERIFY(!TextField::isKeyboardShown());
    }

    void theKeyboardFollowsTheFocus_data()
    {
        // The steps are words separated by a comma and a space, carried out in turn by the test
        // below. The expected list is the whole journal, so an extra or repeated entry fails the
        // row as well.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("expected");
        const QString show = QStringLiteral("keyboard will show");
        const QString hide = QStringLiteral("keyboard will hide");
        QTest::newRow("click in, click a button")
            << "click user, click button"
            << QStringList{QStringLiteral("user begins"), show, QStringLiteral("user ends"), hide};
        // Moving from field to field ends one and begins the other with no keyboard notification
        // in between; the hide comes once, after the last field ends.
        QTest::newRow("return to the next field, then resign")
            << "click user, tab, resign password"
            << QStringList{QStringLiteral("user begins"), show, QStringLiteral("user ends"),
                           QStringLiteral("password begins"), QStringLiteral("password ends"), hide};
        QTest::newRow("click from field to field")
            << "click password, click user, click button"
            << QStringList{QStringLiteral("password begins"), show, QStringLiteral("password ends"),
                           QStringLiteral("user begins"), QStringLiteral("user ends"), hide};
        // Losing the activation does not end the editing, and coming back does not begin it a
        // second time.
        QTest::newRow("another window takes the activation")
            << "click user, other window, back"
            << QStringList{QStringLiteral("user begins"), show};
        QTest::newRow("field destroyed while edited")
            << "click user, destroy user"
            << QStringList{QStringLiteral("user begins"), show, QStringLiteral("user ends"), hide};
        QTest::newRow("a click on the field being edited") << "click user, click user"
                                                            << QStringList{QStringLiteral("user begins"), show};
    }

    void theKeyboardFollowsTheFocus()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, expected);
        TextField *user = addField(QStringLiteral("user"), 60);
        TextField *password = addField(QStringLiteral("password"), 110);
        password->setEchoMode(QLineEdit::Password);
        auto *button = new QPushButton(QStringLiteral("Готово"), m_window->contentArea());
        button->setGeometry(15, 160, 290, 44);
        button->show();
        // Declared outside the loop so that the second window outlives its own step and is still
        // there when the first one is activated again.
        std::unique_ptr<QWidget> other;
        for (const QString &step : steps.split(QStringLiteral(", "))) {
            if (step == u"click user")
                clickAt(user);
            else if (step == u"click password")
                clickAt(password);
            else if (step == u"click button")
                clickAt(button);
            else if (step == u"tab")
                QTest::keyClick(m_window->windowHandle(), Qt::Key_Tab);
            else if (step == u"resign password")
                password->clearFocus();
            else if (step == u"destroy user")
                delete user;
            else if (step == u"other window") {
                other = std::make_unique<QWidget>();
                other->show();
                other->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(other.get()));
            } else if (step == u"back") {
                m_window->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
                // The step back reads user, so it cannot come after the step that destroys it.
                QVERIFY(user->hasFocus());
            }
        }
        // Compared before the focus moves to the button: in rows that leave a field being edited,
        // that move adds its own entries.
        QCOMPARE(m_journal, expected);
        button->setFocus(); // the keyboard goes down for the next row
    }

    void theRightViewKeepsTheEndOfTheFieldFree()
    {
        TextField *field = addField(QStringLiteral("search"), 60);
        auto *spacer = new QWidget;
        spacer->resize(18, 10);
        // The field becomes the parent of the view and shows it, so the test neither deletes nor
        // shows the spacer.
        field->setRightView(spacer);
        QCOMPARE(spacer->parentWidget(), field);
        // The view keeps its width of 18 and takes the field's height instead of its own 10: (272,
        // 0, 18, 36) here, and (182, 0, 18, 40) after the resize below.
        QCOMPARE(spacer->geometry(), QRect(field->width() - 18, 0, 18, field->height()));
        QVERIFY(spacer->isVisible());
        clickAt(field);
        // Sixty letters overrun a field of 290 pixels as soon as each is wider than about 5, so
        // the text has to scroll to keep the cursor left of x = 272.
        for (int i = 0; i < 60; ++i)
            QTest::keyClick(m_window->windowHandle(), Qt::Key_W);
        QCOMPARE(field->text().size(), 60);
        const QRect cursor = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        QVERIFY(cursor.center().x() < field->width() - 18);
        field->resize(200, 40);
        QCOMPARE(spacer->geometry(), QRect(200 - 18, 0, 18, 40));
    }

    void renderTextFields()
    {
        TextField *user = addField(QStringLiteral("user"), 60);
        TextField *password = addField(QStringLiteral("password"), 110);
        TextField *search = addField(QStringLiteral("search"), 160);
        const QString style = QStringLiteral("TextField { color: white; background: rgb(18, 18, 18); border: 1px solid rgb(60, 60, 60);"
                                             " border-radius: 6px; padding: 0 8px; }");
        for (TextField *field : {user, password, search}) {
            field->setStyleSheet(style);
            QFont font = Theme::medium(15);
            // A size in pixels replaces the one in points, so the text does not grow with the
            // screen's resolution.
            font.setPixelSize(15);
            field->setFont(font);
            field->setPlaceholderColor(QColor(102, 102, 102));
        }
        user->setPlaceholderText(QStringLiteral("Имя пользователя"));
        password->setPlaceholderText(QStringLiteral("Пароль"));
        password->setEchoMode(QLineEdit::Password);
        password->setText(QStringLiteral("секрет"));
        search->setText(QStringLiteral("Queen — очень длинный запрос, который не помещается"));
        auto *clear = new QLabel(QStringLiteral("×"));
        clear->setStyleSheet(QStringLiteral("color: rgb(102, 102, 102); border: none; background: transparent;"));
        clear->setAlignment(Qt::AlignCenter);
        clear->resize(18, 10);
        search->setRightView(clear);
        // With the cursor at the end the field shows the tail of the long text, right where it
        // meets the view.
        search->setCursorPosition(search->text().size());
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Controls-TextField")));
    }

    void theUsersChangesSendTheActionOnce_data()
    {
        QTest::addColumn<bool>("startOn");
        QTest::addColumn<int>("attachments"); // how often the cell attached its action
        QTest::addColumn<QString>("gesture");
        // The values in the order they were sent. An empty list means that no action was sent and
        // the switch kept its value.
        QTest::addColumn<QList<bool>>("expected");
        QTest::newRow("click turns on") << false << 1 << "click" << QList<bool>{true};
        QTest::newRow("click turns off") << true << 1 << "click" << QList<bool>{false};
        QTest::newRow("attached on three configurations") << false << 3 << "click" << QList<bool>{true};
        QTest::newRow("two clicks") << false << 2 << "two clicks" << QList<bool>{true, false};
        QTest::newRow("space bar") << true << 2 << "space" << QList<bool>{false};
        QTest::newRow("released outside") << false << 1 << "drag out" << QList<bool>{};
        QTest::newRow("disabled") << false << 1 << "disabled click" << QList<bool>{};
    }

    void theUsersChangesSendTheActionOnce()
    {
        QFETCH(bool, startOn);
        QFETCH(int, attachments);
        QFETCH(QString, gesture);
        QFETCH(QList<bool>, expected);
        Switch *control = addSwitch(100);
        Receiver receiver;
        // From the second pass on, the action is already attached when the value is set, but it is
        // the same value again, so nothing is recorded before the gesture.
        for (int i = 0; i < attachments; ++i) {
            control->setOn(startOn);
            control->addTarget(&receiver, &Receiver::valueChanged);
        }
        if (gesture == u"click") {
            clickAt(control);
        } else if (gesture == u"two clicks") {
            clickAt(control);
            clickAt(control);
        } else if (gesture == u"space") {
            control->setFocus(Qt::TabFocusReason);
            QTest::keyClick(m_window->windowHandle(), Qt::Key_Space);
        } else if (gesture == u"drag out") {
            QWindow *window = m_window->windowHandle();
            // Pressed at y = 15 of the switch and released at y = 95, far below its height of 31.
            // The release still goes to the switch, because the press grabbed the mouse.
            const QPoint inside = control->mapTo(m_window.get(), control->rect().center());
            QTest::mousePress(window, Qt::LeftButton, {}, inside);
            QTest::mouseMove(window, inside + QPoint(0, 80));
            QTest::mouseRelease(window, Qt::LeftButton, {}, inside + QPoint(0, 80));
        } else {
            control->setEnabled(false);
            clickAt(control);
        }
        QCOMPARE(receiver.seen, expected);
        // An empty list has no last value, so the start value is compared instead.
        QCOMPARE(control->isOn(), expected.isEmpty() ? startOn : expected.last());
    }

    void eachReceiverAndActionIsSentOnce()
    {
        Switch *control = addSwitch(100);
        Receiver first;
        Receiver second;
        control->addTarget(&first, &Receiver::valueChanged);
        control->addTarget(&first, &Receiver::otherAction);
        control->addTarget(&second, &Receiver::valueChanged);
        // Repeats the first pair of receiver and action. Four calls thus make three sends: another
        // action or another receiver counts as new, the same pair does not.
        control->addTarget(&first, &Receiver::valueChanged);
        clickAt(control);
        QCOMPARE(first.seen, QList<bool>{true});
        QCOMPARE(first.other, QList<bool>{true});
        QCOMPARE(second.seen, QList<bool>{true});
    }

    void valuesSetFromCodeSendNothing_data()
    {
        QTest::addColumn<bool>("animated");
        QTest::newRow("unanimated") << false;
        QTest::newRow("animated") << true;
    }

    void valuesSetFromCodeSendNothing()
    {
        QFETCH(bool, animated);
        Switch *control = addSwitch(100);
        Receiver receiver;
        control->addTarget(&receiver, &Receiver::valueChanged);
        control->setOn(true, animated);
        QVERIFY(control->isOn());
        control->setOn(true, animated);
        control->setOn(false, animated);
        QVERIFY(!control->isOn());
        // Waits longer than the slide, so that an action sent only when the animation ends would
        // be caught too.
        QTest::qWait(Switch::kSlideMs + 50);
        QVERIFY(receiver.seen.isEmpty());
    }

    void anAnimatedChangeSlidesTheThumb()
    {
        Switch *control = addSwitch(100);
        control->setOn(true, false);
        QCOMPARE(control->thumbPosition(), 1.0);
        control->setOn(false, true);
        QVERIFY(!control->isOn()); // the value changes at once, the thumb follows
        // Read right after the call, when the thumb has hardly left 1.0; a jump to the end would
        // give 0.0.
        QVERIFY(control->thumbPosition() > 0.5);
        QTRY_VERIFY(control->thumbPosition() < 1.0 && control->thumbPosition() > 0.0);
        control->setOn(true, true); // turned back while it slides
        QTRY_COMPARE(control->thumbPosition(), 1.0);
        // One more full slide: if the first animation, towards 0, were still running beside the
        // second, it would have moved the thumb by now.
        QTest::qWait(Switch::kSlideMs + 50);
        QCOMPARE(control->thumbPosition(), 1.0);
        control->setOn(false, false);
        QCOMPARE(control->thumbPosition(), 0.0);
    }

    void theTrackShowsTheOnColour()
    {
        Switch *control = addSwitch(100);
        const QColor lastFM(196, 30, 35);
        control->setOnColor(lastFM);
        QCOMPARE(pixelsNear(control->grab().toImage(), lastFM), 0);
        control->setOn(true);
        // The switch covers 51 × 31 = 1581 pixels at scale 1, so 200 is about an eighth of it,
        // well beyond a few stray edge pixels.
        QVERIFY(pixelsNear(control->grab().toImage(), lastFM) > 200);
        // The switch's own colour replaces the accent. The check needs the two colours to differ
        // by 30 or more in some channel, or the track would count as both.
        QCOMPARE(pixelsNear(control->grab().toImage(), Theme::accent()), 0);
        auto *accentSwitch = addSwitch(150);
        accentSwitch->setOn(true);
        QVERIFY(pixelsNear(accentSwitch->grab().toImage(), Theme::accent()) > 200);
    }

    void renderSwitches()
    {
        // The number picks the look: 0 is on in the default colour, 1 is on in its own colour, 2
        // is off with that colour set.
        const QList<std::pair<QString, int>> rows{{QStringLiteral("Загружать информацию"), 0},
                                                  {QStringLiteral("Скробблинг в Last.fm"), 1},
                                                  {QStringLiteral("Скробблинг в Last.fm"), 2}};
        int y = 60;
        for (const auto &[title, kind] : rows) {
            auto *label = new QLabel(title, m_window->contentArea());
            label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
            QFont font = Theme::medium(15);
            font.setPixelSize(15);
            label->setFont(font);
            label->setGeometry(15, y, 230, 44);
            label->show();
            // Centres the switch beside its label: (44 - 31) / 2 is 6.5, taken as 6.
            Switch *control = addSwitch(y + 6);
            if (kind >= 1)
                control->setOnColor(QColor(196, 30, 35));
            control->setOn(kind != 2);
            y += 74;
        }
        QVERIFY(test::saveScreenshot(m_window.get(), QStringLiteral("Controls-Switch")));
    }
};

ZARNIK_WIDGET_TEST_MAIN(FieldsAndSwitchesTest)
#include "tst_fieldsandswitches.moc"
