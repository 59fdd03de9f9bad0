#pragma once

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

// A scrolling page of cards: one column at most `maxWidth` wide, centred in the width it is
// given, inset by 20 points on every side, 18 points between its blocks, which keep to its left
// edge. The results tab and the progress dashboard are each one.
class CardColumn : public QWidget
{
    Q_OBJECT

public:
    // `name` prefixes the object names: "<name>.page" for the page, "<name>.column" inside it.
    CardColumn(int maxWidth, const QString &name, QWidget *parent = nullptr);

    QVBoxLayout *blocks() const { return m_blocks; }

    // A frameless scroll area that scrolls such a page up and down, never sideways.
    static QScrollArea *scrollArea(const QString &objectName);

private:
    QVBoxLayout *m_blocks;
};
