// probe play FILE FROM COUNT [SPEED] [--pcm OUT.raw] [--track N]: plays
// sound track N (counted from 0 among the sound tracks; a switch from the
// first, as the interface makes it) through the
// core's player with the clock sink (SPEED times real time, default 1) and
// prints one line per released picture: <frame> <sound bytes released with
// it> <md5 of them>. With --pcm the sound of those pictures, as queued
// (16-bit stereo little-endian), goes to OUT.raw and a last line says
// `rate R`, the output's sample rate. With --pictures each released
// picture's planes (Y', Cb, Cr at its own width and height, chroma in the
// stream's layout, 12-bit values in 16-bit little-endian words) go to
// OUT.yuv, one picture after another.
#include "md5.h"
#include "probe.h"

#include "pipeline/audio_out/output_queue.h"
#include "pipeline/audio_renderer.h"
#include "pipeline/core_impl.h"
#include "pipeline/player.h"
#include "runtime/end_filter.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace {

// A planar picture's three planes without their row padding.
std::vector<unsigned char> tight_planes(orvex_sample& s) {
    std::vector<unsigned char> out;
    const bool is444 = s.color_space() == 5;
    for (unsigned p = 0; p < 3 && p < s.planes(); ++p) {
        const size_t row = size_t(p && !is444 ? (s.width() + 1) / 2 : s.width()) * 2;
        for (unsigned y = 0; y < s.height(); ++y) {
            const unsigned char* from = s.data(p) + size_t(y) * size_t(s.pitch(p));
            out.insert(out.end(), from, from + row);
        }
    }
    return out;
}

struct Released : EndFilter {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<unsigned int> frames;
    std::map<uint64_t, std::vector<unsigned char>> sound;  // by release number
    bool keep_pictures = false;
    std::vector<std::vector<unsigned char>> pictures;  // by release, as written

    const char* name() override { return "probe picture sink"; }
    int process(std::shared_ptr<orvex_sample> s) override {
        if (!s || !(s->type() & 128)) return 0;
        std::vector<unsigned char> planes;
        if (keep_pictures) planes = tight_planes(*s);
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(s->frame());
        if (keep_pictures) pictures.push_back(std::move(planes));
        cv.notify_all();
        return 0;
    }
    int flush(int) override { return 0; }

    // Waits until `done` holds, looking every 5 ms; false after a minute.
    template <typename Done>
    bool wait(Done done) {
        return wait_for(std::chrono::seconds(60), done);
    }
    template <typename Done>
    bool wait_for(std::chrono::milliseconds limit, Done done) {
        std::unique_lock<std::mutex> lock(mutex);
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            cv.wait_for(lock, std::chrono::milliseconds(5));
        }
        return true;
    }
};

