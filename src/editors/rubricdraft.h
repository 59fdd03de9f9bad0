#pragma once

#include "rubric.h"

#include <QObject>

// The rubric editor's working copy of one rubric and the pane that edits it. Every control
// writes through here. Criteria and thresholds are addressed by position, so editing an id or a
// text never reorders anything; an index that is no longer valid reads as empty and ignores
// writes.
class RubricDraft : public QObject
{
    Q_OBJECT

public:
    struct Pane
    {
        enum class Kind { general, criterion };
        Kind kind = Kind::general;
        int index = 0; // always 0 for the general pane

        static Pane general() { return {}; }
        static Pane criterion(int index) { return { Kind::criterion, index }; }
        bool isCriterion() const { return kind == Kind::criterion; }
        bool operator==(const Pane &) const = default;
    };

    enum class ThresholdField { range, meaning };

    explicit RubricDraft(QObject *parent = nullptr);

    const Rubric &rubric() const { return m_rubric; }
    Pane selection() const { return m_selection; }

    // A whole new rubric, shown from its general pane.
    void reset(const Rubric &rubric);
    void select(Pane pane);

    void setModule(const QString &module);
    void setBandMark(const QString &band, const QString &text);

    RubricCriterion criterion(int index) const;
    void setCriterion(int index, const RubricCriterion &criterion);

    QString threshold(int index, ThresholdField field) const;
    void setThreshold(int index, ThresholdField field, const QString &text);
    void addThreshold();
    void removeThreshold(int index);

    // Appends "criterion<n>" (n from the count + 1, the first free one) and selects it.
    void addCriterion();
    // Removes the selected criterion after showing the general pane.
    void removeCriterion();
    // Swaps the selected criterion with its neighbour (-1 up, +1 down), keeping it selected.
    void move(int direction);

Q_SIGNALS:
    // The content changed (and may now differ from the stored rubric).
    void edited();
    // Criteria or thresholds were added, removed or reordered, or a new rubric was loaded:
    // whatever shows the lists must be built again.
    void reshaped();
    void selectionChanged();

private:
    bool validCriterion(int index) const;

    Rubric m_rubric;
    Pane m_selection;
};
