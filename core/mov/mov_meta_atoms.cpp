// Metadata-atom editing of MOVReader; the free space in front of the media
// data takes up every change of the movie atom's size.
#include "mov/mov_reader.h"

#include "mov/mov_atom_types.h"

#include <algorithm>

using namespace mov::atom_id;

namespace {

// Bytes held by atoms of one FourCC below `atom`, without descending into
// a match (what erase by FourCC would remove).
long long bytes_of(MOVAtom* atom, int id) {
    // Matching children are counted whole and not entered; the rest are searched recursively. An
    // atom without children adds 0.
    long long total = 0;
    for (unsigned i = 0; i < atom->childs(); ++i) {
        MOVAtom* child = atom->get_child(i);
        total += child->id() == id ? child->size() : bytes_of(child, id);
    }
    return total;
}

}  // namespace

bool MOVReader::moov_in_front() const { return free_space_.moov_in_front(); }

// Every editing method calls this first, so the free-space setup and the choice of video track
// happen once, on first use. Later calls do nothing.
void MOVReader::ensure_setup() {
    if (!free_space_.done()) adjust_free_space();
}

// When setup is already done the counter comes back unchanged. Otherwise the video track is
// cleared and only picked again when the free-space setup succeeds, so a failed setup leaves the
// image-atom edits without an entry.
int64_t MOVReader::adjust_free_space() {
    if (free_space_.done()) return free_space_.counter();
    video_track_ = nullptr;
    if (!free_space_.set_up()) return free_space_.counter();
    // Each later video track overwrites the earlier one, so with several video tracks the last in
    // track order is edited.
    for (uint64_t t = 0; t < tracks_count(); ++t)
        if (get_track_type(t) == mov_track_video) video_track_ = track(t);
    return free_space_.counter();
}

// Walks mdia, minf, stbl and stsd from the chosen video track and returns the sample description's
// sub atom. Null when no video track was chosen, at the first missing level, or when stsd is not
// an STSDAtom.
MOVAtom* MOVReader::video_entry() const {
    if (!video_track_) return nullptr;
    MOVAtom* atom = video_track_;
    for (int id : {mdia, minf, stbl, stsd}) {
        atom = atom->get_child(id);
        if (!atom) return nullptr;
    }
    auto* descriptions = dynamic_cast<STSDAtom*>(atom);
    return descriptions ? descriptions->get_sub_atom() : nullptr;
}

// Returns the entry of the first track, in track order, whose timecode sample entry is a
// TMCDDataAtom; null when no track has one.
MOVAtom* MOVReader::timecode_entry() const {
    for (uint64_t t = 0; t < tracks_count(); ++t)
        if (auto* entry = dynamic_cast<TMCDDataAtom*>(path(t, {mdia, minf, stbl, stsd, tmcd}))) return entry;
    return nullptr;
}

// Appends a new atom of `size` bytes, header included, to the video sample entry and books that
// growth with the free-space bookkeeping. With no entry or a failed creation nothing changes and
// the current counter is returned.
int64_t MOVReader::add_image_atom(int id, long long size) {
    ensure_setup();
    MOVAtom* entry = video_entry();
    if (!entry) return free_space_.counter();
    std::shared_ptr<MOVAtom> atom = create_atom(id, 0, size, entry);
    if (!atom) return free_space_.counter();
    entry->push_back(atom, true);
    free_space_.finish(size);
    return free_space_.counter();
}

// Sizes are whole atoms with their 8-byte header: colr is 8 plus 10 bytes of nclc payload, fiel 8
// plus 2, pasp 8 plus two 4-byte spacings.
int64_t MOVReader::add_nclc() { return add_image_atom(colr, 18); }
int64_t MOVReader::add_fiel() { return add_image_atom(fiel, 10); }
int64_t MOVReader::add_gamma() { return add_image_atom(gama, 12); }
int64_t MOVReader::add_pasp() { return add_image_atom(pasp, 16); }
int64_t MOVReader::add_clli() { return add_image_atom(clli, 12); }
int64_t MOVReader::add_mdcv() { return add_image_atom(mdcv, 32); }
int64_t MOVReader::add_adhr() { return add_image_atom(ADHR, 32); }
int64_t MOVReader::add_aclr() { return add_image_atom(ACLR, 24); }
int64_t MOVReader::add_aprg() { return add_image_atom(APRG, 24); }

