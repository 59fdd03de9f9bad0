/*
 * Overrides an environment variable within a scope, saving its old state before the change and
 * restoring it on destruction.
 */
#pragma once

#include <QByteArray>

#include <optional>

// Sets or removes one environment variable for the life of the object.
class EnvironmentVariable
{
public:
    EnvironmentVariable(const char *name, const std::optional<QByteArray> &value)
        : m_name(name)
        , m_previous(qgetenv(name))
        , m_had(qEnvironmentVariableIsSet(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvironmentVariable()
    {
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }
    EnvironmentVariable(const EnvironmentVariable &) = delete;
    EnvironmentVariable &operator=(const EnvironmentVariable &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char *m_name;
    QByteArray m_previous;
    // Tells a variable that was set but empty from one that was not set.
    bool m_had;
};
