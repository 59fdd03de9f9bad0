#pragma once

// The fixed texts of the examiner's prompts.

#include <QString>

namespace ExaminerPrompts {

QString panelStyleText(const QString &panelStyle);
extern const char *const rules;
extern const char *const markingRules;
extern const char *const markingClosingRules;
extern const char *const comparisonSystem;

} // namespace ExaminerPrompts
