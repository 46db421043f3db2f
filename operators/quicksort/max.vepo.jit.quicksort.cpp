// The Max side of vepo.jit.quicksort.
#include <cstddef>

#include "vepo/framework.hpp"

struct t_max_vepo_jit_quicksort {
  t_object ob;
  void* obex;
};

t_messlist* max_vepo_jit_quicksort_class = nullptr;

t_jit_err vepo_jit_quicksort_init();

void* max_vepo_jit_quicksort_new(t_symbol*, long argc, t_atom* argv) {
  return vepo::max_object_new(max_vepo_jit_quicksort_class, "vepo_jit_quicksort",
                              "vepo.jit.quicksort", argc, argv);
}

void max_vepo_jit_quicksort_free(t_max_vepo_jit_quicksort* x) { vepo::max_object_free(x); }

VEPO_MAIN() {
  vepo_jit_quicksort_init();
  vepo::max_class_setup(&max_vepo_jit_quicksort_class, max_vepo_jit_quicksort_new,
                        max_vepo_jit_quicksort_free, sizeof(t_max_vepo_jit_quicksort),
                        offsetof(t_max_vepo_jit_quicksort, obex), "vepo_jit_quicksort");
  return 0;
}
