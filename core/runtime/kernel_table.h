// One table of kernels per area, one per kernel level, filled once: the
// plain kernels first, then each vector kernel the level allows. Callers
// take the table of the current level, which never exceeds what the
// processor has, so no vector instruction runs on a processor without it.
#pragma once

#include "runtime/instruction_set.h"

template <class Table>
class KernelTables {
public:
    // fill(level) returns the table of that level.
    explicit KernelTables(Table (*fill)(KernelLevel)) {
        for (int l = 0; l < kKernelLevels; ++l) tables_[l] = fill(static_cast<KernelLevel>(l));
    }
    // The table of `level`, lowered to the current level.
    const Table& at(KernelLevel level) const {
        const KernelLevel now = InstructionSet::get().level();
        return tables_[static_cast<int>(level < now ? level : now)];
    }
    const Table& current() const { return tables_[static_cast<int>(InstructionSet::get().level())]; }

private:
    Table tables_[kKernelLevels];
};

// The tables that Fill makes, built on first use.
template <auto Fill>
const auto& kernel_tables() {
    using Table = decltype(Fill(KernelLevel::plain));
    static const KernelTables<Table> tables(Fill);
    return tables;
}
