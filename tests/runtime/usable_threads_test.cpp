// The thread count the core sizes its work by: the CPUs the process may
// run on (its affinity) and a cgroup CPU quota where one is set.
#include "runtime/thread_pool.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// A cgroup tree under a scratch folder: mount lines point into it.
struct FakeTree {
    std::string root;
    explicit FakeTree(const std::string& name) : root(testsupport::scratch_dir(name)) {}
    void file(const std::string& path, const std::string& text) const {
        const std::string full = root + path;
        testsupport::run("mkdir -p " + testsupport::shell_quote(full.substr(0, full.rfind('/'))));
        testsupport::write_file(full, std::vector<unsigned char>(text.begin(), text.end()));
    }
};

TEST(UsableThreads, CgroupQuotasAlongThePath) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;  // under the fake root
        std::string mountinfo;                     // ROOT stands for the fake root
        std::string self;
        unsigned int expected;
    } cases[] = {
        {"v2 without a quota", {{"/v2/app/cpu.max", "max 100000\n"}},
         "30 1 0:26 / ROOT/v2 rw - cgroup2 cgroup2 rw\n", "0::/app\n", 0},
        {"v2 quota of 1.5 CPUs", {{"/v2/app/cpu.max", "150000 100000\n"}},
         "30 1 0:26 / ROOT/v2 rw - cgroup2 cgroup2 rw\n", "0::/app\n", 2},
        {"v2 quota of half a CPU", {{"/v2/app/cpu.max", "50000 100000\n"}},
         "30 1 0:26 / ROOT/v2 rw - cgroup2 cgroup2 rw\n", "0::/app\n", 1},
        {"v2 parent tighter than the group",
         {{"/v2/a/cpu.max", "200000 100000\n"}, {"/v2/a/b/cpu.max", "400000 100000\n"}},
         "30 1 0:26 / ROOT/v2 rw - cgroup2 cgroup2 rw\n", "0::/a/b\n", 2},
        // A container sees its own group as the mount's root.
        {"v2 inside a container", {{"/v2/cpu.max", "300000 100000\n"}},
         "30 1 0:26 /docker/abc ROOT/v2 rw - cgroup2 cgroup2 rw\n", "0::/docker/abc\n", 3},
        {"v1 quota", {{"/cpu/job/cpu.cfs_quota_us", "250000\n"}, {"/cpu/job/cpu.cfs_period_us", "100000\n"}},
         "25 1 0:21 / ROOT/cpu rw - cgroup cgroup rw,cpu,cpuacct\n", "3:cpu,cpuacct:/job\n", 3},
        {"v1 without a quota", {{"/cpu/job/cpu.cfs_quota_us", "-1\n"}, {"/cpu/job/cpu.cfs_period_us", "100000\n"}},
         "25 1 0:21 / ROOT/cpu rw - cgroup cgroup rw,cpu,cpuacct\n", "3:cpu,cpuacct:/job\n", 0},
        // cpuacct alone holds no quota.
        {"v1 hierarchy without the cpu controller",
         {{"/acct/job/cpu.cfs_quota_us", "100000\n"}, {"/acct/job/cpu.cfs_period_us", "100000\n"}},
         "25 1 0:21 / ROOT/acct rw - cgroup cgroup rw,cpuacct\n", "3:cpuacct:/job\n", 0},
        {"hybrid: the tighter of both",
         {{"/v2/s/cpu.max", "400000 100000\n"},
          {"/cpu/s/cpu.cfs_quota_us", "200000\n"},
          {"/cpu/s/cpu.cfs_period_us", "100000\n"}},
         "25 1 0:21 / ROOT/cpu rw - cgroup cgroup rw,cpu\n30 1 0:26 / ROOT/v2 rw - cgroup2 cgroup2 rw\n",
         "4:cpu:/s\n0::/s\n", 2},
        {"no cgroup mounted", {}, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", "0::/\n", 0},
        {"unreadable quota file", {{"/v2/app/cpu.max", "nonsense\n"}},
         "30 1 0:26 / ROOT/v2 rw - cgroup2 cgroup2 rw\n", "0::/app\n", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTree tree("usable_threads_" + std::to_string(n++));
        for (const auto& [path, text] : c.files) tree.file(path, text);
        std::string mountinfo = c.mountinfo;
        for (size_t at; (at = mountinfo.find("ROOT")) != std::string::npos;) mountinfo.replace(at, 4, tree.root);
        EXPECT_EQ(orvex_quota_threads(mountinfo, c.self), c.expected);
    }
}

// A process pinned to two CPUs: the core sizes its work, and its pool, by
// two threads.
TEST(UsableThreads, FollowTheAffinityOfARealProcess) {
    REQUIRE_TOOL("taskset");
    if (orvex_hardware_threads() < 2) GTEST_SKIP() << "one CPU";
    const auto r = testsupport::run("taskset -c 0,1 " + testsupport::probe_path() + " threads", 60);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "usable 2\npool 2\n");
    const auto one = testsupport::run("taskset -c 1 " + testsupport::probe_path() + " threads", 60);
    EXPECT_EQ(one.out, "usable 1\npool 1\n");
}

}  // namespace
