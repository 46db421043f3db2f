/*
 * Counts pontra_init calls and notifies one replaceable observer, which already sees the raised
 * count.
 */
#include "pontra.h"

namespace {
int init_count = 0;
void (*init_observer)() = nullptr;
}  // namespace

int pontra_init() {
  ++init_count;
  if (init_observer) init_observer();
  return 0;
}

int pontra_init_count() { return init_count; }

void pontra_set_init_observer(void (*observer)()) { init_observer = observer; }
