// QuickTime subcommands of the probe tool.
#include "probe.h"

#include "mov/atom.h"
#include "mov/fourcc.h"
#include "mov/mdat_atom.h"
#include "mov/noprop_atom.h"
#include "mov/reader.h"

#include <string>

namespace {

// The atom tree of a file, or null with a message on standard error.
std::shared_ptr<NOPROPAtom> read_tree(const std::string& path) {
    std::shared_ptr<Reader> reader = create_file_reader(path.c_str());
    if (!reader) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return nullptr;
    }
    std::shared_ptr<NOPROPAtom> root = NOPROPAtom::create_root(reader->length());
    if (!root || !root->read(reader.get())) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), atom_read_error().c_str());
        return nullptr;
    }
    return root;
}

void print_atoms(const MOVAtom* atom, int depth) {
    for (const auto& child : atom->children()) {
        long long size = child->size();
        // A size-0 media-data atom reports the extent it measured.
        if (auto* mdat = dynamic_cast<const MDATAtom*>(child.get())) size = mdat->stored_size();
        std::printf("%*s%s %lld %lld\n", depth * 2, "", mov::fourcc_text(child->id()).c_str(), child->position(), size);
        print_atoms(child.get(), depth + 1);
    }
}

int atoms(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: probe atoms FILE\n");
        return 2;
    }
    std::shared_ptr<NOPROPAtom> root = read_tree(args[0]);
    if (!root) return 1;
    print_atoms(root.get(), 0);
    return 0;
}

ProbeCommand reg_atoms("atoms", "FILE  (atom tree: fourcc offset size, two spaces per depth)", atoms);

}  // namespace
