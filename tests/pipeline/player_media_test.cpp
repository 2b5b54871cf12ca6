// Playback of the fixtures through the core, checked against ffmpeg's
// decoding of the same sound.
#include "sample_sink.h"

#include "pipeline/audio_convert.h"
#include "pipeline/audio_out/output_queue.h"
#include "pipeline/audio_renderer.h"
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
std::vector<std::string> cadence_md5s(const std::vector<unsigned char>& stream, unsigned rate, unsigned num,
                                      unsigned den, unsigned frames, std::vector<size_t>* sizes = nullptr) {
    std::vector<std::string> md5s;
    size_t at = 0;
    for (unsigned f = 0; f < frames; ++f) {
        const size_t n = size_t(samples_per_frame(f, rate, 1, num, den)) * 4;
        std::vector<unsigned char> chunk(n, 0);
        if (at < stream.size()) std::memcpy(chunk.data(), stream.data() + at, std::min(n, stream.size() - at));
        at += n;
        md5s.push_back(md5_hex(chunk.data(), chunk.size()));
        if (sizes) sizes->push_back(n);
    }
    return md5s;
}

// The sound the output plays, kept by the tag of each buffer: the k-th
// picture released carries tag k. Players made while it lives get the clock
// sink, on `clock` or on the steady clock at `speed`; they must be gone
// before it is.
struct PlayedSound {
    std::mutex mutex;
    std::map<uint64_t, std::vector<unsigned char>> by_tag;

    explicit PlayedSound(std::shared_ptr<aout::Clock> clock, double speed = 1.0) {
        aout::SinkChoice choice;
        choice.kind = aout::SinkChoice::clock_sink;
        choice.clock = std::move(clock);
        choice.speed = speed;
        choice.capture = [this](const void* d, uint32_t n, uint64_t tag) {
            auto* p = static_cast<const unsigned char*>(d);
            std::lock_guard<std::mutex> lock(mutex);
            if (tag) by_tag[tag].assign(p, p + n);
        };
        aout::set_sink_choice(choice);
    }
    ~PlayedSound() { aout::set_sink_choice(aout::SinkChoice()); }
    PlayedSound(const PlayedSound&) = delete;
    PlayedSound& operator=(const PlayedSound&) = delete;

    // Every tag in [first, last] has been played.
    bool have(uint64_t first, uint64_t last) {
        std::lock_guard<std::mutex> lock(mutex);
        for (uint64_t t = first; t <= last; ++t)
            if (!by_tag.count(t)) return false;
        return true;
    }
    // The sound of tags [first, last] one after another; empty when one is
    // missing.
    std::vector<unsigned char> joined(uint64_t first, uint64_t last) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<unsigned char> all;
        for (uint64_t t = first; t <= last; ++t) {
            auto it = by_tag.find(t);
            if (it == by_tag.end()) return {};
            all.insert(all.end(), it->second.begin(), it->second.end());
        }
        return all;
    }
    std::map<uint64_t, std::vector<unsigned char>> copy() {
        std::lock_guard<std::mutex> lock(mutex);
        return by_tag;
    }
};

