#include "mov/mov_inplace_writer.h"

#include "mov/mdat_atom.h"
#include "mov/mov_reader.h"

// A damaged chunk table must not aim a frame at the movie atom or any
// other atom's bytes.
bool ORVEXMOVInplaceWriter::slot_allowed(uint64_t offset, uint64_t slot) const {
    auto* model = dynamic_cast<const MOVReader*>(frame_index());
    if (!model || !model->root()) return true;  // no atom tree to check against
    MOVAtom* root = model->root();
    for (unsigned i = 0; i < root->childs(); ++i) {
        auto* media = dynamic_cast<MDATAtom*>(root->get_child(i));
        if (!media) continue;
        const uint64_t start = static_cast<uint64_t>(media->position() + media->header_size());
        const uint64_t end = static_cast<uint64_t>(media->position() + media->stored_size());
        if (offset >= start && offset <= end && slot <= end - offset) return true;
    }
    return false;
}