// The entry is looked up here because the new atom must be found in it afterwards; without one
// nothing is added.
int64_t MOVReader::add_clap(int width, int height) {
    ensure_setup();
    MOVAtom* entry = video_entry();
    if (!entry) return free_space_.counter();
    int64_t result = add_image_atom(clap, 40);
    // The new atom is the last child of its FourCC, which get_child yields.
    if (auto* aperture = dynamic_cast<CLAPAtom*>(entry->get_child(clap))) {
        // For add_clap(1920, 1080) the aperture becomes 1920/1 by 1080/1, with both offsets 0/1.
        aperture->set_aperture(width, 1, height, 1);
        aperture->set_offset(0, 1, 0, 1);
    }
    return result;
}

// Removes every atom of the FourCC anywhere under the movie atom; one 12-byte gama gives total 12
// and books -12. Nothing changes when none exists or the bookkeeping cannot absorb the shrink.
int64_t MOVReader::remove_atom(int id) {
    ensure_setup();
    if (!root_) return free_space_.counter();
    MOVAtom* movie = root_->get_child(moov);
    if (!movie) return free_space_.counter();
    long long total = bytes_of(movie, id);
    if (total == 0 || !free_space_.absorbable(-total)) return free_space_.counter();
    movie->erase(id, true);
    free_space_.finish(-total);
    return free_space_.counter();
}

// 12 bytes is a name atom with no text, the size update_reel counts from. The reel goes to the
// first timecode entry only.
int64_t MOVReader::add_reel() {
    ensure_setup();
    MOVAtom* entry = timecode_entry();
    if (!entry) return free_space_.counter();
    std::shared_ptr<MOVAtom> reel = create_atom(name, 0, 12, entry);
    if (!reel) return free_space_.counter();
    entry->push_back(reel, true);
    free_space_.finish(12);
    return free_space_.counter();
}

int64_t MOVReader::remove_reel() {
    ensure_setup();
    MOVAtom* entry = timecode_entry();
    if (!entry) return free_space_.counter();
    long long total = 0;
    // Only direct children of the timecode entry are counted, unlike remove_atom's search of the
    // whole movie atom.
    for (unsigned i = 0; i < entry->childs(); ++i)
        if (entry->get_child(i)->id() == name) total += entry->get_child(i)->size();
    if (total == 0 || !free_space_.absorbable(-total)) return free_space_.counter();
    entry->erase(name, false);
    // The entry's own size is reduced by the removed bytes after erase.
    entry->grow(-total, true);
    free_space_.finish(-total);
    return free_space_.counter();
}

// A null text is accepted only with length 0, which leaves an empty 12-byte name.
int64_t MOVReader::update_reel(const char* text, size_t length) {
    ensure_setup();
    MOVAtom* entry = timecode_entry();
    auto* reel = entry ? dynamic_cast<NAMEAtom*>(entry->get_child(name)) : nullptr;
    if (!reel || (!text && length)) return free_space_.counter();
    length = std::min<size_t>(length, 65535);
    // The new atom is length + 12 bytes. A 20-byte reel renamed to 4 characters gives change -4;
    // an empty 12-byte reel given 10 characters gives +10.
    long long change = static_cast<long long>(length) + 12 - reel->size();
    // A reel name shorter by fewer than 8 bytes, with no free atom to take
    // the bytes, would leave a hole no atom can fill: keep the old name.
    if (!free_space_.absorbable(change)) return free_space_.counter();
    reel->set_text(text, length);
    free_space_.finish(change);
    return free_space_.counter();
}

// Any nonzero flag is written as 1. The atom's size does not change, so the free space is not
// touched.
void MOVReader::update_drop_flag(unsigned int flag) {
    if (auto* entry = dynamic_cast<TMCDDataAtom*>(timecode_entry())) entry->set_drop_flag(flag ? 1u : 0u);
}

