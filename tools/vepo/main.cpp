// vepo: runs the externals in the stand-in host from the command line.
#include <algorithm>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "demo.hpp"
#include "docs.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "icon.hpp"
#include "info.hpp"
#include "png_io.hpp"
#if !defined(VEPO_WITHOUT_PATCH)
#include "patch.hpp"
#endif
#include "run.hpp"
#include "vepo/runtime.hpp"

namespace {

using cli::flush_console;
using cli::usage_error;

// Printed by dispatch for --help. The worker limit, the default demo folder and the command names
// are written out by hand here, so a change to parse or dispatch has to be repeated in this text.
constexpr const char* kUsage =
    "usage: vepo [--path DIR] list\n"
    "       vepo [--path DIR] info OBJECT\n"
    "       vepo [--path DIR] run 'BOX TEXT' IN... [-o OUT]...\n"
    "       vepo [--path DIR] demo [DIR]\n"
    "       vepo [--path DIR] docs DIR\n"
    "       vepo icon SEGMENTS.jxf ICON.png\n"
    "       vepo [--path DIR] patch FILE [-o DIR] [--media DIR] [--save]\n"
    "\n"
    "  list   every object with its inlets, outlets and attributes\n"
    "  info   one object's description: what it does, its inlets and outlets, and every\n"
    "         attribute with its type, default, range, inspector label and effect\n"
    "  run    creates one object from its box text ('vepo.jit.distance @mode 1'), sends one\n"
    "         file into each matrix inlet and writes its outlets, in order, to the -o files\n"
    "  demo   runs every object on generated inputs and writes the results to DIR\n"
    "         (default vepo-demo)\n"
    "  docs   writes the host's reference page of every object, NAME.maxref.xml, to DIR\n"
    "  icon   draws contour segments (as vepo.jit.contourmap sends them) as the package's\n"
    "         500 x 500 icon\n"
    "  patch  runs a patcher file (.maxpat, .maxhelp): creates its boxes, connects its lines,\n"
    "         sends loadbang and prints what its print boxes post and what each jit.pwindow\n"
    "         and jit.cellblock holds; -o DIR writes each view there as the host shows it,\n"
    "         named TAB-NAME after its tab and varname (or id): a jit.pwindow as a PNG at\n"
    "         the view's size, a jit.cellblock as a .txt table. File names in the patcher\n"
    "         resolve beside it, then in --media DIR (default:\n"
    "         the media folder beside the patcher's folder, as in a package). --save then\n"
    "         saves the patcher, which bangs ordo.savebang\n"
    "\n"
    "Sequences: an input given as a pattern, quoted ('frames/*.png': * ? [...] in the file\n"
    "name, [[] for a [ itself), runs the object once per file it matches, in name order; a\n"
    "single file on another inlet is sent once, before the first frame. Several patterns\n"
    "must match as many files. Each -o then needs a number field, %d or %0Nd\n"
    "('out/%04d.png'), and gets one file per frame, numbered from 1. On a terminal a\n"
    "progress line shows the frames done and the frames per second.\n"
    "\n"
    "Files are .jxf (matrix files), .png (pictures) or .svg (drawings of segments and quads,\n"
    "written only). --path DIR loads the objects from DIR instead of the build's externals.\n"
    "--workers N (before the command) runs the host's parallel work on N workers, 1 to 64\n"
    "(default: VEPO_WORKERS from the environment, else one per processor); 1 calculates\n"
    "everything on the calling thread.\n"
    "Exit status: 0 success, 1 a calculation failed, 2 bad usage or an unreadable file.\n";

// What parse collects and dispatch acts on. words[0] is the command and the rest are its
// arguments; outputs keeps the -o values in the order given.
struct CommandLine {
  std::string externals = host::default_externals_dir();
  std::vector<std::string> words;
  std::vector<std::string> outputs;
  std::string media;
  int workers = 0;  // 0: the host's default
  bool save = false;
  bool help = false;
};

// Options are recognised before and after the command alike, until "--" turns the remaining
// arguments into plain words. A repeated --path, --media or --workers replaces the earlier value,
// while each -o adds one.
CommandLine parse(const std::vector<std::string>& args) {
  CommandLine line;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves i past it, so the loop doesn't see it again. It is taken
    // whatever it looks like: "-o --save" names an output "--save".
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
    } else if (options && a == "--workers") {
      const std::string& n = value();
      // The two-character limit and the digit test come before std::stoi, so it can't throw or
      // overflow. "8" gives 8, while "007" and "+5" become 0 and are refused with the range error.
      // A typed 0 is refused too, which leaves 0 to mean that the option wasn't given.
      const bool digits = !n.empty() && n.size() <= 2 &&
                          std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
      line.workers = digits ? std::stoi(n) : 0;
      if (line.workers < 1 || line.workers > SYSPARALLEL_MAX_WORKERS) {
        usage_error("--workers takes a count from 1 to 64, not \"" + n + "\"");
      }
    } else if (options && a == "--media") {
      line.media = value();
    } else if (options && a == "--save") {
      line.save = true;
    } else if (options && (a == "-h" || a == "--help")) {
      // Parsing goes on after this, so an unknown option later in the line is still refused before
      // any help is printed.
      line.help = true;
    } else if (options && a.size() > 1 && a[0] == '-') {
      // The length test lets a lone "-" through as a word.
      usage_error("unknown option " + a);
    } else {
      line.words.push_back(a);
    }
  }
  return line;
}

// Objects that fail to load are reported on standard error and the run goes on with the others;
// require_objects catches the case where none is left.
void load(host::Runtime& rt, const std::string& folder) {
  for (const auto& failure : rt.load_all(folder)) std::cerr << "vepo: " << failure << "\n";
  flush_console(rt);
}

