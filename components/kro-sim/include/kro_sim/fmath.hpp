#pragma once
// Elementary functions of the simulation. They give the same bits on every
// machine and at every optimisation level (the platform's maths library is
// never used for them); square root, floor and truncation are exact IEEE
// operations and come from <cmath>.

namespace kro_sim::fmath {

double sin(double x);
double cos(double x);
double acos(double x);
double exp(double x);
float sinf(float x);

}  // namespace kro_sim::fmath
