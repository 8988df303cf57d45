#pragma once

#include <QColor>
#include <QWidget>

// A row of dots, one per page, centred, the current page's dot in the accent. It only shows
// where the pager is: clicks go through it to what lies under it.
class PageControl : public QWidget
{
    Q_OBJECT
public:
    explicit PageControl(QWidget *parent = nullptr);

    int numberOfPages() const { return m_numberOfPages; }
    void setNumberOfPages(int pages);
    // Kept within the pages.
    int currentPage() const { return m_currentPage; }
    void setCurrentPage(int page);

    QColor pageIndicatorColor() const { return m_pageColor; }
    void setPageIndicatorColor(const QColor &color);
    QColor currentPageIndicatorColor() const { return m_currentColor; }
    void setCurrentPageIndicatorColor(const QColor &color);

    // Where the dot of a page is drawn.
    QRect dotRect(int page) const;

    static constexpr int kDotDiameter = 7;
    static constexpr int kDotSpacing = 9;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_numberOfPages = 0;
    int m_currentPage = 0;
    QColor m_pageColor = QColor(255, 255, 255, 77);
    QColor m_currentColor;
};
