// The Max side of vepo.jit.svd.
#include "vepo/framework.hpp"

VEPO_MAX_SIDE(vepo_jit_svd)
