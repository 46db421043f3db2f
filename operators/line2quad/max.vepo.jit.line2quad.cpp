// The Max side of vepo.jit.line2quad.
#include "vepo/framework.hpp"

VEPO_MAX_SIDE(vepo_jit_line2quad)
