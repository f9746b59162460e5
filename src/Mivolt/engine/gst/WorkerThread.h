#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

// Blocking work (opening devices, loading GStreamer plugins, a pipeline's way to READY) kept off
// the main thread, which must keep turning its event loop meanwhile.
namespace WorkerThread {

// Runs `work` on a thread of its own; the awaiting coroutine resumes on the main thread once it
// is done, and what `work` threw is thrown there. The thread ends and is deleted by itself, also
// when nobody awaits it any more: `work` must hold on to what it uses.
QCoro::Task<> run(std::function<void()> work);

} // namespace WorkerThread
