#pragma once

#include <QImage>

// The arrow of rows that open another page: a thin chevron pointing right, quiet beside the
// row's title, 20 x 20 points at the given pixel ratio.
QImage disclosureArrowImage(qreal ratio);
