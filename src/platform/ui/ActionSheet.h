#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPushButton;
class QVariantAnimation;

// A sheet of choices that slides up from the bottom of the window over a dimmed background: an
// optional title, buttons each with a handler of its own, at most one of them destructive (red),
// and a cancel button set apart at the bottom. Escape or a click outside the sheet acts as the
// cancel button. Once a button is chosen the sheet slides away, and only when it has gone does
// that button's handler run, once; then the sheet deletes itself.
class ActionSheet : public QWidget
{
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    explicit ActionSheet(const QString &title = {});

    // Buttons show in the order they were added, the destructive one among them where it was
    // added; the cancel button always comes last. Setting the destructive or the cancel button
    // again replaces it.
    void addButton(const QString &title, Handler handler = {});
    void setDestructiveButton(const QString &title, Handler handler = {});
    void setCancelButton(const QString &title, Handler handler = {});

    // Shows the sheet over the whole window that holds view (the key window when view is in
    // none, or is null).
    void showInView(QWidget *view);
    // Chooses a button as a click on it does; ignored once a button has been chosen.
    void dismissWithClickedButtonIndex(int index);

    QString title() const { return m_title; }
    QStringList buttonTitles() const; // in the order shown
    QPushButton *button(int index) const; // once shown
    int cancelButtonIndex() const;
    int destructiveButtonIndex() const;
    bool isDismissing() const { return m_chosen >= 0; }
    // Slid all the way in and not answered yet.
    bool isInPlace() const { return m_progress == 1.0 && m_chosen < 0; }

    // Every sheet on screen that has not been answered yet, oldest first.
    static QList<ActionSheet *> visibleSheets();

    static constexpr int kSlideMs = 250;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Entry {
        QString title;
        Handler handler;
        bool destructive = false;
        bool cancel = false;
    };
    QList<Entry> shownEntries() const;
    void buildPanel();
    void layoutInParent();
    void setProgress(qreal progress);
    void finish();

    QString m_title;
    QList<Entry> m_entries; // without the cancel button
    Entry m_cancel;
    bool m_hasCancel = false;
    QWidget *m_panel = nullptr;
    QList<QPushButton *> m_buttons;
    QVariantAnimation *m_slide = nullptr;
    qreal m_progress = 0.0; // 0 off screen, 1 in place
    int m_chosen = -1;
    QPointer<QWidget> m_previousFocus;
};
