// Patcher files in the host's JSON format, run headless: every box created, every line
// connected, "loadbang" sent, messages passed depth first until nothing is pending.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "vepo/runtime.hpp"

namespace cli::patch {

using Atom = std::variant<std::int64_t, double, std::string>;

// What travels along a patch line: a selector ("bang", "int", "float", "list", "jit_matrix" or
// any word) with its arguments, and the matrix of a "jit_matrix" message.
struct Message {
  std::string selector;
  std::vector<Atom> arguments;
  host::Matrix matrix;

  static Message bang() { return {"bang", {}, {}}; }
  static Message of_matrix(host::Matrix m) { return {"jit_matrix", {}, std::move(m)}; }
  // A message from atoms as a message box sends them: numbers first make "int", "float" or
  // "list"; a word first is the selector.
  static Message of_atoms(std::vector<Atom> atoms);
  // The atoms a message box's $1, $2, ... refer to: the arguments, after the selector when it
  // is a word of its own.
  std::vector<Atom> atoms() const;
  // As the host prints it: "bang", "1 2 3", "read image.jxf", "jit_matrix char 4p 96x64".
  std::string text() const;
};

// Words of box or message text as atoms, quoted words kept whole.
std::vector<Atom> parse_words(const std::string& text);
std::string atom_text(const Atom& atom);

class Run;

// `box "obj-3" (jit.matrix 4 char 64 48) in [basic]`: how messages name a box.
std::string describe_box(const std::string& id, const std::string& text, const std::string& patcher);

// The subpatchers that hold a box, outermost first, joined by "/"; empty at the top. Every box of
// a subpatcher shares the one string, so that a deep file takes memory in proportion to its size.
using PatcherPath = std::shared_ptr<const std::string>;

// One box of a patcher file, as a run holds it.
class Node {
 public:
  struct Target {
    Node* node;
    int inlet;
  };

  Node(std::string id, std::string text, PatcherPath patcher) : id_(std::move(id)), text_(std::move(text)), patcher_(std::move(patcher)) {}
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  virtual int inlets() const = 0;
  virtual int outlets() const = 0;
  virtual void receive(Run& run, int inlet, const Message& message) = 0;
  // At load, before any loadbang fires (attrui sends its value).
  virtual void load(Run&) {}
  // "loadbang", sent to every box once every box has loaded.
  virtual void loadbang(Run&) {}
  // Once everything the loadbangs set off is done: the frame a renderer draws.
  virtual void frame(Run&) {}

  // Sends a message out of an outlet to every inlet connected to it.
  void send(Run& run, int outlet, const Message& message);
  void connect(int outlet, Node& to, int inlet);

  // The inlets each outlet reaches.
  const std::vector<std::vector<Target>>& targets() const { return targets_; }
  const std::string& id() const { return id_; }
  const std::string& text() const { return text_; }
  std::string describe() const { return describe_box(id_, text_, *patcher_); }
  // The subpatchers that hold the box, outermost first, joined by "/"; empty at the top.
  const std::string& patcher() const { return *patcher_; }

 private:
  std::string id_, text_;
  PatcherPath patcher_;
  std::vector<std::vector<Target>> targets_;
};

// A box of one of the loaded objects: what leaves its outlets goes on along the lines at once.
class ObjectNode : public Node {
 public:
  ObjectNode(std::string id, std::string text, PatcherPath patcher, host::Box& box, Run& run);
  int inlets() const override { return box_.inlet_count(); }
  int outlets() const override { return box_.outlet_count(); }
  void receive(Run& run, int inlet, const Message& message) override;

  host::Box& box() const { return box_; }
  // The attribute messages the box received, in order ("mode 2").
  const std::vector<std::string>& attribute_messages() const { return attribute_messages_; }

 private:
  host::Box& box_;
  std::vector<std::string> attribute_messages_;
};

// A jit.pwindow or a jit.cellblock: keeps the last matrix it receives.
struct View {
  enum class Kind { picture, table };
  std::string name;  // the file stem: subpatchers and the box's varname or id
  std::string patcher;
  const Node* node;
  host::Matrix matrix;
  Kind kind = Kind::picture;
  // The box's size on the patcher; 0 where the file gives none.
  std::int32_t width = 0, height = 0;
};

struct Mesh;

struct Options {
  std::string media;  // empty: the media/ folder beside the patcher's folder
};

// The state of one run of a patcher file.
class Run {
 public:
  Run(host::Runtime& rt, const std::string& file, const Options& options);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Every attrui sends its value, then every loadbang fires, then every jit.world draws its frame;
  // returns when nothing is pending.
  void start();
  // Calls `watcher` with every message about to reach a box, before the box receives it.
  using Watcher = std::function<void(const Node& to, int inlet, const Message& message)>;
  void watch(Watcher watcher) { watcher_ = std::move(watcher); }
  // Saves the patcher as the host's Save command does: objects that understand "save" are told.
  void save();

  // ---- for the boxes ----
  void deliver(Node& to, int inlet, const Message& message);
  // A call into the host (an inlet, a message, a save), during which what leaves the boxes goes
  // on through relay(): a failure there waits until the host has returned, so that no exception
  // unwinds through the host's frames or an object's, and nothing more is sent after it.
  void call_host(const std::function<void()>& call);
  void relay(const std::function<void()>& send);
  // A console line of the host's own objects, such as "print: 1 2 3" or an error.
  void post(const std::string& line);
  void error(const std::string& line);
  // Whether a "jit_matrix" message holds its matrix. One typed into a message box names a
  // matrix and holds none: the box that receives it ignores it, with an error line naming it.
  bool carries_matrix(const std::string& object, const Message& message);
  // An error line for a calculation that failed, which fails the run.
  void fail_calculation(const std::string& line);
  // A file named in a box's message: first beside the patcher, then in media/.
  std::string resolve(const Node& box, const std::string& name) const;
  host::Matrix& named_matrix(const std::string& name) { return named_matrices_[name]; }
  // The jit.gl.mesh boxes that draw to the jit.world of a name.
  std::vector<const Mesh*>& meshes_of(const std::string& world) { return meshes_[world]; }
  // Registers a jit.pwindow's view; its index names it to view().
  std::size_t add_view(View view);
  View& view(std::size_t index) { return views_[index]; }

  // ---- results ----
  // Console lines in order: the objects' own and those of the host's objects, errors marked.
  struct Line {
    std::string text;
    bool error;
  };
  const std::vector<Line>& console() const { return console_; }
  bool calculation_failed() const { return calculation_failed_; }
  const std::vector<View>& views() const { return views_; }
  std::vector<const ObjectNode*> objects() const;
  // The boxes, in file order, subpatchers after the box that holds them.
  const std::vector<std::unique_ptr<Node>>& nodes() const { return nodes_; }

 private:
  struct Loader;
  void collect_console();

  host::Runtime& rt_;
  std::string folder_, media_;
  host::Patcher host_patcher_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::vector<View> views_;
  std::map<std::string, host::Matrix> named_matrices_;
  std::map<std::string, std::vector<const Mesh*>> meshes_;
  std::vector<Line> console_;
  Watcher watcher_;
  std::exception_ptr held_failure_;
  int depth_ = 0;
  long deliveries_ = 0;
  bool calculation_failed_ = false;
};

// `vepo patch FILE [-o DIR] [--media DIR] [--save]`; returns the exit status.
int run_patch_command(host::Runtime& rt, const std::string& file, const std::string& output_folder,
                      const Options& options, bool save);

}  // namespace cli::patch
