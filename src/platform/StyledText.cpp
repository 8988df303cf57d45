/*
 * Holds a text as an ordered list of runs that cover it without gaps or overlaps, and turns them
 * into QTextLayout ranges or HTML. Setting a font or colour goes through apply, which splits runs
 * at both ends of the range, changes those inside and merges equal neighbours again. The lookups
 * and both exports rely on that list being in order and complete. An empty text has no runs at
 * all.
 */
#include "StyledText.h"

#include <QTextCharFormat>

#include <algorithm>
#include <array>
#include <utility>

QFont fontWithName(const QString &name, qreal size)
{
    static const std::array<std::pair<QStringView, QFont::Weight>, 7> kFaces{{
        {u"UltraLight", QFont::ExtraLight},
        {u"Light", QFont::Light},
        {u"Regular", QFont::Normal},
        {u"Medium", QFont::Medium},
        {u"DemiBold", QFont::DemiBold},
        {u"Bold", QFont::Bold},
        {u"Heavy", QFont::Black},
    }};
    QFont font;
    font.setFamilies({name});
    // Qt accepts only pixel sizes above zero, so a size such as 0.4, which rounds to 0, becomes 1.
    font.setPixelSize(std::max(1, qRound(size)));
    const qsizetype dash = name.lastIndexOf(u'-');
    QFont::Weight weight = QFont::Normal;
    // "AvenirNext-Medium" gives the face "Medium" and its weight. The match is exact and
    // case-sensitive, so a name without a dash or with an unlisted ending keeps the normal weight.
    if (dash >= 0) {
        const QStringView face = QStringView(name).mid(dash + 1);
        for (const auto &[faceName, faceWeight] : kFaces) {
            if (face == faceName)
                weight = faceWeight;
        }
    }
    font.setWeight(weight);
    return font;
}

StyledText::StyledText(const QString &text)
    : m_text(text)
{
    if (!m_text.isEmpty())
        m_runs.append(Run{0, m_text.size(), std::nullopt, std::nullopt});
}

void StyledText::split(qsizetype position)
{
    for (qsizetype i = 0; i < m_runs.size(); ++i) {
        Run &run = m_runs[i];
        // Strict on both sides: a position on a run's edge needs no cut, and cutting there would
        // leave an empty run. Cutting 0..10 at 4 gives 0..4 and 4..10.
        if (position > run.start && position < run.start + run.length) {
            Run tail = run;
            tail.start = position;
            tail.length = run.start + run.length - position;
            // The run is shortened before the insert, which may move the list's storage and leave
            // the reference dangling.
            run.length = position - run.start;
            m_runs.insert(i + 1, tail);
            return;
        }
    }
}

void StyledText::merge()
{
    for (qsizetype i = 1; i < m_runs.size();) {
        Run &previous = m_runs[i - 1];
        const Run &run = m_runs[i];
        if (previous.font == run.font && previous.color == run.color) {
            // The index stays put after a removal, so the grown run is compared with its next
            // neighbour too.
            previous.length += run.length;
            m_runs.removeAt(i);
        } else {
            ++i;
        }
    }
}

template <typename Apply>
void StyledText::apply(qsizetype start, qsizetype length, Apply change)
{
    const qsizetype size = m_text.size();
    if (length <= 0)
        return;
    // A negative start uses up part of the length: start -2 with length 5 becomes 0..3.
    if (start < 0) {
        length += start;
        start = 0;
    }
    if (length <= 0 || start >= size)
        return;
    const qsizetype from = start;
    // Compares with the room left instead of adding first, so a huge length cannot overflow. In a
    // text of 10, start 8 and length 5 end at 10.
    const qsizetype to = length >= size - start ? size : start + length;
    split(from);
    split(to);
    // After the two splits no run straddles an end of the range, so each is changed whole or not
    // at all.
    for (Run &run : m_runs) {
        if (run.start >= from && run.start + run.length <= to)
            change(run);
    }
    merge();
}

