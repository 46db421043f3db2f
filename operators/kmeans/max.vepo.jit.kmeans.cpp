// The Max side of vepo.jit.kmeans.
#include "vepo/framework.hpp"

VEPO_MAX_SIDE(vepo_jit_kmeans)
