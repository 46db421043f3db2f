// The Max side of vepo.jit.contourmap.
#include "vepo/framework.hpp"

VEPO_MAX_SIDE(vepo_jit_contourmap)
