/*
 * Opens a QuickTime file by reading its whole atom tree, then answers per-track questions by
 * walking fixed child paths under each track atom. read_tree clears the earlier state, accepts a
 * tree only if it holds a "moov", records where the furthest top-level atom ends and checks every
 * track's sample tables against the file length; truncated() combines the two results. The frame
 * index joins three tables: the sample-to-chunk runs (stsc) give a sample's chunk and that chunk's
 * first sample, the chunk table (stco, else co64) gives the chunk's position, and the size table
 * (stsz) adds the sizes of the samples in front of it within the chunk. The description getters
 * copy tkhd, mdhd, stts, stsd and hdlr values into plain structs and leave the struct defaults
 * wherever an atom is absent.
 */
#include "mov/mov_reader.h"

#include "mov/mov_atom_types.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace mov::atom_id;

MOVReader::MOVReader() = default;
MOVReader::~MOVReader() = default;

bool MOVReader::open(const char* path) {
    if (!path) return false;
    // The reader is held only for this call; read_tree takes a raw pointer to it.
    std::shared_ptr<Reader> reader = create_file_reader(path);
    return reader && read_tree(reader.get());
}

bool MOVReader::open(int descriptor) {
    std::shared_ptr<Reader> reader = create_file_reader(descriptor);
    return reader && read_tree(reader.get());
}

bool MOVReader::open(Reader* reader) { return reader && read_tree(reader); }

bool MOVReader::read_tree(Reader* reader) {
    // The root spans the whole reader with no parent; the nothrow allocation turns a failed
    // allocation into a false return rather than an exception.
    std::shared_ptr<MOVAtom> root(new (std::nothrow) NOPROPAtom(mov::atom_id::root, 0, reader->length(), nullptr));
    if (!root) return false;
    reader->seek(0);
    // A new tree starts a new bookkeeping.
    root_.reset();
    free_space_.reset(nullptr);
    video_track_ = nullptr;
    file_atoms_end_ = 0;
    file_length_ = reader->length();
    // root_ is already cleared at this point, so a failed reopen leaves no tree at all, not the
    // previous one.
    if (!root->read(reader)) return false;
    // A file without a movie atom is refused, and root_ stays empty.
    if (!root->get_child(moov)) return false;
    root_ = root;
    free_space_.reset(root_.get());
    for (unsigned i = 0; i < root_->childs(); ++i) {
        MOVAtom* child = root_->get_child(i);
        // The furthest end wins, whatever the atoms' order: children at [0,32) and [32,1000) give
        // 1000, which truncated() compares with file_length_.
        file_atoms_end_ = std::max(file_atoms_end_, child->position() + current_length(child));
    }
    samples_past_end_ = false;
    // The loop stops at the first track whose samples run past the end.
    for (uint64_t t = 0; t < tracks_count() && !samples_past_end_; ++t) samples_past_end_ = samples_run_past(t);
    return true;
}