void StyledText::setFont(const QFont &font, qsizetype start, qsizetype length)
{
    apply(start, length, [&font](Run &run) { run.font = font; });
}

void StyledText::setColor(const QColor &color, qsizetype start, qsizetype length)
{
    apply(start, length, [&color](Run &run) { run.color = color; });
}

// The end is exclusive, so a position equal to the text's length, like a negative one, finds no
// run and yields null.
const StyledText::Run *StyledText::runAt(qsizetype position) const
{
    for (const Run &run : m_runs) {
        if (position >= run.start && position < run.start + run.length)
            return &run;
    }
    return nullptr;
}

std::optional<QFont> StyledText::fontAt(qsizetype position) const
{
    const Run *run = runAt(position);
    return run ? run->font : std::nullopt;
}

std::optional<QColor> StyledText::colorAt(qsizetype position) const
{
    const Run *run = runAt(position);
    return run ? run->color : std::nullopt;
}

QList<QTextLayout::FormatRange> StyledText::formatRanges() const
{
    QList<QTextLayout::FormatRange> ranges;
    for (const Run &run : m_runs) {
        QTextLayout::FormatRange range;
        range.start = int(run.start);
        range.length = int(run.length);
        if (run.font)
            range.format.setFont(*run.font);
        if (run.color)
            range.format.setForeground(*run.color);
        ranges.append(range);
    }
    return ranges;
}

namespace {

QString cssColor(const QColor &color)
{
    // The short hex form has no alpha, so it serves opaque colours only; others carry alpha as a
    // fraction, 51 becoming about 0.2.
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

// A font from fontWithName has a pixel size; one made elsewhere may have a point size.
QString fontSizeCSS(const QFont &font)
{
    return font.pixelSize() > 0 ? QString::number(font.pixelSize()) + QStringLiteral("px")
                                : QString::number(font.pointSizeF()) + QStringLiteral("pt");
}

QString cssAlignment(Qt::Alignment alignment)
{
    // Tests flags rather than equality, so a vertical flag in the same value does not matter;
    // without a horizontal match the result is left.
    if (alignment & Qt::AlignHCenter)
        return QStringLiteral("center");
    if (alignment & Qt::AlignRight)
        return QStringLiteral("right");
    if (alignment & Qt::AlignJustify)
        return QStringLiteral("justify");
    return QStringLiteral("left");
}

} // namespace

QString StyledText::toHtml() const
{
    QString html = QStringLiteral("<div align=\"") + cssAlignment(m_alignment) + QStringLiteral("\" style=\"white-space:pre-wrap\">");
    for (const Run &run : m_runs) {
        QString style;
        if (run.font) {
            const QStringList families = run.font->families();
            const QString family = families.isEmpty() ? run.font->family() : families.first();
            // Quotes inside the name would end the attribute early.
            QString quoted = family;
            quoted.remove(u'\'').remove(u'"');
            style += QStringLiteral("font-family:'") + quoted + QStringLiteral("'; font-size:")
                     + fontSizeCSS(*run.font) + QStringLiteral("; font-weight:")
                     + QString::number(int(run.font->weight())) + QStringLiteral(";");
            if (run.font->italic())
                style += QStringLiteral(" font-style:italic;");
        }
        if (run.color)
            style += QStringLiteral(" color:") + cssColor(*run.color) + QStringLiteral(";");
        QString part = m_text.mid(run.start, run.length).toHtmlEscaped();
        // Must follow the escaping, or the inserted tag would itself be escaped: "a<b", a line
        // break and "c" become "a&lt;b<br />c".
        part.replace(u'\n', QStringLiteral("<br />"));
        if (style.isEmpty())
            html += part;
        else
            html += QStringLiteral("<span style=\"") + style.trimmed() + QStringLiteral("\">") + part + QStringLiteral("</span>");
    }
    html += QStringLiteral("</div>");
    return html;
}
