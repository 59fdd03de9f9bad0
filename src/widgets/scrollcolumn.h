#pragma once

#include <QString>

class QVBoxLayout;
class QWidget;

// Fills owner with a vertical scroll area whose page is one column, at most maxWidth wide and
// centred, padded on every side. The scroll area, page and column are named <prefix>.scroll,
// <prefix>.page and <prefix>.column. Returns the column's layout, its items spacing apart.
QVBoxLayout *installScrollColumn(
    QWidget *owner, const QString &prefix, int maxWidth, int padding, int spacing);
