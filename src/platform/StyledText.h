#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <optional>

// A font asked for by its face name ("AvenirNext-Medium"): the family is the name itself, so a
// substitution for that name picks the installed face, and the weight follows the name's last part
// (Medium, DemiBold, Bold, ...). The size is in points of the phone screen, where a point is one
// logical pixel of the 320-wide window, so it becomes the font's pixel size (Qt's points would
// draw a third larger at 96 dpi).
QFont fontWithName(const QString &name, qreal size);

// Text with runs of font and colour and one paragraph alignment, for buttons and labels that show
// styled titles. Positions count UTF-16 code
// units, as QString does. A character without a font or a colour of its own shows in the control's.
class StyledText
{
public:
    struct Run {
        qsizetype start = 0;
        qsizetype length = 0;
        std::optional<QFont> font;
        std::optional<QColor> color;
    };

    StyledText() = default;
    explicit StyledText(const QString &text);

    QString text() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    bool isEmpty() const { return m_text.isEmpty(); }

    // Over start .. start + length; the part of the range outside the text is ignored.
    void setFont(const QFont &font, qsizetype start, qsizetype length);
    void setColor(const QColor &color, qsizetype start, qsizetype length);

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }

    std::optional<QFont> fontAt(qsizetype position) const;
    std::optional<QColor> colorAt(qsizetype position) const;

    // The text cut into the longest runs of equal attributes, in order, covering all of it.
    QList<Run> runs() const { return m_runs; }

    // For painting with QTextLayout.
    QList<QTextLayout::FormatRange> formatRanges() const;
    // For a rich-text label: one paragraph, blanks and line breaks kept as they are.
    QString toHtml() const;

private:
    void split(qsizetype position);
    void merge();
    template <typename Apply>
    void apply(qsizetype start, qsizetype length, Apply change);
    const Run *runAt(qsizetype position) const;

    QString m_text;
    QList<Run> m_runs;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};
