/*
 * Redirects XDG_DATA_HOME while an object lives; a flag remembers whether the variable existed, so
 * it is unset again rather than left set but empty.
 */
#include "tempdataroot.h"

#include <QStandardPaths>

TempDataRoot::TempDataRoot()
    : m_previous(qgetenv("XDG_DATA_HOME"))
    , m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
{
    qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
}

TempDataRoot::~TempDataRoot()
{
    if (m_hadPrevious)
        qputenv("XDG_DATA_HOME", m_previous);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString TempDataRoot::dataRoot() const
{
    return m_dir.path() + QStringLiteral("/Kestova");
}
