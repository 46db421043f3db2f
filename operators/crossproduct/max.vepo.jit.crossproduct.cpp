// The Max side of vepo.jit.crossproduct.
#include "vepo/framework.hpp"

VEPO_MAX_SIDE(vepo_jit_crossproduct)
