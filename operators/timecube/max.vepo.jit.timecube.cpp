// The Max side of vepo.jit.timecube.
#include <cstddef>

#include "vepo/framework.hpp"

struct t_max_vepo_jit_timecube {
  t_object ob;
  void* obex;
};

t_messlist* max_vepo_jit_timecube_class = nullptr;

t_jit_err vepo_jit_timecube_init();

void* max_vepo_jit_timecube_new(t_symbol*, long argc, t_atom* argv) {
  return vepo::max_object_new(max_vepo_jit_timecube_class, "vepo_jit_timecube",
                              "vepo.jit.timecube", argc, argv);
}

void max_vepo_jit_timecube_free(t_max_vepo_jit_timecube* x) { vepo::max_object_free(x); }

VEPO_MAIN() {
  vepo_jit_timecube_init();
  vepo::max_class_setup(&max_vepo_jit_timecube_class, max_vepo_jit_timecube_new,
                        max_vepo_jit_timecube_free, sizeof(t_max_vepo_jit_timecube),
                        offsetof(t_max_vepo_jit_timecube, obex), "vepo_jit_timecube");
  return 0;
}
