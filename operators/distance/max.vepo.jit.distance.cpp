// The Max side of vepo.jit.distance.
#include "vepo/framework.hpp"

VEPO_MAX_SIDE(vepo_jit_distance)
