// The Max side of vepo.jit.quicksort.
#include "vepo/framework.hpp"

VEPO_MAX_SIDE(vepo_jit_quicksort)
