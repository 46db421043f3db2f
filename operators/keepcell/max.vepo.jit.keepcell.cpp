// The Max side of vepo.jit.keepcell.
#include <cstddef>

#include "vepo/framework.hpp"

struct t_max_vepo_jit_keepcell {
  t_object ob;
  void* obex;
};

t_messlist* max_vepo_jit_keepcell_class = nullptr;

t_jit_err vepo_jit_keepcell_init();

void* max_vepo_jit_keepcell_new(t_symbol*, long argc, t_atom* argv) {
  return vepo::max_object_new(max_vepo_jit_keepcell_class, "vepo_jit_keepcell",
                              "vepo.jit.keepcell", argc, argv);
}

void max_vepo_jit_keepcell_free(t_max_vepo_jit_keepcell* x) { vepo::max_object_free(x); }

VEPO_MAIN() {
  vepo_jit_keepcell_init();
  vepo::max_class_setup(&max_vepo_jit_keepcell_class, max_vepo_jit_keepcell_new,
                        max_vepo_jit_keepcell_free, sizeof(t_max_vepo_jit_keepcell),
                        offsetof(t_max_vepo_jit_keepcell, obex), "vepo_jit_keepcell");
  return 0;
}
