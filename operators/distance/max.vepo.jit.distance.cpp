// The Max side of vepo.jit.distance.
#include <cstddef>

#include "vepo/framework.hpp"

struct t_max_vepo_jit_distance {
  t_object ob;
  void* obex;
};

t_messlist* max_vepo_jit_distance_class = nullptr;

t_jit_err vepo_jit_distance_init();

void* max_vepo_jit_distance_new(t_symbol*, long argc, t_atom* argv) {
  return vepo::max_object_new(max_vepo_jit_distance_class, "vepo_jit_distance",
                              "vepo.jit.distance", argc, argv);
}

void max_vepo_jit_distance_free(t_max_vepo_jit_distance* x) { vepo::max_object_free(x); }

VEPO_MAIN() {
  vepo_jit_distance_init();
  vepo::max_class_setup(&max_vepo_jit_distance_class, max_vepo_jit_distance_new,
                        max_vepo_jit_distance_free, sizeof(t_max_vepo_jit_distance),
                        offsetof(t_max_vepo_jit_distance, obex), "vepo_jit_distance");
  return 0;
}
