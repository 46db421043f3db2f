// The host's own objects that help patchers use, written from their documented behaviour:
// loadbang, message, button, trigger, jit.matrix, jit.scanwrap, jit.pwindow, attrui, print,
// comment, panel; jit.cellblock, jit.world, jit.gl.mesh, jit.coerce and jit.op, which show results; prepend and
// pcontrol, which open help patchers; jsui and js, which draw a help patcher's header.
#pragma once

#include <memory>
#include <string>

#include "patch.hpp"

namespace cli::patch {

// What a box of the file says about itself.
struct BoxSpec {
  std::string id;
  std::string maxclass;  // "newobj", "message", "button", "jit.pwindow", ...
  std::string text;      // box text: the object's name and arguments, or a message's contents
  PatcherPath patcher = std::make_shared<const std::string>();  // the subpatchers that hold it
  std::string varname;
  std::string attr;                 // attrui: the attribute it shows
  std::vector<Atom> initial_value;  // attrui: the value it sends at load
  double width = 0, height = 0;     // the size its patching_rect gives, 0 without one
};

// The text that names the box in messages: box text, or the class and a message's contents.
std::string display_text(const BoxSpec& spec);

// The box that `spec` describes, or null when its class is none of the host's objects above.
// A box of a known class with arguments it cannot take is refused with a usage error.
std::unique_ptr<Node> make_host_object(const BoxSpec& spec, Run& run);

}  // namespace cli::patch
