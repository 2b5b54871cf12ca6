/*
 * Keeps the time-to-sample runs with each run's sample count turned into a running end: the number
 * of samples in that run and all earlier ones. This lets a sample's duration be found by binary
 * search. read builds the totals from the file's count/duration pairs, and write turns them back
 * into counts by subtracting the previous end. add_entry appends a run of one sample.
 */
#include "mov/stts_atom.h"

#include <algorithm>
#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

STTSAtom::STTSAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::stts, position, size, parent) {}

std::shared_ptr<MOVAtom> STTSAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) STTSAtom(position, size, parent));
}

bool STTSAtom::read(Reader* reader) {
    uint32_t count = 0;
    if (!read_table_start(reader, 8, "entry", &count)) return false;
    entries_.clear();
    entries_.reserve(count);
    // The total is kept in 64 bits so that passing 32 bits can be detected after each addition.
    uint64_t end = 0;
    for (uint32_t i = 0; i < count; ++i) {
        end += read_be32(reader);
        const uint32_t duration = read_be32(reader);
        // A running total past 32 bits cannot be searched; the table is corrupt.
        if (end > UINT32_MAX) return atom_read_fail(this, "sample count beyond 32 bits");
        entries_.push_back({static_cast<uint32_t>(end), duration});
    }
    return check_end(reader);
}

void STTSAtom::write(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
    write_be32(stream, static_cast<uint32_t>(entries_.size()));
    uint32_t previous = 0;
    for (const Entry& e : entries_) {
        // Ends never decrease, because each was built by adding an unsigned count, so this
        // difference is the run's original count.
        write_be32(stream, e.end - previous);
        write_be32(stream, e.duration);
        previous = e.end;
    }
}

unsigned STTSAtom::get_sample_duration(unsigned sample) const {
    // upper_bound finds the first run whose end exceeds the 0-based sample. With ends {3, 5},
    // samples 0–2 take the first duration, 3–4 the second, and 5 or more give 0.
    auto it = std::upper_bound(entries_.begin(), entries_.end(), sample,
                               [](unsigned s, const Entry& e) { return s < e.end; });
    return it == entries_.end() ? 0 : it->duration;
}

void STTSAtom::add_entry(unsigned duration) {
    // One more sample behind the existing runs (the first run on a new table).
    const uint32_t end = entries_.empty() ? 1 : entries_.back().end + 1;
    // Each call adds a separate run, even when the duration equals the last run's.
    entries_.push_back({end, duration});
    grow(8, false);
}
