// The Max side of vepo.jit.svd.
#include <cstddef>

#include "vepo/framework.hpp"

struct t_max_vepo_jit_svd {
  t_object ob;
  void* obex;
};

t_messlist* max_vepo_jit_svd_class = nullptr;

t_jit_err vepo_jit_svd_init();

void* max_vepo_jit_svd_new(t_symbol*, long argc, t_atom* argv) {
  return vepo::max_object_new(max_vepo_jit_svd_class, "vepo_jit_svd",
                              "vepo.jit.svd", argc, argv);
}

void max_vepo_jit_svd_free(t_max_vepo_jit_svd* x) { vepo::max_object_free(x); }

VEPO_MAIN() {
  vepo_jit_svd_init();
  vepo::max_class_setup(&max_vepo_jit_svd_class, max_vepo_jit_svd_new,
                        max_vepo_jit_svd_free, sizeof(t_max_vepo_jit_svd),
                        offsetof(t_max_vepo_jit_svd, obex), "vepo_jit_svd");
  return 0;
}