// Moves a manual clock a millisecond at a time until `done` or a minute of
// real time: a millisecond of sound time per millisecond of real time at
// most, so slow loops (sanitizers) still keep the output fed.
template <typename Done>
bool run_clock_until(aout::ManualClock& clock, Done done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        if (done()) return true;
        clock.advance(1000000);
        clock.wait_until_caught_up(5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

TEST(PlayerMedia, SoundOfEveryLayoutIsConvertedAndCutPerPicture) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("player_layouts");
    enum Shape { stereo16, mono16, mono_float };
    struct Case {
        const char* file;
        const char* ffmpeg_args;
        Shape shape;
        unsigned frames, num, den, rate;
    };
    const Case cases[] = {
        {"audio_s16le.mov", "-f s16le -ac 2 -ar 48000", stereo16, 5, 25, 1, 48000},
        {"audio_s24le.mov", "-f s16le -c:a pcm_s16le", stereo16, 5, 25, 1, 48000},
        {"audio_s24be.mov", "-f s16le -c:a pcm_s16le", stereo16, 5, 25, 1, 48000},
        // Played at their own rates.
        {"audio_s16be.mov", "-f s16le -c:a pcm_s16le", mono16, 5, 25, 1, 44100},
        {"audio_f32be.mov", "-f f32le -c:a pcm_f32le", mono_float, 5, 25, 1, 32000},
        {"mxf_prores_2pcm_tc.mxf", "-f s16le -c:a pcm_s16le", mono16, 3, 25, 1, 48000},
        {"prores_proxy_pcm_tc.mov", "-f s16le -ac 2 -ar 48000", stereo16, 6, 30000, 1001, 48000},
    };
    for (const Case& c : cases) {
        auto raw = ffmpeg_sound(c.file, c.ffmpeg_args, dir);
        ASSERT_FALSE(raw.empty()) << c.file;
        if (c.shape == mono16) raw = mono_to_left(raw);
        if (c.shape == mono_float) raw = floats_to_left(raw);
        std::vector<size_t> sizes;
        const auto expected = cadence_md5s(raw, c.rate, c.num, c.den, c.frames, &sizes);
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
            // With or without sound, and after a seek, each picture
            // carries its own share by the cadence.
            EXPECT_EQ(lines[i].bytes, size_t(samples_per_frame(c.from + i, 48000, 1, c.num, c.den)) * 4)
                << c.file << " " << i;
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
    auto clock = std::make_shared<aout::ManualClock>();
    PlayedSound sound(clock);
    {
        auto core = create_core((dir + "/log.txt").c_str());
        auto info = core->create_media_info(fixture("audio_s16le.mov").c_str());
        auto player = core->create_player(fixture("audio_s16le.mov").c_str(), info.get(), &screen);
        ASSERT_TRUE(player);
        player->play();
        run_clock_until(*clock, [&] { return sound.have(1, 5); });
        player->pause();
    }
    EXPECT_EQ(screen.frames(), (std::vector<unsigned int>{0, 1, 2, 3, 4}));
    for (uint64_t tag = 1; tag <= 5; ++tag) EXPECT_EQ(sound.joined(tag, tag).size(), 7680u) << tag;
    EXPECT_TRUE(sound.joined(1, 5) == expected);
}

// Clips made here: ProRes pictures at `fps` with sound of `codec` at
// `rate`, mono or stereo (the two channels differ, so a swap shows).
std::string make_clip(const std::string& path, const std::string& fps, const std::string& codec, unsigned rate,
                      unsigned channels, double seconds) {
    const std::string sound = channels == 1 ? "aevalsrc=0.8*sin(440*2*PI*t)" :
                                              "aevalsrc=0.8*sin(440*2*PI*t)|0.5*sin(1230*2*PI*t)";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=" + fps +
                            " -f lavfi -i '" + sound + ":s=" + std::to_string(rate) + "' -t " +
                            std::to_string(seconds) + " -c:v prores_ks -profile:v 0 -c:a " + codec + " " +
                            testsupport::shell_quote(path);
    EXPECT_EQ(testsupport::run(cmd).status, 0) << cmd;
    return path;
}

// ffmpeg's decoding of a sound track as the output receives it: 16-bit
// stereo, mono on the left; floats by our float rule.
std::vector<unsigned char> ffmpeg_as_played(const std::string& path, unsigned track, unsigned channels, bool is_float,
                                            const std::string& dir) {
    const std::string out = dir + "/ffmpeg.raw";
    const std::string format = is_float ? "-f f32le -c:a pcm_f32le" : "-f s16le -c:a pcm_s16le";
    auto r = testsupport::run("ffmpeg -nostdin -v error -y -i " + testsupport::shell_quote(path) + " -map 0:a:" +
                              std::to_string(track) + " " + format + " " + testsupport::shell_quote(out));
    EXPECT_EQ(r.status, 0) << path;
    const auto raw = testsupport::read_file(out);
    std::vector<unsigned char> played;
    const size_t word = is_float ? 4 : 2;
    for (size_t at = 0; at + word * channels <= raw.size(); at += word * channels) {
        for (unsigned c = 0; c < 2; ++c) {
            uint16_t w = 0;
            if (c < channels) {
                if (is_float) {
                    float v;
                    std::memcpy(&v, &raw[at + c * 4], 4);
                    w = static_cast<uint16_t>(float_to_s16(v));
                } else {
                    w = static_cast<uint16_t>(raw[at + c * 2] | raw[at + c * 2 + 1] << 8);
                }
            }
            played.push_back(static_cast<unsigned char>(w));
            played.push_back(static_cast<unsigned char>(w >> 8));
        }
    }
    return played;
}

struct PcmPlay {
    std::vector<Line> lines;
    unsigned rate = 0;
    std::vector<unsigned char> pcm;
};

PcmPlay probe_play_pcm(const std::string& path, unsigned from, unsigned count, const std::string& dir,
                       const std::string& speed = "20", const std::string& track = "") {
    const std::string out = dir + "/played.raw";
    auto r = testsupport::run(testsupport::shell_quote(testsupport::probe_path()) + " play " +
                                  testsupport::shell_quote(path) + " " + std::to_string(from) + " " +
                                  std::to_string(count) + " " + speed + " --pcm " + testsupport::shell_quote(out) +
                                  (track.empty() ? "" : " --track " + track),
                              300);
    EXPECT_EQ(r.status, 0) << path;
    PcmPlay p;
    std::istringstream in(r.out);
    std::string first;
    while (in >> first) {
        if (first == "rate") {
            in >> p.rate;
            break;
        }
        Line l;
        l.frame = static_cast<unsigned>(std::stoul(first));
        in >> l.bytes >> l.md5;
        p.lines.push_back(l);
    }
    p.pcm = testsupport::read_file(out);
    return p;
}

// Bytes [S(from), S(from + count)) of a stream at `rate` by the cadence.
std::vector<unsigned char> cadence_range(const std::vector<unsigned char>& stream, unsigned rate, unsigned num,
                                         unsigned den, unsigned from, unsigned count) {
    const size_t a = size_t(samples_before_frame(from, rate, 1, num, den)) * 4;
    const size_t b = size_t(samples_before_frame(from + count, rate, 1, num, den)) * 4;
    std::vector<unsigned char> range(b - a, 0);
    if (a < stream.size()) std::memcpy(range.data(), stream.data() + a, std::min(b, stream.size()) - a);
    return range;
}

// Every rate plays at its own speed: the output opens at the track's rate,
// each picture carries its share of the sound by the cadence, and the
// sound is ffmpeg's, sample for sample. Every layout meets every rate; the
// channel counts and frame rates take turns.
TEST(PlayerMedia, EveryRateAndLayoutPlaysAtItsOwnSpeed) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("player_rates");
    struct Layout {
        const char* codec;
        bool is_float;
    };
    const Layout layouts[] = {{"pcm_s16le", false}, {"pcm_s16be", false}, {"pcm_s24le", false},
                              {"pcm_s24be", false}, {"pcm_s32le", false}, {"pcm_s32be", false},
                              {"pcm_f32le", true},  {"pcm_f32be", true},
                              // 8-bit: "raw " unsigned and "sowt" signed below
                              // 65536 Hz, "lpcm" with or without its signed
                              // flag above.
                              {"pcm_u8", false},    {"pcm_s8", false}};
    const unsigned rates[] = {44100, 32000, 88200, 96000};
    struct Fps {
        const char* text;
        unsigned num, den;
    };
    const Fps fpss[] = {{"24000/1001", 24000, 1001}, {"25", 25, 1}, {"30000/1001", 30000, 1001}};
    unsigned turn = 0;
    for (const Layout& l : layouts) {
        for (unsigned rate : rates) {
            const unsigned channels = 1 + turn % 2;
            const Fps& fps = fpss[turn % 3];
            ++turn;
            const std::string what = std::string(l.codec) + " " + std::to_string(rate) + " Hz " +
                                     std::to_string(channels) + " ch " + fps.text;
            const std::string clip = make_clip(dir + "/clip.mov", fps.text, l.codec, rate, channels, 1.2);
            const auto expected = cadence_range(ffmpeg_as_played(clip, 0, channels, l.is_float, dir), rate, fps.num,
                                                fps.den, 7, 20);
            const PcmPlay played = probe_play_pcm(clip, 7, 20, dir, "50");
            EXPECT_EQ(played.rate, rate) << what;
            ASSERT_EQ(played.lines.size(), 20u) << what;
            for (unsigned i = 0; i < 20; ++i) {
                EXPECT_EQ(played.lines[i].frame, 7 + i) << what;
                EXPECT_EQ(played.lines[i].bytes, size_t(samples_per_frame(7 + i, rate, 1, fps.num, fps.den)) * 4)
                    << what << " picture " << 7 + i;
            }
            EXPECT_TRUE(played.pcm == expected) << what;
        }
    }
}

// A minute of pictures carries a minute of sound, to the sample: no drift
// at NTSC frame rates.
TEST(PlayerMedia, AMinuteOfPicturesCarriesAMinuteOfSound) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("player_minute");
    struct Case {
        const char* fps;
        unsigned num, den, rate, pictures;
        const char* codec;
    };
    const Case cases[] = {{"30000/1001", 30000, 1001, 44100, 1798, "pcm_s24le"},
                          {"24000/1001", 24000, 1001, 96000, 1439, "pcm_s16le"}};
    for (const Case& c : cases) {
        const std::string clip = make_clip(dir + "/minute.mov", c.fps, c.codec, c.rate, 2, 60.1);
        const PcmPlay played = probe_play_pcm(clip, 0, c.pictures, dir, "50");
        ASSERT_EQ(played.lines.size(), c.pictures) << c.fps;
        size_t total = 0;
        for (const Line& l : played.lines) total += l.bytes;
        EXPECT_EQ(total, played.pcm.size());
        const double exact = double(c.pictures) * c.den / c.num * c.rate;
        EXPECT_LE(std::abs(double(total / 4) - exact), 1.0) << c.fps << " " << total / 4 << " vs " << exact;
        EXPECT_TRUE(played.pcm == cadence_range(ffmpeg_as_played(clip, 0, 2, false, dir), c.rate, c.num, c.den, 0,
                                                c.pictures))
            << c.fps;
    }
}

