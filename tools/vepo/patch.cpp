/*
 * Loads a patcher file into a graph of nodes, runs its messages and reports the result.
 * run_patch_command builds a Run, whose constructor reads and checks the file and lets Loader
 * create and connect the nodes; start then sets them going, and messages travel depth first from
 * Node::send through Run::deliver to Node::receive. Objects from the externals are wrapped in
 * ObjectNode, whose outputs come back through a callback; call_host and relay carry exceptions
 * around the host's own frames. Console lines, views and the calculation failure flag gather in
 * Run and are read once the run is over.
 */
#include "patch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "box_text.hpp"
#include "elements.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "host_objects.hpp"
#include "png_io.hpp"
#include "views.hpp"

namespace cli::patch {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Messages that pass through more boxes than this in one chain are taken for a loop of lines.
constexpr int kMaxDepth = 200;
// And a run that delivers more messages than this, for lines that fan out without end.
constexpr long kMaxDeliveries = 1'000'000;

// What a file may hold, checked before any of it is built: generous for any patcher made by hand
// or by a script, and small enough that a hostile file exhausts neither the stack nor the memory.
constexpr int kMaxNesting = 100;               // subpatchers within subpatchers
constexpr std::size_t kMaxBoxes = 100'000;     // in the whole file, subpatchers included
// Disabled lines count towards this too, as check_limits adds up the sizes of the lists.
constexpr std::size_t kMaxLines = 100'000;
// JSON nesting: four levels a subpatcher (its patcher, boxes, box entry and box), and room for
// the attributes inside the deepest box. Checked while the document is built, so that a deeply
// nested file is refused before it takes memory.
constexpr int kMaxJsonDepth = 4 * (kMaxNesting + 1) + 64;

// The JSON library's message without its tag ("[json.exception.parse_error.101] ").
std::string json_reason(const json::exception& e) {
  std::string why = e.what();
  // Cuts after the first "] "; a message without one is kept whole.
  if (const auto tag = why.find("] "); tag != std::string::npos) why = why.substr(tag + 2);
  return why;
}

// The selectors that only name the kind of the numbers: Message::atoms leaves them out of the
// text, and ObjectNode::receive refuses them.
bool is_number_selector(const std::string& s) { return s == "int" || s == "float" || s == "list"; }

// Floats keep a decimal point, so that parsing the text gives a float again.
std::string float_text(double d) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.9g", d);
  std::string text = buffer;
  // 2.0 prints as "2" and becomes "2.", while "0.5" and "1e+20" already read as floats. Infinities
  // and NaN are left as they are. Nine digits are enough to bring a 32-bit float back unchanged,
  // but a double may be rounded.
  if (std::isfinite(d) && text.find_first_of(".e") == std::string::npos) text += ".";
  return text;
}

// An atom that is neither a number nor a symbol, or a symbol atom with a null pointer, becomes
// empty text.
Atom atom_of(const t_atom& a) {
  if (a.a_type == A_LONG) return std::int64_t{a.a_w.w_long};
  if (a.a_type == A_FLOAT) return static_cast<double>(a.a_w.w_float);
  return std::string(a.a_type == A_SYM && a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
}

// Turns what a host box sent out into a message for the nodes. An output message without atoms
// ends up as a bang, through of_atoms.
Message message_of(const host::Output& out) {
  switch (out.kind) {
    case host::Output::Kind::matrix: return Message::of_matrix(out.matrix);
    case host::Output::Kind::message: {
      std::vector<Atom> atoms;
      for (const t_atom& a : out.message) atoms.push_back(atom_of(a));
      return Message::of_atoms(std::move(atoms));
    }
    case host::Output::Kind::bang: break;
  }
  return Message::bang();
}

std::string joined(const std::vector<Atom>& atoms) {
  std::string text;
  for (const Atom& a : atoms) text += (text.empty() ? "" : " ") + atom_text(a);
  return text;
}

}  // namespace

// ---- messages ----------------------------------------------------------------------------------

std::vector<Atom> parse_words(const std::string& text) {
  // The host's own parser splits the text, so numbers and words are told apart here just as they
  // are for a box's text.
  std::vector<Atom> atoms;
  for (const t_atom& a : host::parse_atoms(text)) atoms.push_back(atom_of(a));
  return atoms;
}

