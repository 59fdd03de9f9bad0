#pragma once

#include <QColor>
#include <QPalette>

#include "palette.h"

// The role for a mark on the 0-100 scale: green from 70, teal from 60, blue from 50, orange from
// 40, red below (and for NaN).
Roles::Color bandRole(double mark);
QColor bandColor(double mark, const QPalette &palette = {});
