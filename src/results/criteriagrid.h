#pragma once

#include "rubric.h"

#include <QList>
#include <QWidget>

class ProgressChart;

// One rubric criterion over the marked sessions: its name and weight, the latest mark with its
// change since the score before, and a small trend line.
class CriterionTrendCard : public QWidget
{
    Q_OBJECT

public:
    CriterionTrendCard(
        const RubricCriterion &criterion, const QList<double> &series, QWidget *parent = nullptr);

    // "%.1f" of the last value, "—" when there is none.
    static QString valueText(const QList<double> &series);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Cards in as many columns of at least 230 points as fit the width, 12 points apart; the
// height follows the number of rows.
class CriteriaGrid : public QWidget
{
    Q_OBJECT

public:
    explicit CriteriaGrid(QWidget *parent = nullptr);

    void addCard(QWidget *card);
    int columnCount() const { return columnsFor(width()); }
    static int columnsFor(int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The cards' rectangles at a width; returns the total height.
    int layoutCards(int width, bool apply) const;

    QList<QWidget *> m_cards;
};