std::string atom_text(const Atom& atom) {
  if (const auto* i = std::get_if<std::int64_t>(&atom)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&atom)) return float_text(*d);
  return std::get<std::string>(atom);
}

// A leading word becomes the selector and the rest its arguments: "mode 1" gives selector "mode"
// with argument 1. Without a leading word all the atoms stay arguments and the selector tells
// their kind: 3 is "int", 2.5 is "float", 1 2 is "list". No atoms at all make a bang.
Message Message::of_atoms(std::vector<Atom> atoms) {
  if (atoms.empty()) return bang();
  if (const auto* word = std::get_if<std::string>(&atoms[0])) {
    // Copied before the erase, because `word` points into the vector that the erase shifts.
    std::string selector = *word;
    atoms.erase(atoms.begin());
    return {std::move(selector), std::move(atoms), {}};
  }
  const char* selector = atoms.size() > 1 ? "list" : std::holds_alternative<double>(atoms[0]) ? "float" : "int";
  return {selector, std::move(atoms), {}};
}

// The reverse of of_atoms: a list of 1 and 2 gives back 1 2 without the word "list", while any
// other selector returns as the first atom.
std::vector<Atom> Message::atoms() const {
  if (is_number_selector(selector)) return arguments;
  std::vector<Atom> all{Atom{selector}};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

std::string Message::text() const {
  // A matrix message is shown by its contents; one whose matrix is missing falls through and shows
  // its words.
  if (selector == "jit_matrix" && matrix) return "jit_matrix " + describe(matrix);
  return joined(atoms());
}

// ---- boxes -------------------------------------------------------------------------------------

std::string describe_box(const std::string& id, const std::string& text, const std::string& patcher) {
  return "box \"" + id + "\" (" + text + ")" + (patcher.empty() ? "" : " in [" + patcher + "]");
}

// Targets are called in the order they were connected, so the caller settles the order of
// delivery. The outlet must not be negative, and the target has to outlive this node's last send,
// as only its address is kept.
void Node::connect(int outlet, Node& to, int inlet) {
  const auto at = static_cast<std::size_t>(outlet);
  if (targets_.size() <= at) targets_.resize(at + 1);
  targets_[at].push_back({&to, inlet});
}

// Each target, with all that it sends on in turn, is finished before the next one gets the
// message. An outlet without a line does nothing.
void Node::send(Run& run, int outlet, const Message& message) {
  const auto at = static_cast<std::size_t>(outlet);
  if (at >= targets_.size()) return;
  for (const Target& t : targets_[at]) run.deliver(*t.node, t.inlet, message);
}

ObjectNode::ObjectNode(std::string id, std::string text, PatcherPath patcher, host::Box& box, Run& run)
    : Node(std::move(id), std::move(text), std::move(patcher)), box_(box) {
  // The callback keeps this node's address and the run's, so neither may move; the run holds its
  // nodes by pointer for that. It is called from inside the host, so the sending goes through
  // relay, which stops exceptions there.
  box_.listen([this, &run](const host::Output& out) { run.relay([&] { send(run, out.outlet, message_of(out)); }); });
}

// A matrix goes to its inlet, other messages go to the host as text, and bare numbers are refused.
// Whatever the object sends out comes back through the constructor's callback before call_host
// returns.
void ObjectNode::receive(Run& run, int inlet, const Message& message) {
  const std::string name = box_.name();
  if (message.selector == "jit_matrix") {
    if (inlet >= box_.matrix_inlet_count()) return run.error(name + ": inlet " + std::to_string(inlet + 1) + " takes no matrix");
    if (!run.carries_matrix(name, message)) return;
    run.call_host([&] { box_.inlet(inlet, message.matrix); });
    // In Jitter the left inlet sets off the calculation, so the result code is looked at only
    // after a matrix arrives there.
    if (inlet == 0 && box_.last_code() != JIT_ERR_NONE) {
      run.fail_calculation(name + ": matrix_calc failed with " + describe_code(box_.last_code()));
    }
  } else if (!box_.jit_object() || is_number_selector(message.selector)) {
    return run.error(name + ": doesn't understand \"" + message.selector + "\"");
  } else {
    // The message is written out as text for the host to parse again; atom_text keeps the point in
    // "2." so that a float arrives as a float.
    std::string text = message.selector;
    for (const Atom& a : message.arguments) text += " " + atom_text(a);
    bool understood = false;
    run.call_host([&] { understood = box_.send(text); });
    // Kept only when the object accepted the message and its first word names an attribute, so
    // other messages leave no trace here.
    if (understood && box_.has_attribute(message.selector)) attribute_messages_.push_back(text);
  }
}

// A subpatcher's box: its boxes live in the run beside every other.
class SubpatcherNode : public Node {
 public:
  using Node::Node;
  // With no inlets or outlets, any line to or from the box is refused by load, and so is a box
  // whose saved counts aren't 0. That is why receive can stay empty.
  int inlets() const override { return 0; }
  int outlets() const override { return 0; }
  void receive(Run&, int, const Message&) override {}
};

// ---- loading -----------------------------------------------------------------------------------

struct Run::Loader {
  // Lives only during Run's constructor and fills that run's nodes, so both references stay valid
  // throughout.
  Run& run;
  const std::string& file;

  // Puts the file and the place before the reason; usage_error doesn't return, so callers need no
  // path after a failure.
  [[noreturn]] void fail(const std::string& where, const std::string& why) const {
    usage_error(file + ": " + where + ": " + why);
  }

  // Gives null for a missing key. The pointer leads into the parsed document, which has to stay
  // alive and unchanged while it is used.
  static const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  }

  // Counts the boxes and lines of the patcher and of every subpatcher, walking a list rather
  // than the machine stack, and refuses a file beyond the limits before any box is made.
  void check_limits(const json& top) const {
    // Entries of the wrong shape are passed over here; load refuses them later and can say where
    // they are.
    std::size_t boxes = 0, lines = 0;
    std::vector<std::pair<const json*, int>> pending = {{&top, 0}};
    while (!pending.empty()) {
      // Copied out before pop_back, which destroys the entry.
      const auto [patcher, depth] = pending.back();
      pending.pop_back();
      // The top patcher is at depth 0, so 100 levels of subpatchers pass and the 101st is refused.
      // This also bounds the recursion between load and create.
      if (depth > kMaxNesting) fail("the patcher", "subpatchers are nested more than " + std::to_string(kMaxNesting) + " deep");
      if (!patcher->is_object()) continue;
      if (const json* l = member(*patcher, "lines"); l && l->is_array()) lines += l->size();
      const json* list = member(*patcher, "boxes");
      if (!list || !list->is_array()) continue;
      boxes += list->size();
      for (const json& entry : *list) {
        // A "patcher" inside any box is counted, whatever the box's class.
        const json* box = entry.is_object() ? member(entry, "box") : nullptr;
        const json* sub = box && box->is_object() ? member(*box, "patcher") : nullptr;
        if (sub) pending.emplace_back(sub, depth + 1);
      }
    }
    if (boxes > kMaxBoxes) {
      fail("the patcher", "holds " + std::to_string(boxes) + " boxes, subpatchers included; at most " + std::to_string(kMaxBoxes) + " are run");
    }
    if (lines > kMaxLines) {
      fail("the patcher", "holds " + std::to_string(lines) + " lines, subpatchers included; at most " + std::to_string(kMaxLines) + " are run");
    }
  }

  // A missing optional key gives empty text, but a value of the wrong type is refused even when
  // the key is optional.
  std::string string_of(const json& object, const char* key, const std::string& where, bool required) const {
    const json* value = member(object, key);
    if (!value) {
      if (required) fail(where, std::string("has no \"") + key + "\"");
      return "";
    }
    if (!value->is_string()) fail(where, std::string("\"") + key + "\" is not text");
    return value->get<std::string>();
  }

  // A box's saved count of inlets or outlets, or -1 when it does not say.
  long count_of(const json& box, const char* key, const std::string& where) const {
    const json* value = member(box, key);
    if (!value) return -1;
    if (!value->is_number_integer()) fail(where, std::string("\"") + key + "\" is not a whole number");
    return value->get<long>();
  }

  // The attrui's saved value: the initial value its parameter settings keep.
  std::vector<Atom> initial_value(const json& box) const {
    std::vector<Atom> atoms;
    const json* saved = member(box, "saved_attribute_attributes");
    const json* valueof = saved && saved->is_object() ? member(*saved, "valueof") : nullptr;
    const json* initial = valueof && valueof->is_object() ? member(*valueof, "parameter_initial") : nullptr;
    if (!initial || !initial->is_array()) return atoms;
    for (const json& v : *initial) {
      // Whole numbers are tested first because is_number accepts them too, and they would turn
      // into floats. A saved [1, 0.5, "x", null] gives 1, 0.5 and x; other kinds of value are
      // skipped.
      if (v.is_number_integer()) {
        atoms.emplace_back(v.get<std::int64_t>());
      } else if (v.is_number()) {
        atoms.emplace_back(v.get<double>());
      } else if (v.is_string()) {
        atoms.emplace_back(v.get<std::string>());
      }
    }
    return atoms;
  }

  // Builds one patcher: first its boxes, then the lines, so that a line may name any box wherever
  // it stands in the list. A subpatcher is loaded by create, which calls back here.
  void load(const json& patcher, const PatcherPath& subpatchers) {
    const std::string& path = *subpatchers;
    const std::string where = path.empty() ? "the patcher" : "the subpatcher [" + path + "]";
    if (!patcher.is_object()) fail(where, "is not an object");
    const json* boxes = member(patcher, "boxes");
    if (!boxes || !boxes->is_array()) fail(where, "has no list of \"boxes\"");
    struct Placed {
      Node* node;
      double x;
    };
    // Made anew for each patcher, so the same id may occur in different subpatchers and a line
    // can't cross from one to another.
    std::map<std::string, Placed> by_id;
    for (std::size_t i = 0; i < boxes->size(); ++i) {
      const json& entry = (*boxes)[i];
      const json* box = entry.is_object() ? member(entry, "box") : nullptr;
      // The place in an error message gets more exact as fields are read: the position in the list
      // first, then the id, then the id with the box's text.
      const std::string at = "box " + std::to_string(i + 1) + " of " + where;
      if (!box || !box->is_object()) fail(at, "is not a {\"box\": {...}} entry");
      BoxSpec spec;
      spec.id = string_of(*box, "id", at, true);
      const std::string plain = "box \"" + spec.id + "\"" + (path.empty() ? "" : " in [" + path + "]");
      spec.maxclass = string_of(*box, "maxclass", plain, true);
      spec.text = string_of(*box, "text", plain, false);
      spec.varname = string_of(*box, "varname", plain, false);
      spec.attr = string_of(*box, "attr", plain, false);
      spec.patcher = subpatchers;
      spec.initial_value = initial_value(*box);
      // The size is read only from a rectangle of four entries with a numeric width and height;
      // otherwise the spec keeps its own defaults.
      if (const json* rect = member(*box, "patching_rect"); rect && rect->is_array() && rect->size() == 4 &&
                                                            (*rect)[2].is_number() && (*rect)[3].is_number()) {
        spec.width = (*rect)[2].get<double>();
        spec.height = (*rect)[3].get<double>();
      }
      const std::string named = describe_box(spec.id, display_text(spec), path);
      // Tested before the node is made, as a second box with this id would take over the lines of
      // the first.
      if (by_id.count(spec.id)) fail(named, "the id is used by another box of the same patcher");
      Node& node = create(spec, *box, named);
      const long inlets = count_of(*box, "numinlets", named);
      const long outlets = count_of(*box, "numoutlets", named);
      // Counts the file leaves out are -1 and aren't compared. A difference is refused because the
      // lines address inlets and outlets by index and could reach the wrong ones.
      if ((inlets >= 0 && inlets != node.inlets()) || (outlets >= 0 && outlets != node.outlets())) {
        fail(node.describe(), "the file says " + std::to_string(inlets) + " inlet(s) and " + std::to_string(outlets) +
                                  " outlet(s); the object has " + std::to_string(node.inlets()) + " and " +
                                  std::to_string(node.outlets()));
      }
      // The horizontal position decides the order of delivery below; a box without one counts as
      // 0.
      double x = 0;
      if (const json* rect = member(*box, "patching_rect"); rect && rect->is_array() && !rect->empty() && (*rect)[0].is_number()) {
        x = (*rect)[0].get<double>();
      }
      by_id[spec.id] = {&node, x};
    }

    const json* lines = member(patcher, "lines");
    if (!lines) return;
    if (!lines->is_array()) fail(where, "\"lines\" is not a list");
    struct Line {
      Node* from;
      int outlet;
      Node* to;
      int inlet;
      double x;
    };
    std::vector<Line> connections;
    for (std::size_t i = 0; i < lines->size(); ++i) {
      const json& entry = (*lines)[i];
      const json* line = entry.is_object() ? member(entry, "patchline") : nullptr;
      std::string at = "line " + std::to_string(i + 1) + " of " + where;
      if (!line || !line->is_object()) fail(at, "is not a {\"patchline\": {...}} entry");
      // Reads one end of the line as a box id and an index. The index stays a long until it has
      // been checked against the box's count, so the later cast to int can't change it.
      auto end = [&](const char* key) -> std::pair<std::string, long> {
        const json* e = member(*line, key);
        if (!e || !e->is_array() || e->size() != 2 || !(*e)[0].is_string() || !(*e)[1].is_number_integer()) {
          fail(at, std::string("\"") + key + "\" is not [\"box id\", index]");
        }
        return {(*e)[0].get<std::string>(), (*e)[1].get<long>()};
      };
      const auto [from_id, outlet] = end("source");
      const auto [to_id, inlet] = end("destination");
      at = "line [\"" + from_id + "\", " + std::to_string(outlet) + "] -> [\"" + to_id + "\", " + std::to_string(inlet) +
           "]" + (path.empty() ? "" : " in [" + path + "]");
      const auto from = by_id.find(from_id);
      const auto to = by_id.find(to_id);
      if (from == by_id.end()) fail(at, "there is no box \"" + from_id + "\"");
      if (to == by_id.end()) fail(at, "there is no box \"" + to_id + "\"");
      Node& source = *from->second.node;
      Node& target = *to->second.node;
      if (outlet < 0 || outlet >= source.outlets()) {
        fail(at, source.describe() + " has " + std::to_string(source.outlets()) + " outlet(s), counted from 0");
      }
      if (inlet < 0 || inlet >= target.inlets()) {
        fail(at, target.describe() + " has " + std::to_string(target.inlets()) + " inlet(s), counted from 0");
      }
      // Looked at after the checks, so a disabled line must still join existing boxes and ports.
      // Only a whole number other than 0 disables a line.
      const json* disabled = member(*line, "disabled");
      if (disabled && disabled->is_number_integer() && disabled->get<long>() != 0) continue;
      connections.push_back({&source, static_cast<int>(outlet), &target, static_cast<int>(inlet), to->second.x});
    }
    // One outlet reaches its inlets from right to left, as the host orders them.
    std::stable_sort(connections.begin(), connections.end(), [](const Line& a, const Line& b) { return a.x > b.x; });
    // connect appends, so each outlet's targets follow the sorted order: boxes at x 10, 200 and 90
    // get a message in the order 200, 90, 10. Lines to boxes at the same x keep the file's order,
    // as the sort is stable.
    for (const Line& c : connections) c.from->connect(c.outlet, *c.to, c.inlet);
  }

  // Tries a subpatcher first, then the loaded objects, then the host objects vepo provides, so a
  // loaded object wins over a provided one of the same name. The new node is owned by the run and
  // the reference stays valid as more are added.
  Node& create(const BoxSpec& spec, const json& box, const std::string& named) {
    const std::vector<Atom> words = parse_words(spec.text);
    const std::string* first = words.empty() ? nullptr : std::get_if<std::string>(&words[0]);
    // Left empty when the text is empty or starts with a number.
    const std::string name = first ? *first : "";
    if (spec.maxclass == "newobj" && name == "p") {
      const json* sub = member(box, "patcher");
      if (!sub) fail(named, "a subpatcher box without its \"patcher\"");
      run.nodes_.push_back(std::make_unique<SubpatcherNode>(spec.id, spec.text, spec.patcher));
      // Refers to the node itself, not to its slot in the vector, which may move while the nested
      // load adds nodes. The box comes before its contents in nodes_, the order start follows.
      Node& node = *run.nodes_.back();
      const std::string title = words.size() > 1 ? atom_text(words[1]) : spec.id;
      // Titles are joined into a path for messages: "b" inside "a" becomes "a/b", and a subpatcher
      // without a title goes by its box id.
      load(*sub, std::make_shared<const std::string>(spec.patcher->empty() ? title : *spec.patcher + "/" + title));
      return node;
    }
    if (spec.maxclass == "newobj" && run.rt_.has_object(name)) {
      host::Box& box_of_object = run.host_patcher_.add(spec.text);
      run.collect_console();
      if (!box_of_object) fail(named, "the object could not be created");
      // A misspelt attribute in the box text ends the load here, so the object doesn't run without
      // the setting.
      const auto unknown = unknown_attribute(box_of_object, host::parse_atoms(spec.text));
      if (unknown) fail(named, name + " has no attribute \"" + *unknown + "\"");
      run.nodes_.push_back(std::make_unique<ObjectNode>(spec.id, spec.text, spec.patcher, box_of_object, run));
      return *run.nodes_.back();
    }
    std::unique_ptr<Node> node = make_host_object(spec, run);
    if (!node) {
      // For a "newobj" box the class is the first word of its text; for other boxes it is the
      // maxclass.
      const std::string cls = spec.maxclass == "newobj" ? name : spec.maxclass;
      fail(named, "unknown object class \"" + cls + "\" (neither one of the loaded objects nor one of the host's that vepo provides)");
    }
    run.nodes_.push_back(std::move(node));
    return *run.nodes_.back();
  }
};

