#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// SIGINT, SIGTERM and SIGHUP as a Qt signal, through a signalfd read by a QSocketNotifier. The
// signals must be blocked in every thread, so block() runs first in main(), before any thread
// starts.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    static void block();
    // Back to the default actions, for work that a signal may simply end (a repair: its files
    // are replaced only by complete ones, by rename).
    static void unblock();

    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void readSignal();
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};
