#include "host_objects.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "elements.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "png_io.hpp"
#include "views.hpp"

namespace cli::patch {

namespace {

const std::string* word_of(const Atom& a) { return std::get_if<std::string>(&a); }

// Takes integer and float atoms alike; a word gives nullopt, which leaves the caller to choose a
// default. Integers beyond 2^53 lose their low digits in the double.
std::optional<double> number_of(const Atom& a) {
  if (const auto* i = std::get_if<std::int64_t>(&a)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&a)) return *d;
  return std::nullopt;
}

// A float as the host makes an int of it: toward zero, NaN as 0, kept within 64 bits.
std::int64_t truncated(double v) {
  // This test has to come first: clamp lets NaN through, and converting NaN to an integer is
  // undefined.
  if (std::isnan(v)) return 0;
  // 9.2e18 lies just under 2^63 (about 9.223e18), so the cast stays in range: infinity becomes
  // 9200000000000000000, and -2.7 becomes -2.
  return static_cast<std::int64_t>(std::clamp(v, -9.2e18, 9.2e18));
}

// The box's arguments: its text after the object's name.
std::vector<Atom> arguments_of(const BoxSpec& spec) {
  std::vector<Atom> words = parse_words(spec.text);
  // Empty text gives no words, and erasing the first element of an empty vector is undefined.
  if (!words.empty()) words.erase(words.begin());
  return words;
}

// Makes one usable file name out of any text: a byte other than an ASCII letter, digit, '-', '_'
// or '.' becomes '_', so "a/b c" gives "a_b_c". Different names can come out equal ("a b" and
// "a_b"). An empty name gives "_", and ".." gives "_..".
std::string sanitized(const std::string& name) {
  std::string out;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
    out += plain ? c : '_';
  }
  // A name of dots alone would name the folder itself or its parent.
  if (out.find_first_not_of('.') == std::string::npos) out = "_" + out;
  return out;
}

// Holds the port counts, fixed at construction, and the name that posted errors begin with.
// Derived classes have two ways to complain: not_understood posts an error and lets the run go on,
// while refuse does not return.
class HostNode : public Node {
 public:
  HostNode(const BoxSpec& spec, std::string name, int inlets, int outlets)
      : Node(spec.id, display_text(spec), spec.patcher),
        name_(std::move(name)),
        inlets_(inlets),
        outlets_(outlets) {}
  int inlets() const override { return inlets_; }
  int outlets() const override { return outlets_; }

 protected:
  void not_understood(Run& run, const Message& m) const {
    run.error(name_ + ": doesn't understand \"" + m.selector + "\"");
  }
  [[noreturn]] void refuse(const std::string& why) const { usage_error(describe() + ": " + why); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  int inlets_, outlets_;
};

// Bangs at load, and whenever it is banged.
class Loadbang : public HostNode {
 public:
  explicit Loadbang(const BoxSpec& spec) : HostNode(spec, "loadbang", 1, 1) {}
  void loadbang(Run& run) override { send(run, 0, Message::bang()); }
  void receive(Run& run, int, const Message& m) override {
    // Returning the void call posts the error and leaves receive in one statement; the other
    // objects do the same.
    if (m.selector != "bang") return not_understood(run, m);
    send(run, 0, Message::bang());
  }
};

// Bangs for whatever arrives.
class Button : public HostNode {
 public:
  explicit Button(const BoxSpec& spec) : HostNode(spec, "button", 1, 1) {}
  void receive(Run& run, int, const Message&) override { send(run, 0, Message::bang()); }
};

// Its contents, split at commas into messages sent in turn, with $1 to $9 replaced by the atoms
// of the message that set it off. "set ..." or the right inlet replace the contents.
class MessageBox : public HostNode {
 public:
  explicit MessageBox(const BoxSpec& spec) : HostNode(spec, "message", 2, 1) {
    if (spec.text.find(';') != std::string::npos) refuse("messages to named receivers (\";\") are not supported");
    set(spec.text);
  }
  void receive(Run& run, int inlet, const Message& m) override {
    if (inlet == 1 || m.selector == "set") {
      std::vector<Atom> atoms = m.atoms();
      if (inlet == 0) atoms.erase(atoms.begin());
      parts_ = {atoms};
      return;
    }
    const std::vector<Atom> input = m.atoms();
    // A copy: what the box sends may come back to it and set its contents anew.
    const std::vector<std::vector<Atom>> parts = parts_;
    for (const auto& part : parts) {
      std::vector<Atom> out;
      for (const Atom& a : part) out.push_back(substituted(a, input));
      if (!out.empty()) send(run, 0, Message::of_atoms(std::move(out)));
    }
  }

