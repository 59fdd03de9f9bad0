#pragma once

#include <QString>

#include <stdexcept>

// A failure of the capture objects, with the user-facing description as what(). Errors of the
// application's own making (domain "Kestova") carry their numeric code; 0 means none.
class CaptureError : public std::runtime_error
{
public:
    explicit CaptureError(const QString &description, int code = 0)
        : std::runtime_error(description.toStdString()), m_code(code)
    {
    }
    int code() const { return m_code; }
    QString description() const { return QString::fromStdString(what()); }

    static constexpr int noDisplayCode = 1;

private:
    int m_code;
};
