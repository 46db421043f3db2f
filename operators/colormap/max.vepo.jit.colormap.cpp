// The Max side of vepo.jit.colormap.
#include <cstddef>

#include "vepo/framework.hpp"

struct t_max_vepo_jit_colormap {
  t_object ob;
  void* obex;
};

t_messlist* max_vepo_jit_colormap_class = nullptr;

t_jit_err vepo_jit_colormap_init();

void* max_vepo_jit_colormap_new(t_symbol*, long argc, t_atom* argv) {
  return vepo::max_object_new(max_vepo_jit_colormap_class, "vepo_jit_colormap",
                              "vepo.jit.colormap", argc, argv);
}

void max_vepo_jit_colormap_free(t_max_vepo_jit_colormap* x) { vepo::max_object_free(x); }

VEPO_MAIN() {
  vepo_jit_colormap_init();
  vepo::max_class_setup(&max_vepo_jit_colormap_class, max_vepo_jit_colormap_new,
                        max_vepo_jit_colormap_free, sizeof(t_max_vepo_jit_colormap),
                        offsetof(t_max_vepo_jit_colormap, obex), "vepo_jit_colormap");
  return 0;
}