 private:
  void set(const std::string& text) {
    parts_.clear();
    std::string part;
    bool quoted = false;
    // The added comma closes the last part, so "1, 2" yields "1" and " 2" with no extra step after
    // the loop.
    for (char c : text + ",") {
      // The quote marks stay in the part, for parse_words to interpret; here they just keep a
      // quoted comma from splitting.
      if (c == '"') quoted = !quoted;
      if (c == ',' && !quoted) {
        parts_.push_back(parse_words(part));
        part.clear();
      } else {
        part += c;
      }
    }
  }
  // Replaces a word of exactly two characters, '$' and a digit from 1 to 9; "$10" and "a$1" pass
  // unchanged. With the input 5 7, "$2" gives 7, and "$3", for which there is no atom, gives the
  // integer 0. The atom put in keeps its own type.
  static Atom substituted(const Atom& a, const std::vector<Atom>& input) {
    const std::string* w = word_of(a);
    if (!w || w->size() != 2 || (*w)[0] != '$' || (*w)[1] < '1' || (*w)[1] > '9') return a;
    const auto k = static_cast<std::size_t>((*w)[1] - '1');
    return k < input.size() ? input[k] : Atom{std::int64_t{0}};
  }

  std::vector<std::vector<Atom>> parts_;
};

// "t b i f l a" and constants: one outlet an argument, sent right to left; "t" alone is "t i i".
class Trigger : public HostNode {
 public:
  // Delegates because the base class needs the outlet count at construction, so the kinds have to
  // be worked out before it.
  explicit Trigger(const BoxSpec& spec) : Trigger(spec, kinds_of(spec)) {}
  void receive(Run& run, int, const Message& m) override {
    // k is unsigned, so the test comes before the decrement: with three kinds it runs 2, 1, 0 and
    // stops without wrapping around.
    for (std::size_t k = kinds_.size(); k-- > 0;) send(run, static_cast<int>(k), converted(kinds_[k], m));
  }

 private:
  // The base is initialised before the member, so kinds.size() is read before kinds is moved from.
  Trigger(const BoxSpec& spec, std::vector<Atom> kinds)
      : HostNode(spec, "trigger", 1, static_cast<int>(kinds.size())), kinds_(std::move(kinds)) {}
  static std::vector<Atom> kinds_of(const BoxSpec& spec) {
    std::vector<Atom> kinds = arguments_of(spec);
    if (kinds.empty()) kinds = {Atom{std::string("i")}, Atom{std::string("i")}};
    return kinds;
  }
  // Makes the message for one outlet. "i" and "f" use the first atom, or 0 when there is none or
  // it is a word: for the list 3.7 x, "i" sends 3, "f" sends 3.7 and "l" sends both atoms.
  // Numbers, and words other than the five kinds, are constants sent whatever arrived.
  static Message converted(const Atom& kind, const Message& m) {
    const std::string* w = word_of(kind);
    if (!w) return Message::of_atoms({kind});
    const std::vector<Atom> atoms = m.atoms();
    const double first = atoms.empty() ? 0.0 : number_of(atoms[0]).value_or(0.0);
    if (*w == "b") return Message::bang();
    if (*w == "i") return Message::of_atoms({Atom{truncated(first)}});
    if (*w == "f") return {"float", {Atom{first}}, {}};
    if (*w == "l") return {"list", atoms, {}};
    if (*w == "a") return m;
    return Message::of_atoms({kind});
  }

  std::vector<Atom> kinds_;
};

// Posts every message, as "print: ..." or "NAME: ...".
class Print : public HostNode {
 public:
  explicit Print(const BoxSpec& spec) : HostNode(spec, "print", 1, 0) {
    // Just the first argument becomes the label; later ones are ignored.
    const auto args = arguments_of(spec);
    label_ = args.empty() ? "print" : atom_text(args[0]);
  }
  void receive(Run& run, int, const Message& m) override { run.post(label_ + ": " + m.text()); }

