#pragma once

#include <QWidget>

class RubricDraft;
class QLabel;
class QListWidget;
class QToolButton;

// Chooses what the rubric editor edits: the rubric's general settings or one criterion (each
// listed with its weight), with a bar to add, remove and reorder criteria and the weight total.
// The list stays usable for a read-only rubric; only the bar goes.
class CriteriaSidebar : public QWidget
{
    Q_OBJECT

public:
    explicit CriteriaSidebar(RubricDraft *draft, QWidget *parent = nullptr);

    void setReadOnly(bool readOnly);

    // What a criterion row shows: its name, "(unnamed)" for the empty name, and "25%" or "gate".
    static QString rowName(const QString &name);
    static QString rowWeight(double weight);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void refreshTexts();
    void showSelection();
    void refreshBar();

    RubricDraft *m_draft;
    QListWidget *m_list;
    QWidget *m_bar;
    QToolButton *m_remove;
    QToolButton *m_up;
    QToolButton *m_down;
    QLabel *m_total;
};
