// The Max side of vepo.jit.timecube.
#include "vepo/framework.hpp"

VEPO_MAX_SIDE(vepo_jit_timecube)
