#pragma once

#include "canceltoken.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

// The login line of the account being edited, for a settings screen that asks again on every
// change: each refresh() ends the check still running, and only the newest answer is shown.
class ClaudeLoginStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool checking READ isChecking NOTIFY checkingChanged)

public:
    using QObject::QObject;
    ~ClaudeLoginStatus() override;

    QString text() const { return m_text; }
    bool isChecking() const { return m_checking; }

    void refresh(const QString &dir, const QString &cliPath);

Q_SIGNALS:
    void textChanged();
    void checkingChanged();

private:
    static QCoro::Task<void> check(QPointer<ClaudeLoginStatus> self, quint64 generation,
        QString dir, QString cliPath, QPointer<CancelToken> token);
    void setChecking(bool checking);

    QString m_text;
    bool m_checking = false;
    quint64 m_generation = 0;
    QPointer<CancelToken> m_running;
};
