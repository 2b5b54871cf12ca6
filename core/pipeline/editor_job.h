// The lifecycle every editor and processor shares: a loop on the core's
// pool that waits for start (or abort), runs the job once and ends.
#pragma once

#include "runtime/interrupt.h"
#include "runtime/thread_pool.h"

class EditorJob {
public:
    EditorJob() = default;
    EditorJob(const EditorJob&) = delete;
    EditorJob& operator=(const EditorJob&) = delete;

    // Starts the loop: body(owner) runs on a pool worker. A second pool is
    // ignored, so the caller never blocks on the one-unit semaphore.
    bool launch(ORVEXThreadPool* pool, void (*body)(void*), void* owner);

    // Inside the loop: blocks until start or abort; true when the job is to run.
    bool wait_for_start();
    // Checked before each frame: Ctrl-C or SIGTERM in the batch mode stops
    // the job there as an abort does.
    bool aborted() { return abort_.check() || orvex_interrupt::received() != 0; }

    int start() {
        start_.set();
        return 0;
    }
    int abort() {
        abort_.set();
        return 0;
    }
    void end() { abort_.set(); }

    // Destructor side: ends the loop and waits until it has returned.
    void stop_and_join();

private:
    Event start_{0};
    Event abort_{0};
    ORVEXSemaphore semaphore_{1};
    bool launched_ = false;
};
