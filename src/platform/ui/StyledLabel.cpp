#include "StyledLabel.h"

StyledLabel::StyledLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    // A styled text is for reading, not a link to follow or a selection to make.
    setTextInteractionFlags(Qt::NoTextInteraction);
}

void StyledLabel::setAttributedText(const StyledText &text)
{
    m_attributedText = text;
    setText(text.isEmpty() ? QString() : text.toHtml());
}