 private:
  std::string label_;
};

// Comments and panels show; whatever reaches them does nothing. So do, without the host, the
// scripts that draw a help patcher's header (jsui, js) and pcontrol, which opens patchers.
class Decoration : public HostNode {
 public:
  explicit Decoration(const BoxSpec& spec, int outlets = 0) : HostNode(spec, spec.maxclass, 1, outlets) {}
  void receive(Run&, int, const Message&) override {}
};

// An attribute's name and value, sent at load and whenever a value arrives.
class Attrui : public HostNode {
 public:
  explicit Attrui(const BoxSpec& spec) : HostNode(spec, "attrui", 1, 1), attribute_(spec.attr), value_(spec.initial_value) {
    if (attribute_.empty()) refuse("attrui names no attribute (\"attr\")");
  }
  // The attribute's name becomes the selector and the value its arguments, so "zoom" with the
  // value 2 goes out as "zoom 2". Without a value nothing is sent. A bang and a newly arrived
  // value come through here as well.
  void load(Run& run) override {
    if (!value_.empty()) send(run, 0, {attribute_, value_, {}});
  }
  void receive(Run& run, int, const Message& m) override {
    if (m.selector == "bang") return load(run);
    std::vector<Atom> atoms = m.atoms();
    // A message that is not a plain value is reported and leaves the stored value as it was.
    if (m.selector != "int" && m.selector != "float" && m.selector != "list") return not_understood(run, m);
    value_ = std::move(atoms);
    load(run);
  }

 private:
  std::string attribute_;
  std::vector<Atom> value_;
};

// A view's file stem: its subpatchers and its varname or id.
std::string view_name(const BoxSpec& spec) {
  std::string stem;
  for (char c : *spec.patcher) stem += c == '/' ? '-' : c;
  stem += (stem.empty() ? "" : "-") + (spec.varname.empty() ? spec.id : spec.varname);
  return sanitized(stem);
}

// A box's size in cells for the picture it shows, kept to what a screen holds.
std::int32_t view_size(double size) { return static_cast<std::int32_t>(std::lround(std::clamp(size, 0.0, 4096.0))); }

// Keeps the last matrix it receives, as the picture (jit.pwindow) or the table of values
// (jit.cellblock) it shows.
class MatrixView : public HostNode {
 public:
  MatrixView(const BoxSpec& spec, Run& run, const std::string& name, int inlets, int outlets, View::Kind kind)
      : HostNode(spec, name, inlets, outlets) {
    view_ = run.add_view({view_name(spec), *spec.patcher, this, {}, kind, view_size(spec.width), view_size(spec.height)});
  }
  void receive(Run& run, int inlet, const Message& m) override {
    if (m.selector != "jit_matrix" || inlet != 0) return not_understood(run, m);
    if (!run.carries_matrix(name(), m)) return;
    run.view(view_).matrix = m.matrix.clone();
  }

