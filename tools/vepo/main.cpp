// vepo: runs the externals in the stand-in host from the command line.
#include <filesystem>
#include <iostream>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "box_text.hpp"
#include "demo.hpp"
#include "failure.hpp"
#include "files.hpp"
#if !defined(VEPO_WITHOUT_PATCH)
#include "patch.hpp"
#endif
#include "vepo/runtime.hpp"

namespace {

using cli::flush_console;
using cli::usage_error;

constexpr const char* kUsage =
    "usage: vepo [--path DIR] list\n"
    "       vepo [--path DIR] info OBJECT\n"
    "       vepo [--path DIR] run 'BOX TEXT' IN... [-o OUT]...\n"
    "       vepo [--path DIR] demo [DIR]\n"
    "       vepo [--path DIR] patch FILE [-o DIR] [--media DIR] [--save]\n"
    "\n"
    "  list   every object with its inlets, outlets and attributes\n"
    "  info   one object, with the help text of its inlets and outlets\n"
    "  run    creates one object from its box text ('vepo.jit.distance @mode 1'), sends one\n"
    "         file into each matrix inlet and writes its outlets, in order, to the -o files\n"
    "  demo   runs every object on generated inputs and writes the results to DIR\n"
    "         (default vepo-demo)\n"
    "  patch  runs a patcher file (.maxpat, .maxhelp): creates its boxes, connects its lines,\n"
    "         sends loadbang and prints what its print boxes post and what each jit.pwindow\n"
    "         holds; -o DIR writes each jit.pwindow's matrix there as a PNG named after the\n"
    "         box. File names in the patcher resolve beside it, then in --media DIR (default:\n"
    "         the media folder beside the patcher's folder, as in a package). --save then\n"
    "         saves the patcher, which bangs ordo.savebang\n"
    "\n"
    "Files are .jxf (matrix files), .png (pictures) or .svg (drawings of segments and quads,\n"
    "written only). --path DIR loads the objects from DIR instead of the build's externals.\n"
    "Exit status: 0 success, 1 a calculation failed, 2 bad usage or an unreadable file.\n";

struct CommandLine {
  std::string externals = host::default_externals_dir();
  std::vector<std::string> words;
  std::vector<std::string> outputs;
  std::string media;
  bool save = false;
  bool help = false;
};

CommandLine parse(const std::vector<std::string>& args) {
  CommandLine line;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) usage_error(a + " needs a value");
      return args[++i];
    };
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--path") {
      line.externals = value();
    } else if (options && a == "-o") {
      line.outputs.push_back(value());
    } else if (options && a == "--media") {
      line.media = value();
    } else if (options && a == "--save") {
      line.save = true;
    } else if (options && (a == "-h" || a == "--help")) {
      line.help = true;
    } else if (options && a.size() > 1 && a[0] == '-') {
      usage_error("unknown option " + a);
    } else {
      line.words.push_back(a);
    }
  }
  return line;
}

void load(host::Runtime& rt, const std::string& folder) {
  for (const auto& failure : rt.load_all(folder)) std::cerr << "vepo: " << failure << "\n";
  flush_console(rt);
}

void print_object(host::Runtime& rt, const std::string& name, bool with_help) {
  host::Box box = rt.create(name);
  flush_console(rt);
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
  if (!with_help) return;
  for (int i = 0; i < box.inlet_count(); ++i) {
    std::cout << "  inlet " << i + 1 << ": " << box.assist(false, i) << "\n";
  }
  for (int i = 0; i < box.outlet_count(); ++i) {
    std::cout << "  outlet " << i + 1 << ": " << box.assist(true, i) << "\n";
  }
}

void require_objects(const host::Runtime& rt, const std::string& folder) {
  if (rt.object_names().empty()) usage_error("no objects found in " + folder);
}

void require_object(const host::Runtime& rt, const std::string& name, const std::string& folder) {
  if (!rt.has_object(name)) usage_error("unknown object \"" + name + "\" (not among the objects in " + folder + ")");
}

int list(host::Runtime& rt, const CommandLine& line) {
  if (line.words.size() != 1) usage_error("list takes no arguments");
  require_objects(rt, line.externals);
  for (const auto& name : rt.object_names()) print_object(rt, name, false);
  return 0;
}

int info(host::Runtime& rt, const CommandLine& line) {
  if (line.words.size() != 2) usage_error("info takes one object name");
  require_object(rt, line.words[1], line.externals);
  print_object(rt, line.words[1], true);
  return 0;
}

