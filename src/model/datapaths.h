#pragma once

#include <QString>

namespace DataPaths {

// The folder holding "Sessions", "KnowledgeBase" and "Rubrics": ~/.local/share/Kestova.
QString root();

} // namespace DataPaths