// Follows only the nesting of a JSON text, without building a document, so that a file nested
// too deep is refused before the document grows with it. Any other fault of the text is left to
// the parse that follows, which names it.
struct NestingCheck {
  // Counts open objects and arrays together. The limit works out at 4 * 101 + 64 = 468, so the
  // 469th level stops the parse.
  int depth = 0;
  bool too_deep = false;

  bool open() {
    // Returning false ends the parse at once, so the flag isn't set back by a later bracket.
    too_deep = ++depth > kMaxJsonDepth;
    return !too_deep;
  }
  bool close() {
    --depth;
    return true;
  }
  // Values and keys are accepted and dropped; these functions exist because sax_parse calls one
  // for each event.
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return open(); }
  bool key(json::string_t&) { return true; }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return close(); }
  // Stops with too_deep still false, which tells the constructor to go on to the full parse and
  // its error message.
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }
};

// ---- the run -----------------------------------------------------------------------------------

Run::Run(host::Runtime& rt, const std::string& file, const Options& options) : rt_(rt) {
  // The order matters: the nesting is checked before the document is built, the box and line
  // limits before a node is made, and the view names once all the nodes exist.
  const fs::file_status status = examine(file);
  if (!fs::is_regular_file(status)) usage_error(file + ": " + (fs::exists(status) ? "not a regular file" : "no such file"));
  std::ifstream in(file, std::ios::binary);
  if (!in) usage_error(file + ": cannot open");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) usage_error(file + ": cannot read");
  json document;
  try {
    // A false result alone isn't enough, as sax_parse also gives it for text that isn't valid
    // JSON.
    if (NestingCheck nesting; !json::sax_parse(text, &nesting) && nesting.too_deep) {
      usage_error(file + ": the patcher: its JSON is nested more than " + std::to_string(kMaxJsonDepth) +
                  " deep (subpatchers at most " + std::to_string(kMaxNesting) + ")");
    }
    document = json::parse(text);
  } catch (const json::exception& e) {
    usage_error(file + ": not a patcher file (JSON " + json_reason(e) + ")");
  }
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  if (ec) usage_error(file + ": " + ec.message());
  // For a patcher in pack/help this gives pack/help as the folder and pack/media as the media
  // folder, unless --media names another.
  folder_ = absolute.parent_path().string();
  media_ = options.media.empty() ? (absolute.parent_path().parent_path() / "media").string() : options.media;
  if (!document.is_object() || !document.contains("patcher")) usage_error(file + ": not a patcher file (no \"patcher\")");
  try {
    Loader loader{*this, file};
    loader.check_limits(document["patcher"]);
    loader.load(document["patcher"], std::make_shared<const std::string>());
  } catch (const json::exception& e) {
    usage_error(file + ": " + json_reason(e));
  }

  // A view's name becomes its file name, so two views with the same name would write to the same
  // file. This is checked whether or not -o was given.
  std::map<std::string, const Node*> stems;
  for (const View& v : views_) {
    const auto [it, fresh] = stems.emplace(v.name, v.node);
    if (!fresh) {
      usage_error(file + ": " + v.node->describe() + " and " + it->second->describe() + " are both views named \"" +
                  v.name + "\" (give one another varname)");
    }
  }
}

