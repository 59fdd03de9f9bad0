#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

// A wait that the test opens by hand; fakes suspend on it so that a test can act in between.
class Gate : public QObject
{
    Q_OBJECT

public:
    explicit Gate(bool open = true)
        : m_open(open)
    { }

    bool isOpen() const { return m_open; }
    void close() { m_open = false; }
    void open()
    {
        m_open = true;
        Q_EMIT opened();
    }
    // How many waits are suspended on the gate now.
    int waiting() const { return m_waiting; }

    QCoro::Task<> wait()
    {
        if (m_open)
            co_return;
        ++m_waiting;
        co_await qCoro(this, &Gate::opened);
        --m_waiting;
    }

Q_SIGNALS:
    void opened();

private:
    bool m_open;
    int m_waiting = 0;
};
