// The in-place save of MOVReader: every atom is written where the layout
// puts it, and nothing is written unless every media-data atom stays
// exactly where it is on disk.
#include "mov/mov_reader.h"

#include "mov/mov_atom_types.h"

#include <unistd.h>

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

bool put(FILE* stream, const void* bytes, size_t n) { return n == 0 || std::fwrite(bytes, 1, n, stream) == n; }

// A free atom covering [at, at + length); length >= 8.
bool write_filler(FILE* stream, long long at, long long length) {
    if (fseeko(stream, at, SEEK_SET) != 0) return false;
    unsigned char header[16] = {0};
    size_t header_size = 8;
    if (length <= 0xFFFFFFFFLL) {
        for (int i = 0; i < 4; ++i) header[i] = static_cast<unsigned char>(length >> (24 - 8 * i));
        std::memcpy(header + 4, "free", 4);
    } else {
        header[3] = 1;
        std::memcpy(header + 4, "free", 4);
        for (int i = 0; i < 8; ++i) header[8 + i] = static_cast<unsigned char>(length >> (56 - 8 * i));
        header_size = 16;
    }
    if (static_cast<long long>(header_size) > length) header_size = static_cast<size_t>(length);
    if (!put(stream, header, header_size)) return false;
    static const unsigned char zeros[4096] = {0};
    for (long long left = length - static_cast<long long>(header_size); left > 0;) {
        size_t n = static_cast<size_t>(left < 4096 ? left : 4096);
        if (!put(stream, zeros, n)) return false;
        left -= static_cast<long long>(n);
    }
    return true;
}

}  // namespace

int MOVReader::save(FILE* stream) {
    if (!root_ || !stream) return orvex_error_code::bad_argument;
    if (free_space_done_ && moov_in_front() && counter_ < 0) return orvex_mov_save_refused;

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
        pieces.push_back({child, at, length, media || wide_atom, {}});
        at += length;
    }
    const long long end = at;
    for (Piece& piece : pieces)
        if (!piece.in_place && !render(piece.atom, piece.length, piece.bytes)) return orvex_mov_save_refused;

    // Atoms that land beyond the old end of the atoms (a movie atom moved
    // behind the media data) go to disk first: until the old copy is
    // overwritten, the file always holds a complete movie atom.
    auto write_piece = [&](Piece& piece) {
        if (fseeko(stream, piece.at, SEEK_SET) != 0) return false;
        if (piece.in_place) {
            piece.atom->write(stream);
            return !std::ferror(stream) && ftello(stream) == piece.at + piece.length;
        }
        return put(stream, piece.bytes.data(), piece.bytes.size());
    };
    const long long old_end = file_atoms_end_;
    for (Piece& piece : pieces)
        if (!piece.in_place && piece.at >= old_end && !write_piece(piece)) return orvex_error_code::write_failed;
    if (std::fflush(stream) != 0) return orvex_error_code::write_failed;
    for (Piece& piece : pieces)
        if ((piece.in_place || piece.at < old_end) && !write_piece(piece)) return orvex_error_code::write_failed;

    // What the atoms used to cover behind the new end belongs to no atom
    // now: a free atom takes it, or, too short for one, the file ends.
    if (end < file_atoms_end_) {
        const long long gap = file_atoms_end_ - end;
        if (gap >= 8) {
            if (!write_filler(stream, end, gap)) return orvex_error_code::write_failed;
        } else {
            if (std::fflush(stream) != 0) return orvex_error_code::write_failed;
            if (fseeko(stream, 0, SEEK_END) != 0) return orvex_error_code::write_failed;
            if (ftello(stream) == file_atoms_end_) {
                if (ftruncate(fileno(stream), end) != 0) return orvex_error_code::write_failed;
                file_atoms_end_ = end;
            } else {
                // Bytes behind that were never ours: only zero the stretch.
                static const unsigned char zeros[8] = {0};
                if (fseeko(stream, end, SEEK_SET) != 0 || !put(stream, zeros, static_cast<size_t>(gap)))
                    return orvex_error_code::write_failed;
            }
        }
    } else {
        file_atoms_end_ = end;
    }
    if (std::fflush(stream) != 0 || std::ferror(stream)) return orvex_error_code::write_failed;
    return orvex_error_code::ok;
}