// The 32-bit integer and "lpcm" entries read with their channels and bits.
TEST(PlayerMedia, SoundEntriesShowTheirLayout) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("player_entries");
    struct Case {
        const char* codec;
        unsigned rate, channels;
        const char* shown;
    };
    const Case cases[] = {
        {"pcm_s32le", 48000, 2, "big_endian=0\nfourcc=in32\nchannels=2\nbits=32\n"},
        {"pcm_s32be", 44100, 1, "big_endian=1\nfourcc=in32\nchannels=1\nbits=32\n"},
        {"pcm_s24be", 96000, 1, "big_endian=1\nfourcc=lpcm\nchannels=1\nbits=24\n"},
        {"pcm_f32le", 88200, 2, "big_endian=0\nfourcc=lpcm\nchannels=2\nbits=32\n"},
        {"pcm_u8", 48000, 2, "big_endian=1\nfourcc=raw \nchannels=2\nbits=8\n"},
    };
    for (const Case& c : cases) {
        const std::string clip = make_clip(dir + "/entry.mov", "25", c.codec, c.rate, c.channels, 0.2);
        auto r = testsupport::run(testsupport::shell_quote(testsupport::probe_path()) + " info " +
                                  testsupport::shell_quote(clip));
        EXPECT_NE(r.out.find("kind=audio\nrate=" + std::to_string(c.rate) + "/1\n" + c.shown), std::string::npos)
            << c.codec << "\n"
            << r.out;
    }
}

