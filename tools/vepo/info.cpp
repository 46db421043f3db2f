/*
 * Prints a plain-text report on one object to standard output. print_description creates the
 * object as a host box and looks up its description: with a description, print_ports and
 * print_attributes merge its prose with what the live box reports; without one, print_registered
 * shows the box's own registration alone. Both paths format port settings through port_settings,
 * so a described port is first turned into the host's settings type by settings_of. The box
 * decides how many ports and attributes appear, and the description adds text where it matches by
 * index or by name.
 */
#include "info.hpp"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "reference_page.hpp"
#include "vepo/description.hpp"

namespace cli {

namespace {

// Words of `text` on lines of at most `width` characters, each starting with `indent`.
std::string wrapped(std::string_view text, const std::string& indent, std::size_t width = 78) {
  // Splitting on whitespace also swallows line breaks and runs of spaces, so the text's own layout
  // is lost and empty text gives an empty string.
  std::istringstream words{std::string(text)};
  std::string out, line, word;
  while (words >> word) {
    // The 1 is the space before the word. With a 6-character indent and 65 characters on the line,
    // a 6-letter word still fits (6 + 65 + 1 + 6 = 78) and a 7-letter one starts a new line. A
    // word too long for the width gets a line to itself, unbroken.
    if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
      out += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += indent + line + "\n";
  return out;
}

// A port's settings as the host keeps them; a plane count of at least 1 and at most 32 is the
// host's default and goes unsaid.
std::string port_settings(const host::PortSettings& p) {
  std::string s;
  auto add = [&s](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
  std::string types;
  for (const std::string& t : p.types) types += (types.empty() ? "" : " ") + t;
  if (!types.empty()) add("types " + types);
  if (p.nolink) add("not linked to the left input");
  if (!p.dimlink) add("own dimensions");
  if (!p.typelink) add("own type");
  if (!p.planelink) add("own plane count");
  // Equal limits are said once, as an exact count. Otherwise a minimum of 0 and a maximum of
  // JIT_MATRIX_MAX_PLANECOUNT go unsaid: limits of 2 and 4 give "at least 2 plane(s), at most 4
  // plane(s)".
  if (p.minplanecount == p.maxplanecount) {
    add(std::to_string(p.minplanecount) + " plane(s)");
  } else {
    if (p.minplanecount > 0) add("at least " + std::to_string(p.minplanecount) + " plane(s)");
    if (p.maxplanecount < JIT_MATRIX_MAX_PLANECOUNT) {
      add("at most " + std::to_string(p.maxplanecount) + " plane(s)");
    }
  }
  if (p.copy_adapt) add("takes the incoming matrix's shape");
  return s;
}

// The description says what a port has of its own, the host what it links, so the three own_ flags
// are inverted. The maximum is set to the host's limit, which port_settings leaves unsaid unless
// the minimum equals it. Null entries in the type list are skipped.
host::PortSettings settings_of(const vepo::PortDescription& p) {
  host::PortSettings s;
  s.nolink = p.nolink;
  s.dimlink = !p.own_dim;
  s.typelink = !p.own_type;
  s.planelink = !p.own_planes;
  s.minplanecount = p.minplanecount;
  s.maxplanecount = JIT_MATRIX_MAX_PLANECOUNT;
  s.copy_adapt = p.copy_adapt;
  for (const char* t : p.types) {
    if (t) s.types.emplace_back(t);
  }
  return s;
}

void print_ports(const char* heading, const std::span<const vepo::PortDescription> ports,
                 const host::Box& box, bool outlets) {
  std::cout << heading << "\n";
  const int count = outlets ? box.outlet_count() : box.inlet_count();
  // The box's count rules the loop, so a port beyond the descriptions is still listed, with its
  // assist text. The dumpout outlet is recognised by that text alone.
  for (int i = 0; i < count; ++i) {
    const auto index = static_cast<std::size_t>(i);
    if (index < ports.size()) {
      const vepo::PortDescription& p = ports[index];
      std::cout << "  " << i + 1 << " " << p.name << ": " << p.digest << "\n";
      if (const std::string s = port_settings(settings_of(p)); !s.empty()) {
        std::cout << "      " << s << "\n";
      }
    } else if (outlets && box.assist(true, i) == "dumpout") {
      std::cout << "  " << i + 1 << " dumpout: attribute values asked for with \"getNAME\", and "
                << "the wrapper's replies\n";
    } else {
      std::cout << "  " << i + 1 << " " << box.assist(outlets, i) << "\n";
    }
  }
}

// A metadata value of the attribute as the host keeps it, or "".
std::string metadata(const host::AttributeValue& a, std::string_view key) {
  for (const auto& [name, value] : a.metadata) {
    if (name == key) return host::format_atoms(value);
  }
  return "";
}

// An "enumindex" attribute's menu, each entry quoted where it has more than one word.
std::string menu_of(const host::AttributeValue& a) {
  std::string menu;
  for (const auto& [name, value] : a.metadata) {
    if (name != "enumvals") continue;
    for (const t_atom& entry : value) {
      std::string text = host::format_atoms({entry});
      if (text.find(' ') != std::string::npos) text = "\"" + text + "\"";
      menu += (menu.empty() ? "" : " ") + text;
    }
  }
  return menu;
}

void print_attributes(const vepo::ObjectDescription& d, const host::Box& box) {
  // A description without attributes prints no section, even if the box reports some.
  if (d.attributes.empty()) return;
  std::cout << "attributes\n";
  for (const host::AttributeValue& a : box.attributes()) {
    // Stays null for an attribute that the box has and the description lacks; such an attribute is
    // printed without its range and prose.
    const vepo::AttributeDescription* described = nullptr;
    for (const auto& candidate : d.attributes) {
      if (a.name == candidate.name) described = &candidate;
    }
    std::cout << "  @" << a.name << "  " << a.type;
    if (a.array) std::cout << "[" << a.size << "]";
    std::cout << "  default " << host::format_atoms(a.values);
    if (described) {
      std::cout << "  range " << range_text(described->minimum, described->maximum);
    }
    std::cout << "\n      label \"" << metadata(a, "label") << "\"";
    if (const std::string style = metadata(a, "style"); !style.empty()) {
      std::cout << ", style " << style;
      // The menu is looked up only for an attribute with a style, and is left out when there are
      // no "enumvals".
      if (const std::string menu = menu_of(a); !menu.empty()) std::cout << " (" << menu << ")";
    }
    std::cout << ", category " << metadata(a, "category") << ", order " << metadata(a, "order")
              << (metadata(a, "basic") == "1" ? ", basic" : "") << "\n";
    if (!described) continue;
    std::cout << wrapped(described->description, "      ");
    std::cout << wrapped(std::string("Outside the range: ") + described->outside, "      ");
  }
}

// The host's attribute flags by the names the SDK gives them.
std::string flag_names(long flags) {
  static const std::pair<long, const char*> names[] = {
      {JIT_ATTR_GET_OPAQUE, "get opaque"},
      {JIT_ATTR_SET_OPAQUE, "set opaque"},
      {JIT_ATTR_GET_OPAQUE_USER, "get opaque to patches"},
      {JIT_ATTR_SET_OPAQUE_USER, "set opaque to patches"},
      {JIT_ATTR_GET_DEFER, "get defer"},
      {JIT_ATTR_GET_USURP, "get usurp"},
      {JIT_ATTR_GET_DEFER_LOW, "get defer low"},
      {JIT_ATTR_GET_USURP_LOW, "get usurp low"},
      {JIT_ATTR_SET_DEFER, "set defer"},
      {JIT_ATTR_SET_USURP, "set usurp"},
      {JIT_ATTR_SET_DEFER_LOW, "set defer low"},
      {JIT_ATTR_SET_USURP_LOW, "set usurp low"}};
  // The number is shown beside the names so that bits missing from the table stay visible; flags
  // of 0 give "0x00000000" alone.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(flags));
  std::string named;
  for (const auto& [flag, name] : names) {
    if (flags & flag) named += (named.empty() ? "" : ", ") + std::string(name);
  }
  return named.empty() ? hex : std::string(hex) + " (" + named + ")";
}

// What a class without our description registered: its ports with their settings, its
// attributes with type, size and flags, its methods.
void print_registered(const host::Box& box, const std::string& name) {
  const std::string jit_class = box.jit_class_name();
  std::cout << name << ": no description of ours; as its classes registered it";
  if (!jit_class.empty()) std::cout << " (Jitter class " << jit_class << ")";
  std::cout << "\n";
  for (const bool outlets : {false, true}) {
    std::cout << (outlets ? "outlets" : "inlets") << "\n";
    const int matrices = outlets ? box.matrix_outlet_count() : box.matrix_inlet_count();
    const int count = outlets ? box.outlet_count() : box.inlet_count();
    for (int i = 0; i < count; ++i) {
      std::cout << "  " << i + 1 << " " << box.assist(outlets, i) << "\n";
      // Ports numbered from the matrix count on carry no matrix settings, so their assist text is
      // all there is to print.
      if (i >= matrices) continue;
      host::PortSettings settings = box.port_settings(outlets, i);
      // Changed in this local copy only: port_settings prints a minimum above 0, so a 1 left here
      // would be said for each such port.
      if (settings.minplanecount == 1) settings.minplanecount = 0;  // the host's default
      if (const std::string s = port_settings(settings); !s.empty()) {
        std::cout << "      " << s << "\n";
      }
    }
  }
  const std::vector<host::AttributeValue> attributes = box.attributes();
  if (!attributes.empty()) std::cout << "attributes\n";
  for (const host::AttributeValue& a : attributes) {
    std::cout << "  @" << a.name << "  " << a.type;
    if (a.array) std::cout << "[" << a.size << "]";
    // An attribute that can't be read is still listed, with its type and flags but no default.
    if (a.readable()) std::cout << "  default " << host::format_atoms(a.values);
    std::cout << "\n      flags " << flag_names(a.flags) << "\n";
    std::string metadata_line;
    for (const auto& [key, value] : a.metadata) {
      std::string text = host::format_atoms(value);
      if (text.find(' ') != std::string::npos) text = "\"" + text + "\"";
      metadata_line += (metadata_line.empty() ? "" : ", ") + key + " " + text;
    }
    if (!metadata_line.empty()) std::cout << "      " << metadata_line << "\n";
  }
  const auto methods = box.jit_methods();
  if (!methods.empty()) std::cout << "methods\n";
  for (const auto& [method_name, by_message] : methods) {
    std::cout << "  " << method_name << (by_message ? "" : "  (called by the host, not by a message)")
              << "\n";
  }
}

}  // namespace

void print_description(host::Runtime& rt, const std::string& name) {
  host::Box box = rt.create(name);
  // Null when the class has no description, which selects print_registered below. A box that could
  // not be created is dealt with first, as both reports read from it.
  const vepo::ObjectDescription* d = rt.description(name);
  if (!box) {
    std::cout << name << ": could not be created\n";
    return;
  }
  if (!d) {
    print_registered(box, name);
    return;
  }
  std::cout << d->object_name << ": " << d->digest << "\n";
  std::cout << "  family " << d->family;
  // Looks at the first character, so an empty name is left out; the pointer itself must not be
  // null. The discussion below is tested the same way.
  if (*d->jit_class_name) std::cout << ", Jitter class " << d->jit_class_name;
  std::cout << "\n\n" << wrapped(d->description, "  ") << "\n";
  print_ports("inlets", d->inputs, box, false);
  print_ports("outlets", d->outputs, box, true);
  print_attributes(*d, box);
  if (!d->matrices.empty()) {
    std::cout << "internal matrices\n";
    for (const auto& m : d->matrices) {
      std::cout << "  " << m.role << ": " << m.type << ", " << m.planes << " plane(s)";
      if (m.dimcount > 0) std::cout << ", " << m.dimcount << " dimension(s)";
      std::cout << "\n";
    }
  }
  if (*d->discussion) std::cout << "discussion\n" << wrapped(d->discussion, "  ");
  if (!d->see_also.empty()) {
    // This space and the one put before each name together make the two-space indent of the other
    // sections.
    std::cout << "see also\n ";
    for (const char* other : d->see_also) std::cout << " " << other;
    std::cout << "\n";
  }
}

}  // namespace cli