 private:
  std::size_t view_;
};

// "jit.matrix [NAME] [PLANES TYPE DIM...]": a matrix of its own, or shared by every jit.matrix
// of the same name. Without dimensions it takes the shape of whatever arrives ("adapt").
class JitMatrix : public HostNode {
 public:
  JitMatrix(const BoxSpec& spec, Run& run) : HostNode(spec, "jit.matrix", 1, 2) {
    std::vector<Atom> args = arguments_of(spec);
    std::string name;
    // A leading element type is not taken for a name: "jit.matrix char" goes on to the check of
    // the shape and is refused there for having too few arguments.
    if (!args.empty() && word_of(args[0]) && !element_of(*word_of(args[0]))) {
      name = *word_of(args[0]);
      args.erase(args.begin());
    }
    int planes = 4;
    std::string type = "char";
    std::vector<std::int32_t> dims = {1, 1};
    if (!args.empty()) {
      const auto p = number_of(args[0]);
      // The order of these tests matters: the size is checked before args[1] is read, and the atom
      // is known to be an integer, hence to have a number, before *p is used.
      if (args.size() < 3 || !std::holds_alternative<std::int64_t>(args[0]) || !word_of(args[1]) ||
          !element_of(*word_of(args[1])) || *p < 1 || *p > 32) {
        refuse("arguments are [NAME] [PLANES TYPE DIM...]: planes 1 to 32, type char, long, float32 or float64");
      }
      planes = static_cast<int>(*p);
      type = *word_of(args[1]);
      dims.clear();
      for (std::size_t k = 2; k < args.size(); ++k) {
        const auto* d = std::get_if<std::int64_t>(&args[k]);
        // Checked before the push, so dims stays within the limit. The upper bound also keeps the
        // cast to 32 bits exact.
        if (!d || *d < 1 || *d > 65536 || dims.size() == JIT_MATRIX_MAX_DIMCOUNT) {
          refuse("dimensions are 1 to 65536 cells, at most " + std::to_string(JIT_MATRIX_MAX_DIMCOUNT) + " of them");
        }
        dims.push_back(static_cast<std::int32_t>(*d));
      }
      // Giving dimensions is what fixes the shape; a box with just a name, or with no arguments,
      // goes on adapting.
      adapt_ = false;
    }
    if (name.empty()) {
      own_ = host::Matrix::make(type, planes, dims);
    } else {
      // The pointer is kept for the node's lifetime, so the run must keep this matrix at the same
      // address for as long.
      shared_ = &run.named_matrix(name);
      // The first box of a name creates the matrix. Later ones take it as it stands, even if their
      // arguments give another shape.
      if (!*shared_) *shared_ = host::Matrix::make(type, planes, dims);
    }
  }

  void receive(Run& run, int, const Message& m) override {
    const std::vector<Atom>& args = m.arguments;
    if (m.selector == "bang" || m.selector == "outputmatrix") {
      send(run, 0, Message::of_matrix(matrix()));
    } else if (m.selector == "jit_matrix") {
      if (!run.carries_matrix(name(), m)) return;
      store(m.matrix);
      send(run, 0, Message::of_matrix(matrix()));
    } else if (m.selector == "read" || m.selector == "importmovie") {
      const bool picture = m.selector == "importmovie";
      if (args.size() != 1 || !word_of(args[0])) refuse(m.selector + " takes one file name");
      const std::string& file = *word_of(args[0]);
      const FileFormat expected = picture ? FileFormat::png : FileFormat::jxf;
      if (format_of_name(file) != expected) refuse(m.selector + " " + file + ": " + m.selector + " reads " + (picture ? ".png pictures" : ".jxf matrix files"));
      const std::string path = run.resolve(*this, file);
      try {
        store(read_matrix_file(path));
      } catch (const Failure& f) {
        refuse(m.selector + " " + file + ": " + f.message());
      }
    } else {
      not_understood(run, m);
    }
  }

 private:
  // receive and store reach the matrix through here, so they work the same on an own and on a
  // shared one.
  host::Matrix& matrix() { return shared_ ? *shared_ : own_; }

  // format_of throws for an unknown extension. As nullopt it equals neither expected format, so
  // the caller's single comparison catches wrong and unknown extensions alike.
  static std::optional<FileFormat> format_of_name(const std::string& file) {
    try {
      return format_of(file);
    } catch (const Failure&) {
      return std::nullopt;
    }
  }

  // An adapting matrix takes the incoming shape; one of fixed shape converts into its own.
  void store(const host::Matrix& incoming) {
    if (adapt_) {
      // Assigning through matrix() replaces a shared matrix in place, so the other boxes of that
      // name see the new shape too.
      matrix() = incoming.clone();
      return;
    }
    jit_object_method(matrix().object(), gensym("frommatrix"), incoming.object(), nullptr);
  }

