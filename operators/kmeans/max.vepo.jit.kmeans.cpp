// The Max side of vepo.jit.kmeans.
#include <cstddef>

#include "vepo/framework.hpp"

struct t_max_vepo_jit_kmeans {
  t_object ob;
  void* obex;
};

t_messlist* max_vepo_jit_kmeans_class = nullptr;

t_jit_err vepo_jit_kmeans_init();

void* max_vepo_jit_kmeans_new(t_symbol*, long argc, t_atom* argv) {
  return vepo::max_object_new(max_vepo_jit_kmeans_class, "vepo_jit_kmeans", "vepo.jit.kmeans",
                              argc, argv);
}

void max_vepo_jit_kmeans_free(t_max_vepo_jit_kmeans* x) { vepo::max_object_free(x); }

VEPO_MAIN() {
  vepo_jit_kmeans_init();
  vepo::max_class_setup(&max_vepo_jit_kmeans_class, max_vepo_jit_kmeans_new,
                        max_vepo_jit_kmeans_free, sizeof(t_max_vepo_jit_kmeans),
                        offsetof(t_max_vepo_jit_kmeans, obex), "vepo_jit_kmeans");
  return 0;
}