Run::~Run() = default;

// Returns an index, which stays good when the vector grows, as a pointer to the view would not.
std::size_t Run::add_view(View view) {
  views_.push_back(std::move(view));
  return views_.size() - 1;
}

// Moves the host's console lines into the run's own list, marked as errors, and clears them so
// that they aren't taken twice.
void Run::collect_console() {
  for (const std::string& line : rt_.console()) console_.push_back({line, true});
  rt_.clear_console();
}

void Run::post(const std::string& line) {
  // Host lines still waiting were written earlier, so they are collected first to keep the console
  // in order; error does the same.
  collect_console();
  console_.push_back({line, false});
}

void Run::error(const std::string& line) {
  collect_console();
  console_.push_back({line, true});
}

// Reports a jit_matrix message that holds no matrix, naming the one it asked for if it has
// arguments, and tells the caller to stop.
bool Run::carries_matrix(const std::string& object, const Message& message) {
  if (message.matrix) return true;
  error(object + ": jit_matrix: " + (message.arguments.empty() ? std::string("no matrix given") : "no matrix named \"" + joined(message.arguments) + "\""));
  return false;
}

// The run continues after this; the flag only decides the exit status and whether views are
// written.
void Run::fail_calculation(const std::string& line) {
  error(line);
  calculation_failed_ = true;
}

