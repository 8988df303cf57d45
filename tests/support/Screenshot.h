#pragma once

#include "Button.h"
#include "MarqueeLabel.h"
#include "ProgressHUD.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace test {

namespace shot {

// A picture is blank when fewer pixels than this stand out from its commonest colour; standing
// out means a channel further from it than the tolerance, so that rounding noise is no drawing.
inline constexpr int kMinDrawnPixels = 16;
inline constexpr int kChannelTolerance = 8;

// Why the picture shows nothing, or an empty string.
inline QString blankness(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return QStringLiteral("the picture is empty");
    QHash<QRgb, qsizetype> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ++counts[line[x]];
    }
    const QRgb common = std::max_element(counts.cbegin(), counts.cend()).key();
    auto far = [](int a, int b) { return std::abs(a - b) > kChannelTolerance; };
    qsizetype drawn = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QRgb c = it.key();
        if (far(qRed(c), qRed(common)) || far(qGreen(c), qGreen(common)) || far(qBlue(c), qBlue(common))
            || far(qAlpha(c), qAlpha(common)))
            drawn += it.value();
    }
    if (drawn >= kMinDrawnPixels)
        return {};
    return QStringLiteral("blank: %1 of its %2 pixels stand out from #%3")
        .arg(drawn)
        .arg(qsizetype(image.width()) * image.height())
        .arg(common, 8, 16, QLatin1Char('0'));
}

inline QString describe(const QWidget *widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += u'#' + widget->objectName();
    return name;
}

// A text is drawn as it should when its font has every letter of it, and, for Russian, when the
// face the font resolves to is one with Cyrillic rather than a fallback standing in for it.
inline void checkText(const QString &text, const QFont &font, const QWidget *where, QStringList *problems)
{
    const QFontMetricsF metrics(font);
    QString missing;
    bool cyrillic = false;
    for (const char32_t letter : text.toUcs4()) {
        const QChar::Category category = QChar::category(letter);
        if (QChar::isSpace(letter) || category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        cyrillic = cyrillic || QChar::script(letter) == QChar::Script_Cyrillic;
        if (!metrics.inFontUcs4(letter) && !missing.contains(QString::fromUcs4(&letter, 1)))
            missing += QString::fromUcs4(&letter, 1);
    }
    const QString family = QFontInfo(font).family();
    if (!missing.isEmpty())
        *problems << QStringLiteral("%1 shows \"%2\" in %3, which has no %4").arg(describe(where), text, family, missing);
    if (cyrillic && !QFontDatabase::writingSystems(family).contains(QFontDatabase::Cyrillic))
        *problems << QStringLiteral("%1 shows \"%2\" in %3, which has no Cyrillic letters (asked for %4)")
                         .arg(describe(where), text, family, font.family());
}

// Each run of a document in the font it is laid out in.
inline void checkDocument(const QTextDocument &document, const QFont &base, const QWidget *where, QStringList *problems)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                checkText(fragment.text(), fragment.charFormat().font().resolve(base), where, problems);
        }
    }
}

inline void checkWidgetText(const QWidget *widget, QStringList *problems)
{
    if (const auto *button = qobject_cast<const Button *>(widget)) {
        // It draws its own title, run by run.
        const StyledText title = button->currentStyledTitle();
        for (const StyledText::Run &run : title.runs())
            checkText(title.text().mid(run.start, run.length), run.font.value_or(button->font()), widget, problems);
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        checkText(button->text(), button->font(), widget, problems);
    } else if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        const bool rich = label->textFormat() == Qt::RichText
                          || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (rich) {
            QTextDocument document;
            document.setDefaultFont(label->font());
            document.setHtml(label->text());
            checkDocument(document, label->font(), widget, problems);
        } else {
            checkText(label->text(), label->font(), widget, problems);
        }
    } else if (const auto *field = qobject_cast<const QLineEdit *>(widget)) {
        checkText(field->displayText(), field->font(), widget, problems);
        checkText(field->placeholderText(), field->font(), widget, problems);
    } else if (const auto *edit = qobject_cast<const QTextEdit *>(widget)) {
        checkDocument(*edit->document(), edit->document()->defaultFont(), widget, problems);
    } else if (const auto *edit = qobject_cast<const QPlainTextEdit *>(widget)) {
        checkDocument(*edit->document(), edit->document()->defaultFont(), widget, problems);
    } else if (const auto *marquee = qobject_cast<const MarqueeLabel *>(widget)) {
        checkText(marquee->text(), marquee->font(), widget, problems);
    } else if (const auto *menu = qobject_cast<const QMenu *>(widget)) {
        for (const QAction *action : menu->actions()) {
            if (action->isVisible() && !action->isSeparator())
                checkText(action->text(), action->font().resolve(menu->font()), widget, problems);
        }
    } else if (widget == ProgressHUD::view()) {
        checkText(ProgressHUD::status(), ProgressHUD::statusFont(), widget, problems);
    }
}

// What is wrong with a picture of the widget: blank, or a text of the widget or of a child shown
// within it drawn without its letters.
inline QStringList problems(const QPixmap &picture, const QWidget *widget)
{
    QStringList found;
    if (const QString blank = blankness(picture.toImage()); !blank.isEmpty())
        found << blank;
    auto visit = [&found](auto &self, const QWidget *at) -> void {
        checkWidgetText(at, &found);
        for (const QObject *child : at->children()) {
            const auto *shown = qobject_cast<const QWidget *>(child);
            // A window of its own is not in the picture.
            if (shown && !shown->isHidden() && !shown->isWindow())
                self(self, shown);
        }
    };
    visit(visit, widget);
    return found;
}

} // namespace shot

// Writes what a widget shows, at the screen's pixel ratio, to build/screenshots/<name>.png, where
// the screenshots of every screen are looked at. The widget must have been laid out (shown). A
// zoom above 1 enlarges the pixels as they are, for looking at fine detail. Fails, saying why, when
// the picture is blank or a text in it lacks letters in its font; the picture is written anyway.
inline bool saveScreenshot(QWidget *widget, const QString &name, int zoom = 1)
{
    const QString folder = QStringLiteral(ZARNIK_SCREENSHOT_DIR);
    QPixmap picture = widget->grab();
    QStringList found = shot::problems(picture, widget);
    if (zoom > 1)
        picture = picture.scaled(picture.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QString path = folder + u'/' + name + QStringLiteral(".png");
    if (!QDir().mkpath(folder) || !picture.save(path))
        found.prepend(QStringLiteral("could not be written to ") + path);
    for (const QString &problem : std::as_const(found))
        qWarning("screenshot %s: %s", qPrintable(name), qPrintable(problem));
    return found.isEmpty();
}

} // namespace test
