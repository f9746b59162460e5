#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QThread;

namespace MivoltApp_Velnor {

// Recordings of an earlier run that did not end cleanly (the process was killed, the machine
// lost power) are finished once the application has launched: each unfinished bundle directly in
// the directory is recovered on a worker thread (the work rewrites whole files), and standard
// output says how each went ("Recovered recording: <path>", "Could not recover recording <path>:
// <message>"). Bundles another process still records into are left alone by the SDK.
class BundleRecoveryAtLaunch : public QObject {
    Q_OBJECT

public:
    // Starts the work; `parent` owns it. An empty `directory` (a TMPDIR that does not exist)
    // has nothing to recover.
    static BundleRecoveryAtLaunch* start(QObject* parent, const QString& directory);
    // Waits for the bundle in hand, if any: a file left half rewritten is worse than a slower
    // quit. The bundles after it wait for the next launch.
    ~BundleRecoveryAtLaunch() override;

signals:
    // Main thread, once every bundle was tried.
    void finished();

private:
    explicit BundleRecoveryAtLaunch(QObject* parent);
    void report(const QString& line);

    std::unique_ptr<QThread> worker_;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace MivoltApp_Velnor