void Run::deliver(Node& to, int inlet, const Message& message) {
  // 200 deliveries may be open inside one another, and the next one is refused before it can use
  // up the machine stack.
  if (depth_ >= kMaxDepth) {
    usage_error("stack overflow: a message passed through " + std::to_string(kMaxDepth) + " boxes, the last " +
                to.describe() + " (a loop of lines?)");
  }
  // Catches what the depth limit can't: 30 boxes in a row, each joined to the next by two lines,
  // stay at depth 30 but would double the messages up to 2^30.
  if (++deliveries_ > kMaxDeliveries) {
    usage_error("the run passed on more than " + std::to_string(kMaxDeliveries) + " messages, the last to " + to.describe());
  }
  ++depth_;
  // The watcher sees a message before the box acts on it, and so before anything that box sends
  // on.
  if (watcher_) watcher_(to, inlet, message);
  to.receive(*this, inlet, message);
  --depth_;
  collect_console();
}

// Each pass goes through all the nodes before the next begins, so no loadbang goes out while some
// node still has to load.
void Run::start() {
  for (const auto& node : nodes_) node->load(*this);
  for (const auto& node : nodes_) node->loadbang(*this);
  for (const auto& node : nodes_) node->frame(*this);
  collect_console();
}

std::vector<const ObjectNode*> Run::objects() const {
  std::vector<const ObjectNode*> out;
  for (const auto& node : nodes_) {
    if (const auto* o = dynamic_cast<const ObjectNode*>(node.get())) out.push_back(o);
  }
  return out;
}

