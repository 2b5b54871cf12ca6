#include "thread_pool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

void ORVEXSemaphore::take() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [this] { return count > 0; });
    --count;
}

void ORVEXSemaphore::give() {
    // Notify under the mutex: a joiner may destroy the semaphore as soon as
    // it sees the count back at its total.
    std::lock_guard<std::mutex> lock(mutex);
    ++count;
    cv.notify_all();
}

void ORVEXSemaphore::join() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [this] { return count >= total; });
}

unsigned int orvex_hardware_threads() {
    unsigned int n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

unsigned int orvex_usable_threads() {
    const unsigned int all = orvex_hardware_threads();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return all;
    const int n = CPU_COUNT(&set);
    return n > 0 ? std::min(all, static_cast<unsigned int>(n)) : all;
}

ORVEXThread::ORVEXThread(ORVEXThreadPool* pool) : pool_(pool) { thread_ = std::thread(&ORVEXThread::loop, this); }

ORVEXThread::~ORVEXThread() { stop_and_join(); }

void ORVEXThread::assign(void (*function)(void*), void* argument, ORVEXSemaphore* semaphore) {
    std::lock_guard<std::mutex> lock(mutex_);
    semaphore_ = semaphore;
    function_ = function;
    argument_ = argument;
    cv_.notify_one();
}

void ORVEXThread::stop_and_join() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        cv_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
}

void ORVEXThread::loop() {
    for (;;) {
        void (*function)(void*);
        void* argument;
        ORVEXSemaphore* semaphore;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return stop_ || (function_ && argument_); });
            function = function_;
            argument = argument_;
            semaphore = semaphore_;
            // A job handed over before the stop still runs, so its unit
            // always comes back to its owner.
            if (!(function && argument)) return;
        }
        function(argument);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            function_ = nullptr;
            argument_ = nullptr;
            semaphore_ = nullptr;
        }
        if (semaphore) semaphore->give();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
        }
        pool_->give_back(this);
    }
}

ORVEXThreadPool::ORVEXThreadPool(unsigned int n) {
    for (unsigned int i = 0; i < n; ++i) {
        auto worker = std::make_shared<ORVEXThread>(this);
        std::lock_guard<std::mutex> lock(mutex_);
        workers_.push_back(worker);
        idle_.push_back(worker.get());
    }
}

ORVEXThreadPool::~ORVEXThreadPool() {
    // A running job may still hand out work while the workers stop: it then
    // gets a new worker (never an idle one that may have stopped already),
    // which a later round stops once it has run the job.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        idle_.clear();
    }
    for (size_t stopped = 0;;) {
        std::vector<std::shared_ptr<ORVEXThread>> round;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            round.assign(workers_.begin() + long(stopped), workers_.end());
        }
        if (round.empty()) break;
        for (auto& w : round) w->stop_and_join();
        stopped += round.size();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    workers_.clear();
}

bool ORVEXThreadPool::execute(void (*function)(void*), void* argument, ORVEXSemaphore* semaphore) {
    if (!function || !argument) return false;
    if (semaphore) semaphore->take();
    ORVEXThread* worker = nullptr;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            worker = idle_.front();
            idle_.pop_front();
        } else {
            auto created = std::make_shared<ORVEXThread>(this);
            workers_.push_back(created);
            worker = created.get();
        }
    } catch (...) {
        if (semaphore) semaphore->give();
        throw;
    }
    worker->assign(function, argument, semaphore);
    return true;
}

void ORVEXThreadPool::give_back(ORVEXThread* worker) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_) idle_.push_back(worker);
}

void Event::set() {
    // Notify under the mutex: the waiter may destroy the event once it
    // sees the state.
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = 1;
    cv_.notify_all();
}

void Event::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = 0;
}

bool Event::check() {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    return state_ == 1;
}

bool Event::wait(unsigned int milliseconds, int reset_after) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(uint64_t(milliseconds));
    while (state_ != 1) {
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    bool result = state_ == 1;
    if (result && reset_after) state_ = 0;
    return result;
}
