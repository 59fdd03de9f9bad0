#pragma once

#include "vivaexaminer.h"

// The factory the controller uses to build each viva's examiner: the real Examiner, reaching
// the model through the configured client.
ExaminerFactory makeExaminerFactory();