// The same 8-bit sound bytes under each FourCC that holds them: "sowt" and
// "twos" read them as signed, "raw " as unsigned. ffmpeg writes "sowt"; the
// other two are its file with the FourCC changed. Each plays as ffmpeg
// decodes it.
TEST(PlayerMedia, EightBitSoundTakesItsSignFromTheEntry) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("ffprobe");
    const std::string dir = testsupport::scratch_dir("player_eight_bit");
    const std::string made = make_clip(dir + "/sowt.mov", "25", "pcm_s8", 48000, 2, 0.5);
    const auto bytes = testsupport::read_file(made);
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("sowt");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(text.find("sowt", at + 1), std::string::npos);
    struct Case {
        const char* fourcc;
        const char* ffmpeg_codec;
    };
    const Case cases[] = {{"sowt", "pcm_s8"}, {"twos", "pcm_s8"}, {"raw ", "pcm_u8"}};
    for (const Case& c : cases) {
        std::string patched = text;
        patched.replace(at, 4, c.fourcc);
        const std::string clip = dir + "/eight.mov";
        {
            std::ofstream out(clip, std::ios::binary | std::ios::trunc);
            out.write(patched.data(), std::streamsize(patched.size()));
        }
        auto r = testsupport::run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 " +
                                  testsupport::shell_quote(clip));
        ASSERT_EQ(r.out, std::string(c.ffmpeg_codec) + "\n") << c.fourcc;
        const auto expected = cadence_range(ffmpeg_as_played(clip, 0, 2, false, dir), 48000, 25, 1, 2, 8);
        const PcmPlay played = probe_play_pcm(clip, 2, 8, dir, "50");
        EXPECT_EQ(played.rate, 48000u) << c.fourcc;
        EXPECT_EQ(played.lines.size(), 8u) << c.fourcc;
        EXPECT_TRUE(played.pcm == expected) << c.fourcc;
    }
}

