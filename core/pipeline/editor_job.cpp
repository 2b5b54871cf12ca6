#include "editor_job.h"

bool EditorJob::launch(ORVEXThreadPool* pool, void (*body)(void*), void* owner) {
    if (!pool || launched_) return false;
    launched_ = pool->execute(body, owner, &semaphore_);
    return launched_;
}

bool EditorJob::wait_for_start() {
    // A blocking wait with a short time-out instead of a busy poll: the
    // worker sleeps, and an abort is still seen within a few milliseconds.
    while (!abort_.check()) {
        if (start_.wait(10, 0)) return true;
    }
    return false;
}

void EditorJob::stop_and_join() {
    abort_.set();
    semaphore_.join();
}
