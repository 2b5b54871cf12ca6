// Playback of the fixtures through the core, checked against ffmpeg's
// decoding of the same sound.
#include "sample_sink.h"

#include "pipeline/audio_convert.h"
#include "pipeline/audio_out/output_queue.h"
#include "pipeline/core_impl.h"
#include "runtime/cadence.h"
#include "support/test_support.h"
#include "tools/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using testsupport::fixture;

struct Line {
    unsigned int frame;
    size_t bytes;
    std::string md5;
};

std::vector<Line> probe_play(const std::string& file, unsigned from, unsigned count) {
    auto r = testsupport::run(testsupport::shell_quote(testsupport::probe_path()) + " play " +
                                  testsupport::shell_quote(fixture(file)) + " " + std::to_string(from) + " " +
                                  std::to_string(count) + " 20",
                              120);
    EXPECT_EQ(r.status, 0) << file;
    std::vector<Line> lines;
    std::istringstream in(r.out);
    Line l;
    while (in >> l.frame >> l.bytes >> l.md5) lines.push_back(l);
    return lines;
}

// ffmpeg's decoding of the first sound track in the given raw format.
std::vector<unsigned char> ffmpeg_sound(const std::string& file, const std::string& args, const std::string& dir) {
    const std::string out = dir + "/sound.raw";
    auto r = testsupport::run("ffmpeg -nostdin -v error -y -i " + testsupport::shell_quote(fixture(file)) +
                              " -map 0:a:0 " + args + " " + testsupport::shell_quote(out));
    EXPECT_EQ(r.status, 0) << file;
    return testsupport::read_file(out);
}

// 16-bit mono words to our stereo: the left channel, the right one silent.
std::vector<unsigned char> mono_to_left(const std::vector<unsigned char>& mono) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < mono.size(); i += 2) out.insert(out.end(), {mono[i], mono[i + 1], 0, 0});
    return out;
}

std::vector<unsigned char> floats_to_left(const std::vector<unsigned char>& f32le) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 3 < f32le.size(); i += 4) {
        float v;
        std::memcpy(&v, &f32le[i], 4);
        const uint16_t w = static_cast<uint16_t>(float_to_s16(v));
        out.insert(out.end(), {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8), 0, 0});
    }
    return out;
}

// The md5 of each frame's share of `stream` by the cadence, silence past
// its end.
std::vector<std::string> cadence_md5s(const std::vector<unsigned char>& stream, unsigned num, unsigned den,
                                      unsigned frames, std::vector<size_t>* sizes = nullptr) {
    std::vector<std::string> md5s;
    size_t at = 0;
    for (unsigned f = 0; f < frames; ++f) {
        const size_t n = size_t(samples_per_frame(f, 48000, 1, num, den)) * 4;
        std::vector<unsigned char> chunk(n, 0);
        if (at < stream.size()) std::memcpy(chunk.data(), stream.data() + at, std::min(n, stream.size() - at));
        at += n;
        md5s.push_back(md5_hex(chunk.data(), chunk.size()));
        if (sizes) sizes->push_back(n);
    }
    return md5s;
}

TEST(PlayerMedia, SoundOfEveryLayoutIsConvertedAndCutPerPicture) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("player_layouts");
    enum Shape { stereo16, mono16, mono_float };
    struct Case {
        const char* file;
        const char* ffmpeg_args;
        Shape shape;
        unsigned frames, num, den;
    };
    const Case cases[] = {
        {"audio_s16le.mov", "-f s16le -ac 2 -ar 48000", stereo16, 5, 25, 1},
        {"audio_s24le.mov", "-f s16le -c:a pcm_s16le", stereo16, 5, 25, 1},
        {"audio_s24be.mov", "-f s16le -c:a pcm_s16le", stereo16, 5, 25, 1},
        // Played as they are, at 48 kHz: the player does not resample.
        {"audio_s24be_96k.mov", "-f s16le -c:a pcm_s16le", stereo16, 5, 25, 1},
        {"audio_s16be.mov", "-f s16le -c:a pcm_s16le", mono16, 5, 25, 1},
        {"audio_f32be.mov", "-f f32le -c:a pcm_f32le", mono_float, 5, 25, 1},
        {"mxf_prores_2pcm_tc.mxf", "-f s16le -c:a pcm_s16le", mono16, 3, 25, 1},
        {"prores_proxy_pcm_tc.mov", "-f s16le -ac 2 -ar 48000", stereo16, 6, 30000, 1001},
    };
    for (const Case& c : cases) {
        auto raw = ffmpeg_sound(c.file, c.ffmpeg_args, dir);
        ASSERT_FALSE(raw.empty()) << c.file;
        if (c.shape == mono16) raw = mono_to_left(raw);
        if (c.shape == mono_float) raw = floats_to_left(raw);
        std::vector<size_t> sizes;
        const auto expected = cadence_md5s(raw, c.num, c.den, c.frames, &sizes);
        // Asking for more pictures than there are: the player stops at the end.
        const auto lines = probe_play(c.file, 0, c.frames + 3);
        ASSERT_EQ(lines.size(), c.frames) << c.file;
        for (unsigned f = 0; f < c.frames; ++f) {
            EXPECT_EQ(lines[f].frame, f) << c.file;
            EXPECT_EQ(lines[f].bytes, sizes[f]) << c.file << " frame " << f;
            EXPECT_EQ(lines[f].md5, expected[f]) << c.file << " frame " << f;
        }
    }
}

