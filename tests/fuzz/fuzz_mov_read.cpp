// QuickTime open, records, frame index, frame and sound reads.
#include "fuzz_util.h"

#include "mov/mov_factories.h"
#include "mov/mov_info.h"
#include "mov/mov_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::scratch("read.mov");
    fuzz::write(path, data, size);
    // When the file does not open as a movie, there is nothing further to exercise.
    auto info = create_mov_info(path.c_str(), nullptr);
    if (!info) return 0;
    for (unsigned t = 0; t < info->tracks(); ++t) {
        orvex_track_info record;
        info->track_info(t, &record);
    }
    // Both property blocks are read for each input, and the results are not checked.
    orvex_mov_meta meta{};
    orvex_property p{orvex_prop_mov_meta, &meta};
    info->get_property(&p);
    orvex_file_state state;
    orvex_property s{orvex_prop_file_state, &state};
    info->get_property(&s);
    const MOVReader* model = info->file_model();
    // The model may be null; up to 64 frames in each of up to 8 tracks are looked up, and the
    // answers are discarded.
    for (uint64_t t = 0; model && t < model->tracks_count() && t < 8; ++t)
        for (unsigned long f = 0; f < 64; ++f) {
            (void)model->sample_offset(t, f, 1);
            (void)model->sample_size(t, f);
        }
    if (auto reader = create_mov_reader(path.c_str(), info.get())) {
        // Reads until read answers false or 8 frames have been read.
        for (int i = 0; i < 8 && reader->read(0); ++i) {
        }
        // Each of the first four tracks is selected as the sound track, then the reader rewinds to
        // 0 and reads again.
        for (unsigned t = 0; t < info->tracks() && t < 4; ++t) {
            orvex_audio_track_value v{};
            v.track = t;
            v.role = orvex_role_audio;
            orvex_property sound{orvex_prop_audio_track, &v};
            reader->set_property(&sound);
            reader->seek(0, 0);
            for (int i = 0; i < 8 && reader->read(0); ++i) {
            }
        }
    }
    return 0;
}
