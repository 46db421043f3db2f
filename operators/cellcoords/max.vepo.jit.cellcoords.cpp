// The Max side of vepo.jit.cellcoords.
#include <cstddef>

#include "vepo/framework.hpp"

struct t_max_vepo_jit_cellcoords {
  t_object ob;
  void* obex;
};

t_messlist* max_vepo_jit_cellcoords_class = nullptr;

t_jit_err vepo_jit_cellcoords_init();

void* max_vepo_jit_cellcoords_new(t_symbol*, long argc, t_atom* argv) {
  return vepo::max_object_new(max_vepo_jit_cellcoords_class, "vepo_jit_cellcoords",
                              "vepo.jit.cellcoords", argc, argv);
}

void max_vepo_jit_cellcoords_free(t_max_vepo_jit_cellcoords* x) { vepo::max_object_free(x); }

VEPO_MAIN() {
  vepo_jit_cellcoords_init();
  vepo::max_class_setup(&max_vepo_jit_cellcoords_class, max_vepo_jit_cellcoords_new,
                        max_vepo_jit_cellcoords_free, sizeof(t_max_vepo_jit_cellcoords),
                        offsetof(t_max_vepo_jit_cellcoords, obex), "vepo_jit_cellcoords");
  return 0;
}