TEST(PlayerMedia, EveryContainerAndCodecPlaysInOrder) {
    struct Case {
        const char* file;
        unsigned from, frames, num, den;
    };
    const Case cases[] = {
        {"prores_hq_moov_end.mov", 0, 5, 25, 1},      // ProRes 4:2:2, no sound
        {"prores_4444.mov", 0, 3, 25, 1},             // ProRes 4:4:4
        {"prores_std_bff_720x486.mov", 0, 2, 30000, 1001},
        {"dnxhd_1080.mov", 0, 2, 25, 1},              // VC-3
        {"mxf_dnxhr_op1a.mxf", 0, 3, 25, 1},
        {"mxf_dnxhr_opatom.mxf", 0, 3, 25, 1},
        {"mxf_prores_op1a.mxf", 0, 3, 25, 1},
        {"mxf_prores_df.mxf", 0, 3, 30000, 1001},
        {"mxf_prores_long.mxf", 3, 4, 25, 1},
    };
    for (const Case& c : cases) {
        const auto lines = probe_play(c.file, c.from, c.frames);
        ASSERT_EQ(lines.size(), c.frames) << c.file;
        for (unsigned i = 0; i < c.frames; ++i) {
            EXPECT_EQ(lines[i].frame, c.from + i) << c.file;
            // Without sound (or after a seek, whose cut starts again at the
            // cadence's first entry) the sizes follow the cadence from 0.
            EXPECT_EQ(lines[i].bytes, size_t(samples_per_frame(i, 48000, 1, c.num, c.den)) * 4) << c.file << " " << i;
        }
    }
    // Files without sound play silence.
    const auto silent = probe_play("prores_std_bff_720x486.mov", 0, 2);
    ASSERT_EQ(silent.size(), 2u);
    std::vector<unsigned char> zeros(6408, 0);
    EXPECT_EQ(silent[0].md5, md5_hex(zeros.data(), zeros.size()));
    zeros.resize(6404);
    EXPECT_EQ(silent[1].md5, md5_hex(zeros.data(), zeros.size()));
}

// The core's player on a manual clock: the test moves time one buffer at a
// time and the sink captures what is played.
TEST(PlayerMedia, ManualClockPlaysTheSameSoundAsFfmpeg) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("player_manual_clock");
    const auto expected = ffmpeg_sound("audio_s16le.mov", "-f s16le -ac 2 -ar 48000", dir);
    ASSERT_EQ(expected.size(), 5u * 7680);

    SampleSink screen;
    std::mutex sound_mutex;
    std::map<uint64_t, std::vector<unsigned char>> sound;
    auto clock = std::make_shared<aout::ManualClock>();
    aout::SinkChoice choice;
    choice.kind = aout::SinkChoice::clock_sink;
    choice.clock = clock;
    choice.capture = [&](const void* d, uint32_t n, uint64_t tag) {
        auto* p = static_cast<const unsigned char*>(d);
        std::lock_guard<std::mutex> lock(sound_mutex);
        if (tag) sound[tag].assign(p, p + n);
    };
    aout::set_sink_choice(choice);
    {
        auto core = create_core((dir + "/log.txt").c_str());
        auto info = core->create_media_info(fixture("audio_s16le.mov").c_str());
        auto player = core->create_player(fixture("audio_s16le.mov").c_str(), info.get(), &screen);
        ASSERT_TRUE(player);
        player->play();
        // A millisecond of sound time per millisecond of real time at most,
        // so slow loops (sanitizers) still keep the output fed.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < give_up) {
            {
                std::lock_guard<std::mutex> lock(sound_mutex);
                if (sound.size() >= 5) break;
            }
            clock->advance(1000000);
            clock->wait_until_caught_up(5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        player->pause();
    }
    aout::set_sink_choice(aout::SinkChoice());
    EXPECT_EQ(screen.frames(), (std::vector<unsigned int>{0, 1, 2, 3, 4}));
    std::vector<unsigned char> played;
    for (uint64_t tag = 1; tag <= 5; ++tag) {
        ASSERT_TRUE(sound.count(tag)) << tag;
        EXPECT_EQ(sound[tag].size(), 7680u);
        played.insert(played.end(), sound[tag].begin(), sound[tag].end());
    }
    EXPECT_TRUE(played == expected);
}

TEST(PlayerMedia, CreatePlayerFailures) {
    const std::string dir = testsupport::scratch_dir("player_create");
    const std::string log = dir + "/log.txt";
    {
        auto core = create_core(log.c_str());
        EXPECT_FALSE(core->create_player("/no/such.mov", nullptr, nullptr));
        // MPEG-4 video has no decoder: empty, and nothing logged for it.
        auto info = core->create_media_info(fixture("mpeg4_aac.mp4").c_str());
        ASSERT_TRUE(info);
        EXPECT_FALSE(core->create_player(fixture("mpeg4_aac.mp4").c_str(), info.get(), nullptr));
        // A player still alive when the core goes does not hold it up.
        auto mov = core->create_media_info(fixture("prores_lt_faststart.mov").c_str());
        auto player = core->create_player(fixture("prores_lt_faststart.mov").c_str(), mov.get(), nullptr);
        ASSERT_TRUE(player);
        player->play();
        core.reset();
        player.reset();
    }
    auto bytes = testsupport::read_file(log);
    std::string text(bytes.begin(), bytes.end());
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    EXPECT_EQ(text, "ERROR: failed to open file: /no/such.mov\n");
}

}  // namespace
