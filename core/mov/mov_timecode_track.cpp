// A QuickTime timecode track built from the chosen video track.
#include "mov/mov_reader.h"

#include "mov/mov_atom_types.h"

using namespace mov::atom_id;

namespace {

// Appends without touching the container's ancestors: containers are
// appended to their own parents only once complete.
void add(MOVAtom* container, const std::shared_ptr<MOVAtom>& child) { container->push_back(child, false); }

}  // namespace

// Builds a whole timecode track in memory, points its one 4-byte sample at bytes added to the
// media data atom, and appends the track to the movie. Every early return gives back the free
// counter with nothing changed.
int64_t MOVReader::add_timecode() {
    ensure_setup();
    if (!root_ || !video_track_) return free_space_.counter();
    auto* movie = dynamic_cast<MOOVAtom*>(root_->get_child(moov));
    auto* media = dynamic_cast<MDATAtom*>(root_->get_child(mdat));
    auto* movie_header = movie ? dynamic_cast<MVHDAtom*>(movie->get_child(mvhd)) : nullptr;
    if (!movie || !media || !movie_header) return free_space_.counter();
    auto* video_header = dynamic_cast<TKHDAtom*>(video_track_->get_child(tkhd));
    MOVAtom* video_media = video_track_->get_child(mdia);
    auto* media_header = video_media ? dynamic_cast<MDHDAtom*>(video_media->get_child(mdhd)) : nullptr;
    MOVAtom* video_table = video_media && video_media->get_child(minf) ? video_media->get_child(minf)->get_child(stbl)
                                                                         : nullptr;
    auto* times = video_table ? dynamic_cast<STTSAtom*>(video_table->get_child(stts)) : nullptr;
    if (!video_header || !media_header || !times) return free_space_.counter();
    // The new track copies the video's media timescale and its first sample duration, so its
    // single sample lasts one video frame.
    const unsigned T = media_header->get_timescale();
    const unsigned D = times->get_sample_duration(0);
    // Either value being zero would make the timebase division below meaningless, so the track is
    // not added.
    if (T == 0 || D == 0) return free_space_.counter();
    // In front of the media data the track needs its whole size from the
    // free atom: a partial addition would leave an unsaveable file.
    if (moov_in_front() && free_space_.counter() < orvex_mov_timecode_track_size) return free_space_.counter();

    // Every atom is created before any is attached or any value is set, so a failed allocation,
    // caught in the loop below, returns with the tree untouched.
    auto trak_atom = create_atom(trak, 0, 8, movie);
    auto header = std::static_pointer_cast<TKHDAtom>(TKHDAtom::create(tkhd, 0, 92, trak_atom.get()));
    auto edits = create_atom(edts, 0, 8, trak_atom.get());
    auto edit_list = std::static_pointer_cast<ELSTAtom>(ELSTAtom::create(elst, 0, 16, edits.get()));
    auto media_atom = create_atom(mdia, 0, 8, trak_atom.get());
    auto mheader = std::static_pointer_cast<MDHDAtom>(MDHDAtom::create(mdhd, 0, 32, media_atom.get()));
    auto mhandler = std::static_pointer_cast<HDLRAtom>(HDLRAtom::create(hdlr, 0, 32, media_atom.get()));
    auto info = create_atom(minf, 0, 8, media_atom.get());
    auto base = create_atom(gmhd, 0, 8, info.get());
    auto base_info = GMINAtom::create(gmin, 0, 24, base.get());
    auto tc_container = create_atom(tmcd, 0, 8, base.get());
    auto tc_info = TCMIAtom::create(tcmi, 0, 38, tc_container.get());
    auto dhandler = std::static_pointer_cast<HDLRAtom>(HDLRAtom::create(hdlr, 0, 32, info.get()));
    auto data_info = create_atom(dinf, 0, 8, info.get());
    auto refs = DREFAtom::create(dref, 0, 16, data_info.get());
    auto self_ref = ALISAtom::create(alis, 0, 12, refs.get());
    auto table = create_atom(stbl, 0, 8, info.get());
    auto descriptions = STSDAtom::create(stsd, 0, 16, table.get());
    auto entry = std::dynamic_pointer_cast<TMCDDataAtom>(create_stsd_sub_atom(tmcd, 0, 38, descriptions.get()));
    auto tts = std::static_pointer_cast<STTSAtom>(STTSAtom::create(stts, 0, 16, table.get()));
    auto tsc = std::static_pointer_cast<STSCAtom>(STSCAtom::create(stsc, 0, 16, table.get()));
    auto tsz = std::static_pointer_cast<STSZAtom>(STSZAtom::create(stsz, 0, 20, table.get()));
    auto tco = std::static_pointer_cast<STCOAtom>(STCOAtom::create(co64, 0, 16, table.get()));
    for (const MOVAtom* a : {trak_atom.get(), static_cast<MOVAtom*>(header.get()), edits.get(),
                             static_cast<MOVAtom*>(edit_list.get()), media_atom.get(), static_cast<MOVAtom*>(mheader.get()),
                             static_cast<MOVAtom*>(mhandler.get()), info.get(), base.get(), base_info.get(),
                             tc_container.get(), tc_info.get(), static_cast<MOVAtom*>(dhandler.get()), data_info.get(),
                             refs.get(), self_ref.get(), table.get(), descriptions.get(),
                             static_cast<MOVAtom*>(entry.get()), static_cast<MOVAtom*>(tts.get()),
                             static_cast<MOVAtom*>(tsc.get()), static_cast<MOVAtom*>(tsz.get()),
                             static_cast<MOVAtom*>(tco.get())})
        if (!a) return free_space_.counter();  // out of memory: nothing has been changed yet
    for (MOVAtom* a : {static_cast<MOVAtom*>(header.get()), static_cast<MOVAtom*>(edit_list.get()),
                       static_cast<MOVAtom*>(mheader.get()), static_cast<MOVAtom*>(mhandler.get()),
                       static_cast<MOVAtom*>(dhandler.get()), base_info.get(), tc_info.get(), refs.get(),
                       self_ref.get()})
        a->enable_qt(true);

    // The movie's next track id is taken and advanced, so a later track does not get the same id.
    const unsigned id = movie_header->get_next_id();
    movie_header->set_next_id(id + 1);
    header->set_id(id);
    header->set_width_f(video_header->get_width_f());
    header->set_height_f(video_header->get_height_f());
    // The edit, the media duration and the one stts entry all cover D, one sample long.
    edit_list->add_entry(D);
    mheader->set_timescale(T);
    mheader->set_duration(D);
    dhandler->set_type(dhlr);
    dhandler->set_sub_type(alis);
    entry->set_timescale(T);
    entry->set_fame_duration(D);
    // The frames per second, rounded up: T = 30000 and D = 1001 give 31000/1001 = 30; T = 25 and D
    // = 1 give 25.
    entry->set_timebase((T + D - 1) / D);
    entry->set_drop_flag(0);
    tts->add_entry(D);
    tsc->add_record(1);
    // One sample in one chunk, with a fixed size of 4 bytes.
    tsz->add_fixed_entry(4);
    const long long sample_offset = media->offset();
    // The chunk offset is read from media->offset() before extend adds the four zero bytes that
    // make up the sample.
    tco->add_chunk(sample_offset);
    static const unsigned char zero_sample[4] = {0, 0, 0, 0};
    media->extend(const_cast<unsigned char*>(zero_sample), 4);

    // The tree is assembled from the leaves upwards, and children are appended in the order listed
    // here.
    add(trak_atom.get(), header);
    add(edits.get(), edit_list);
    add(trak_atom.get(), edits);
    add(media_atom.get(), mheader);
    add(media_atom.get(), mhandler);
    add(base.get(), base_info);
    add(tc_container.get(), tc_info);
    add(base.get(), tc_container);
    add(info.get(), base);
    add(info.get(), dhandler);
    add(refs.get(), self_ref);
    add(data_info.get(), refs);
    add(info.get(), data_info);
    add(descriptions.get(), entry);
    add(table.get(), descriptions);
    add(table.get(), tts);
    add(table.get(), tsc);
    add(table.get(), tsz);
    add(table.get(), tco);
    add(info.get(), table);
    add(media_atom.get(), info);
    add(trak_atom.get(), media_atom);

    // The track's size is read only once every child is attached, so it covers the whole new
    // track; finish receives that size.
    const long long size = trak_atom->size();
    movie->add_track(trak_atom);
    free_space_.finish(size);
    return free_space_.counter();
}
