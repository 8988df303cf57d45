/*
 * Shows a fixed legal text on a page with a header and a back button. buildView makes the layout,
 * wires the button and styles the text view; viewDidLoad then fills in the text, so the view must
 * have been built before it runs. Going back is left to the enclosing navigation controller.
 */
#include "CInformationViewController.h"

#include "AppConfig.h"
#include "NavigationController.h"
#include "PageHeader.h"
#include "Theme.h"
#include "ui_CInformationViewController.h"

#include <QPlainTextEdit>
#include <QPushButton>

CInformationViewController::CInformationViewController() = default;

CInformationViewController::~CInformationViewController() = default;

QPushButton *CInformationViewController::backButton() const
{
    // Null until buildView has made the layout.
    return m_ui ? m_ui->backButton : nullptr;
}

QString CInformationViewController::legalNotice()
{
    const QString site = AppConfig::vkDomain();
    // One argument is enough: arg() replaces every occurrence of the lowest-numbered mark, so each
    // %1 gets the domain.
    return QStringLiteral("Права на информацию, полученную с помощью данного приложения с сайта %1, могут принадлежать "
                          "пользователям сайта %1 и/или иным лицам, которые самостоятельно создали и/или разместили эти "
                          "объекты на сайте %1 без непосредственного участия администрации сайта %1.\n\n"
                          "Информация, полученная с помощью данного приложения, предназначена исключительно для личного "
                          "некоммерческого использования и не может копироваться или воспроизводиться каким-либо иным "
                          "образом. Разработчики и распространители данного программного обеспечения не несут "
                          "ответственности за использование этих материалов.\n\n"
                          "Приложение использует свободно доступный API сайта %1.")
        .arg(site);
}

void CInformationViewController::buildView(QWidget *view)
{
    m_ui = std::make_unique<Ui::CInformationViewController>();
    // The widgets become children of view; m_ui only holds pointers to them.
    m_ui->setupUi(view);
    m_textView = m_ui->textView;
    connect(m_ui->backButton, &QPushButton::clicked, this, [this] { backButtonTapped(m_ui->backButton); });
    dressPageView(view);
    dressPageHeader(m_ui->headerView, m_ui->titleLabel);
    dressHeaderButton(m_ui->backButton, true);

    m_textView->setFont(Theme::medium(14));
    m_textView->setFrameShape(QFrame::NoFrame);
    // Takes no keyboard focus; the text can still be selected with the mouse.
    m_textView->setFocusPolicy(Qt::NoFocus);
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_textView->document()->setDocumentMargin(15);
    m_textView->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: transparent; border: none; }")
                                  .arg(QColor(200, 200, 200).name()));
}

void CInformationViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // Scroll insets are never adjusted automatically here, so there is nothing to turn off.
    m_textView->setPlainText(legalNotice());
}

void CInformationViewController::backButtonTapped(QPushButton *)
{
    // Outside a navigation controller there is nothing to pop, and the tap does nothing.
    if (NavigationController *navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}
