// The Max side of vepo.jit.cellcoords.
#include "vepo/framework.hpp"

VEPO_MAX_SIDE(vepo_jit_cellcoords)
