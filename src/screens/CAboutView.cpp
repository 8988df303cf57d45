/*
 * Builds the biography panel in one factory: lays out the widgets, paints the ground, then strips
 * the text view of frame, selection and background so that just the text and a thin scroll bar
 * show.
 */
#include "CAboutView.h"

#include "Theme.h"
#include "ui_CAboutView.h"

#include <QPlainTextEdit>
#include <QScrollBar>

CAboutView *CAboutView::view()
{
    auto *panel = new CAboutView;
    Ui::CAboutView ui;
    ui.setupUi(panel);
    // The Ui struct is a local and ends with this function; the widgets are children of the panel,
    // so the pointer kept here stays good.
    panel->m_aboutTextView = ui.aboutTextView;

    panel->setAutoFillBackground(true);
    QPalette ground = panel->palette();
    ground.setColor(QPalette::Window, Theme::surface());
    panel->setPalette(ground);

    QPlainTextEdit *text = panel->m_aboutTextView;
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    text->setFont(Theme::medium(14));
    text->setTextInteractionFlags(Qt::NoTextInteraction);
    // The viewport paints its own background, which would cover the panel's colour.
    text->viewport()->setAutoFillBackground(false);
    text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: rgb(255, 255, 255); }"
                                       "QScrollBar:vertical { background: transparent; width: 4px; margin: 4px 0; }"
                                       "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 70); border-radius: 2px;"
                                       " min-height: 24px; }"
                                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
    text->document()->setDocumentMargin(12);
    return panel;
}
