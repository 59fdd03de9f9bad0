/*
 * Looks up an account's login line in a coroutine and publishes only the newest answer: refresh()
 * cancels the running check and raises a generation number, and check() drops its result when that
 * number has moved on.
 */
#include "claudeloginstatus.h"

#include "claudeaccounts.h"

ClaudeLoginStatus::~ClaudeLoginStatus()
{
    if (m_running)
        m_running->cancel();
}

void ClaudeLoginStatus::refresh(const QString &dir, const QString &cliPath)
{
    if (m_running)
        m_running->cancel();
    auto *token = new CancelToken(this);
    m_running = token;
    setChecking(true);
    check(this, ++m_generation, dir, cliPath, token);
}

QCoro::Task<void> ClaudeLoginStatus::check(QPointer<ClaudeLoginStatus> self, quint64 generation,
    QString dir, QString cliPath, QPointer<CancelToken> token)
{
    QString text;
    try {
        text = co_await ClaudeAccounts::status(dir, cliPath, token);
    } catch (const Cancelled &) { }
    // Each check disposes of its own token, which may already have gone with its parent object.
    if (token)
        token->deleteLater();
    // A newer refresh, or the object itself, may have gone on without this answer.
    if (!self || generation != self->m_generation)
        co_return;
    self->setChecking(false);
    if (self->m_text != text) {
        self->m_text = text;
        Q_EMIT self->textChanged();
    }
}

void ClaudeLoginStatus::setChecking(bool checking)
{
    if (m_checking == checking)
        return;
    m_checking = checking;
    Q_EMIT checkingChanged();
}