// Rethrows what relay held back, once the host has returned. The slot is emptied first, because
// relay sends nothing while it is full. In a chain of objects the exception is caught and rethrown
// once per object until it reaches the outermost call.
void Run::call_host(const std::function<void()>& call) {
  call();
  if (held_failure_) std::rethrow_exception(std::exchange(held_failure_, nullptr));
}

void Run::relay(const std::function<void()>& send) {
  // After a failure, further outputs of the same host call are dropped, as the run is about to
  // end.
  if (held_failure_) return;
  try {
    send();
  } catch (...) {
    // Held instead of passed on, so that the exception doesn't unwind through the host's code that
    // made the callback.
    held_failure_ = std::current_exception();
  }
}

void Run::save() {
  // Saving can make objects send messages, so it needs the same handling of held exceptions as a
  // delivery.
  call_host([this] { host_patcher_.save(); });
  collect_console();
}

// Finds a file named in a box, looking in the patcher's folder before the media folder, and
// returns its path with links resolved. Absolute names, empty names and names with a ".." part are
// refused before the disk is touched.
std::string Run::resolve(const Node& box, const std::string& name) const {
  const fs::path relative(name);
  const bool escapes = name.empty() || relative.has_root_name() || relative.has_root_directory() ||
                       std::any_of(relative.begin(), relative.end(), [](const fs::path& part) { return part == ".."; });
  if (escapes) {
    usage_error(box.describe() + ": \"" + name + "\": a file name must be relative and stay within the patcher's folder or media/");
  }
  for (const std::string& folder : {folder_, media_}) {
    const fs::path candidate = fs::path(folder) / relative;
    if (!fs::is_regular_file(examine(candidate.string()))) continue;
    // The file is opened by the path its links lead to, which must lie in one of the folders.
    std::error_code ec;
    const fs::path target = fs::canonical(candidate, ec);
    if (ec) usage_error(box.describe() + ": " + name + ": " + ec.message());
    const auto holds = [&](const std::string& allowed) {
      const fs::path root = fs::weakly_canonical(allowed, ec);
      // Compares whole path components: for the root /a/media, the file /a/media/x matches to the
      // end of the root, while /a/media2/x differs at the second name, which a comparison of plain
      // text would miss.
      return !ec && std::mismatch(root.begin(), root.end(), target.begin(), target.end()).first == root.end();
    };
    // A link from one of the two folders into the other is accepted.
    if (!holds(folder_) && !holds(media_)) {
      usage_error(box.describe() + ": \"" + name + "\" leads to " + target.string() +
                  ", outside the patcher's folder and media/");
    }
    return target.string();
  }
  usage_error(box.describe() + ": " + name + ": no such file beside the patcher (" + folder_ + ") or in " + media_);
}

