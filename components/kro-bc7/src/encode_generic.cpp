// The block search for the baseline instruction set.
#define KRO_BC7_SEARCH_PATH generic
#include "encode_search.hpp"
