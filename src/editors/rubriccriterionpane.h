#pragma once

#include "rubric.h"

#include <QWidget>

#include <functional>

class RubricDraft;
class QLineEdit;

// One criterion of the draft: name, id, weight, what it assesses and a description per band
// (highest band first). Filled from the draft once; each control writes only when the user
// changes it, so looking at a criterion never changes it.
class RubricCriterionPane : public QWidget
{
    Q_OBJECT

public:
    RubricCriterionPane(RubricDraft *draft, int index, QWidget *parent = nullptr);

    // "Good  (60-69)", or "Good  (?)" when the rubric has no range for the band.
    static QString bandHeading(const QString &band, const QMap<QString, QString> &bandMarks);

private:
    QWidget *topRow();
    void edit(const std::function<void(RubricCriterion &)> &change);

    RubricDraft *m_draft;
    int m_index;
    QLineEdit *m_weight = nullptr;
};
