// ordo.savebang: bangs its outlet whenever the patcher that holds it is saved.
#include <cstring>

#include "commonsyms.h"
#include "ext.h"
#include "ext_obex.h"
#include "pontra.h"
#include "vepo/description.hpp"

namespace {

// The t_object header must stay the first member: the host handles an instance through a plain
// object pointer and reads its own fields from the start of the record.
struct _savebang {
  t_object ob;
  void* outlet;
};

// Null until main has registered the class; savebang_new allocates from it.
t_class* s_savebang_class = nullptr;

constexpr char kHelp[] = "sends a bang when the containing patcher is saved";
// 49 characters plus the terminating zero make 50, so a change to the text has to change this
// number too.
static_assert(sizeof kHelp == 50, "the help text is copied with its terminating zero");

_savebang* savebang_new() {
  auto* x = static_cast<_savebang*>(object_alloc(s_savebang_class));
  if (!x) return nullptr;
  // A null message type makes an outlet that is not tied to one kind of message.
  x->outlet = outlet_new(x, nullptr);
  if (!x->outlet) {
    // Without an outlet a save would have nowhere to bang.
    freeobject(x);
    return nullptr;
  }
  return x;
}

// Nothing to release here: the instance's only resource is its outlet, which the host disposes of
// along with the object.
void savebang_free(_savebang*) {}

constexpr vepo::PortDescription kInlets[] = {
    {.name = "inlet",
     .digest = "takes no messages of its own: the object answers its patcher being saved",
     .picture = vepo::Picture::none},
};
constexpr vepo::PortDescription kOutlets[] = {
    {.name = "bang",
     .digest = "a bang each time the patcher that holds the object is saved",
     .picture = vepo::Picture::none},
};

constexpr const char* kSeeAlso[] = {"loadbang", "closebang", "thispatcher"};

const vepo::ObjectDescription kDescription{
    .object_name = "ordo.savebang",
    .jit_class_name = "",
    .digest = "Bangs whenever its patcher is saved",
    .description = "Put the object in a patcher: every time that patcher is saved, also as part "
                   "of a parent patcher, the object sends one bang out of its outlet, during "
                   "the save. Use it to write settings to a file, back up presets or mark a "
                   "version whenever the patch is saved. A patcher that is never saved never "
                   "bangs; the object has no arguments and no attributes.",
    .family = "patcher",
    .record_size = sizeof(_savebang),
    .single_planecount = false,
    .inputs = kInlets,
    .outputs = kOutlets,
    .attributes = {},
    .matrices = {},
    .see_also = kSeeAlso,
};

// Hands out the address of a constant with static lifetime, so the caller has nothing to free.
const vepo::ObjectDescription* savebang_description() { return &kDescription; }

void savebang_save(_savebang* x, t_symbol*, long, t_atom*) { outlet_bang(x->outlet); }

// Inlet and outlet get the same text, since the arguments that tell them apart are ignored. The
// host's buffer must hold at least 50 bytes.
void savebang_assist(_savebang*, void*, long, long, char* text) {
  std::memcpy(text, kHelp, sizeof kHelp);
}

// The host registers every function under one pointer type and calls it with its own signature.
template <class R, class... A>
method as_method(R (*fn)(A...)) {
  // Passing through void (*)() avoids compiler warnings about casting between unlike function
  // types.
  return reinterpret_cast<method>(reinterpret_cast<void (*)()>(fn));
}

}  // namespace

C74_EXPORT int main() {
  pontra_init();
  // Has to run before _common_symbols is read for s_box below.
  common_symbols_init();
  t_class* c = class_new("ordo.savebang", as_method(savebang_new), as_method(savebang_free),
                         sizeof(_savebang), nullptr, A_NOTHING, 0);
  // A_CANT leaves the arguments unchecked and keeps patch messages from calling the method, so its
  // signature must match the host's call.
  class_addmethod(c, as_method(savebang_save), "save", A_CANT, 0);
  class_addmethod(c, as_method(savebang_assist), "assist", A_CANT, 0);
  class_addmethod(c, as_method(savebang_description), vepo::kDescriptionMethod, A_CANT, 0);
  class_register(_common_symbols->s_box, c);
  s_savebang_class = c;
  return 0;
}
