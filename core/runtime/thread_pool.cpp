/*
 * Runs jobs on worker threads, each with its own mutex and condition variable holding one job
 * slot: execute takes a semaphore unit, picks an idle worker or makes a new one and assigns the
 * job; the worker runs it, clears its slot, gives the unit back and returns to the idle list.
 * Alongside, it sizes thread counts from hardware, CPU affinity and cgroup quotas read from /proc
 * texts, and provides an Event that can reset itself on a successful wait. The pool destructor
 * stops workers in rounds, since a running job can still add workers.
 */
#include "thread_pool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Waits until every unit is back; as the pool returns a unit after each job, this means none of
// the owner's jobs is queued or running.
void ORVEXSemaphore::join() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [this] { return count >= total; });
}

unsigned int orvex_hardware_threads() {
    unsigned int n = std::thread::hardware_concurrency();
    // hardware_concurrency reports 0 when the count is unknown; 1 is used then.
    return n ? n : 1;
}

namespace {

// An unreadable file gives an empty string, which the quota readers treat as no quota.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    return text.str();
}

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by)) parts.push_back(part);
    return parts;
}

// mountinfo escapes blanks in paths as three octal digits (\\040).
std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Needs three more characters after the backslash: "/mnt/my\040disk" becomes "/mnt/my
        // disk".
        bool octal = field[i] == '\\' && i + 3 < field.size();
        for (size_t k = 1; octal && k <= 3; ++k) octal = field[i + k] >= '0' && field[i + k] <= '7';
        if (octal) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// CPUs of one quota, rounded up; 0 for none.
unsigned int cpus(long long quota, long long period) {
    // Quota 150000 over period 100000 gives (150000 + 99999) / 100000 = 2 CPUs; the result is
    // capped at 65535.
    if (quota <= 0 || period <= 0) return 0;
    const long long n = (quota + period - 1) / period;
    return n > 0xFFFF ? 0xFFFFu : static_cast<unsigned int>(n);
}

unsigned int v2_quota(const std::string& dir) {
    std::istringstream in(read_text(dir + "/cpu.max"));
    std::string quota;
    long long period = 0;
    // cpu.max holds a quota and a period; "max" means no limit, and a missing file fails the read,
    // both giving 0.
    if (!(in >> quota >> period) || quota == "max") return 0;
    return cpus(std::atoll(quota.c_str()), period);
}

unsigned int v1_quota(const std::string& dir) {
    const std::string quota = read_text(dir + "/cpu.cfs_quota_us"), period = read_text(dir + "/cpu.cfs_period_us");
    if (quota.empty() || period.empty()) return 0;
    // A quota of -1 (no limit) gives 0 through cpus; atoll stops at the trailing newline.
    return cpus(std::atoll(quota.c_str()), std::atoll(period.c_str()));
}

// The tightest quota from the group's directory up to the mount point.
unsigned int tightest(const std::string& mount_point, const std::string& mount_root, const std::string& group,
                      bool v2) {
    std::string relative = "/";
    // Maps the group's path to a path below the mount point: with mount root "/kubepods" and group
    // "/kubepods/pod1/c1" it becomes "/pod1/c1"; a root that matches only part of a path component
    // is not a match.
    if (mount_root == "/") {
        relative = group;
    } else if (group.compare(0, mount_root.size(), mount_root) == 0 &&
               (group.size() == mount_root.size() || group[mount_root.size()] == '/')) {
        relative = group.substr(mount_root.size());
    }
    // A group outside the mount's view (another namespace) leaves its root.
    while (relative.size() > 1 && relative.back() == '/') relative.pop_back();
    unsigned int best = 0;
    // Walks up one directory at a time, "/pod1/c1", "/pod1", then the mount point itself, keeping
    // the smallest nonzero quota.
    for (;;) {
        const std::string dir = mount_point + (relative == "/" || relative.empty() ? "" : relative);
        const unsigned int n = v2 ? v2_quota(dir) : v1_quota(dir);
        if (n && (!best || n < best)) best = n;
        if (relative.empty() || relative == "/") break;
        const size_t slash = relative.rfind('/');
        relative = slash == 0 || slash == std::string::npos ? "/" : relative.substr(0, slash);
    }
    return best;
}

}  // namespace

