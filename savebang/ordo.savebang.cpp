// ordo.savebang: bangs its outlet whenever the patcher that holds it is saved.
#include <cstring>

#include "pontra.h"
#include "vepo/host.h"

namespace {

struct _savebang {
  t_object ob;
  void* outlet;
};

void* s_savebang_class = nullptr;
t_common_symbols_table* _common_symbols = nullptr;

constexpr char kHelp[] = "sends a bang when the containing patcher is saved";
static_assert(sizeof kHelp == 50, "the help text is copied with its terminating zero");

void common_symbols_init() { _common_symbols = common_symbols_gettable(); }

_savebang* savebang_new() {
  auto* x = static_cast<_savebang*>(object_alloc(s_savebang_class));
  if (!x) return nullptr;
  x->outlet = outlet_new(x, nullptr);
  if (!x->outlet) {
    // Without an outlet a save would have nowhere to bang.
    freeobject(x);
    return nullptr;
  }
  return x;
}

void savebang_free(_savebang*) {}

void savebang_save(_savebang* x, t_symbol*, long, t_atom*) { outlet_bang(x->outlet); }

void savebang_assist(_savebang*, void*, long, long, char* text) {
  std::memcpy(text, kHelp, sizeof kHelp);
}

}  // namespace

__attribute__((visibility("default"))) int main() {
  pontra_init();
  common_symbols_init();
  void* c = class_new("ordo.savebang", savebang_new, savebang_free, sizeof(_savebang), 0, A_NOTHING, 0);
  class_addmethod(c, savebang_save, "save", A_CANT, 0);
  class_addmethod(c, savebang_assist, "assist", A_CANT, 0);
  class_register(_common_symbols->s_box, c);
  s_savebang_class = c;
  return 0;
}
