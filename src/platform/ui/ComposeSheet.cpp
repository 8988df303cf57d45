/*
 * Shows the compose card and turns whichever answer comes first, a button or Escape, into one
 * result. Setters store their value and call refresh(), which copies the stored state into the
 * widgets once the view is loaded, so a sheet can be set up before or after it is shown. The typed
 * text is the exception: from loading on it lives in the editor, and m_text only seeds it. Widgets
 * are looked up by object name, so the names given in buildView() must match those used elsewhere
 * here.
 */
#include "ComposeSheet.h"

#include "AppWindow.h"
#include "SheetHeader.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
constexpr int kCardHeight = 220;
constexpr int kThumbnail = 72;
} // namespace

ComposeSheet::ComposeSheet()
    : m_cancelTitle(QStringLiteral("Отмена"))
    , m_postTitle(QStringLiteral("Опублик."))
{
}

void ComposeSheet::setTitle(const QString &title)
{
    m_title = title;
    refresh();
}

void ComposeSheet::setHasAttachment(bool hasAttachment)
{
    m_hasAttachment = hasAttachment;
    refresh();
}

// Stores the picture only; the thumbnail stays hidden until setHasAttachment(true), and with the
// flag set but no picture an empty tile shows.
void ComposeSheet::setAttachmentImage(const QPixmap &image)
{
    m_attachment = image;
    refresh();
}

QString ComposeSheet::text() const
{
    // Typing is never copied back to m_text, so once the view is loaded the editor must be asked.
    auto *edit = isViewLoaded() ? outlet<QPlainTextEdit>("composeText") : nullptr;
    return edit ? edit->toPlainText() : m_text;
}

void ComposeSheet::setText(const QString &text)
{
    m_text = text;
    if (auto *edit = isViewLoaded() ? outlet<QPlainTextEdit>("composeText") : nullptr)
        edit->setPlainText(text);
}

void ComposeSheet::setCancelButtonTitle(const QString &title)
{
    m_cancelTitle = title;
    refresh();
}

void ComposeSheet::setPostButtonTitle(const QString &title)
{
    m_postTitle = title;
    refresh();
}

void ComposeSheet::presentFromRootViewController()
{
    // Without a key window or a root controller nothing is presented and the completion does not
    // run. The sheet must already be owned by a shared_ptr, or shared_from_this() fails.
    AppWindow *window = AppWindow::keyWindow();
    if (const std::shared_ptr<ViewController> root = window ? window->rootViewController() : nullptr)
        root->present(shared_from_this(), true);
}

void ComposeSheet::post()
{
    finish(ResultPosted);
}

void ComposeSheet::cancel()
{
    finish(ResultCancelled);
}

void ComposeSheet::finish(int result)
{
    if (m_finished)
        return;
    // Set before the completion runs, so that a completion which calls post() or cancel() again
    // returns at once. It is never reset: a sheet object gives one answer in its life.
    m_finished = true;
    // With a completion set, dismissing is left entirely to it.
    if (m_completion)
        m_completion(this, result);
    else
        dismiss(true);
}

void ComposeSheet::buildView(QWidget *view)
{
    view->setAttribute(Qt::WA_StyledBackground);
    view->setStyleSheet(QStringLiteral("#ComposeSheet { background: rgba(0, 0, 0, 150); }"
                                       "#composeCard { background: %1; border-radius: 12px; }"
                                       "QPlainTextEdit { color: white; background: transparent; border: none; }"
                                       "#composeAttachment { background: %2; border-radius: 4px; }")
                            .arg(Theme::raised().name(), Theme::surface().name()));
    auto *outer = new QVBoxLayout(view);
    outer->setContentsMargins(8, 20 + 8, 8, 8);

    auto *card = new QWidget(view);
    card->setObjectName(QStringLiteral("composeCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setFixedHeight(kCardHeight);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 8);
    cardLayout->setSpacing(0);
    auto *header = m_header = new SheetHeader(m_title, m_cancelTitle, m_postTitle, card);
    header->cancelButton()->setObjectName(QStringLiteral("composeCancelButton"));
    header->actionButton()->setObjectName(QStringLiteral("composePostButton"));
    header->titleLabel()->setObjectName(QStringLiteral("composeTitle"));
    connect(header->cancelButton(), &QPushButton::clicked, this, &ComposeSheet::cancel);
    connect(header->actionButton(), &QPushButton::clicked, this, &ComposeSheet::post);
    cardLayout->addWidget(header);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 12, 0);
    auto *edit = new QPlainTextEdit(card);
    edit->setObjectName(QStringLiteral("composeText"));
    edit->setFont(sheetFont(Theme::medium(15), 15));
    edit->document()->setDocumentMargin(12);
    edit->setPlainText(m_text);
    row->addWidget(edit, 1);
    auto *attachment = new QLabel(card);
    attachment->setObjectName(QStringLiteral("composeAttachment"));
    attachment->setFixedSize(kThumbnail, kThumbnail);
    attachment->setAlignment(Qt::AlignCenter);
    auto *side = new QVBoxLayout; // the thumbnail level with the first line, clear of the bar
    side->setContentsMargins(0, 12, 0, 0);
    side->addWidget(attachment);
    side->addStretch();
    row->addLayout(side);
    cardLayout->addLayout(row, 1);

    outer->addWidget(card);
    // Takes the height left under the fixed-height card, keeping the card at the top.
    outer->addStretch();

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), view);
    // Escape works while the focus is on the view or anything inside it, which includes the editor
    // focused in viewDidAppear().
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &ComposeSheet::cancel);
    refresh();
}

void ComposeSheet::viewDidAppear(bool)
{
    auto *edit = outlet<QPlainTextEdit>("composeText");
    edit->setFocus(Qt::OtherFocusReason);
    // Puts the cursor after any preset text, so that typing continues it.
    edit->moveCursor(QTextCursor::End);
}

void ComposeSheet::refresh()
{
    if (!isViewLoaded())
        return;
    outlet<QLabel>("composeTitle")->setText(m_title);
    outlet<QPushButton>("composeCancelButton")->setText(m_cancelTitle);
    outlet<QPushButton>("composePostButton")->setText(m_postTitle);
    auto *attachment = outlet<QLabel>("composeAttachment");
    attachment->setVisible(m_hasAttachment);
    // Expanding fills the whole square and the centred label crops the excess: a 200x100 picture
    // becomes 144x72, losing 36 pixels on the left and right.
    attachment->setPixmap(m_attachment.isNull() ? QPixmap()
                                                : m_attachment.scaled(attachment->size(), Qt::KeepAspectRatioByExpanding,
                                                                      Qt::SmoothTransformation));
    m_header->relayout(); // the buttons' new widths
}
