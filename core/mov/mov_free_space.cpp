// Metadata-atom editing of MOVReader and the free-space bookkeeping that
// keeps every byte in front of the media data where it was.
#include "mov/mov_reader.h"

#include "mov/mov_atom_types.h"

#include <algorithm>

using namespace mov::atom_id;

namespace {

// Bytes held by atoms of one FourCC below `atom`, without descending into
// a match (what erase by FourCC would remove).
long long bytes_of(MOVAtom* atom, int id) {
    long long total = 0;
    for (unsigned i = 0; i < atom->childs(); ++i) {
        MOVAtom* child = atom->get_child(i);
        total += child->id() == id ? child->size() : bytes_of(child, id);
    }
    return total;
}

bool is_filler(int id) { return id == free_ || id == skip; }

}  // namespace

MOVAtom* MOVReader::next_mdat_after_moov() const {
    if (!root_) return nullptr;
    bool seen_moov = false;
    for (unsigned i = 0; i < root_->childs(); ++i) {
        MOVAtom* child = root_->get_child(i);
        if (child->id() == moov) seen_moov = true;
        else if (seen_moov && child->id() == mdat) return child;
    }
    return nullptr;
}

bool MOVReader::moov_in_front() const {
    if (free_space_done_ && unlimited_) return false;
    return next_mdat_after_moov() != nullptr;
}

long long MOVReader::front_delta() const {
    MOVAtom* media = next_mdat_after_moov();
    if (!media) return 0;
    long long end = 0;
    for (unsigned i = 0; i < root_->childs(); ++i) {
        MOVAtom* child = root_->get_child(i);
        if (child == media) break;
        end += current_length(child);
    }
    return end - media->position();
}

void MOVReader::ensure_setup() {
    if (!free_space_done_) adjust_free_space();
}

int64_t MOVReader::adjust_free_space() {
    if (free_space_done_) return counter_;
    free_space_done_ = true;
    video_track_ = nullptr;
    if (!root_) return counter_;
    MOVAtom* movie = root_->get_child(moov);
    if (!root_->get_child(mdat) || !movie) return 0;

    // Filler behind the last movie or media-data atom holds nothing; a save
    // covers whatever the written atoms leave of it.
    for (unsigned i = root_->childs(); i-- > 0;) {
        MOVAtom* child = root_->get_child(i);
        if (child->id() == moov || child->id() == mdat) break;
        if (is_filler(child->id())) root_->erase(child);
    }

    MOVAtom* next = next_mdat_after_moov();
    if (next) {
        // Merge the filler of the movie atom's own gap (between the media
        // data before it, if any, and the media data after it) and the
        // filler inside it into one atom right behind it. Filler elsewhere
        // stays where it is, so no other media-data atom moves.
        unsigned first = 0, moov_index = 0;
        for (unsigned i = 0; i < root_->childs(); ++i) {
            MOVAtom* child = root_->get_child(i);
            if (child == movie) { moov_index = i; break; }
            if (child->id() == mdat) first = i + 1;
        }
        long long free_total = 0, skip_total = 0;
        std::vector<MOVAtom*> top;
        for (unsigned i = first; i < root_->childs(); ++i) {
            MOVAtom* child = root_->get_child(i);
            if (child == next) break;
            if (i == moov_index) continue;
            if (is_filler(child->id())) top.push_back(child);
        }
        for (MOVAtom* child : top) {
            (child->id() == free_ ? free_total : skip_total) += child->size();
            root_->erase(child);
        }
        if (auto removed = movie->erase(free_, true)) free_total += removed->size();
        if (auto removed = movie->erase(skip, true)) skip_total += removed->size();
        long long total = free_total + skip_total;
        if (total > 0) {
            sizes_changed_ = true;
            free_atom_ = create_atom(free_total > 0 ? free_ : skip, 0, total, root_.get());
            if (free_atom_) root_->insert_after(free_atom_, moov);
        }
        counter_ = free_atom_ ? free_atom_->size() - 8 : 0;
    } else {
        unlimited_ = true;
        counter_ = orvex_mov_free_unlimited;
    }

    for (uint64_t t = 0; t < tracks_count(); ++t)
        if (get_track_type(t) == mov_track_video) video_track_ = track(t);
    return counter_;
}

bool MOVReader::absorbable(long long change) const {
    if (!moov_in_front()) return true;
    long long after = front_delta() + change;
    return after >= 0 || free_atom_ || -after >= 8;
}

bool MOVReader::rebalance() {
    long long delta = front_delta();
    if (delta > 0) {
        // Growth is taken from the free atom only when it keeps a header.
        if (free_atom_ && free_atom_->size() - delta >= 8) free_atom_->grow(-delta, false);
    } else if (delta < 0) {
        if (free_atom_) {
            free_atom_->grow(-delta, false);
        } else if (-delta >= 8) {
            free_atom_ = create_atom(free_, 0, -delta, root_.get());
            if (!free_atom_) return false;
            root_->insert_after(free_atom_, moov);
        } else {
            return false;
        }
    }
    return true;
}

void MOVReader::finish(long long growth) {
    sizes_changed_ = true;
    if (!moov_in_front()) {
        counter_ -= growth;
        return;
    }
    rebalance();
    long long payload = free_atom_ ? free_atom_->size() - 8 : 0;
    counter_ = payload - std::max(front_delta(), 0LL);
}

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

