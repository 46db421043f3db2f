#include "pontra.h"

namespace {
int init_count = 0;
}

int pontra_init() {
  ++init_count;
  return 0;
}

int pontra_init_count() { return init_count; }
