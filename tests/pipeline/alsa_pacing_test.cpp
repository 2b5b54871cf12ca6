// The sound output paced by the clock whatever the device does: ALSA is
// pointed at a file through a null device, which takes sound as fast as it
// is given. The output runs in a process of its own, so that ALSA reads
// the configuration made for it.
#include "pipeline/audio_out/output_queue.h"
#include "pipeline/audio_renderer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

constexpr const char* kChild = "CLIPMEND_ALSA_PACING_OUT";

long long file_size(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Run by the test below: prints "sink S paused BYTES played BYTES seconds T
// reopened S played BYTES seconds T", the last three after the output
// reopened at 44100 Hz as for a track of that rate.
TEST(AlsaPacing, Child) {
    const char* out = std::getenv(kChild);
    if (!out) GTEST_SKIP() << "run by AlsaPacing.PausedWritesNothingAndPlayingKeepsTime";
    aout::SinkChoice choice;
    choice.kind = aout::SinkChoice::alsa_sink;
    aout::set_sink_choice(choice);
    auto r = create_audio_renderer(2, 2, 48000);
    std::printf("sink %s ", r->sink());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long long paused = file_size(out);
    const auto start = std::chrono::steady_clock::now();
    // Playing without pictures: the output keeps turning with silence.
    set_pb_state(r.get(), 0);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long long played = file_size(out) - paused;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("paused %lld played %lld seconds %.3f ", paused, played, seconds);
    set_pb_state(r.get(), 1);
    const unsigned int status = r->reopen(44100, 1765);
    std::printf("reopened %s ", status == 0 ? r->sink() : "failed");
    const long long before = file_size(out);
    const auto again = std::chrono::steady_clock::now();
    set_pb_state(r.get(), 0);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const long long after = file_size(out);
    const double reopened_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count();
    r.reset();
    std::printf("played %lld seconds %.3f\n", after - before, reopened_seconds);
}

TEST(AlsaPacing, PausedWritesNothingAndPlayingKeepsTime) {
    const std::string dir = testsupport::scratch_dir("alsa_pacing");
    const std::string raw = dir + "/device.raw";
    const std::string conf = dir + "/asound.conf";
    std::ofstream(conf) << "pcm.!default {\n  type file\n  slave.pcm \"sink\"\n  file \"" << raw
                        << "\"\n  format \"raw\"\n}\npcm.sink {\n  type null\n}\n";
    std::remove(raw.c_str());
    auto r = testsupport::run("ALSA_CONFIG_PATH=" + testsupport::shell_quote(conf) + " " + kChild + "=" +
                                  testsupport::shell_quote(raw) +
                                  " /proc/" + std::to_string(getpid()) +
                                  "/exe --gtest_filter=AlsaPacing.Child 2>&1",
                              120);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto at = r.out.find("sink ");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::istringstream in(r.out.substr(at));
    std::string word, sink;
    long long paused = -1, played = -1;
    double seconds = 0;
    std::string reopened;
    long long played_after = -1;
    double seconds_after = 0;
    in >> word >> sink >> word >> paused >> word >> played >> word >> seconds >> word >> reopened >> word >>
        played_after >> word >> seconds_after;
    if (sink != "alsa") GTEST_SKIP() << "ALSA's file device did not open here: " << r.out;
    // Paused: the five silent buffers of the start at most, never more.
    const long long buffer = 2002 * 4;
    EXPECT_LE(paused, 5 * buffer);
    // Playing: the sound of the time played; ahead of it by no more than
    // the device's buffer (0.1 s) and our buffers in flight, behind it by
    // no more than the device's buffer and one of ours.
    const double played_seconds = double(played) / (48000.0 * 4);
    const double one = 2002.0 / 48000;
    EXPECT_LE(played_seconds, seconds + 0.1 + 5 * one) << r.out;
    EXPECT_GE(played_seconds, seconds - 0.1 - one) << r.out;
    // Reopened at 44.1 kHz the device keeps that time: at the former rate
    // it would take 9 % more bytes.
    ASSERT_EQ(reopened, "alsa") << r.out;
    const double after_seconds = double(played_after) / (44100.0 * 4);
    const double one_after = 1765.0 / 44100;
    EXPECT_LE(after_seconds, seconds_after + 0.1 + 5 * one_after) << r.out;
    EXPECT_GE(after_seconds, seconds_after - 0.1 - one_after) << r.out;
}

}  // namespace
