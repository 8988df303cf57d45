/*
 * Draws a centred row of dots from a page count and a current page, with one layout shared by
 * painting and dotRect(). The setters keep the current page within the count, so the count has to
 * be set before the page: with no pages, a page asked for becomes 0.
 */
#include "PageControl.h"

#include "Theme.h"

#include <QPainter>

#include <algorithm>

PageControl::PageControl(QWidget *parent)
    : QWidget(parent)
    , m_currentColor(Theme::accent())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PageControl::setNumberOfPages(int pages)
{
    m_numberOfPages = std::max(0, pages);
    // Going from 5 pages to 2 with page 4 current gives page 1. The inner max keeps the upper
    // bound at 0 when there are no pages, as std::clamp needs.
    m_currentPage = std::clamp(m_currentPage, 0, std::max(0, m_numberOfPages - 1));
    updateGeometry();
    update();
}

void PageControl::setCurrentPage(int page)
{
    m_currentPage = std::clamp(page, 0, std::max(0, m_numberOfPages - 1));
    update();
}

void PageControl::setPageIndicatorColor(const QColor &color)
{
    m_pageColor = color;
    update();
}

void PageControl::setCurrentPageIndicatorColor(const QColor &color)
{
    m_currentColor = color;
    update();
}

// Three pages make a row of 3 * 7 + 2 * 9 = 39; in a width of 100 it starts at 30, and page 1 at
// 46.
QRect PageControl::dotRect(int page) const
{
    const int rowWidth = m_numberOfPages * kDotDiameter + std::max(0, m_numberOfPages - 1) * kDotSpacing;
    const int left = (width() - rowWidth) / 2;
    return QRect(left + page * (kDotDiameter + kDotSpacing), (height() - kDotDiameter) / 2, kDotDiameter, kDotDiameter);
}

QSize PageControl::sizeHint() const
{
    const int rowWidth = m_numberOfPages * kDotDiameter + std::max(0, m_numberOfPages - 1) * kDotSpacing;
    return QSize(rowWidth + 2 * kDotSpacing, 37);
}

void PageControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int page = 0; page < m_numberOfPages; ++page) {
        painter.setBrush(page == m_currentPage ? m_currentColor : m_pageColor);
        painter.drawEllipse(dotRect(page));
    }
}
