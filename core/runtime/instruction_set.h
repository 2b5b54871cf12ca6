// Processor features, probed once on first use. Only AVX2 selects code;
// tests may force it off to compare the vector path with the plain one.
#pragma once

struct InstructionSet {
    bool ssse3 = false;
    bool sse41 = false;
    bool sse42 = false;
    bool avx = false;
    bool avx2 = false;

    static const InstructionSet& get();
    // For tests: make get() report AVX2 as absent (true) or as probed.
    static void force_no_avx2(bool off);
};