  bool adapt_ = true;
  host::Matrix own_;
  host::Matrix* shared_ = nullptr;
};

// "jit.scanwrap @dim DIM...": the incoming cells, in scan order (dimension 0 fastest), wrapped
// into a matrix of the given dimensions and the incoming type and planes; cells beyond the
// incoming ones are zero, incoming cells beyond its room are left out.
// Copies the cells of `in` into `out` in scan order, as many as both hold, a run of cells at a
// time: the rows of the two matrices (dimension 0, its cells adjacent) taken in step.
void copy_in_scan_order(const host::Matrix& in, const host::Matrix& out) {
  const MatrixInfo from = in.info(), to = out.info();
  const std::size_t cell = static_cast<std::size_t>(from.dimstride[0]);
  Rows sources(from, in.data()), targets(to, out.data());
  const std::size_t source_row = static_cast<std::size_t>(from.dim[0]) * cell;
  const std::size_t target_row = static_cast<std::size_t>(to.dim[0]) * cell;
  std::byte* target = nullptr;
  std::size_t room = 0;
  while (const std::byte* source = sources.next()) {
    for (std::size_t left = source_row; left > 0;) {
      if (room == 0) {
        target = targets.next();
        if (!target) return;
        room = target_row;
      }
      const std::size_t n = std::min(left, room);
      std::memcpy(target, source, n);
      source += n;
      target += n;
      left -= n;
      room -= n;
    }
  }
}

class Scanwrap : public HostNode {
 public:
  explicit Scanwrap(const BoxSpec& spec) : HostNode(spec, "jit.scanwrap", 1, 2) {
    const std::vector<Atom> args = arguments_of(spec);
    if (args.empty() || !word_of(args[0]) || *word_of(args[0]) != "@dim") refuse("takes its dimensions as @dim DIM...");
    for (std::size_t k = 1; k < args.size(); ++k) {
      const auto* d = std::get_if<std::int64_t>(&args[k]);
      if (!d || *d < 1 || *d > 65536 || dims_.size() == JIT_MATRIX_MAX_DIMCOUNT) {
        refuse("dimensions are 1 to 65536 cells, at most " + std::to_string(JIT_MATRIX_MAX_DIMCOUNT) + " of them");
      }
      dims_.push_back(static_cast<std::int32_t>(*d));
    }
    if (dims_.empty()) refuse("takes its dimensions as @dim DIM...");
  }
  void receive(Run& run, int, const Message& m) override {
    if (m.selector != "jit_matrix") return not_understood(run, m);
    if (!run.carries_matrix(name(), m)) return;
    host::Matrix out = host::Matrix::make(m.matrix.type(), m.matrix.planes(), dims_);
    copy_in_scan_order(m.matrix, out);
    send(run, 0, Message::of_matrix(out));
  }

 private:
  std::vector<std::int32_t> dims_;
};

// ---- drawing and help-opening objects -------------------------------------------------------

// "@NAME VALUES..." after the leading arguments, by name; a refusal for a name not in `known`.
std::map<std::string, std::vector<Atom>> attributes_of(const HostNode& node, const std::vector<Atom>& args, std::size_t from,
                                                       std::initializer_list<const char*> known) {
  std::map<std::string, std::vector<Atom>> attributes;
  std::vector<Atom>* values = nullptr;
  for (std::size_t k = from; k < args.size(); ++k) {
    const std::string* w = word_of(args[k]);
    if (w && w->size() > 1 && (*w)[0] == '@') {
      const std::string name = w->substr(1);
      if (std::none_of(known.begin(), known.end(), [&](const char* n) { return name == n; })) {
        usage_error(node.describe() + ": vepo does not draw the attribute \"" + name + "\"");
      }
      values = &attributes[name];
      values->clear();
    } else if (values) {
      values->push_back(args[k]);
    } else {
      usage_error(node.describe() + ": \"" + atom_text(args[k]) + "\" is not an attribute (@NAME VALUES)");
    }
  }
  return attributes;
}

// Up to `out.size()` numbers of an attribute's values into `out`; a refusal for anything else.
template <std::size_t N>
void read_numbers(const HostNode& node, const std::string& name, const std::vector<Atom>& values, std::array<double, N>& out) {
  if (values.empty() || values.size() > N) usage_error(node.describe() + ": @" + name + " takes 1 to " + std::to_string(N) + " numbers");
  for (std::size_t k = 0; k < values.size(); ++k) {
    const auto v = number_of(values[k]);
    if (!v || !std::isfinite(*v)) usage_error(node.describe() + ": @" + name + " takes numbers");
    out[k] = *v;
  }
}

// "jit.gl.mesh @drawto WORLD @draw_mode MODE ...": the geometry of the matrix at its left inlet
// (x, y, z in planes 0 to 2, one vertex per cell in scan order), drawn by the named jit.world.
// Attributes: draw_mode (points, lines, line_strip, triangles, quads), color (red, green, blue,
// alpha, 0 to 1), scale and position (applied in that order), point_size; as arguments or
// messages.
class GlMesh : public HostNode {
 public:
  GlMesh(const BoxSpec& spec, Run& run) : HostNode(spec, "jit.gl.mesh", 8, 2) {
    const auto attributes = attributes_of(*this, arguments_of(spec), 0, {"drawto", "draw_mode", "color", "scale", "position", "point_size"});
    const auto drawto = attributes.find("drawto");
    if (drawto == attributes.end() || drawto->second.size() != 1 || !word_of(drawto->second[0])) {
      refuse("names its jit.world with @drawto NAME");
    }
    for (const auto& [name, values] : attributes) {
      if (name != "drawto") set(name, values);
    }
    run.meshes_of(*word_of(drawto->second[0])).push_back(&mesh_);
  }
  void receive(Run& run, int inlet, const Message& m) override {
    if (m.selector == "jit_matrix") {
      if (inlet == 0 && run.carries_matrix(name(), m)) mesh_.vertices = m.matrix.clone();
      return;
    }
    if (m.selector == "draw_mode" || m.selector == "color" || m.selector == "scale" || m.selector == "position" ||
        m.selector == "point_size") {
      return set(m.selector, m.arguments);
    }
    not_understood(run, m);
  }

