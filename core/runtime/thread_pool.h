// Worker pool, counting semaphore and event.
#pragma once

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Bounds and joins one owner's jobs: the pool takes a unit before a job
// starts and gives it back when the job returns.
struct ORVEXSemaphore {
    std::mutex mutex;
    std::condition_variable cv;
    unsigned int count = 0;
    unsigned int total = 0;

    explicit ORVEXSemaphore(unsigned int units = 1) : count(units), total(units) {}
    ORVEXSemaphore(const ORVEXSemaphore&) = delete;
    ORVEXSemaphore& operator=(const ORVEXSemaphore&) = delete;

    void take();
    void give();
    // Blocks until none of the owner's jobs is queued or running.
    void join();
};

#include <string>

// The hardware thread count, never 0.
unsigned int orvex_hardware_threads();
// The threads this process may run on at once: its CPU affinity, lowered
// to a cgroup CPU quota where one is set (a container's CPUs). Never 0 and
// never above orvex_hardware_threads(). Every pool, semaphore and crew of
// the core is sized by it.
unsigned int orvex_usable_threads();
// The CPUs a cgroup CPU quota allows, rounded up: the tightest quota from
// the process's group up to its hierarchy's root, cgroup v2 (cpu.max) or
// v1 (cpu.cfs_quota_us over cpu.cfs_period_us). 0 when none is set.
// `mountinfo` and `self_cgroup` are the texts of /proc/self/mountinfo and
// /proc/self/cgroup.
unsigned int orvex_quota_threads(const std::string& mountinfo, const std::string& self_cgroup);

class ORVEXThreadPool;

class ORVEXThread {
public:
    explicit ORVEXThread(ORVEXThreadPool* pool);
    ~ORVEXThread();
    void assign(void (*function)(void*), void* argument, ORVEXSemaphore* semaphore);
    void stop_and_join();

private:
    void loop();

    ORVEXThreadPool* pool_;
    bool stop_ = false;
    void* argument_ = nullptr;
    ORVEXSemaphore* semaphore_ = nullptr;
    void (*function_)(void*) = nullptr;
    std::condition_variable cv_;
    std::mutex mutex_;
    std::thread thread_;
};

class ORVEXThreadPool {
public:
    explicit ORVEXThreadPool(unsigned int n);
    ~ORVEXThreadPool();
    ORVEXThreadPool(const ORVEXThreadPool&) = delete;
    ORVEXThreadPool& operator=(const ORVEXThreadPool&) = delete;

    // Runs function(argument) on a worker; with a semaphore, blocks while
    // all of its units are taken. Returns false (taking no unit) when
    // function or argument is null.
    bool execute(void (*function)(void*), void* argument, ORVEXSemaphore* semaphore);
    // Workers made so far: the count it was made with, more while more
    // jobs than that run at once.
    size_t workers();

private:
    friend class ORVEXThread;
    void give_back(ORVEXThread* worker);

    std::list<ORVEXThread*> idle_;
    std::vector<std::shared_ptr<ORVEXThread>> workers_;
    std::mutex mutex_;
    // Set by the destructor: no idle worker is handed out any more.
    bool stopping_ = false;
};

class Event {
public:
    explicit Event(int initial = 0) : state_(initial ? 1 : 0) {}
    void set();
    void reset();
    bool check();
    bool wait(unsigned int milliseconds, int reset_after);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int state_;
};
