#pragma once

#include "StyledText.h"

#include <QLabel>

// A label that shows a styled text: runs of font and colour in one paragraph alignment. The text
// keeps its blanks and line breaks; with word wrap on it takes as many lines as its width needs.
// attributedText() gives back the text as it was set.
class StyledLabel : public QLabel
{
    Q_OBJECT
public:
    explicit StyledLabel(QWidget *parent = nullptr);

    StyledText attributedText() const { return m_attributedText; }
    void setAttributedText(const StyledText &text);

private:
    StyledText m_attributedText;
};
