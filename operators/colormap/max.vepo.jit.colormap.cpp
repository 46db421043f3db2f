// The Max side of vepo.jit.colormap.
#include "vepo/framework.hpp"

VEPO_MAX_SIDE(vepo_jit_colormap)