unsigned int orvex_quota_threads(const std::string& mountinfo, const std::string& self_cgroup) {
    // The process's group in the v2 hierarchy and in the v1 one holding
    // the cpu controller.
    std::string v2_group, v1_group;
    bool have_v2 = false, have_v1 = false;
    for (const std::string& line : split(self_cgroup, '\n')) {
        // Each line reads "id:controllers:path"; the v2 line has id 0 and no controllers, a v1
        // line lists controllers by comma.
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1), group = line.substr(b + 1);
        if (line.compare(0, a, "0") == 0 && controllers.empty()) {
            v2_group = group;
            have_v2 = true;
        }
        for (const std::string& c : split(controllers, ','))
            if (c == "cpu") {
                v1_group = group;
                have_v1 = true;
            }
    }
    unsigned int best = 0;
    for (const std::string& line : split(mountinfo, '\n')) {
        const std::vector<std::string> fields = split(line, ' ');
        size_t dash = 0;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        // Fields before the "-" separator hold the root (field 3) and mount point (field 4); after
        // it come the type, source and mount options.
        if (dash < 5 || dash + 3 > fields.size()) continue;
        const std::string& type = fields[dash + 1];
        const std::string root = unescape(fields[3]), point = unescape(fields[4]);
        unsigned int n = 0;
        if (type == "cgroup2" && have_v2) {
            n = tightest(point, root, v2_group, true);
        } else if (type == "cgroup" && have_v1) {
            bool cpu = false;
            // A v1 mount names its controllers among its options; only the one carrying cpu is
            // read.
            for (const std::string& option : split(fields[dash + 3], ',')) cpu = cpu || option == "cpu";
            if (cpu) n = tightest(point, root, v1_group, false);
        }
        // The tightest quota over all matching mounts wins.
        if (n && (!best || n < best)) best = n;
    }
    return best;
}

unsigned int orvex_usable_threads() {
    const unsigned int all = orvex_hardware_threads();
    unsigned int n = all;
    cpu_set_t set;
    CPU_ZERO(&set);
    // If the affinity cannot be read, the hardware count stands.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) n = std::min(n, static_cast<unsigned int>(count));
    }
    const unsigned int quota = orvex_quota_threads(read_text("/proc/self/mountinfo"), read_text("/proc/self/cgroup"));
    if (quota) n = std::min(n, quota);
    return std::max(1u, n);
}

// The thread starts in loop at once; the fields are already set because thread_ is assigned in the
// body.
ORVEXThread::ORVEXThread(ORVEXThreadPool* pool) : pool_(pool) { thread_ = std::thread(&ORVEXThread::loop, this); }

ORVEXThread::~ORVEXThread() { stop_and_join(); }

void ORVEXThread::assign(void (*function)(void*), void* argument, ORVEXSemaphore* semaphore) {
    std::lock_guard<std::mutex> lock(mutex_);
    semaphore_ = semaphore;
    function_ = function;
    argument_ = argument;
    // Fills the slot under the worker's mutex and wakes it; the worker treats the slot as holding
    // a job only once function and argument are both set.
    cv_.notify_one();
}

void ORVEXThread::stop_and_join() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        cv_.notify_one();
    }
    // A second call finds the thread no longer joinable and only sets stop_ again.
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
        // Runs without the lock, so stop_and_join can set stop_ meanwhile; the loop checks it
        // after the job.
        function(argument);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The slot is cleared before the unit goes back, so a worker reused right after is
            // handed an empty slot.
            function_ = nullptr;
            argument_ = nullptr;
            semaphore_ = nullptr;
        }
        if (semaphore) semaphore->give();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
        }
        // Back on the idle list for the next execute, unless the pool is stopping.
        pool_->give_back(this);
    }
}

ORVEXThreadPool::ORVEXThreadPool(unsigned int n) {
    for (unsigned int i = 0; i < n; ++i) {
        // The worker is made outside the lock; its thread waits for a job until assign is called.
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
    // Each round stops the workers added since the last one: with 4 workers, a job that executes
    // during the first round adds a fifth, the second round stops it, and the third finds none and
    // ends.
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
    // The workers' destructors call stop_and_join again, which only sets stop_ on threads already
    // joined.
    workers_.clear();
}

bool ORVEXThreadPool::execute(void (*function)(void*), void* argument, ORVEXSemaphore* semaphore) {
    if (!function || !argument) return false;
    // The unit is taken before a worker is chosen, so the caller blocks here while the owner's
    // units are all out.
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
        // If making or storing a new worker throws, the unit goes back so join can still complete.
        if (semaphore) semaphore->give();
        throw;
    }
    // Assigned outside the pool's lock; the chosen worker is off the idle list, so no other
    // execute can pick it.
    worker->assign(function, argument, semaphore);
    return true;
}

size_t ORVEXThreadPool::workers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return workers_.size();
}

// Called by a worker after its job; during destruction the worker is not listed, so no job is
// handed to a worker being stopped.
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
    // A non-blocking test: it reports false whenever another thread holds the mutex, whatever the
    // state.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    return state_ == 1;
}

bool Event::wait(unsigned int milliseconds, int reset_after) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(uint64_t(milliseconds));
    while (state_ != 1) {
        // The loop absorbs spurious wakeups; a wait of 0 ms times out at once and reports the
        // current state.
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    bool result = state_ == 1;
    // A nonzero reset_after consumes the set, so only one waiter sees each set that way.
    if (result && reset_after) state_ = 0;
    return result;
}
