#pragma once

#include "rubric.h"

#include <QString>

#include <stdexcept>

// Reading a rubric the user imports and writing one the user exports. Failures throw
// RubricFiles::Error whose what() describes the problem for an alert.
namespace RubricFiles {

class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Rubric files are a few kilobytes; anything this large is not one.
constexpr qint64 maxImportBytes = 4 * 1024 * 1024;

// Reads and strictly decodes the file: unreadable, too large, not UTF-8, not JSON, or not of
// the rubric's form all throw.
Rubric read(const QString &path);
// Writes the rubric in the library's file form, atomically: a failure leaves an old file as it
// was.
void write(const Rubric &rubric, const QString &path);
// The file name an export suggests: the rubric's module as a safe file name (see
// FileNames::safeName; "rubric" when nothing is left), then ".json".
QString suggestedName(const QString &module);

} // namespace RubricFiles
