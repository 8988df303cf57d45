#pragma once

#include "ViewController.h"

#include <QPixmap>

#include <functional>

class SheetHeader;

// The sheet a post is written in: a card at the top of the window over a dimmed screen, with a
// title, a cancel and a post button, an editable text and, when asked for, an attachment
// thumbnail. Its completion receives the sheet and the result (1 post, 0 cancel) once, and
// dismisses it; without a completion the sheet dismisses itself.
class ComposeSheet : public ViewController
{
    Q_OBJECT
public:
    enum Result { ResultCancelled = 0, ResultPosted = 1 };
    using CompletionHandler = std::function<void(ComposeSheet *sheet, int result)>;

    ComposeSheet();

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    bool hasAttachment() const { return m_hasAttachment; }
    void setHasAttachment(bool hasAttachment);
    void setAttachmentImage(const QPixmap &image);
    // The text as it stands in the sheet, edited or not.
    QString text() const;
    void setText(const QString &text);
    void setCancelButtonTitle(const QString &title);
    void setPostButtonTitle(const QString &title);
    void setCompletionHandler(CompletionHandler handler) { m_completion = std::move(handler); }

    // Presents the sheet from the key window's root screen, animated.
    void presentFromRootViewController();

    // What the two buttons do; only the first answer counts.
    void post();
    void cancel();

protected:
    void buildView(QWidget *view) override;
    void viewDidAppear(bool animated) override;

private:
    void finish(int result);
    void refresh();

    QString m_title;
    QString m_text;
    QString m_cancelTitle;
    QString m_postTitle;
    bool m_hasAttachment = false;
    QPixmap m_attachment;
    CompletionHandler m_completion;
    bool m_finished = false;
    SheetHeader *m_header = nullptr; // owned by the view
};