// Sets up the bookkeeping first so the move is booked against the current layout, then returns its
// counter.
int64_t MOVReader::move_moov_to_the_end() {
    ensure_setup();
    free_space_.move_moov_to_the_end();
    return free_space_.counter();
}

// Null when there is no video entry or its child of this FourCC is not of type T.
template <class T>
T* MOVReader::image_atom(int id) const {
    MOVAtom* entry = video_entry();
    return entry ? dynamic_cast<T*>(entry->get_child(id)) : nullptr;
}

// Each getter fills its outputs and returns 1 only when the atom exists. Otherwise it returns 0
// and leaves the outputs untouched.
int MOVReader::get_nclc(unsigned* primaries, unsigned* transfer, unsigned* matrix) const {
    auto* atom = image_atom<COLRAtom>(colr);
    // nclx and ICC colour atoms are kept as they are but are no nclc colour.
    if (!atom || !atom->is_nclc()) return 0;
    *primaries = atom->get_primaries();
    *transfer = atom->get_transfer();
    *matrix = atom->get_matrix();
    return 1;
}

int MOVReader::get_fiel(unsigned* count, unsigned* dominance) const {
    auto* atom = image_atom<FIELAtom>(fiel);
    if (!atom) return 0;
    *count = atom->get_field_count();
    *dominance = atom->get_field_dominance();
    return 1;
}

// v needs eight ints: width, height, horizontal offset and vertical offset, each as numerator then
// denominator.
int MOVReader::get_clap(int* v) const {
    auto* atom = image_atom<CLAPAtom>(clap);
    if (!atom) return 0;
    v[0] = atom->get_width_num();
    v[1] = atom->get_width_den();
    v[2] = atom->get_height_num();
    v[3] = atom->get_height_den();
    v[4] = atom->get_hoffset_num();
    v[5] = atom->get_hoffset_den();
    v[6] = atom->get_voffset_num();
    v[7] = atom->get_voffset_den();
    return 1;
}

int MOVReader::get_gama(unsigned* gamma) const {
    auto* atom = image_atom<GAMAAtom>(gama);
    if (!atom) return 0;
    *gamma = atom->get_gama();
    return 1;
}

int MOVReader::get_pasp(unsigned* vertical, unsigned* horizontal) const {
    auto* atom = image_atom<PASPAtom>(pasp);
    if (!atom) return 0;
    *vertical = static_cast<unsigned>(atom->get_v_spacing());
    *horizontal = static_cast<unsigned>(atom->get_h_spacing());
    return 1;
}

// Works on any track index, not only the chosen video track, and needs no free-space setup.
// Spacings of zero or below count as absent.
int MOVReader::get_track_pasp(uint64_t index, unsigned* vertical, unsigned* horizontal) const {
    MOVAtom* atom = track(index);
    for (int id : {mdia, minf, stbl, stsd}) {
        // The null check comes before each step, so a missing level yields null after the loop and
        // the cast below gives null too.
        if (!atom) return 0;
        atom = atom->get_child(id);
    }
    auto* descriptions = dynamic_cast<STSDAtom*>(atom);
    MOVAtom* entry = descriptions ? descriptions->get_sub_atom() : nullptr;
    auto* spacing = entry ? dynamic_cast<PASPAtom*>(entry->get_child(pasp)) : nullptr;
    if (!spacing || spacing->get_v_spacing() <= 0 || spacing->get_h_spacing() <= 0) return 0;
    *vertical = static_cast<unsigned>(spacing->get_v_spacing());
    *horizontal = static_cast<unsigned>(spacing->get_h_spacing());
    return 1;
}

int MOVReader::get_clli(unsigned* max_content, unsigned* max_frame_average) const {
    auto* atom = image_atom<CLLIAtom>(clli);
    if (!atom) return 0;
    int content = 0, average = 0;
    atom->get_levels(&content, &average);
    *max_content = static_cast<unsigned>(content);
    *max_frame_average = static_cast<unsigned>(average);
    return 1;
}

