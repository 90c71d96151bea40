// The block search built for AVX2. Every header is read before the target
// switch, so that inline functions shared with other files keep the
// baseline instruction set; only this file's own functions use AVX2.
#include "search_paths.hpp"

#if KRO_BC7_AVX2

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "tables.hpp"

#pragma GCC target("avx2")
#define KRO_BC7_SEARCH_PATH avx2
#include "encode_search.hpp"

#endif
