#include "host_objects.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "elements.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "png_io.hpp"

namespace cli::patch {

namespace {

const std::string* word_of(const Atom& a) { return std::get_if<std::string>(&a); }

std::optional<double> number_of(const Atom& a) {
  if (const auto* i = std::get_if<std::int64_t>(&a)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&a)) return *d;
  return std::nullopt;
}

// A float as the host makes an int of it: toward zero, NaN as 0, kept within 64 bits.
std::int64_t truncated(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int64_t>(std::clamp(v, -9.2e18, 9.2e18));
}

// The box's arguments: its text after the object's name.
std::vector<Atom> arguments_of(const BoxSpec& spec) {
  std::vector<Atom> words = parse_words(spec.text);
  if (!words.empty()) words.erase(words.begin());
  return words;
}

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
    for (char c : text + ",") {
      if (c == '"') quoted = !quoted;
      if (c == ',' && !quoted) {
        parts_.push_back(parse_words(part));
        part.clear();
      } else {
        part += c;
      }
    }
  }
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
  explicit Trigger(const BoxSpec& spec) : Trigger(spec, kinds_of(spec)) {}
  void receive(Run& run, int, const Message& m) override {
    for (std::size_t k = kinds_.size(); k-- > 0;) send(run, static_cast<int>(k), converted(kinds_[k], m));
  }

 private:
  Trigger(const BoxSpec& spec, std::vector<Atom> kinds)
      : HostNode(spec, "trigger", 1, static_cast<int>(kinds.size())), kinds_(std::move(kinds)) {}
  static std::vector<Atom> kinds_of(const BoxSpec& spec) {
    std::vector<Atom> kinds = arguments_of(spec);
    if (kinds.empty()) kinds = {Atom{std::string("i")}, Atom{std::string("i")}};
    return kinds;
  }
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
    const auto args = arguments_of(spec);
    label_ = args.empty() ? "print" : atom_text(args[0]);
  }
  void receive(Run& run, int, const Message& m) override { run.post(label_ + ": " + m.text()); }

 private:
  std::string label_;
};

// Comments and panels show; whatever reaches them does nothing.
class Decoration : public HostNode {
 public:
  explicit Decoration(const BoxSpec& spec) : HostNode(spec, spec.maxclass, 1, 0) {}
  void receive(Run&, int, const Message&) override {}
};

// An attribute's name and value, sent at load and whenever a value arrives.
class Attrui : public HostNode {
 public:
  explicit Attrui(const BoxSpec& spec) : HostNode(spec, "attrui", 1, 1), attribute_(spec.attr), value_(spec.initial_value) {
    if (attribute_.empty()) refuse("attrui names no attribute (\"attr\")");
  }
  void load(Run& run) override {
    if (!value_.empty()) send(run, 0, {attribute_, value_, {}});
  }
  void receive(Run& run, int, const Message& m) override {
    if (m.selector == "bang") return load(run);
    std::vector<Atom> atoms = m.atoms();
    if (m.selector != "int" && m.selector != "float" && m.selector != "list") return not_understood(run, m);
    value_ = std::move(atoms);
    load(run);
  }

 private:
  std::string attribute_;
  std::vector<Atom> value_;
};

// Keeps the last matrix it receives, as the picture it shows.
class Pwindow : public HostNode {
 public:
  Pwindow(const BoxSpec& spec, Run& run) : HostNode(spec, "jit.pwindow", 1, 2) {
    std::string stem;
    for (char c : *spec.patcher) stem += c == '/' ? '-' : c;
    stem += (stem.empty() ? "" : "-") + (spec.varname.empty() ? spec.id : spec.varname);
    view_ = run.add_view({sanitized(stem), *spec.patcher, this, {}});
  }
  void receive(Run& run, int, const Message& m) override {
    if (m.selector != "jit_matrix") return not_understood(run, m);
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
    if (!args.empty() && word_of(args[0]) && !element_of(*word_of(args[0]))) {
      name = *word_of(args[0]);
      args.erase(args.begin());
    }
    int planes = 4;
    std::string type = "char";
    std::vector<std::int32_t> dims = {1, 1};
    if (!args.empty()) {
      const auto p = number_of(args[0]);
      if (args.size() < 3 || !std::holds_alternative<std::int64_t>(args[0]) || !word_of(args[1]) ||
          !element_of(*word_of(args[1])) || *p < 1 || *p > 32) {
        refuse("arguments are [NAME] [PLANES TYPE DIM...]: planes 1 to 32, type char, long, float32 or float64");
      }
      planes = static_cast<int>(*p);
      type = *word_of(args[1]);
      dims.clear();
      for (std::size_t k = 2; k < args.size(); ++k) {
        const auto* d = std::get_if<std::int64_t>(&args[k]);
        if (!d || *d < 1 || *d > 65536 || dims.size() == JIT_MATRIX_MAX_DIMCOUNT) {
          refuse("dimensions are 1 to 65536 cells, at most " + std::to_string(JIT_MATRIX_MAX_DIMCOUNT) + " of them");
        }
        dims.push_back(static_cast<std::int32_t>(*d));
      }
      adapt_ = false;
    }
    if (name.empty()) {
      own_ = host::Matrix::make(type, planes, dims);
    } else {
      shared_ = &run.named_matrix(name);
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
  host::Matrix& matrix() { return shared_ ? *shared_ : own_; }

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

}  // namespace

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
  if (c == "jit.pwindow") return std::make_unique<Pwindow>(spec, run);
  if (c != "newobj") return nullptr;
  const std::vector<Atom> words = parse_words(spec.text);
  const std::string name = words.empty() || !word_of(words[0]) ? "" : *word_of(words[0]);
  if (name == "loadbang") return std::make_unique<Loadbang>(spec);
  if (name == "button") return std::make_unique<Button>(spec);
  if (name == "t" || name == "trigger") return std::make_unique<Trigger>(spec);
  if (name == "print") return std::make_unique<Print>(spec);
  if (name == "jit.matrix") return std::make_unique<JitMatrix>(spec, run);
  if (name == "jit.pwindow") return std::make_unique<Pwindow>(spec, run);
  if (name == "jit.scanwrap") return std::make_unique<Scanwrap>(spec);
  return nullptr;
}

}  // namespace cli::patch
