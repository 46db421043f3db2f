#include "info.hpp"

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
  std::istringstream words{std::string(text)};
  std::string out, line, word;
  while (words >> word) {
    if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
      out += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += indent + line + "\n";
  return out;
}

std::string port_settings(const vepo::PortDescription& p) {
  std::string s;
  auto add = [&s](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
  std::string types;
  for (const char* t : p.types) {
    if (t) types += (types.empty() ? "" : " ") + std::string(t);
  }
  if (!types.empty()) add("types " + types);
  if (p.nolink) add("not linked to the left input");
  if (p.own_dim) add("own dimensions");
  if (p.own_type) add("own type");
  if (p.own_planes) add("own plane count");
  if (p.minplanecount > 0) add("at least " + std::to_string(p.minplanecount) + " plane(s)");
  if (p.copy_adapt) add("takes the incoming matrix's shape");
  return s;
}

void print_ports(const char* heading, const std::span<const vepo::PortDescription> ports,
                 const host::Box& box, bool outlets) {
  std::cout << heading << "\n";
  const int count = outlets ? box.outlet_count() : box.inlet_count();
  for (int i = 0; i < count; ++i) {
    const auto index = static_cast<std::size_t>(i);
    if (index < ports.size()) {
      const vepo::PortDescription& p = ports[index];
      std::cout << "  " << i + 1 << " " << p.name << ": " << p.digest << "\n";
      if (const std::string s = port_settings(p); !s.empty()) std::cout << "      " << s << "\n";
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
  if (d.attributes.empty()) return;
  std::cout << "attributes\n";
  for (const host::AttributeValue& a : box.attributes()) {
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
      if (const std::string menu = menu_of(a); !menu.empty()) std::cout << " (" << menu << ")";
    }
    std::cout << ", category " << metadata(a, "category") << ", order " << metadata(a, "order")
              << (metadata(a, "basic") == "1" ? ", basic" : "") << "\n";
    if (!described) continue;
    std::cout << wrapped(described->description, "      ");
    std::cout << wrapped(std::string("Outside the range: ") + described->outside, "      ");
  }
}

}  // namespace

void print_description(host::Runtime& rt, const std::string& name) {
  host::Box box = rt.create(name);
  const vepo::ObjectDescription* d = rt.description(name);
  if (!box || !d) {
    std::cout << name << ": " << (box ? "has no description" : "could not be created") << "\n";
    return;
  }
  std::cout << d->object_name << ": " << d->digest << "\n";
  std::cout << "  family " << d->family;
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
    std::cout << "see also\n ";
    for (const char* other : d->see_also) std::cout << " " << other;
    std::cout << "\n";
  }
}

}  // namespace cli
