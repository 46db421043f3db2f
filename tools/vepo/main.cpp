// vepo: runs the externals in the stand-in host from the command line.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "vepo/runtime.hpp"

namespace {

int usage() {
  std::cerr << "usage: vepo [--path DIR] list\n";
  return 2;
}

void print_object(host::Runtime& rt, const std::string& name) {
  host::Box box = rt.create(name);
  if (!box) {
    std::cout << name << ": could not be created\n";
    return;
  }
  std::cout << name << "\n  inlets " << box.inlet_count() << ", outlets " << box.outlet_count()
            << "\n";
  for (const auto& a : box.attributes()) {
    std::cout << "  @" << a.name << " " << a.type << (a.array ? "[]" : "") << " = "
              << host::format_atoms(a.values) << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string path = host::default_externals_dir();
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--path") {
      if (i + 1 >= args.size()) return usage();
      path = args[++i];
    } else {
      words.push_back(args[i]);
    }
  }
  if (words.empty() || words[0] != "list") return usage();
  host::Runtime rt;
  for (const auto& failure : rt.load_all(path)) std::cerr << failure << "\n";
  for (const auto& name : rt.object_names()) print_object(rt, name);
  for (const auto& line : rt.console()) std::cerr << line << "\n";
  return 0;
}
