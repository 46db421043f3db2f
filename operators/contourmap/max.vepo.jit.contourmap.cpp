// The Max side of vepo.jit.contourmap.
#include <cstddef>

#include "vepo/framework.hpp"

struct t_max_vepo_jit_contourmap {
  t_object ob;
  void* obex;
};

t_messlist* max_vepo_jit_contourmap_class = nullptr;

t_jit_err vepo_jit_contourmap_init();

void* max_vepo_jit_contourmap_new(t_symbol*, long argc, t_atom* argv) {
  return vepo::max_object_new(max_vepo_jit_contourmap_class, "vepo_jit_contourmap",
                              "vepo.jit.contourmap", argc, argv);
}

void max_vepo_jit_contourmap_free(t_max_vepo_jit_contourmap* x) { vepo::max_object_free(x); }

VEPO_MAIN() {
  vepo_jit_contourmap_init();
  vepo::max_class_setup(&max_vepo_jit_contourmap_class, max_vepo_jit_contourmap_new,
                        max_vepo_jit_contourmap_free, sizeof(t_max_vepo_jit_contourmap),
                        offsetof(t_max_vepo_jit_contourmap, obex), "vepo_jit_contourmap");
  return 0;
}
