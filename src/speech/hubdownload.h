#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// One file from the model hub streamed into a partial file on disk. A partial file already
// there is resumed with a Range request (a 206 answer appends; a 200 answer starts it again).
// Redirects are followed by hand, only where HubEndpoint::mayFollow allows. finished() is
// always emitted through the event loop, once, so whoever waits for it may delete the object.
class HubDownload : public QObject
{
    Q_OBJECT

public:
    enum class Failure {
        none,
        unreachable, // no answer at all: no network, refused, unknown host
        timedOut, // the hub or the file went silent
        http, // an error status; see status()
        rangeRefused, // 416: the partial file does not fit the file on the hub
        cutShort, // the connection ended before the last byte
        tooLong, // more bytes than the hub announced
        redirect, // a redirect that may not be followed
        diskFull,
        writeFailed,
        cancelled,
    };

    HubDownload(QNetworkAccessManager *network, const QUrl &url, const QString &partPath,
        QObject *parent = nullptr);
    ~HubDownload() override;

    void start();
    // Stops the transfer; what was written stays in the partial file.
    void cancel();

    Failure failure() const { return m_failure; }
    // The system's words for unreachable, writeFailed and redirect failures.
    QString detail() const { return m_detail; }
    int status() const { return m_status; }
    // Bytes in the partial file now, and how many of them were there before this transfer.
    qint64 received() const { return m_received; }
    qint64 resumedFrom() const { return m_resumedFrom; }
    // The whole file's size as the hub announced it; -1 until known.
    qint64 expectedSize() const { return m_expected; }
    // The hub's own checksum of the file (a git blob id or a SHA-256), unquoted; empty when
    // the hub gave none.
    QByteArray hubChecksum() const { return m_hubChecksum; }

Q_SIGNALS:
    void progressed();
    void finished();

private:
    void request(const QUrl &url);
    void headersArrived();
    void readBody();
    void replyFinished();
    void timedOut();
    void fail(Failure failure, const QString &detail = {});
    void stopReply();
    void finish();

    QNetworkAccessManager *m_network;
    QUrl m_url;
    QFile m_file;
    QPointer<QNetworkReply> m_reply;
    QTimer m_watchdog;
    int m_redirects = 0;
    bool m_headersSeen = false;
    bool m_done = false;
    Failure m_failure = Failure::none;
    QString m_detail;
    int m_status = 0;
    qint64 m_received = 0;
    qint64 m_resumedFrom = 0;
    qint64 m_expected = -1;
    QByteArray m_hubChecksum;
};
