#pragma once

#include "progressdata.h"

class ProgressChart;
class QWidget;

// The four chart blocks of the progress dashboard, each built from the marked sessions
// (oldest first) that the dashboard computed.
namespace ProgressCharts {

// The weighted mark per session with its value above each point and the band rules.
ProgressChart *overallChart(const QList<VivaSession> &graded);
// One trend card per graded criterion of the rubric.
QWidget *criteriaGrid(const QList<VivaSession> &graded, const Rubric &rubric);
// The latest and the previous session's lenses as bars side by side, one row per lens.
ProgressChart *lensChart(const QList<VivaSession> &graded);
// The four delivery trends side by side.
QWidget *deliveryCharts(const QList<VivaSession> &graded);
// One small trend chart under its title, with an optional dashed target rule.
QWidget *miniChart(const Progress::MiniChart &input);

// The overall chart's band rules: their marks and labels.
inline constexpr double ruleMarks[] = { 40, 60, 70 };

} // namespace ProgressCharts
