// The Max side of vepo.jit.sift.
#include <cstddef>

#include "vepo/framework.hpp"

struct t_max_vepo_jit_sift {
  t_object ob;
  void* obex;
};

t_messlist* max_vepo_jit_sift_class = nullptr;

t_jit_err vepo_jit_sift_init();

void* max_vepo_jit_sift_new(t_symbol*, long argc, t_atom* argv) {
  return vepo::max_object_new(max_vepo_jit_sift_class, "vepo_jit_sift",
                              "vepo.jit.sift", argc, argv);
}

void max_vepo_jit_sift_free(t_max_vepo_jit_sift* x) { vepo::max_object_free(x); }

VEPO_MAIN() {
  vepo_jit_sift_init();
  vepo::max_class_setup(&max_vepo_jit_sift_class, max_vepo_jit_sift_new,
                        max_vepo_jit_sift_free, sizeof(t_max_vepo_jit_sift),
                        offsetof(t_max_vepo_jit_sift, obex), "vepo_jit_sift");
  return 0;
}
