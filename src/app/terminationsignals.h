#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP turned into a signal of the event loop: the handler only writes the
// signal's number into a pipe that the loop watches, so all the real work (saving, finishing the
// movies) runs on the main thread as usual. One instance per process.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Whether the handlers are installed (false when the pipe could not be made).
    bool isWatching() const { return m_notifier != nullptr; }

Q_SIGNALS:
    // Once per signal delivered; `number` is SIGTERM, SIGINT or SIGHUP.
    void received(int number);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