 private:
  void set(const std::string& name, const std::vector<Atom>& values) {
    if (name == "draw_mode") {
      if (values.size() != 1 || !word_of(values[0]) || !mesh_mode_of(*word_of(values[0]), mesh_.mode)) {
        refuse("@draw_mode is points, lines, line_strip, triangles or quads");
      }
    } else if (name == "color") {
      read_numbers(*this, name, values, mesh_.color);
    } else if (name == "scale") {
      std::array<double, 3> scale = {1, 1, 1};
      read_numbers(*this, name, values, scale);
      // One value scales every axis.
      mesh_.scale = values.size() == 1 ? std::array<double, 3>{scale[0], scale[0], scale[0]} : scale;
    } else if (name == "position") {
      read_numbers(*this, name, values, mesh_.position);
    } else {
      std::array<double, 1> size = {1};
      read_numbers(*this, name, values, size);
      mesh_.point_size = std::clamp(size[0], 1.0, 64.0);
    }
  }

  Mesh mesh_;
};

// "jit.world NAME @output_matrix 1 @dim WIDTH HEIGHT @erase_color R G B A": draws every jit.gl.mesh
// that names it, once loading is done; with output_matrix on, it sends the frame out of its left
// outlet as a 4-plane char matrix of dim (320 x 240 unless set), for a jit.pwindow to show.
class World : public HostNode {
 public:
  World(const BoxSpec& spec, Run& run) : HostNode(spec, "jit.world", 1, 3), meshes_(nullptr) {
    const std::vector<Atom> args = arguments_of(spec);
    if (args.empty() || !word_of(args[0]) || word_of(args[0])->starts_with("@")) refuse("takes its name first: jit.world NAME");
    meshes_ = &run.meshes_of(*word_of(args[0]));
    const auto attributes = attributes_of(*this, args, 1, {"output_matrix", "dim", "erase_color", "enable", "visible"});
    for (const auto& [name, values] : attributes) {
      if (name == "dim") {
        std::array<double, 2> dim = {0, 0};
        read_numbers(*this, name, values, dim);
        if (values.size() != 2 || dim[0] < 1 || dim[1] < 1 || dim[0] > 4096 || dim[1] > 4096) refuse("@dim is WIDTH HEIGHT, 1 to 4096 each");
        width_ = static_cast<std::int32_t>(dim[0]);
        height_ = static_cast<std::int32_t>(dim[1]);
      } else if (name == "erase_color") {
        read_numbers(*this, name, values, erase_);
      } else {
        std::array<double, 1> flag = {0};
        read_numbers(*this, name, values, flag);
        if (name == "output_matrix") output_matrix_ = flag[0] != 0;
      }
    }
  }
  void frame(Run& run) override {
    if (output_matrix_) send(run, 0, Message::of_matrix(render_world(*meshes_, width_, height_, erase_)));
  }
  void receive(Run& run, int, const Message& m) override {
    if (m.selector == "bang") return frame(run);
    not_understood(run, m);
  }