void print_object(host::Runtime& rt, const std::string& name) {
  host::Box box = rt.create(name);
  flush_console(rt);
  // An object that can't be created gets a line in the list and doesn't stop the objects after it.
  if (!box) {
    std::cout << name << ": could not be created\n";
    return;
  }
  std::cout << name << "\n  inlets " << box.inlet_count() << ", outlets " << box.outlet_count()
            << "\n";
  for (const auto& a : box.attributes()) {
    std::cout << "  @" << a.name << " " << a.type << (a.array ? "[]" : "");
    // The value is formatted only for a readable attribute; both branches are std::string so that
    // the conditional has one type.
    std::cout << (a.readable() ? " = " + host::format_atoms(a.values) : std::string(" (not readable)")) << "\n";
  }
}

// Commands that work on the loaded set call this first, so that a wrong --path is refused instead
// of giving an empty result.
void require_objects(const host::Runtime& rt, const std::string& folder) {
  if (rt.object_names().empty()) usage_error("no objects found in " + folder);
}

int list(host::Runtime& rt, const CommandLine& line) {
  // The command itself is counted in words, so 1 means no arguments; the checks in the other
  // commands count the same way.
  if (line.words.size() != 1) usage_error("list takes no arguments");
  require_objects(rt, line.externals);
  for (const auto& name : rt.object_names()) print_object(rt, name);
  return 0;
}

int info(host::Runtime& rt, const CommandLine& line) {
  if (line.words.size() != 2) usage_error("info takes one object name");
  cli::require_object(rt, line.words[1], line.externals);
  cli::print_description(rt, line.words[1]);
  return 0;
}

int patch(host::Runtime& rt, const CommandLine& line) {
  if (line.words.size() != 2) usage_error("patch takes one patcher file");
  if (line.outputs.size() > 1) usage_error("patch takes one -o folder");
  // run_patch_command takes an empty folder name to mean that no views are written, so an explicit
  // empty -o would otherwise be dropped silently.
  if (line.outputs.size() == 1 && line.outputs[0].empty()) usage_error("-o needs a folder name, not an empty one");
  require_objects(rt, line.externals);
#if defined(VEPO_WITHOUT_PATCH)
  // The arguments have been checked by now, so bad usage gets the same messages in both builds.
  // usage_error doesn't return, which is why this branch has no return value.
  usage_error("this build of vepo has no patcher files (built without a JSON library)");
#else
  return cli::patch::run_patch_command(rt, line.words[1], line.outputs.empty() ? "" : line.outputs[0],
                                       {line.media}, line.save);
#endif
}

int docs(host::Runtime& rt, const CommandLine& line) {
  if (line.words.size() != 2) usage_error("docs takes one folder");
  require_objects(rt, line.externals);
  return cli::write_reference_pages(rt, line.words[1]);
}

int icon(const CommandLine& line) {
  if (line.words.size() != 3) usage_error("icon takes a segments file and the picture to write");
  // The picture's name is checked before the segments are read, so a wrong extension is refused
  // without any work done.
  if (cli::format_of(line.words[2]) != cli::FileFormat::png) usage_error(line.words[2] + ": the icon is a .png file");
  const host::Matrix picture = cli::icon_picture(cli::read_matrix_file(line.words[1]));
  cli::write_file(line.words[2], cli::encode_png(picture));
  return 0;
}

int dispatch(const CommandLine& line) {
  // Help comes before the check for a command, so "vepo --help" alone is enough.
  if (line.help) {
    std::cout << kUsage;
    return 0;
  }
  if (line.words.empty()) usage_error("no command given (vepo --help lists the commands)");
  const std::string& command = line.words[0];
  // A new command needs a place both in this list and in the chain below; listed here only, it
  // would fall through to the demo at the end.
  if (command != "list" && command != "info" && command != "run" && command != "demo" && command != "patch" &&
      command != "docs" && command != "icon") {
    usage_error("unknown command \"" + command + "\" (vepo --help lists the commands)");
  }
  // Options that don't fit the command are refused before the externals are loaded.
  if (command != "run" && command != "patch" && !line.outputs.empty()) usage_error("-o belongs to run and patch");
  if (command != "patch" && (!line.media.empty() || line.save)) usage_error("--media and --save belong to patch");
  // Left at 0, the call is skipped and the host keeps its own default.
  if (line.workers) host::set_worker_count(line.workers);
  host::Runtime rt;
  load(rt, line.externals);
  if (command == "list") return list(rt, line);
  if (command == "info") return info(rt, line);
  if (command == "docs") return docs(rt, line);
  if (command == "icon") return icon(line);
  if (command == "run") {
    // The command word is dropped, so the list passed on starts with the box text.
    return cli::run(rt, line.externals, {line.words.begin() + 1, line.words.end()}, line.outputs);
  }
  if (command == "patch") return patch(rt, line);
  // Only demo is left here. The folder is optional, so words holds one or two entries.
  if (line.words.size() > 2) usage_error("demo takes at most one folder");
  return cli::run_demo(rt, line.words.size() == 2 ? line.words[1] : "vepo-demo");
}

}  // namespace

// Turns failures into exit statuses. dispatch's Runtime is a local there, so it has been destroyed
// by the time a handler prints its message.
int main(int argc, char** argv) {
  try {
    return dispatch(parse(std::vector<std::string>(argv + 1, argv + argc)));
  } catch (const cli::Failure& failure) {
    std::cerr << "vepo: " << failure.message() << "\n";
    return failure.status();
  } catch (const std::bad_alloc&) {
    // A plain literal, so that the message needs no string built when memory has run out.
    std::cerr << "vepo: out of memory\n";
    return cli::kBadUsage;
  }
}