int MOVReader::get_mdcv(uint16_t* primaries6, uint16_t* white2, uint32_t* luminance2) const {
    auto* atom = image_atom<MDCVAtom>(mdcv);
    if (!atom) return 0;
    atom->get_values(primaries6, white2, luminance2);
    return 1;
}

int MOVReader::get_adhr(int* three, short* four) const {
    auto* atom = image_atom<ADHRAtom>(ADHR);
    if (!atom) return 0;
    atom->get_adhr(three, four);
    return 1;
}

int MOVReader::get_aclr(unsigned* range) const {
    auto* atom = image_atom<ACLRAtom>(ACLR);
    if (!atom) return 0;
    *range = static_cast<unsigned>(atom->get_range());
    return 1;
}

int MOVReader::get_aprg(unsigned* order) const {
    auto* atom = image_atom<APRGAtom>(APRG);
    if (!atom) return 0;
    *order = static_cast<unsigned>(atom->get_order());
    return 1;
}

// Setters change only an existing atom and do nothing when it is absent. Values are cut to the
// field width, so primaries 0x10001 is stored as 1.
void MOVReader::set_nclc(unsigned primaries, unsigned transfer, unsigned matrix) {
    if (auto* atom = image_atom<COLRAtom>(colr)) {
        atom->set_primaries(static_cast<unsigned short>(primaries));
        atom->set_transfer(static_cast<unsigned short>(transfer));
        atom->set_matrix(static_cast<unsigned short>(matrix));
    }
}

// Both values are cut to one byte: a count of 258 is stored as 2.
void MOVReader::set_fiel(unsigned count, unsigned dominance) {
    if (auto* atom = image_atom<FIELAtom>(fiel)) {
        atom->set_field_count(static_cast<unsigned char>(count));
        atom->set_field_dominance(static_cast<unsigned char>(dominance));
    }
}

void MOVReader::set_clap(const int* v) {
    if (auto* atom = image_atom<CLAPAtom>(clap)) {
        atom->set_aperture(v[0], v[1], v[2], v[3]);
        atom->set_offset(v[4], v[5], v[6], v[7]);
    }
}

void MOVReader::set_gama(unsigned gamma) {
    if (auto* atom = image_atom<GAMAAtom>(gama)) atom->set_gama(gamma);
}

void MOVReader::set_pasp(unsigned vertical, unsigned horizontal) {
    if (auto* atom = image_atom<PASPAtom>(pasp)) {
        atom->set_v_spacing(static_cast<int>(vertical));
        atom->set_h_spacing(static_cast<int>(horizontal));
    }
}

void MOVReader::set_clli(unsigned max_content, unsigned max_frame_average) {
    if (auto* atom = image_atom<CLLIAtom>(clli))
        atom->set_levels(static_cast<int>(max_content), static_cast<int>(max_frame_average));
}

// primaries6 must hold six values, white2 two and luminance2 two; they are copied into local
// arrays before being handed over.
void MOVReader::set_mdcv(const uint16_t* primaries6, const uint16_t* white2, const uint32_t* luminance2) {
    if (auto* atom = image_atom<MDCVAtom>(mdcv)) {
        uint16_t p[6], w[2];
        uint32_t l[2];
        std::copy(primaries6, primaries6 + 6, p);
        std::copy(white2, white2 + 2, w);
        std::copy(luminance2, luminance2 + 2, l);
        atom->set_values(p, w, l);
    }
}

void MOVReader::set_adhr(const int* three, const short* four) {
    if (auto* atom = image_atom<ADHRAtom>(ADHR)) {
        int t[3] = {three[0], three[1], three[2]};
        short f[4] = {four[0], four[1], four[2], four[3]};
        atom->set_adhr(t, f);
    }
}

void MOVReader::set_aclr(unsigned range) {
    if (auto* atom = image_atom<ACLRAtom>(ACLR)) atom->set_range(static_cast<int>(range));
}

void MOVReader::set_aprg(unsigned order) {
    if (auto* atom = image_atom<APRGAtom>(APRG)) atom->set_order(static_cast<int>(order));
}