 private:
  std::vector<const Mesh*>* meshes_;
  std::int32_t width_ = 320, height_ = 240;
  std::array<double, 4> erase_ = {0, 0, 0, 1};
  bool output_matrix_ = false;
};

// "jit.coerce PLANES TYPE": the incoming matrix's bytes read as cells of another plane count and
// type, row by row: each row keeps its bytes, so dimension 0 becomes the row's bytes over the new
// cell's (3 columns of 1-plane float32 become 1 cell of 3 planes). A row that does not divide
// into whole cells is refused.
class Coerce : public HostNode {
 public:
  explicit Coerce(const BoxSpec& spec) : HostNode(spec, "jit.coerce", 1, 2) {
    const std::vector<Atom> args = arguments_of(spec);
    const auto* planes = args.size() == 2 ? std::get_if<std::int64_t>(&args[0]) : nullptr;
    const std::string* type = args.size() == 2 ? word_of(args[1]) : nullptr;
    if (!planes || *planes < 1 || *planes > 32 || !type || !element_of(*type)) {
      refuse("arguments are PLANES TYPE: planes 1 to 32, type char, long, float32 or float64");
    }
    planes_ = static_cast<int>(*planes);
    type_ = *type;
  }
  void receive(Run& run, int, const Message& m) override {
    if (m.selector != "jit_matrix") return not_understood(run, m);
    if (!run.carries_matrix(name(), m)) return;
    const MatrixInfo in = m.matrix.info();
    const std::size_t in_cell = element_bytes(*element_of(m.matrix.type())) * static_cast<std::size_t>(in.planecount);
    const std::size_t out_cell = element_bytes(*element_of(type_)) * static_cast<std::size_t>(planes_);
    const std::size_t row_bytes = in_cell * static_cast<std::size_t>(std::max(in.dim[0], 0L));
    if (row_bytes == 0 || row_bytes % out_cell != 0) {
      return run.error("jit.coerce: a row of " + std::to_string(row_bytes) + " bytes is no whole number of " +
                       std::to_string(planes_) + "-plane " + type_ + " cells");
    }
    std::vector<std::int32_t> dims = m.matrix.dims();
    dims[0] = static_cast<std::int32_t>(row_bytes / out_cell);
    host::Matrix out = host::Matrix::make(type_, planes_, dims);
    std::vector<std::byte> bytes;
    for_each_cell(in, m.matrix.data(), [&](const std::byte* cell) { bytes.insert(bytes.end(), cell, cell + in_cell); });
    std::size_t next = 0;
    for_each_cell(out.info(), out.data(), [&](std::byte* cell) {
      if (next + out_cell <= bytes.size()) std::memcpy(cell, bytes.data() + next, out_cell);
      next += out_cell;
    });
    send(run, 0, Message::of_matrix(out));
  }

 private:
  int planes_ = 1;
  std::string type_;
};

// "jit.op @op * @val V": every element multiplied by V, kept in the matrix's type as the host
// converts values (char and long results clamped to their range, truncated). Only "*" is computed.
class Op : public HostNode {
 public:
  explicit Op(const BoxSpec& spec) : HostNode(spec, "jit.op", 2, 2) {
    const auto attributes = attributes_of(*this, arguments_of(spec), 0, {"op", "val"});
    const auto op = attributes.find("op");
    if (op == attributes.end() || op->second.size() != 1 || !word_of(op->second[0]) || *word_of(op->second[0]) != "*") {
      refuse("vepo computes @op * only");
    }
    if (const auto val = attributes.find("val"); val != attributes.end()) read_numbers(*this, "val", val->second, value_);
  }
  void receive(Run& run, int inlet, const Message& m) override {
    if (m.selector != "jit_matrix" || inlet != 0) return not_understood(run, m);
    if (!run.carries_matrix(name(), m)) return;
    const host::Matrix out = m.matrix.clone();
    const MatrixInfo info = out.info();
    const Element element = *element_of(out.type());
    const std::size_t bytes = element_bytes(element);
    for_each_cell(info, out.data(), [&](std::byte* cell) {
      for (long p = 0; p < info.planecount; ++p) {
        std::byte* e = cell + static_cast<std::size_t>(p) * bytes;
        store(element, e, element_value(element, e) * value_[0]);
      }
    });
    send(run, 0, Message::of_matrix(out));
  }