// Walks every sample in chunk order with checked sums, so a damaged size
// (0xFFFFFFFF) or chunk offset is found before anything is written rather
// than at the frame that meets it.
bool MOVReader::samples_run_past(uint64_t t) const {
    auto* chunks = dynamic_cast<STCOAtom*>(chunk_table(t));
    auto* sizes = dynamic_cast<STSZAtom*>(path(t, {mdia, minf, stbl, stsz}));
    auto* runs = dynamic_cast<STSCAtom*>(path(t, {mdia, minf, stbl, stsc}));
    // A track that lacks any of the three tables is counted as not running past the end.
    if (!chunks || !sizes || !runs || file_length_ < 0) return false;
    const uint64_t length = static_cast<uint64_t>(file_length_);
    const unsigned count = sizes->entries_count();
    // A chunk at a time: sound tracks hold millions of fixed-size samples.
    for (unsigned s = 0; s < count;) {
        STSCAtom::Location where{};
        // Samples no chunk holds are never read or written here.
        if (!runs->locate(s, &where) || where.chunk >= chunks->chunks() || where.samples_per_chunk == 0) return false;
        uint64_t at = chunks->get_chunk_offset(where.chunk);
        const unsigned end = static_cast<unsigned>(
            std::min<uint64_t>(uint64_t(where.first_sample) + where.samples_per_chunk, count));
        // Without this guard, a run that ends at or before s would never advance s and the loop
        // would not end.
        if (end <= s) return false;
        if (sizes->is_fixed_size()) {
            const uint64_t size = sizes->get_sample_size(0);
            const uint64_t n = end - where.first_sample;
            // Dividing instead of multiplying cannot overflow. With length 1000, at 900, size 30
            // and 4 samples, (1000-900)/30 = 3 and 4 > 3, so the chunk runs past. A size of 0 only
            // fails when the chunk itself starts past the end.
            if (at > length || (size && n > (length - at) / size)) return true;
        } else {
            for (unsigned k = where.first_sample; k < end; ++k) {
                const uint64_t size = sizes->get_sample_size(k);
                // Comparing against length - at keeps the check from overflowing, as at + size
                // could.
                if (at > length || size > length - at) return true;
                at += size;
            }
        }
        // The walk resumes at the next chunk's first sample.
        s = end;
    }
    return false;
}

MOVAtom* MOVReader::track(uint64_t index) const {
    if (!root_) return nullptr;
    auto* movie = dynamic_cast<MOOVAtom*>(root_->get_child(moov));
    // Null without a tree, without a movie atom or for an index past the last track.
    if (!movie || index >= movie->tracks_count()) return nullptr;
    return movie->get_track(static_cast<unsigned long>(index));
}

// Every id is looked up in turn under the previous atom; the first missing step makes the result
// null.
MOVAtom* MOVReader::path(uint64_t track_index, std::initializer_list<int> ids) const {
    MOVAtom* atom = track(track_index);
    for (int id : ids) {
        if (!atom) return nullptr;
        atom = atom->get_child(id);
    }
    return atom;
}

MOVAtom* MOVReader::chunk_table(uint64_t t) const {
    // A 32-bit table is preferred; both kinds are then used through the STCOAtom interface.
    MOVAtom* table = path(t, {mdia, minf, stbl, stco});
    if (!table) table = path(t, {mdia, minf, stbl, co64});
    return dynamic_cast<STCOAtom*>(table);
}

uint64_t MOVReader::tracks_count() const {
    if (!root_) return 0;
    auto* movie = dynamic_cast<MOOVAtom*>(root_->get_child(moov));
    return movie ? movie->tracks_count() : 0;
}

// A result of 0 means that no position could be found. Each preceding size is scaled by
// multiplier: a chunk at 5000 whose first sample is 10, with a fixed size of 4 and a multiplier of
// 2, puts frame 13 at 5000 + 3*4*2 = 5024.
uint64_t MOVReader::sample_offset(unsigned long t, unsigned long frame, unsigned long multiplier) const {
    auto* chunks = static_cast<STCOAtom*>(chunk_table(t));
    if (!chunks) return 0;
    // Frame 0 is the start of the first chunk; the size and run tables are not consulted.
    if (frame == 0) return chunks->get_chunk_offset(0);
    auto* sizes = dynamic_cast<STSZAtom*>(path(t, {mdia, minf, stbl, stsz}));
    auto* runs = dynamic_cast<STSCAtom*>(path(t, {mdia, minf, stbl, stsc}));
    if (!sizes || !runs || frame >= sizes->entries_count()) return 0;
    STSCAtom::Location where{};
    if (!runs->locate(static_cast<unsigned>(frame), &where)) return 0;
    // A chunk the offset table does not list has no place in the file.
    if (where.chunk >= chunks->chunks()) return 0;
    uint64_t offset = chunks->get_chunk_offset(where.chunk);
    if (sizes->is_fixed_size()) {
        offset += uint64_t(frame - where.first_sample) * sizes->get_sample_size(0) * multiplier;
    } else {
        // With variable sizes, the sizes of the samples between the chunk's first sample and frame
        // are added one by one.
        for (unsigned long s = where.first_sample; s < frame; ++s) offset += uint64_t(sizes->get_sample_size(s)) * multiplier;
    }
    return offset;
}

