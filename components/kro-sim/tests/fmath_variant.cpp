// The maths routines under the namespace named by KRO_FMATH_NS, for the test
// that compares optimisation levels.
#include "fmath_impl.hpp"
