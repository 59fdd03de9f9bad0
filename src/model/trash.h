#pragma once

#include <QString>

namespace Trash {

// Moves a file or folder to the user's freedesktop Trash. On failure the item stays where it
// was, false is returned and *error (when given) says why.
bool move(const QString &path, QString *error = nullptr);

} // namespace Trash
