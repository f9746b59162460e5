// MVRecorder's order of calls, on an engine that does nothing: every call out of order is an
// invalidState error and never reaches the engine.
#include "Mivolt/MVRecorder.h"
#include "TaskWait.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

struct EngineLog {
    std::vector<std::string> calls;
    MVRecorderEngine::AbortHandler abort;
    bool failPrepare = false;
};

class NullEngine : public MVRecorderEngine {
public:
    explicit NullEngine(EngineLog& log)
        : log_(log) {}
    QCoro::Task<> prepare() override {
        log_.calls.push_back("prepare");
        if (log_.failPrepare)
            throw MVError(MVError::Code::deviceFailed, QStringLiteral("no"), {});
        co_return;
    }
    QCoro::Task<> start() override {
        log_.calls.push_back("start");
        co_return;
    }
    QCoro::Task<MVRecorderResult> stop() override {
        log_.calls.push_back("stop");
        co_return MVRecorderResult{QUrl::fromLocalFile(QStringLiteral("/tmp/x.mivolt"))};
    }
    void pause() override { log_.calls.push_back("pause"); }
    void resume() override { log_.calls.push_back("resume"); }

private:
    EngineLog& log_;
};

enum class Call { prepare, start, stop, pause, resume };

void call(MVRecorder& r, Call c) {
    switch (c) {
    case Call::prepare:
        return wait(r.prepare());
    case Call::start:
        return wait(r.start());
    case Call::stop:
        wait(r.stop());
        return;
    case Call::pause:
        return r.pause();
    case Call::resume:
        return r.resume();
    }
}

class RecorderOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        MVRecorder::setEngineFactory([this](const Schema&, const QUrl&, const MVRecorderSettings&,
                                            MVRecorderEngine::AbortHandler onAbort) {
            log_.abort = std::move(onAbort);
            return std::make_unique<NullEngine>(log_);
        });
        recorder_ = std::make_unique<MVRecorder>(
            Schema{}, QUrl::fromLocalFile(QStringLiteral("/tmp/x.mivolt")), MVRecorder::Settings{},
            [this](MVAbortReason) { ++aborts_; });
    }
    void TearDown() override { MVRecorder::setEngineFactory(nullptr); }

    EngineLog log_;
    std::unique_ptr<MVRecorder> recorder_;
    int aborts_ = 0;
};

struct OrderCase {
    const char* name;
    std::vector<Call> before; // succeed
    Call wrong;               // is refused
};

TEST_F(RecorderOrderTest, CallsOutOfOrderAreRefused) {
    const OrderCase cases[] = {
        {"start before prepare", {}, Call::start},
        {"stop before prepare", {}, Call::stop},
        {"pause before start", {Call::prepare}, Call::pause},
        {"stop before start", {Call::prepare}, Call::stop},
        {"prepare twice", {Call::prepare}, Call::prepare},
        {"start twice", {Call::prepare, Call::start}, Call::start},
        {"resume while recording", {Call::prepare, Call::start}, Call::resume},
        {"pause twice", {Call::prepare, Call::start, Call::pause}, Call::pause},
        {"start after stop", {Call::prepare, Call::start, Call::stop}, Call::start},
        {"stop after stop", {Call::prepare, Call::start, Call::stop}, Call::stop},
        {"prepare after stop", {Call::prepare, Call::start, Call::stop}, Call::prepare},
        {"pause after stop", {Call::prepare, Call::start, Call::stop}, Call::pause},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (Call ok : c.before)
            ASSERT_NO_THROW(call(*recorder_, ok));
        const size_t engineCalls = log_.calls.size();
        try {
            call(*recorder_, c.wrong);
            ADD_FAILURE() << "accepted";
        } catch (const MVError& e) {
            EXPECT_EQ(e.code(), MVError::Code::invalidState);
            EXPECT_FALSE(e.localizedDescription().isEmpty());
        }
        EXPECT_EQ(log_.calls.size(), engineCalls) << "reached the engine";
        TearDown();
    }
}

TEST_F(RecorderOrderTest, PauseResumeAndStopWhilePausedReachTheEngine) {
    call(*recorder_, Call::prepare);
    call(*recorder_, Call::start);
    call(*recorder_, Call::pause);
    EXPECT_EQ(recorder_->state(), MVRecorder::State::paused);
    call(*recorder_, Call::resume);
    call(*recorder_, Call::pause);
    EXPECT_NO_THROW(call(*recorder_, Call::stop)); // stop while paused
    EXPECT_EQ(log_.calls,
              (std::vector<std::string>{"prepare", "start", "pause", "resume", "pause", "stop"}));
    EXPECT_EQ(recorder_->state(), MVRecorder::State::ended);
}

TEST_F(RecorderOrderTest, AFailedPrepareEndsTheRecorder) {
    log_.failPrepare = true;
    EXPECT_THROW(call(*recorder_, Call::prepare), MVError);
    EXPECT_EQ(recorder_->state(), MVRecorder::State::ended);
    try {
        call(*recorder_, Call::start);
        ADD_FAILURE() << "start after a failed prepare";
    } catch (const MVError& e) {
        EXPECT_EQ(e.code(), MVError::Code::invalidState);
    }
}

TEST_F(RecorderOrderTest, AbortIsReportedOnceAndEndsTheRecorder) {
    call(*recorder_, Call::prepare);
    call(*recorder_, Call::start);
    // From another thread, twice: the recorder passes on the first only.
    std::thread t([this] {
        log_.abort(MVAbortReasons::Unknown{7});
        log_.abort(MVAbortReasons::Unknown{8});
    });
    t.join();
    EXPECT_EQ(aborts_, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder_->state(), MVRecorder::State::ended);
    try {
        call(*recorder_, Call::stop);
        ADD_FAILURE() << "stop after an abort";
    } catch (const MVError& e) {
        EXPECT_EQ(e.code(), MVError::Code::invalidState);
    }
}

TEST_F(RecorderOrderTest, NoAbortAfterStop) {
    call(*recorder_, Call::prepare);
    call(*recorder_, Call::start);
    call(*recorder_, Call::stop);
    log_.abort(MVAbortReasons::Unknown{1});
    EXPECT_EQ(aborts_, 0);
}

} // namespace