uint64_t MOVReader::sample_size(unsigned long t, unsigned long frame) const {
    auto* sizes = dynamic_cast<STSZAtom*>(path(t, {mdia, minf, stbl, stsz}));
    return sizes ? sizes->get_sample_size(frame) : 0;
}

// Returns the bytes from frame to the end of its chunk: with the chunk starting at sample 10, 8
// samples per chunk and 15 samples in the track, frame 12 gives end = min(18, 15) = 15, so 3
// samples, or 300 bytes at a fixed size of 100.
uint64_t MOVReader::max_size(uint64_t t, uint64_t frame) const {
    if (!chunk_table(t)) return 0;
    auto* sizes = dynamic_cast<STSZAtom*>(path(t, {mdia, minf, stbl, stsz}));
    auto* runs = dynamic_cast<STSCAtom*>(path(t, {mdia, minf, stbl, stsc}));
    if (!sizes || !runs || frame >= sizes->entries_count()) return 0;
    STSCAtom::Location where{};
    if (!runs->locate(static_cast<unsigned>(frame), &where)) return 0;
    // The chunk's last sample, bounded by the samples the track has.
    uint64_t end = std::min<uint64_t>(uint64_t(where.first_sample) + where.samples_per_chunk, sizes->entries_count());
    if (end <= frame) return 0;
    if (sizes->is_fixed_size()) return uint64_t(sizes->get_sample_size(0)) * (end - frame);
    uint64_t total = 0;
    for (uint64_t s = frame; s < end; ++s) total += sizes->get_sample_size(static_cast<unsigned long>(s));
    return total;
}

uint64_t MOVReader::samples_count(uint64_t t) const {
    auto* sizes = dynamic_cast<STSZAtom*>(path(t, {mdia, minf, stbl, stsz}));
    return sizes ? sizes->entries_count() : 0;
}

bool MOVReader::is_first_in_chunk(uint64_t t, uint64_t frame) const {
    // Frame 0 counts as a chunk start even when the track has no tables.
    if (frame == 0) return true;
    if (!chunk_table(t) || frame >= samples_count(t)) return false;
    auto* runs = dynamic_cast<STSCAtom*>(path(t, {mdia, minf, stbl, stsc}));
    STSCAtom::Location where{};
    if (!runs || !runs->locate(static_cast<unsigned>(frame), &where)) return false;
    return where.first_sample == frame;
}

bool MOVReader::is_fixed_size(uint64_t t) const {
    // Without a tree this answers true, but with a tree and no stsz it answers false.
    if (!root_ || !root_->get_child(moov)) return true;
    auto* sizes = dynamic_cast<STSZAtom*>(path(t, {mdia, minf, stbl, stsz}));
    return sizes && sizes->is_fixed_size();
}

void MOVReader::fix_last_frame(uint64_t t, uint64_t frame, int delta) {
    if (auto* sizes = dynamic_cast<STSZAtom*>(path(t, {mdia, minf, stbl, stsz})))
        sizes->fix_frame(static_cast<unsigned long>(frame), delta);
}

bool MOVReader::save_stsz(uint64_t t, FILE* stream) {
    auto* sizes = dynamic_cast<STSZAtom*>(path(t, {mdia, minf, stbl, stsz}));
    return sizes && stream && !free_space_.sizes_changed() && sizes->save_table(stream);
}

int MOVReader::get_track_type(uint64_t t) const {
    auto* handler = dynamic_cast<HDLRAtom*>(path(t, {mdia, hdlr}));
    // A track without a handler counts as other.
    if (!handler) return mov_track_other;
    switch (handler->get_sub_type()) {
        case vide: return mov_track_video;
        case soun: return mov_track_sound;
        case clcp: return mov_track_captions;
        case tmcd: return mov_track_timecode;
        default: return mov_track_other;
    }
}

