#pragma once

class QLabel;
class QPushButton;
class QWidget;

// The bar under the status bar of the settings and their pages: the page's title in the middle,
// a text button in orange at either end, a hairline below, over the bars' surface. A back
// button gets the left-pointing chevron.
void dressPageHeader(QWidget *header, QLabel *title);
// A page's own dark ground, so that nothing of the screen under it shows through while it
// slides in.
void dressPageView(QWidget *view);
void dressHeaderButton(QPushButton *button, bool isBack);
