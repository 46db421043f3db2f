// The Max side of vepo.jit.crossproduct.
#include <cstddef>

#include "vepo/framework.hpp"

struct t_max_vepo_jit_crossproduct {
  t_object ob;
  void* obex;
};

t_messlist* max_vepo_jit_crossproduct_class = nullptr;

t_jit_err vepo_jit_crossproduct_init();

void* max_vepo_jit_crossproduct_new(t_symbol*, long argc, t_atom* argv) {
  return vepo::max_object_new(max_vepo_jit_crossproduct_class, "vepo_jit_crossproduct",
                              "vepo.jit.crossproduct", argc, argv);
}

void max_vepo_jit_crossproduct_free(t_max_vepo_jit_crossproduct* x) { vepo::max_object_free(x); }

VEPO_MAIN() {
  vepo_jit_crossproduct_init();
  vepo::max_class_setup(&max_vepo_jit_crossproduct_class, max_vepo_jit_crossproduct_new,
                        max_vepo_jit_crossproduct_free, sizeof(t_max_vepo_jit_crossproduct),
                        offsetof(t_max_vepo_jit_crossproduct, obex), "vepo_jit_crossproduct");
  return 0;
}
