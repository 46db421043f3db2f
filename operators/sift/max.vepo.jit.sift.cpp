// The Max side of vepo.jit.sift.
#include "vepo/framework.hpp"

VEPO_MAX_SIDE(vepo_jit_sift)
