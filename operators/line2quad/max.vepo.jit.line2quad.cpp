// The Max side of vepo.jit.line2quad.
#include <cstddef>

#include "vepo/framework.hpp"

struct t_max_vepo_jit_line2quad {
  t_object ob;
  void* obex;
};

t_messlist* max_vepo_jit_line2quad_class = nullptr;

t_jit_err vepo_jit_line2quad_init();

void* max_vepo_jit_line2quad_new(t_symbol*, long argc, t_atom* argv) {
  return vepo::max_object_new(max_vepo_jit_line2quad_class, "vepo_jit_line2quad",
                              "vepo.jit.line2quad", argc, argv);
}

void max_vepo_jit_line2quad_free(t_max_vepo_jit_line2quad* x) { vepo::max_object_free(x); }

VEPO_MAIN() {
  vepo_jit_line2quad_init();
  vepo::max_class_setup(&max_vepo_jit_line2quad_class, max_vepo_jit_line2quad_new,
                        max_vepo_jit_line2quad_free, sizeof(t_max_vepo_jit_line2quad),
                        offsetof(t_max_vepo_jit_line2quad, obex), "vepo_jit_line2quad");
  return 0;
}
