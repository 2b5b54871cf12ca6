// The child loop shared by the sample entries: children follow each other
// up to a given end, each created by FourCC.
#pragma once

#include "mov/atom.h"

// Reads child atoms of `parent` from the reader's position while at least
// 8 bytes are left before `end`, registering and appending each without
// changing any size. Fails on a child whose declared size does not fit
// before `end` (it would shift every later sibling) or whose own read
// fails. On success fewer than 8 bytes are left; the caller decides what
// they mean. `create` defaults to the factory.
bool read_child_atoms(MOVAtom* parent, Reader* reader, long long end, AtomCreateFn create = nullptr);
