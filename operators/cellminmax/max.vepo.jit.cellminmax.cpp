// The Max side of vepo.jit.cellminmax.
#include <cstddef>

#include "vepo/framework.hpp"

struct t_max_vepo_jit_cellminmax {
  t_object ob;
  void* obex;
};

t_messlist* max_vepo_jit_cellminmax_class = nullptr;

t_jit_err vepo_jit_cellminmax_init();

void* max_vepo_jit_cellminmax_new(t_symbol*, long argc, t_atom* argv) {
  return vepo::max_object_new(max_vepo_jit_cellminmax_class, "vepo_jit_cellminmax",
                              "vepo.jit.cellminmax", argc, argv);
}

void max_vepo_jit_cellminmax_free(t_max_vepo_jit_cellminmax* x) { vepo::max_object_free(x); }

VEPO_MAIN() {
  vepo_jit_cellminmax_init();
  vepo::max_class_setup(&max_vepo_jit_cellminmax_class, max_vepo_jit_cellminmax_new,
                        max_vepo_jit_cellminmax_free, sizeof(t_max_vepo_jit_cellminmax),
                        offsetof(t_max_vepo_jit_cellminmax, obex), "vepo_jit_cellminmax");
  return 0;
}
