// The Max side of vepo.jit.keepcell.
#include "vepo/framework.hpp"

VEPO_MAX_SIDE(vepo_jit_keepcell)