// A clip of ProRes pictures at 25 per second with two sound tracks: 16-bit
// stereo at 48 kHz and 24-bit mono at `second_rate`. The sounds change from
// picture to picture, so a cut in the wrong place shows.
std::string make_two_track_clip(const std::string& path, unsigned second_rate, double seconds) {
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
        "'aevalsrc=0.8*sin(440*2*PI*t)|0.5*sin(1230*2*PI*t*(1+t)):s=48000' -f lavfi -i "
        "'aevalsrc=0.7*sin(2*PI*(300+200*t)*t):s=" +
        std::to_string(second_rate) + "' -t " + std::to_string(seconds) +
        " -map 0 -map 1 -map 2 -c:v prores_ks -profile:v 0 -c:a:0 pcm_s16le -c:a:1 pcm_s24le " +
        testsupport::shell_quote(path);
    EXPECT_EQ(testsupport::run(cmd).status, 0) << cmd;
    return path;
}

unsigned output_rate(orvex_player& player) {
    orvex_sound_output_value output;
    orvex_property asked{orvex_prop_sound_output, &output};
    player.get_property(&asked);
    return output.rate;
}

// Switching between a 16-bit stereo and a 24-bit mono track, of the same
// rate or of another: each plays as ffmpeg decodes it, the output at the
// track's rate.
TEST(PlayerMedia, TrackSwitchRebuildsTheConverter) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("player_switch");
    for (unsigned second_rate : {48000u, 44100u}) {
        const std::string what = "second track at " + std::to_string(second_rate);
        const std::string clip = make_two_track_clip(dir + "/two.mov", second_rate, 1);
        const std::vector<unsigned char> tracks[2] = {ffmpeg_as_played(clip, 0, 2, false, dir),
                                                       ffmpeg_as_played(clip, 1, 1, false, dir)};
        const unsigned rates[2] = {48000, second_rate};

        SampleSink screen;
        PlayedSound sound(nullptr, 20);
        auto core = create_core((dir + "/log.txt").c_str());
        auto info = core->create_media_info(clip.c_str());
        auto player = core->create_player(clip.c_str(), info.get(), &screen);
        ASSERT_TRUE(player) << what;
        for (unsigned track : {1u, 0u, 1u}) {
            EXPECT_EQ(player->set_audio_track(track), 0) << what;
            EXPECT_EQ(output_rate(*player), rates[track]) << what << " track " << track;
            player->seek(0);
            // The k-th picture released carries the sound of tag k.
            const uint64_t before = screen.count();
            player->play();
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!sound.have(before + 1, before + 6) && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            player->pause();
            ASSERT_TRUE(sound.have(before + 1, before + 6)) << what << " track " << track;
            EXPECT_TRUE(sound.joined(before + 1, before + 6) == cadence_range(tracks[track], rates[track], 25, 1, 0, 6))
                << what << " track " << track;
        }
        player.reset();
        core.reset();
    }
}

