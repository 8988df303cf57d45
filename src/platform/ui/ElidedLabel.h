#pragma once

#include <QLabel>

// A one-line label whose text, when wider than the label, ends in "…" instead of being cut
// through a letter. text() stays the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