int run(host::Runtime& rt, const CommandLine& line) {
  if (line.words.size() < 2) usage_error("run needs the box text of an object");
  const std::string& box_text = line.words[1];
  const std::vector<std::string> inputs(line.words.begin() + 2, line.words.end());
  const std::vector<t_atom> atoms = host::parse_atoms(box_text);
  if (atoms.empty() || atoms[0].a_type != A_SYM) usage_error("the box text must start with an object name");
  const std::string name = atoms[0].a_w.w_sym->s_name;
  require_object(rt, name, line.externals);

  // Every target is checked before anything runs, so that no output is replaced by a run whose
  // last write could not succeed.
  std::set<std::filesystem::path> seen;
  std::vector<cli::FileFormat> formats;
  for (const auto& out : line.outputs) {
    formats.push_back(cli::format_of(out));
    if (std::filesystem::is_directory(cli::examine(out))) usage_error(out + ": is a folder, not a file");
    std::error_code ec;
    std::filesystem::path target = std::filesystem::absolute(out, ec);
    if (!ec) target = std::filesystem::weakly_canonical(target, ec);
    if (ec) usage_error(out + ": " + ec.message());
    if (!seen.insert(target).second) usage_error(out + ": named by -o twice");
  }

  host::Box box = rt.create(box_text);
  flush_console(rt);
  if (!box) throw cli::Failure(cli::kCalculationFailed, name + ": could not be created");
  if (const std::string unknown = cli::unknown_attribute(box, atoms); !unknown.empty()) {
    usage_error(name + " has no attribute \"" + unknown + "\"");
  }
  const int inlets = box.matrix_inlet_count();
  if (inlets == 0) usage_error(name + " has no matrix inlets to run");
  if (static_cast<int>(inputs.size()) != inlets) {
    usage_error(name + " takes " + std::to_string(inlets) + " input file(s), one per matrix inlet; " +
                std::to_string(inputs.size()) + " given");
  }
  if (static_cast<int>(line.outputs.size()) > box.matrix_outlet_count()) {
    usage_error(name + " has " + std::to_string(box.matrix_outlet_count()) + " matrix outlet(s); " +
                std::to_string(line.outputs.size()) + " -o given");
  }

  std::vector<host::Matrix> matrices;
  for (const auto& path : inputs) matrices.push_back(cli::read_matrix_file(path));
  cli::send_inputs(box, matrices);
  flush_console(rt);
  if (box.last_code() != JIT_ERR_NONE) {
    throw cli::Failure(cli::kCalculationFailed,
                       name + ": matrix_calc failed with " + cli::describe_code(box.last_code()));
  }

  cli::StagedFiles files;
  for (std::size_t i = 0; i < line.outputs.size(); ++i) {
    const host::Matrix out = box.outlet(static_cast<int>(i));
    if (!out) {
      throw cli::Failure(cli::kCalculationFailed, name + ": outlet " + std::to_string(i + 1) + " sent no matrix");
    }
    std::vector<unsigned char> bytes;
    try {
      bytes = cli::encode_matrix(formats[i], out, cli::geometry_of(name, static_cast<int>(i)));
    } catch (const cli::Failure& f) {
      throw cli::Failure(f.status(), line.outputs[i] + ": " + f.what());
    }
    files.stage(line.outputs[i], bytes);
  }
  files.commit();
  return 0;
}

int patch(host::Runtime& rt, const CommandLine& line) {
  if (line.words.size() != 2) usage_error("patch takes one patcher file");
  if (line.outputs.size() > 1) usage_error("patch takes one -o folder");
#if defined(VEPO_WITHOUT_PATCH)
  usage_error("this build of vepo has no patcher files (built without a JSON library)");
#else
  require_objects(rt, line.externals);
  return cli::patch::run_patch_command(rt, line.words[1], line.outputs.empty() ? "" : line.outputs[0],
                                       {line.media}, line.save);
#endif
}

int dispatch(const CommandLine& line) {
  if (line.help) {
    std::cout << kUsage;
    return 0;
  }
  if (line.words.empty()) usage_error("no command given (vepo --help lists the commands)");
  const std::string& command = line.words[0];
  if (command != "list" && command != "info" && command != "run" && command != "demo" && command != "patch") {
    usage_error("unknown command \"" + command + "\" (vepo --help lists the commands)");
  }
  if (command != "run" && command != "patch" && !line.outputs.empty()) usage_error("-o belongs to run and patch");
  if (command != "patch" && (!line.media.empty() || line.save)) usage_error("--media and --save belong to patch");
  host::Runtime rt;
  load(rt, line.externals);
  if (command == "list") return list(rt, line);
  if (command == "info") return info(rt, line);
  if (command == "run") return run(rt, line);
  if (command == "patch") return patch(rt, line);
  if (line.words.size() > 2) usage_error("demo takes at most one folder");
  return cli::run_demo(rt, line.words.size() == 2 ? line.words[1] : "vepo-demo");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return dispatch(parse(std::vector<std::string>(argv + 1, argv + argc)));
  } catch (const cli::Failure& failure) {
    std::cerr << "vepo: " << failure.what() << "\n";
    return failure.status();
  } catch (const std::bad_alloc&) {
    std::cerr << "vepo: out of memory\n";
    return cli::kBadUsage;
  }
}