int play(const std::vector<std::string>& given) {
    std::vector<std::string> args;
    std::string pcm, track, pictures;
    bool bad = false;
    for (size_t i = 0; i < given.size(); ++i) {
        if (given[i] == "--pcm" || given[i] == "--track" || given[i] == "--pictures") {
            std::string& value = given[i] == "--pcm" ? pcm : given[i] == "--track" ? track : pictures;
            if (i + 1 < given.size() && value.empty())
                value = given[++i];
            else
                bad = true;
        } else {
            args.push_back(given[i]);
        }
    }
    char* track_end = nullptr;
    const unsigned long track_index = track.empty() ? 0 : std::strtoul(track.c_str(), &track_end, 10);
    if (!track.empty() && (*track_end || track[0] == '-')) bad = true;
    if (bad || (args.size() != 3 && args.size() != 4)) {
        std::fprintf(stderr,
                     "usage: probe play FILE FROM COUNT [SPEED] [--pcm OUT.raw] [--track N] [--pictures OUT.yuv]\n");
        return 2;
    }
    const unsigned int from = static_cast<unsigned int>(std::strtoul(args[1].c_str(), nullptr, 10));
    const size_t count = std::strtoul(args[2].c_str(), nullptr, 10);
    const double speed = args.size() == 4 ? std::atof(args[3].c_str()) : 1.0;

    Released sink;
    sink.keep_pictures = !pictures.empty();
    aout::SinkChoice choice;
    choice.kind = aout::SinkChoice::clock_sink;
    choice.speed = speed > 0 ? speed : 1.0;
    choice.capture = [&sink](const void* data, uint32_t bytes, uint64_t tag) {
        if (!tag) return;
        auto* p = static_cast<const unsigned char*>(data);
        std::lock_guard<std::mutex> lock(sink.mutex);
        sink.sound[tag].assign(p, p + bytes);
        sink.cv.notify_all();
    };
    aout::set_sink_choice(choice);

    auto core = create_core("/dev/null");
    auto info = core->create_media_info(args[0].c_str());
    auto player = core->create_player(args[0].c_str(), info.get(), &sink);
    if (!player) {
        std::fprintf(stderr, "cannot play %s\n", args[0].c_str());
        return 1;
    }
    auto* p = static_cast<Player*>(player.get());
    unsigned long sound_tracks = 0;
    for (unsigned int i = 0; i < info->tracks(); ++i) {
        orvex_track_info t;
        if (info->track_info(i, &t) == 0 && !(t.kind & orvex_track_video) && (t.kind & orvex_track_audio))
            ++sound_tracks;
    }
    if (!track.empty() && (track_index >= sound_tracks ||
                           player->set_audio_track(static_cast<unsigned int>(track_index)) != 0)) {
        std::fprintf(stderr, "cannot switch to sound track %s\n", track.c_str());
        return 1;
    }
    orvex_sound_output_value output;
    orvex_property asked{orvex_prop_sound_output, &output};
    player->get_property(&asked);
    player->seek(from);
    player->play();
    // Until COUNT pictures, or the player stops by itself at the end.
    sink.wait([&] { return sink.frames.size() >= count || !p->busy(); });
    // Loops at rest at the clip's end may leave its last pictures in the
    // output, released with their sound: a moment for them to come out.
    sink.wait_for(std::chrono::milliseconds(500), [&] { return sink.frames.size() >= count; });
    player->pause();
    // The sound released with the last pictures is still being played.
    size_t released;
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        released = std::min(count, sink.frames.size());
    }
    sink.wait([&] { return sink.sound.size() >= released; });
    player.reset();

    std::lock_guard<std::mutex> lock(sink.mutex);
    FILE* out = nullptr;
    if (!pcm.empty() && !(out = std::fopen(pcm.c_str(), "wb"))) {
        std::fprintf(stderr, "cannot write %s\n", pcm.c_str());
        return 1;
    }
    bool written = true;
    for (size_t i = 0; i < released; ++i) {
        const auto it = sink.sound.find(i + 1);
        const std::vector<unsigned char> none;
        const auto& bytes = it == sink.sound.end() ? none : it->second;
        std::printf("%u %zu %s\n", sink.frames[i], bytes.size(), md5_hex(bytes.data(), bytes.size()).c_str());
        if (out && !bytes.empty()) written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && written;
    }
    if (!pictures.empty()) {
        FILE* yuv = std::fopen(pictures.c_str(), "wb");
        bool done = yuv != nullptr;
        for (size_t i = 0; yuv && i < released && i < sink.pictures.size(); ++i)
            done = std::fwrite(sink.pictures[i].data(), 1, sink.pictures[i].size(), yuv) == sink.pictures[i].size() &&
                   done;
        if (yuv) done = std::fclose(yuv) == 0 && done;
        if (!done) {
            std::fprintf(stderr, "cannot write %s\n", pictures.c_str());
            return 1;
        }
    }
    if (out) {
        written = std::fclose(out) == 0 && written;
        if (!written) {
            std::fprintf(stderr, "cannot write %s\n", pcm.c_str());
            return 1;
        }
        std::printf("rate %u\n", output.rate);
    }
    return 0;
}

ProbeCommand reg("play",
                 "FILE FROM COUNT [SPEED] [--pcm OUT.raw] [--track N] [--pictures OUT.yuv]  (one line per picture: "
                 "frame, sound bytes, md5; --pcm: their sound to OUT.raw, then `rate R`; --track: sound track N; "
                 "--pictures: their 12-bit planes to OUT.yuv)",
                 play);

}  // namespace
