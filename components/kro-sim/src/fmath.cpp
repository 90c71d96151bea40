/*
 * Builds the routines of fmath_impl.hpp in the kro_sim::fmath namespace.
 */
#include "kro_sim/fmath.hpp"

#define KRO_FMATH_NS kro_sim::fmath
#include "fmath_impl.hpp"
