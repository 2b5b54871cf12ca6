// create_player: the player with its video chain (reader, decoder, audio
// output, the caller's filter) and its sound chain (reader or silence,
// conversion, cutter, the same output at the sound track's own rate, or
// 48000 Hz without sound).
#include "core_impl.h"
#include "codecs/decoder_filters.h"

#include "pipeline/audio_renderer.h"
#include "pipeline/fab_filter.h"
#include "pipeline/player.h"
#include "pipeline/pre_renderer_filter.h"
#include "runtime/cadence.h"
#include "runtime/media_id.h"

#include <algorithm>
#include <string>

namespace {

struct SoundScan {
    std::shared_ptr<orvex_reader> reader;
    unsigned int track = 0;
    orvex_audio_info info{};
    unsigned int rate = 48000;  // the output's
};

}  // namespace

void CoreImpl::end_player_loops() {
    std::vector<std::shared_ptr<Player>> alive;
    {
        std::lock_guard<std::mutex> lock(players_mutex_);
        for (auto& w : players_)
            if (auto p = w.lock()) alive.push_back(p);
        players_.clear();
    }
    for (auto& p : alive) p->end_loops();
}

std::shared_ptr<orvex_player> CoreImpl::create_player(const char* path, orvex_media_info* info, orvex_filter* filter) {
    if (!info) {
        log_error("failed to open file: ", path);
        return nullptr;
    }
    ScanResult video = scan_video(path, info, path);
    if (!video.reader) {
        log_error("no video stream found: ", path);
        return nullptr;
    }
    // The sound reader is made for the first sound track that gives one;
    // the track-info failures were logged by the video scan.
    SoundScan sound;
    auto factory = registries_.readers.find(int(file_type(path)));
    for (unsigned int i = 0; i < info->tracks() && !sound.reader && factory != registries_.readers.end(); ++i) {
        orvex_track_info t;
        if (info->track_info(i, &t) != 0 || (t.kind & orvex_track_video) || !(t.kind & orvex_track_audio)) continue;
        if (const auto* a = static_cast<const orvex_audio_info*>(t.info)) {
            sound.info = *a;
            sound.rate = sound_output_rate(*a);
        }
        sound.reader = factory->second(path, info);
        sound.track = t.track;
    }

    std::shared_ptr<Player> player = Player::create();
    set_thread_pool(player.get(), pool_.get());
    set_info(player.get(), info, 0);
    set_logger(player.get(), logger_.get());
    set_reader(player.get(), video.reader, orvex_role_video, 0);

    std::shared_ptr<orvex_filter> decoder;
    orvex_video_info rate{};
    for (unsigned int i = 0; i < info->tracks(); ++i) {
        orvex_track_info t;
        if (info->track_info(i, &t) != 0 || !(t.kind & orvex_track_video)) continue;
        if (t.info) rate = *static_cast<const orvex_video_info*>(t.info);
        decoder = create_decoder(static_cast<int>(rate.codec));
        if (!decoder) return nullptr;
        if (t.private_data && t.private_length)
            set_private_data(decoder.get(), const_cast<void*>(t.private_data), t.private_length);
        break;
    }
    if (!decoder) return nullptr;
    const unsigned int num = rate.fps_num, den = std::max(1u, rate.fps_den);

    std::shared_ptr<orvex_reader> sound_reader = sound.reader;
    if (sound_reader) {
        // The reader reads the track whose layout the converter was made for.
        orvex_audio_track_value track{orvex_role_audio, sound.track};
        orvex_property p{orvex_prop_audio_track, &track};
        sound_reader->set_property(&p);
        const orvex_audio_layout_value l = sound_layout(sound.info, sound.rate);
        set_filter(player.get(),
                   create_pre_renderer_filter(l.bits, l.channels, l.big_endian, l.is_float, l.rate, l.output_rate),
                   orvex_role_audio);
    } else {
        sound_reader = create_silence_reader(rate.frame_count, num, den);
    }
    std::shared_ptr<AudioRenderer> output =
        create_audio_renderer(2, 2, sound.rate, output_buffer_frames(sound.rate, num, den));
    if (!output || output->open_status() != 0) {
        // A player whose output never plays would never show a picture.
        log_error("failed to open audio output: ", path);
        return nullptr;
    }
    orvex_sound_output_value what;
    what.rate = output->rate();
    what.device = std::string(output->sink()) != "clock";
    what.has_sound = sound.reader != nullptr;
    orvex_property told{orvex_prop_sound_output, &what};
    player->set_property(&told);
    set_reader(player.get(), sound_reader, orvex_role_audio, 0);
    std::shared_ptr<FABFilter> cutter = create_fab_filter(sound.rate, 1, num, den);
    set_filter(player.get(), cutter, orvex_role_audio);
    cutter->set_next_filter(output.get());
    set_filter(player.get(), output, orvex_role_audio);

    set_info(decoder.get(), info, 0);
    set_filter(player.get(), decoder, orvex_role_video);
    set_thread_pool(decoder.get(), pool_.get());
    // The next picture decodes while the last one's slices finish: the play
    // thread never waits on a frame's slowest slice job.
    if (auto* prores = dynamic_cast<ProresDecoder*>(decoder.get())) prores->set_frames_in_flight(2);
    decoder->set_next_filter(output.get());

    set_filter(player.get(), output, orvex_role_video);
    output->set_next_filter(filter);

    std::lock_guard<std::mutex> lock(players_mutex_);
    players_.erase(std::remove_if(players_.begin(), players_.end(), [](auto& w) { return w.expired(); }),
                   players_.end());
    players_.push_back(player);
    return player;
}
