// The in-place save of MOVReader: every atom is written where the layout
// puts it, and nothing is written unless every media-data atom stays
// exactly where it is on disk.
#include "mov/mov_reader.h"

#include "mov/mov_atom_types.h"

#include "runtime/file_transaction.h"

#include <cstring>
#include <vector>

using namespace mov::atom_id;

namespace {

struct Piece {
    MOVAtom* atom;
    long long at;
    long long length;
    bool in_place;  // written by the atom itself (media data, wide)
    std::vector<unsigned char> bytes;
};

// Serialises one atom apart from the file, so that an atom that would not
// write exactly its own size is caught before the file is touched.
bool render(MOVAtom* atom, long long length, std::vector<unsigned char>& out) {
    FILE* scratch = std::tmpfile();
    if (!scratch) return false;
    atom->write(scratch);
    bool ok = std::fflush(scratch) == 0 && !std::ferror(scratch) && ftello(scratch) == length;
    if (ok) {
        out.assign(static_cast<size_t>(length), 0);
        std::rewind(scratch);
        // A skipped stretch (a wide atom's payload) reads back short: zeros.
        std::fread(out.data(), 1, out.size(), scratch);
    }
    std::fclose(scratch);
    return ok;
}

// A free atom covering [at, at + length); length >= 8.
std::vector<unsigned char> filler(long long length) {
    std::vector<unsigned char> bytes(static_cast<size_t>(length), 0);
    if (length <= 0xFFFFFFFFLL) {
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(length >> (24 - 8 * i));
    } else {
        bytes[3] = 1;
        for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<unsigned char>(length >> (56 - 8 * i));
    }
    std::memcpy(bytes.data() + 4, "free", 4);
    return bytes;
}

// A media-data atom writes its header and, behind its stored payload, the
// bytes added to it; the payload itself is never rewritten.
bool render_media(MDATAtom* media, std::vector<std::pair<long long, std::vector<unsigned char>>>& out) {
    const long long header = media->large() ? 16 : 8;
    const long long tail_at = media->stored_size();
    const long long tail = media->total_size() - tail_at;
    FILE* scratch = std::tmpfile();
    if (!scratch) return false;
    media->write(scratch);
    bool ok = std::fflush(scratch) == 0 && !std::ferror(scratch);
    std::vector<unsigned char> head(static_cast<size_t>(header)), added(static_cast<size_t>(tail));
    ok = ok && fseeko(scratch, 0, SEEK_SET) == 0 && std::fread(head.data(), 1, head.size(), scratch) == head.size();
    if (ok && tail > 0)
        ok = fseeko(scratch, tail_at, SEEK_SET) == 0 && std::fread(added.data(), 1, added.size(), scratch) == added.size();
    std::fclose(scratch);
    if (!ok) return false;
    out.emplace_back(0, std::move(head));
    if (tail > 0) out.emplace_back(tail_at, std::move(added));
    return true;
}

}  // namespace

int MOVReader::save(orvex_io::FileTransaction& file) {
    if (!root_) return orvex_error_code::bad_argument;
    if (file.status() != orvex_error_code::ok) return file.status();
    if (truncated()) return orvex_error_code::file_truncated;
    if (free_space_.done() && moov_in_front() && free_space_.counter() < 0) return orvex_mov_save_refused;
    const long long physical = static_cast<long long>(file.length());
    if (physical < file_atoms_end_) return orvex_error_code::file_truncated;

    // Plan the layout: every atom from offset 0, one after another.
    std::vector<Piece> pieces;
    long long at = 0;
    for (unsigned i = 0; i < root_->childs(); ++i) {
        MOVAtom* child = root_->get_child(i);
        const long long length = current_length(child);
        const bool media = child->id() == mdat && dynamic_cast<MDATAtom*>(child);
        const bool wide_atom = child->id() == wide && dynamic_cast<WIDEAtom*>(child);
        if (length < 8) return orvex_mov_save_refused;
        if (media) {
            // Its payload is never rewritten: it must not move, and its
            // header must be able to hold its size.
            if (at != child->position()) return orvex_mov_save_refused;
            if (!static_cast<MDATAtom*>(child)->large() && length > 0xFFFFFFFFLL) return orvex_mov_save_refused;
        } else if (wide_atom && length > 8 && at != child->position()) {
            return orvex_mov_save_refused;
        } else if (length > 0xFFFFFFFFLL) {
            return orvex_mov_save_refused;
        }
        pieces.push_back({child, at, length, media, {}});
        at += length;
    }
    const long long end = at;
    const long long old_end = file_atoms_end_;
    // Bytes behind the last atom that the walk never read (it stops at an
    // all-zero header) are not ours to overwrite.
    if (physical > old_end && end > old_end) return orvex_mov_save_refused;

    // Every byte to write, worked out before the first one is written.
    std::vector<orvex_io::FileTransaction::Piece> front, behind;
    for (Piece& piece : pieces) {
        std::vector<std::pair<long long, std::vector<unsigned char>>> parts;
        if (piece.in_place) {
            if (!render_media(static_cast<MDATAtom*>(piece.atom), parts)) return orvex_mov_save_refused;
        } else {
            if (!render(piece.atom, piece.length, piece.bytes)) return orvex_mov_save_refused;
            parts.emplace_back(0, std::move(piece.bytes));
        }
        for (auto& part : parts) {
            const long long w = piece.at + part.first;
            // Atoms that land beyond the old end of the atoms (a movie atom
            // moved behind the media data) go to disk first: until the old
            // copy is overwritten, the file always holds a complete movie atom.
            (w >= old_end ? behind : front).push_back({static_cast<uint64_t>(w), std::move(part.second)});
        }
    }
    if (!behind.empty())
        if (int r = file.write(behind)) return r;
    if (int r = file.write(front)) return r;

    // What the atoms used to cover behind the new end belongs to no atom
    // now: a free atom takes it, or, too short for one, the file ends.
    if (end < old_end) {
        const long long gap = old_end - end;
        if (gap >= 8) {
            const std::vector<unsigned char> free_atom = filler(gap);
            if (int r = file.write(static_cast<uint64_t>(end), free_atom.data(), free_atom.size())) return r;
        } else if (physical == old_end) {
            if (int r = file.truncate(static_cast<uint64_t>(end))) return r;
            file_atoms_end_ = end;
            file_length_ = end;
        } else {
            // Bytes behind that were never ours: only zero the stretch.
            static const unsigned char zeros[8] = {0};
            if (int r = file.write(static_cast<uint64_t>(end), zeros, static_cast<size_t>(gap))) return r;
        }
    } else {
        file_atoms_end_ = end;
        file_length_ = std::max(physical, end);
    }
    return orvex_error_code::ok;
}

int MOVReader::save(const char* path) {
    if (!path) return orvex_error_code::bad_argument;
    orvex_io::FileTransaction file(path);
    const int result = save(file);
    if (result != orvex_error_code::ok) {
        // The save's failure is what the caller hears; a journal that could
        // not be played back stays beside the file for the next open.
        (void)file.rollback();
        return result;
    }
    return file.commit();
}