 private:
  static void store(Element element, std::byte* e, double v) {
    vepo::visit_element(element, [&](auto kind) {
      using T = typename decltype(kind)::type;
      T out;
      if constexpr (std::is_integral_v<T>) {
        const double low = static_cast<double>(std::numeric_limits<T>::min());
        const double high = static_cast<double>(std::numeric_limits<T>::max());
        out = static_cast<T>(std::isnan(v) ? 0.0 : std::clamp(v, low, high));
      } else if (std::isfinite(v) && std::fabs(v) > static_cast<double>(std::numeric_limits<T>::max())) {
        // Beyond the type's range a product is infinite, as the host's floats make it.
        out = std::copysign(std::numeric_limits<T>::infinity(), static_cast<T>(v > 0 ? 1 : -1));
      } else {
        out = static_cast<T>(v);
      }
      std::memcpy(e, &out, sizeof out);
    });
  }

  std::array<double, 1> value_ = {0};
};

// "prepend WORDS...": every message with the words put before it.
class Prepend : public HostNode {
 public:
  explicit Prepend(const BoxSpec& spec) : HostNode(spec, "prepend", 1, 1), words_(arguments_of(spec)) {}
  void receive(Run& run, int, const Message& m) override {
    std::vector<Atom> atoms = words_;
    const std::vector<Atom> rest = m.selector == "bang" ? std::vector<Atom>{} : m.atoms();
    atoms.insert(atoms.end(), rest.begin(), rest.end());
    send(run, 0, Message::of_atoms(std::move(atoms)));
  }

 private:
  std::vector<Atom> words_;
};

}  // namespace

// A "newobj" shows its text alone; a message box with the contents 1 2 shows as "message 1 2".
std::string display_text(const BoxSpec& spec) {
  if (spec.maxclass == "newobj") return spec.text;
  return spec.maxclass + (spec.text.empty() ? "" : " " + spec.text);
}

std::unique_ptr<Node> make_host_object(const BoxSpec& spec, Run& run) {
  const std::string& c = spec.maxclass;
  if (c == "message") return std::make_unique<MessageBox>(spec);
  if (c == "button") return std::make_unique<Button>(spec);
  if (c == "comment" || c == "panel") return std::make_unique<Decoration>(spec);
  if (c == "attrui") return std::make_unique<Attrui>(spec);
  if (c == "jit.pwindow") return std::make_unique<MatrixView>(spec, run, "jit.pwindow", 1, 2, View::Kind::picture);
  if (c == "jit.cellblock") return std::make_unique<MatrixView>(spec, run, "jit.cellblock", 2, 4, View::Kind::table);
  if (c == "jsui") return std::make_unique<Decoration>(spec, 1);
  if (c != "newobj") return nullptr;
  const std::vector<Atom> words = parse_words(spec.text);
  const std::string name = words.empty() || !word_of(words[0]) ? "" : *word_of(words[0]);
  if (name == "loadbang") return std::make_unique<Loadbang>(spec);
  if (name == "button") return std::make_unique<Button>(spec);
  if (name == "t" || name == "trigger") return std::make_unique<Trigger>(spec);
  if (name == "print") return std::make_unique<Print>(spec);
  if (name == "jit.matrix") return std::make_unique<JitMatrix>(spec, run);
  if (name == "jit.pwindow") return std::make_unique<MatrixView>(spec, run, "jit.pwindow", 1, 2, View::Kind::picture);
  if (name == "jit.scanwrap") return std::make_unique<Scanwrap>(spec);
  if (name == "jit.world") return std::make_unique<World>(spec, run);
  if (name == "jit.gl.mesh") return std::make_unique<GlMesh>(spec, run);
  if (name == "prepend") return std::make_unique<Prepend>(spec);
  if (name == "jit.coerce") return std::make_unique<Coerce>(spec);
  if (name == "jit.op") return std::make_unique<Op>(spec);
  if (name == "js" || name == "pcontrol") return std::make_unique<Decoration>(spec, 1);
  return nullptr;
}

}  // namespace cli::patch