// A switch to a track of another rate while playing: the pictures go on
// without a gap or a repeat, and from the switch on each carries its share
// of the new track at the new rate.
TEST(PlayerMedia, TrackOfAnotherRateSwitchedWhilePlaying) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("player_switch_playing");
    const std::string clip = make_two_track_clip(dir + "/two.mov", 44100, 2);
    const std::vector<unsigned char> tracks[2] = {ffmpeg_as_played(clip, 0, 2, false, dir),
                                                   ffmpeg_as_played(clip, 1, 1, false, dir)};
    const unsigned rates[2] = {48000, 44100};
    // The sound of one picture of a track.
    auto share = [&](unsigned track, unsigned frame) {
        return cadence_range(tracks[track], rates[track], 25, 1, frame, 1);
    };

    SampleSink screen;
    auto clock = std::make_shared<aout::ManualClock>();
    PlayedSound sound(clock);
    uint64_t switched_after = 0, switched_before = 0;
    {
        auto core = create_core((dir + "/log.txt").c_str());
        auto info = core->create_media_info(clip.c_str());
        auto player = core->create_player(clip.c_str(), info.get(), &screen);
        ASSERT_TRUE(player);
        EXPECT_EQ(output_rate(*player), 48000u);
        player->play();
        ASSERT_TRUE(run_clock_until(*clock, [&] { return sound.have(1, 8); }));
        switched_before = screen.count();
        EXPECT_EQ(player->set_audio_track(1), 0);
        switched_after = screen.count();
        EXPECT_EQ(output_rate(*player), 44100u);
        ASSERT_TRUE(run_clock_until(*clock, [&] { return sound.have(switched_after + 1, switched_after + 10); }));
        player->pause();
    }
    const std::vector<unsigned int> frames = screen.frames();
    ASSERT_GE(frames.size(), switched_after + 10);
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], i) << "picture " << i;
    // Sound already queued at the switch may be cut; what plays is right.
    const auto played = sound.copy();
    for (const auto& tagged : played) {
        const uint64_t tag = tagged.first;
        if (tag > frames.size()) continue;
        const unsigned frame = frames[tag - 1];
        if (tag <= switched_before)
            EXPECT_TRUE(tagged.second == share(0, frame)) << "picture " << frame << " before the switch";
        else if (tag > switched_after)
            EXPECT_TRUE(tagged.second == share(1, frame)) << "picture " << frame << " after the switch";
        else
            EXPECT_TRUE(tagged.second == share(0, frame) || tagged.second == share(1, frame)) << "picture " << frame;
    }
    for (uint64_t tag = switched_after + 1; tag <= switched_after + 10; ++tag) EXPECT_TRUE(played.count(tag)) << tag;
}

// Through the test tool, as the interface switches: the chosen track plays
// at its own rate, sample for sample as ffmpeg decodes it, and the tool
// says that rate.
TEST(PlayerMedia, ProbePlaysTheChosenTrackAtItsRate) {
    REQUIRE_TOOL("ffmpeg");
    const std::string dir = testsupport::scratch_dir("player_probe_track");
    const std::string clip = make_two_track_clip(dir + "/two.mov", 44100, 1);
    struct Case {
        const char* track;
        unsigned index, channels, rate;
    };
    const Case cases[] = {{"1", 1, 1, 44100}, {"0", 0, 2, 48000}};
    for (const Case& c : cases) {
        const auto expected = cadence_range(ffmpeg_as_played(clip, c.index, c.channels, false, dir), c.rate, 25, 1,
                                            5, 12);
        const PcmPlay played = probe_play_pcm(clip, 5, 12, dir, "50", c.track);
        EXPECT_EQ(played.rate, c.rate) << "track " << c.track;
        ASSERT_EQ(played.lines.size(), 12u) << "track " << c.track;
        for (unsigned i = 0; i < 12; ++i) {
            EXPECT_EQ(played.lines[i].frame, 5 + i);
            EXPECT_EQ(played.lines[i].bytes, size_t(samples_per_frame(5 + i, c.rate, 1, 25, 1)) * 4) << i;
        }
        EXPECT_TRUE(played.pcm == expected) << "track " << c.track;
    }
    // A track the file does not have is refused.
    auto r = testsupport::run(testsupport::shell_quote(testsupport::probe_path()) + " play " +
                                  testsupport::shell_quote(clip) + " 0 2 50 --track 2",
                              60);
    EXPECT_EQ(r.status, 1);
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
