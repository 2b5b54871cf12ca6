// Constants of the forward DCT, shared by the plain and the vector code.
#pragma once

#include <cstdint>

namespace ProRes {
namespace fdct {

constexpr int16_t tg_1_16 = 13036;
constexpr int16_t tg_2_16 = 27146;
constexpr int16_t tg_3_16_minus1 = -21746;
constexpr int16_t half_cos_4_16 = 23170;

// Row weights W0..W6 by table: rows 0/4, 1/7, 2/6, 3/5.
struct RowWeights {
    int16_t w[7];
};
constexpr RowWeights tab_f[4] = {
    {{16384, 22725, 19266, 12873, 4520, 21407, 8867}},
    {{22725, 31521, 26722, 17855, 6270, 29692, 12299}},
    {{21407, 29692, 25172, 16819, 5906, 27969, 11585}},
    {{19266, 26722, 22654, 15137, 5315, 25172, 10426}},
};
// Table of intermediate row u.
constexpr int table_of_row[8] = {0, 1, 2, 3, 0, 3, 2, 1};

constexpr int32_t round_frw_row_h = 131072;
constexpr int32_t round_frw_row_l[8] = {131072, 330955, 216699, 28439, 131072, 79581, 216699, 149153};

// The weights of the eight outputs on (e0, e1, e2, e3) and (o0, o1, o2,
// o3) for table t; rows 0/4 carry 16385 and 16383 on e1 and e3.
struct RowMatrix {
    int16_t even[4][4];  // X0, X2, X4, X6
    int16_t odd[4][4];   // X1, X3, X5, X7
};
constexpr RowMatrix row_matrix(int t) {
    const int16_t W0 = tab_f[t].w[0], W1 = tab_f[t].w[1], W2 = tab_f[t].w[2], W3 = tab_f[t].w[3];
    const int16_t W4 = tab_f[t].w[4], W5 = tab_f[t].w[5], W6 = tab_f[t].w[6];
    const int16_t W0e1 = t == 0 ? 16385 : W0;
    const int16_t W0e3 = t == 0 ? 16383 : W0;
    RowMatrix m{};
    const int16_t ev[4][4] = {
        {W0, W0e1, W0, W0e3},
        {W5, W6, static_cast<int16_t>(-W6), static_cast<int16_t>(-W5)},
        {W0, static_cast<int16_t>(-W0e1), static_cast<int16_t>(-W0), W0e3},
        {W6, static_cast<int16_t>(-W5), W5, static_cast<int16_t>(-W6)},
    };
    const int16_t od[4][4] = {
        {W1, W2, W3, W4},
        {W2, static_cast<int16_t>(-W4), static_cast<int16_t>(-W1), static_cast<int16_t>(-W3)},
        {W3, static_cast<int16_t>(-W1), W4, W2},
        {W4, static_cast<int16_t>(-W3), W2, static_cast<int16_t>(-W1)},
    };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            m.even[i][j] = ev[i][j];
            m.odd[i][j] = od[i][j];
        }
    return m;
}

}  // namespace fdct
}  // namespace ProRes

namespace ProRes {
namespace fdct {
inline constexpr RowMatrix row_matrices[4] = {row_matrix(0), row_matrix(1), row_matrix(2), row_matrix(3)};
}  // namespace fdct
}  // namespace ProRes