mov_video_track_info MOVReader::get_video_info(uint64_t t) const {
    mov_video_track_info info;
    if (auto* header = dynamic_cast<TKHDAtom*>(path(t, {tkhd}))) {
        info.width = header->get_width();
        info.height = header->get_height();
    }
    info.frame_count = static_cast<uint32_t>(samples_count(t));
    if (auto* media = dynamic_cast<MDHDAtom*>(path(t, {mdia, mdhd}))) {
        // Unless both are nonzero, the rate stays 0/0 and frame_rate stays 0.
        if (media->get_duration() != 0 && media->get_timescale() != 0) {
            float seconds = float(media->get_duration()) / float(media->get_timescale());
            info.frame_rate = float(info.frame_count) / seconds;
            // From integers: a float division put 25 fps at 12800 ticks a
            // second just below 25, where the 24 fps range begins.
            auto* times = dynamic_cast<STTSAtom*>(path(t, {mdia, minf, stbl, stts}));
            // A single duration gives the exact rate timescale/duration, e.g. 12800/512 = 25.
            // Otherwise the average is used: 250 frames at timescale 600 over duration 6000 give
            // 150000/6000 = 25.
            if (times && times->entries() == 1 && times->get_sample_duration(0) != 0) {
                info.rate_num = media->get_timescale();
                info.rate_den = times->get_sample_duration(0);
            } else {
                info.rate_num = uint64_t(info.frame_count) * media->get_timescale();
                info.rate_den = media->get_duration();
            }
        }
    }
    // Stays -1 when the description holds no fiel atom.
    info.field_order = -1;
    if (auto* descriptions = dynamic_cast<STSDAtom*>(path(t, {mdia, minf, stbl, stsd}))) {
        info.fourcc = static_cast<uint32_t>(descriptions->get_sub_atom_id());
        MOVAtom* entry = descriptions->get_sub_atom();
        auto* field = entry ? dynamic_cast<FIELAtom*>(entry->get_child(fiel)) : nullptr;
        if (field) {
            // One field counts as progressive; with two, a dominance of 9 gives 1 and any other
            // value gives 2.
            if (field->get_field_count() <= 1)
                info.field_order = 0;
            else
                info.field_order = field->get_field_dominance() == 9 ? 1 : 2;
        }
    }
    return info;
}

mov_audio_track_info MOVReader::get_audio_info(uint64_t t) const {
    mov_audio_track_info info;
    auto* descriptions = dynamic_cast<STSDAtom*>(path(t, {mdia, minf, stbl, stsd}));
    auto* entry = descriptions ? dynamic_cast<AudioAtom*>(descriptions->get_sub_atom()) : nullptr;
    // Without an audio description entry the struct is returned with pcm still false.
    if (!entry) return info;
    info.sample_rate = static_cast<uint32_t>(entry->frequency());
    info.bits = static_cast<uint32_t>(entry->bps());
    info.channels = static_cast<uint32_t>(entry->channels());
    info.fourcc = static_cast<uint32_t>(entry->id());
    info.endianness = static_cast<uint32_t>(entry->endianness());
    info.is_float = entry->is_float();
    info.is_unsigned = entry->is_unsigned();
    info.pcm = true;
    return info;
}

mov_timecode_track_info MOVReader::get_timecode_info(uint64_t t) const {
    mov_timecode_track_info info;
    auto* entry = dynamic_cast<TMCDDataAtom*>(path(t, {mdia, minf, stbl, stsd, tmcd}));
    if (!entry) return info;
    info.timescale = entry->timescale();
    info.frame_duration = entry->fame_duration();
    info.frames = entry->timebase();
    // Only the lowest bit of the stored flag is kept.
    info.drop_frame = entry->drop_frame() & 1u;
    if (auto* reel = dynamic_cast<NAMEAtom*>(entry->get_child(name))) {
        info.language = static_cast<uint16_t>(reel->get_language());
        std::vector<unsigned char> text = reel->get_text();
        // The reel name is clipped to at most 65535 bytes.
        info.name.assign(text.begin(), text.begin() + std::min<size_t>(text.size(), 65535));
    }
    return info;
}
