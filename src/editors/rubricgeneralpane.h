#pragma once

#include <QWidget>

class RubricDraft;
class QVBoxLayout;

// The rubric's name, the mark range of each band and the overall grade thresholds. Filled from
// the draft once; each control writes only when the user changes it.
class RubricGeneralPane : public QWidget
{
    Q_OBJECT

public:
    explicit RubricGeneralPane(RubricDraft *draft, QWidget *parent = nullptr);

private:
    QWidget *bandsField();
    QWidget *thresholdsField();
    QWidget *thresholdRow(int index);

    RubricDraft *m_draft;
};