MOVAtom* MOVReader::timecode_entry() const {
    for (uint64_t t = 0; t < tracks_count(); ++t)
        if (auto* entry = dynamic_cast<TMCDDataAtom*>(path(t, {mdia, minf, stbl, stsd, tmcd}))) return entry;
    return nullptr;
}

int64_t MOVReader::add_image_atom(int id, long long size) {
    ensure_setup();
    MOVAtom* entry = video_entry();
    if (!entry) return counter_;
    std::shared_ptr<MOVAtom> atom = create_atom(id, 0, size, entry);
    if (!atom) return counter_;
    entry->push_back(atom, true);
    finish(size);
    return counter_;
}

int64_t MOVReader::add_nclc() { return add_image_atom(colr, 18); }
int64_t MOVReader::add_fiel() { return add_image_atom(fiel, 10); }
int64_t MOVReader::add_gamma() { return add_image_atom(gama, 12); }
int64_t MOVReader::add_pasp() { return add_image_atom(pasp, 16); }
int64_t MOVReader::add_clli() { return add_image_atom(clli, 12); }
int64_t MOVReader::add_mdcv() { return add_image_atom(mdcv, 32); }
int64_t MOVReader::add_adhr() { return add_image_atom(ADHR, 32); }
int64_t MOVReader::add_aclr() { return add_image_atom(ACLR, 24); }
int64_t MOVReader::add_aprg() { return add_image_atom(APRG, 24); }

int64_t MOVReader::add_clap(int width, int height) {
    ensure_setup();
    MOVAtom* entry = video_entry();
    if (!entry) return counter_;
    int64_t result = add_image_atom(clap, 40);
    // The new atom is the last child of its FourCC, which get_child yields.
    if (auto* aperture = dynamic_cast<CLAPAtom*>(entry->get_child(clap))) {
        aperture->set_aperture(width, 1, height, 1);
        aperture->set_offset(0, 1, 0, 1);
    }
    return result;
}

int64_t MOVReader::remove_atom(int id) {
    ensure_setup();
    if (!root_) return counter_;
    MOVAtom* movie = root_->get_child(moov);
    if (!movie) return counter_;
    long long total = bytes_of(movie, id);
    if (total == 0 || !absorbable(-total)) return counter_;
    movie->erase(id, true);
    finish(-total);
    return counter_;
}

int64_t MOVReader::add_reel() {
    ensure_setup();
    MOVAtom* entry = timecode_entry();
    if (!entry) return counter_;
    std::shared_ptr<MOVAtom> reel = create_atom(name, 0, 12, entry);
    if (!reel) return counter_;
    entry->push_back(reel, true);
    finish(12);
    return counter_;
}

int64_t MOVReader::remove_reel() {
    ensure_setup();
    MOVAtom* entry = timecode_entry();
    if (!entry) return counter_;
    long long total = 0;
    for (unsigned i = 0; i < entry->childs(); ++i)
        if (entry->get_child(i)->id() == name) total += entry->get_child(i)->size();
    if (total == 0 || !absorbable(-total)) return counter_;
    entry->erase(name, false);
    entry->grow(-total, true);
    finish(-total);
    return counter_;
}

int64_t MOVReader::update_reel(const char* text, size_t length) {
    ensure_setup();
    MOVAtom* entry = timecode_entry();
    auto* reel = entry ? dynamic_cast<NAMEAtom*>(entry->get_child(name)) : nullptr;
    if (!reel || (!text && length)) return counter_;
    length = std::min<size_t>(length, 65535);
    long long change = static_cast<long long>(length) + 12 - reel->size();
    // A reel name shorter by fewer than 8 bytes, with no free atom to take
    // the bytes, would leave a hole no atom can fill: keep the old name.
    if (!absorbable(change)) return counter_;
    reel->set_text(text, length);
    finish(change);
    return counter_;
}

void MOVReader::update_drop_flag(unsigned int flag) {
    if (auto* entry = dynamic_cast<TMCDDataAtom*>(timecode_entry())) entry->set_drop_flag(flag ? 1u : 0u);
}

int64_t MOVReader::move_moov_to_the_end() {
    ensure_setup();
    // Only a movie atom in front of media data can move; elsewhere the
    // placeholder would shift the media data.
    if (!moov_in_front()) return counter_;
    MOVAtom* movie = root_->get_child(moov);
    // The placeholder covers what the atoms in front of the media data
    // must add up to without the movie atom: its on-disk footprint, not
    // the size it has grown to in memory.
    long long gap = movie->size() - front_delta();
    if (gap < 8) return counter_;
    std::shared_ptr<MOVAtom> placeholder = create_atom(free_, 0, gap, root_.get());
    if (!placeholder) return counter_;
    root_->insert_after(placeholder, moov);
    std::shared_ptr<MOVAtom> moved = root_->erase(movie);
    if (!moved) return counter_;
    root_->push_back(moved, false);
    sizes_changed_ = true;
    free_atom_.reset();
    unlimited_ = true;
    counter_ = orvex_mov_free_unlimited;
    return counter_;
}

template <class T>
T* MOVReader::image_atom(int id) const {
    MOVAtom* entry = video_entry();
    return entry ? dynamic_cast<T*>(entry->get_child(id)) : nullptr;
}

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

void MOVReader::set_nclc(unsigned primaries, unsigned transfer, unsigned matrix) {
    if (auto* atom = image_atom<COLRAtom>(colr)) {
        atom->set_primaries(static_cast<unsigned short>(primaries));
        atom->set_transfer(static_cast<unsigned short>(transfer));
        atom->set_matrix(static_cast<unsigned short>(matrix));
    }
}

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
