// The Max side of vepo.jit.cellminmax.
#include "vepo/framework.hpp"

VEPO_MAX_SIDE(vepo_jit_cellminmax)