// ---- the command -------------------------------------------------------------------------------

int run_patch_command(host::Runtime& rt, const std::string& file, const std::string& output_folder,
                      const Options& options, bool save) {
  // The folder and the PNG support are checked before the patcher runs, so that a long run doesn't
  // end in a refusal. The folder need not exist yet.
  if (!output_folder.empty()) {
    const fs::file_status status = examine(output_folder);
    if (fs::exists(status) && !fs::is_directory(status)) usage_error(output_folder + ": not a folder");
    if (!kPngSupported) usage_error("-o " + output_folder + ": this build of vepo has no PNG support to write the views");
  }
  Run run(rt, file, options);
  run.start();
  if (save) run.save();
  // Printed only when the run is over; an exception during the run goes past this and leaves the
  // collected lines unprinted.
  for (const Run::Line& line : run.console()) (line.error ? std::cerr : std::cout) << line.text << "\n";
  for (const View& v : run.views()) {
    std::cout << (v.kind == View::Kind::table ? "jit.cellblock " : "jit.pwindow ") << v.name << ": " << describe(v.matrix) << "\n";
  }
  // After a failed calculation the console and the list of views have been printed, but no files
  // are written.
  if (run.calculation_failed()) return kCalculationFailed;
  if (output_folder.empty()) return 0;

  std::error_code ec;
  fs::create_directories(output_folder, ec);
  if (ec) usage_error(output_folder + ": cannot create the folder (" + ec.message() + ")");
  StagedFiles files;
  for (const View& v : run.views()) {
    // A view that received no matrix gets no file, though it is listed above.
    if (!v.matrix) continue;
    const fs::path stem = fs::path(output_folder) / v.name;
    if (v.kind == View::Kind::table) {
      const std::string table = cellblock_table(v.matrix);
      // The extension is appended, not replaced, so a view named "a.b" gives "a.b.txt".
      files.stage(stem.string() + ".txt", std::vector<unsigned char>(table.begin(), table.end()));
    } else {
      // A box without a size shows the matrix cell for cell.
      const std::int32_t width = v.width > 0 ? v.width : std::max(v.matrix.dim(0), 1);
      // The second dimension is read only if the matrix has one, and the size is at least 1: a
      // one-dimensional matrix of 5 cells becomes a picture of 5 x 1.
      const std::int32_t height = v.height > 0 ? v.height : std::max(v.matrix.dimcount() > 1 ? v.matrix.dim(1) : 1, 1);
      files.stage(stem.string() + ".png", encode_png(pwindow_picture(v.matrix, width, height)));
    }
  }
  // Reached only when all the views have been converted, so a failure in the loop leaves nothing
  // committed.
  files.commit();
  return 0;
}

}  // namespace cli::patch
