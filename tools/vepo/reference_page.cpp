/*
 * Builds the XML reference page of one object as a string in memory. registered_object asks a live
 * box for its ports and attributes, and related_objects picks the names to point to.
 * reference_page then merges these facts with the written description, after checking that the two
 * agree. The helpers append their sections to one shared Page, so the order of the calls is the
 * order of the elements. A mismatch ends in a failure instead of a partial page, since the text is
 * handed back only at the end.
 */
#include "reference_page.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "failure.hpp"

namespace cli {

namespace {

using vepo::AttributeDescription;
using vepo::ObjectDescription;
using vepo::PortDescription;

// Up to ten significant digits without trailing zeros, so 0.5 gives "0.5", while 10000000000,
// which has eleven digits, gives "1e+10". The longest such text stays well within the 32
// characters.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v + 0.0);  // + 0.0 turns -0 into 0
  return text;
}

}  // namespace

std::string range_text(double minimum, double maximum) {
  // The comparison is strict, so the largest float32 itself counts as no bound. A NaN also fails
  // it and is treated as unbounded.
  const auto bounded = [](double v) { return std::abs(v) < std::numeric_limits<float>::max(); };
  if (bounded(minimum) && bounded(maximum)) return number(minimum) + " to " + number(maximum);
  if (bounded(minimum)) return "from " + number(minimum) + " up";
  if (bounded(maximum)) return "up to " + number(maximum);
  return "any value";
}

namespace {

// Values as the host parses them back: a word with spaces among several is quoted.
std::string metadata_value(const std::vector<t_atom>& values) {
  // Quotes are added only when there are several values, because a single value has no neighbour
  // to be told apart from. They are plain quotes here; attr turns them into entities when the
  // value goes into the page.
  std::string text;
  for (const t_atom& a : values) {
    std::string word = host::format_atoms({a});
    if (values.size() > 1 && word.find(' ') != std::string::npos) word = "\"" + word + "\"";
    text += (text.empty() ? "" : " ") + word;
  }
  return text;
}

// The atoms' own kind, as the page names an attribute's type.
std::string atoms_type(const std::vector<t_atom>& atoms) {
  // An empty type means that no atom has been seen yet. Values 1 and 2 give "long", while 1 and
  // 2.5 give "atom", since the second kind differs from the first; an empty list gives "atom" too.
  std::string type;
  for (const t_atom& a : atoms) {
    const std::string kind = a.a_type == A_LONG ? "long" : a.a_type == A_FLOAT ? "float64" : "symbol";
    if (!type.empty() && type != kind) return "atom";
    type = kind;
  }
  return type.empty() ? "atom" : type;
}

// A page being written: one element a line, indented by a tab for each open element.
class Page {
 public:
  // The tag is written at the current depth and only then does the depth grow, while close shrinks
  // it first, so both tags of an element line up. Nothing checks that the names match: each open
  // needs a close with the same tag.
  void open(const std::string& tag, const std::string& attributes = "") {
    line("<" + tag + attributes + ">");
    ++depth_;
  }
  void close(const std::string& tag) {
    --depth_;
    line("</" + tag + ">");
  }
  // Only the content is escaped here. The attributes come from attr, which has already escaped
  // their values, and a second pass would escape the ampersands of those entities again.
  void text(const std::string& tag, std::string_view content, const std::string& attributes = "") {
    line("<" + tag + attributes + ">" + xml_escaped(content) + "</" + tag + ">");
  }
  void empty(const std::string& tag, const std::string& attributes) { line("<" + tag + attributes + " />"); }
  // Adds the text untouched, with no indent, line end or escaping, so the caller supplies its own
  // line break. It serves the lines before the root element.
  void raw(const std::string& text) { out_ += text; }
  // A reference to the page's own buffer, valid only as long as the Page lives.
  const std::string& result() const { return out_; }

 private:
  // The depth must not be negative here, as the cast would make it an enormous tab count. A close
  // without an open before it would do that.
  void line(const std::string& text) { out_ += std::string(static_cast<std::size_t>(depth_), '\t') + text + "\n"; }
  std::string out_;
  int depth_ = 0;
};

// The leading space lets callers join several results with + and put them straight after a tag
// name.
std::string attr(const std::string& name, std::string_view value) {
  return " " + name + "=\"" + xml_escaped(value) + "\"";
}

// What a matrix port does with the shape of what arrives, from its settings: an input first
// takes the incoming matrix's shape (copy-adapt) or keeps its own, then follows its links to the
// left input when a calculation runs; an output follows its links and the object sets the rest.
std::string port_behaviour(const host::PortSettings& port, bool output, std::size_t index) {
  // Three words become "type, plane count and dimensions", two become "type and dimensions", and a
  // single word stands alone.
  const auto joined = [](const std::vector<std::string>& words) {
    std::string s;
    for (std::size_t i = 0; i < words.size(); ++i) s += (i ? (i + 1 == words.size() ? " and " : ", ") : "") + words[i];
    return s;
  };
  // Each of the three properties lands in exactly one list: follows when its link is set, own when
  // it is not. With nolink the individual link flags are ignored and all three are own.
  std::vector<std::string> follows, own;
  if (!port.nolink) (port.typelink ? follows : own).push_back("type");
  if (!port.nolink) (port.planelink ? follows : own).push_back("plane count");
  if (!port.nolink) (port.dimlink ? follows : own).push_back("dimensions");
  if (port.nolink) own = {"type", "plane count", "dimensions"};
  std::string text;
  // The left input is the one the others follow, so it gets a fixed sentence instead of the link
  // texts. Its type list and minimum plane count are still added below.
  if (!output && index == 0) {
    text = "A matrix here runs the calculation; its shape sets the other ports'.";
  } else {
    if (!follows.empty()) text = std::string(output ? "Takes" : "Is brought to") + " the left input's " + joined(follows) + ".";
    if (!own.empty()) {
      // "dimensions" takes a plural verb even when alone. An input after the first that links type
      // and plane count and has copy_adapt reads: "Is brought to the left input's type and plane
      // count. Its dimensions are the incoming matrix's."
      const bool plural = own.size() > 1 || own[0] == "dimensions";
      text += std::string(text.empty() ? "" : " ") +
              (output ? "The object sets its " + joined(own) + " itself."
               : port.copy_adapt ? "Its " + joined(own) + (plural ? " are" : " is") + " the incoming matrix's."
                                 : "Keeps its own " + joined(own) + ".");
    }
  }
  std::string types;
  for (const std::string& t : port.types) types += (types.empty() ? "" : ", ") + t;
  if (!types.empty() && port.types.size() < 4) {  // all four: no restriction to name
    text += " Types: " + types + (output ? " (another type becomes " + port.types[0] + ")" : "") + ".";
  }
  if (port.minplanecount > 1) text += " At least " + std::to_string(port.minplanecount) + " planes.";
  return text;
}

// The inlets or outlets of the page; `described` holds the description's matrix ports (an
// operator) or its ports (a plain object).
void add_ports(Page& page, bool outlets, const std::vector<RegisteredPort>& registered, bool jitter,
               std::span<const PortDescription> described) {
  const std::string tag = outlets ? "outlet" : "inlet";
  page.open(tag + "list");
  for (std::size_t i = 0; i < registered.size(); ++i) {
    const RegisteredPort& port = registered[i];
    // Description and port are paired by index. This works for operators because registered_object
    // marks the first ports as the matrix ports. The pointer is null for ports past the end of the
    // description.
    const PortDescription* text = i < described.size() ? &described[i] : nullptr;
    std::string type, digest, description;
    // The order of the cases matters. Whatever an operator has beyond its described matrix ports
    // is written as the dump outlet, so a matrix port that lacked a description would be
    // mislabelled here; check_ports rules that out beforehand.
    if (port.matrix && text) {
      type = "matrix";
      digest = text->digest;
      description = port_behaviour(port.settings, outlets, i);
    } else if (jitter) {
      type = "list";
      digest = "Dump outlet: replies to queries";
      description = "Replies to getattributes and to the get message of each attribute: the attribute's name, then "
                    "its values.";
    } else {
      type = outlets ? "bang" : "message";
      // A plain object has one text per port, which serves as both digest and description.
      digest = description = text ? text->digest : port.assist;
    }
    page.open(tag, attr("id", std::to_string(i)) + attr("type", type));
    page.text("digest", digest);
    page.text("description", description);
    page.close(tag);
  }
  page.close(tag + "list");
}

// Arguments are pairs of name and type, all written as required. Without any, the arglist element
// is left out altogether.
void add_method(Page& page, const std::string& name, std::string_view digest, std::string_view description,
                const std::vector<std::pair<std::string, std::string>>& arguments = {}) {
  page.open("method", attr("name", name));
  if (!arguments.empty()) {
    page.open("arglist");
    for (const auto& [arg_name, type] : arguments) {
      page.empty("arg", attr("name", arg_name) + attr("optional", "0") + attr("type", type));
    }
    page.close("arglist");
  }
  page.text("digest", digest);
  page.text("description", description);
  page.close("method");
}

// Returns a reference into the description, which must outlive its use. check_ports compares only
// the number of attributes, so equal counts with different names are caught here.
const AttributeDescription& described_attribute(const ObjectDescription& d, const std::string& name) {
  for (const AttributeDescription& a : d.attributes) {
    if (name == a.name) return a;
  }
  usage_error(std::string(d.object_name) + ": the attribute \"" + name + "\" has no description");
}

// The range is followed by the text for values outside it, if that is not empty: the outside text
// "clipped" with limits 0 and 1 gives "Range: 0 to 1; clipped." The pointer itself must not be
// null, since its first character is read.
std::string attribute_text(const AttributeDescription& a, const host::AttributeValue& registered) {
  std::string text = a.description;
  text += " Range: " + range_text(a.minimum, a.maximum) + (*a.outside ? "; " + std::string(a.outside) : "") + ".";
  for (const auto& [key, values] : registered.metadata) {
    if (key != "enumvals") continue;
    text += " Menu:";
    // Menu entries are numbered from 0 in the order of the enumvals metadata, so the entries off
    // and on read "Menu: 0: off, 1: on."
    for (std::size_t i = 0; i < values.size(); ++i) {
      text += (i ? ", " : " ") + std::to_string(i) + ": " + host::format_atoms({values[i]});
    }
    text += ".";
  }
  return text;
}

// The name, type, size and default come from what the host reported; the description supplies the
// label, the prose and the range. An empty label falls back to the registered name. Metadata goes
// into a nested attributelist, one entry per key.
void add_attribute(Page& page, const AttributeDescription& a, const host::AttributeValue& registered) {
  page.open("attribute", attr("name", registered.name) + attr("get", "1") + attr("set", "1") +
                             attr("type", registered.type) + attr("size", std::to_string(registered.size)));
  const std::string label = *a.label ? a.label : registered.name;
  page.text("digest", label + " (default " + host::format_atoms(registered.values) + ")");
  page.text("description", attribute_text(a, registered));
  if (!registered.metadata.empty()) {
    page.open("attributelist");
    for (const auto& [key, values] : registered.metadata) {
      page.empty("attribute", attr("name", key) + attr("get", "1") + attr("set", "1") + attr("type", atoms_type(values)) +
                                  attr("size", std::to_string(values.size())) + attr("value", metadata_value(values)));
    }
    page.close("attributelist");
  }
  page.close("attribute");
}

// The wrapper's attributes of a matrix operator: what each one is, in the reference's words.
struct WrapperText {
  std::string digest, description;
};

// The two names without a port prefix must be dealt with first, because the rest relies on an
// underscore to split the name.
WrapperText wrapper_text(const std::string& name) {
  if (name == "adapt") {
    return {"Adapt to the input",
            "1: the matrices take the type, plane count and dimensions of the matrix at the left inlet, as far as the "
            "ports allow; 0: they keep those the out_ and in_ attributes set. Planes, type and dimensions in the box "
            "text turn it off."};
  }
  if (name == "outputmode") {
    return {"Output mode",
            "0: a matrix at the left inlet is neither calculated nor sent on; 1: it is calculated and the results are "
            "sent; 2: the input matrices leave unchanged, input N by outlet N; 3: the last results are sent again "
            "without calculating."};
  }
  // "out_dim", "out2_type", "in2_planecount": the port, then what of its matrix.
  const std::size_t underscore = name.find('_');
  // "out2_type" splits into "out2" and "type", and cutting the prefix leaves "2", hence "Output
  // 2". "out_dim" leaves no number, which stands for the first output.
  const std::string port = name.substr(0, underscore), what = name.substr(underscore + 1);
  const bool output = port.starts_with("out");
  const std::string number = port.substr(output ? 3 : 2);
  const std::string which = std::string(output ? "Output " : "Input ") + (number.empty() ? "1" : number);
  if (what == "name") return {which + "'s matrix name", "The name of the matrix " + which + " holds, which other objects can refer to."};
  if (what == "type") return {which + "'s type", "char, long, float32 or float64, where the port takes it."};
  if (what == "dim") return {which + "'s dimensions", "One size per dimension, where the port takes them."};
  // Whatever was not matched above is taken as the plane count, so a new kind of port attribute
  // needs its own case before this line.
  return {which + "'s plane count", "The number of planes, where the port takes it."};
}

// No default is shown, because registered_object records these attributes without their values.
void add_wrapper_attribute(Page& page, const host::AttributeValue& a) {
  page.open("attribute", attr("name", a.name) + attr("get", "1") + attr("set", "1") + attr("type", a.type) +
                             attr("size", std::to_string(a.size)));
  const WrapperText text = wrapper_text(a.name);
  page.text("digest", text.digest);
  page.text("description", text.description + " An attribute of every matrix operator.");
  page.close("attribute");
}

int matrix_ports(const std::vector<RegisteredPort>& ports) {
  return static_cast<int>(std::count_if(ports.begin(), ports.end(), [](const RegisteredPort& p) { return p.matrix; }));
}

void check_ports(const ObjectDescription& d, const RegisteredObject& r) {
  const std::size_t inputs = d.inputs.size(), outputs = d.outputs.size();
  // An operator must match its description exactly in matrix ports. A plain object may have more
  // ports than are described, as add_ports falls back to the help text, but not fewer.
  const bool agree = r.jitter ? matrix_ports(r.inlets) == static_cast<int>(inputs) &&
                                    matrix_ports(r.outlets) == static_cast<int>(outputs)
                              : inputs <= r.inlets.size() && outputs <= r.outlets.size();
  if (!agree) {
    usage_error(r.name + ": the description has " + std::to_string(inputs) + " input(s) and " +
                std::to_string(outputs) + " output(s), the object " + std::to_string(matrix_ports(r.inlets)) +
                " matrix inlet(s) of " + std::to_string(r.inlets.size()) + " and " +
                std::to_string(matrix_ports(r.outlets)) + " matrix outlet(s) of " + std::to_string(r.outlets.size()));
  }
  if (r.attributes.size() != d.attributes.size()) {
    usage_error(r.name + ": the description has " + std::to_string(d.attributes.size()) + " attribute(s), the object " +
                std::to_string(r.attributes.size()));
  }
}

// A plain object gets the save entry alone and returns early, so the list is closed on both paths.
// An operator gets the common messages, then a set and a get message for each of its own
// attributes; the wrapper's attributes get none.
void add_messages(Page& page, const ObjectDescription& d, const RegisteredObject& r) {
  page.open("methodlist");
  if (!r.jitter) {
    add_method(page, "save", "Sent by the host when the patcher is saved",
               "The host sends it to every object of a patcher that it saves, nested patchers included; "
               "the object then sends a bang out of its outlet. A patch cannot send it.");
    page.close("methodlist");
    return;
  }
  add_method(page, "jit_matrix", "Process a matrix",
             std::string("A matrix in the left inlet runs the calculation and sends the results") +
                 (matrix_ports(r.outlets) > 1 ? ", right to left" : "") + "." +
                 (matrix_ports(r.inlets) > 1 ? " A matrix in another inlet is kept for the next calculation." : ""),
             {{"matrix-name", "symbol"}});
  add_method(page, "bang", "Send the last results again",
             "Sends the output matrices of the last calculation again (unless outputmode is 0).");
  add_method(page, "outputmatrix", "Send the last results again", "The same as bang.");
  add_method(page, "clear", "Clear the matrices", "Sets every cell of the input and output matrices to 0.");
  add_method(page, "getattributes", "List the attributes",
             "Sends \"attributes\" followed by the name of every attribute out of the dump outlet.");
  for (const host::AttributeValue& a : r.attributes) {
    const AttributeDescription& described = described_attribute(d, a.name);
    // The size is worded as a limit only above 1: a float64 attribute of size 4 reads "4 float64
    // values at most", one of size 1 "1 float64 value".
    add_method(page, a.name, "Set " + std::string(*described.label ? described.label : a.name),
               "Sets the attribute " + a.name + " to the values that follow (" + std::to_string(a.size) + " " + a.type +
                   (a.size > 1 ? " values at most" : " value") + ").",
               {{"values", a.type}});
    add_method(page, "get" + a.name, "Report " + a.name,
               "Sends " + a.name + " followed by its values out of the dump outlet.");
  }
  page.close("methodlist");
}

}  // namespace

// Works in a single pass over the bytes, so the ampersand of an entity just written is never
// escaped again. The cast to unsigned keeps the bytes of multi-byte UTF-8 characters, which would
// be negative, and so dropped, where char is signed.
std::string xml_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // XML 1.0 has no form at all for the other control characters: they are left out.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
    }
  }
  return out;
}

RegisteredObject registered_object(const host::Box& box) {
  // The fields are filled by position, so their order in RegisteredObject must match this line.
  // Having a jit_object is what makes a box a matrix operator here.
  RegisteredObject r{box.name(), box.jit_object() != nullptr, {}, {}, box.attributes(), {}};
  if (r.jitter) {
    // The host's matrix-operator wrapper gives each output, and each input but the leftmost,
    // attributes of its matrix; the page lists those the box has.
    std::vector<std::string> names = {"adapt", "outputmode"};
    const auto port = [&](const std::string& prefix) {
      for (const char* what : {"name", "type", "dim", "planecount"}) names.push_back(prefix + what);
    };
    // The first output's prefix has no number, later ones do: "out_", "out2_". Inputs start at 2,
    // as the leftmost has no such attributes. Two inlets and two outlets give 14 candidate names:
    // 2 general ones and 4 for each of three ports.
    for (int k = 1; k <= box.matrix_outlet_count(); ++k) port(k == 1 ? "out_" : "out" + std::to_string(k) + "_");
    for (int k = 2; k <= box.matrix_inlet_count(); ++k) port("in" + std::to_string(k) + "_");
    for (const std::string& name : names) {
      // The names are only candidates; those the box does not report are skipped, which keeps the
      // page to what exists.
      if (!box.has_attribute(name)) continue;
      // The ending decides the type: names and types are symbols, everything else is long,
      // including adapt and outputmode. Only the dimensions hold more than one value, up to the
      // limit on dimensions.
      const bool words = name.ends_with("_name") || name.ends_with("_type");
      const bool dims = name.ends_with("_dim");
      r.wrapper_attributes.push_back({name, words ? "symbol" : "long", dims, dims ? JIT_MATRIX_MAX_DIMCOUNT : 1, {}, {}});
    }
  }
  // Inlets first, then outlets, in the same loop. Matrix ports are taken to come first on each
  // side, so an operator's dump outlet, being last, gets matrix false.
  for (const bool outlets : {false, true}) {
    const int count = outlets ? box.outlet_count() : box.inlet_count();
    const int matrices = outlets ? box.matrix_outlet_count() : box.matrix_inlet_count();
    for (int i = 0; i < count; ++i) {
      (outlets ? r.outlets : r.inlets).push_back({i < matrices, box.assist(outlets, i), box.port_settings(outlets, i)});
    }
  }
  return r;
}

std::vector<std::string> related_objects(const ObjectDescription& object,
                                         const std::vector<const ObjectDescription*>& all) {
  std::vector<std::string> names;
  // Drops the object itself and names already listed, keeping the first occurrence. The see-also
  // names are added first and so stay in front.
  const auto add = [&](const std::string& name) {
    if (name != object.object_name && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (const char* name : object.see_also) add(name);
  for (const ObjectDescription* other : all) {
    // The test for an empty family comes first; without it all objects that have no family would
    // count as related to each other. The string_view makes this a comparison of text, not of
    // pointers.
    if (*object.family && std::string_view(other->family) == object.family) add(other->object_name);
  }
  return names;
}

std::string reference_page(const ObjectDescription& d, const RegisteredObject& r,
                           const std::vector<std::string>& see_also) {
  // Must come before the ports are written, since add_ports relies on the counts it has checked.
  check_ports(d, r);
  Page page;
  page.raw("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n");
  page.raw("<!-- Written by vepo docs from the object's description: changes here are overwritten. -->\n");
  // A family is appended to the category after a comma, and the metadata below repeats it as a
  // tag; an empty family leaves just "vepo" in both places.
  page.open("c74object", attr("name", r.name) + attr("module", r.jitter ? "jit" : "max") +
                             attr("category", std::string("vepo") + (*d.family ? ", " + std::string(d.family) : "")));
  page.text("digest", d.digest);
  page.text("description", d.description);

  page.open("metadatalist");
  page.text("metadata", "the vepo authors", attr("name", "author"));
  page.text("metadata", "vepo", attr("name", "tag"));
  if (*d.family) page.text("metadata", d.family, attr("name", "tag"));
  page.close("metadatalist");

  add_ports(page, false, r.inlets, r.jitter, d.inputs);
  add_ports(page, true, r.outlets, r.jitter, d.outputs);

  if (r.jitter) {
    page.open("objarglist");
    page.open("objarg", attr("name", "planecount") + attr("optional", "1") + attr("type", "int"));
    page.text("digest", "Plane count of the matrices");
    page.text("description", "With the type and dimensions that follow, fixes the ports' shape and turns adapt off.");
    page.close("objarg");
    page.open("objarg", attr("name", "type") + attr("optional", "1") + attr("type", "symbol"));
    page.text("digest", "Element type of the matrices");
    page.text("description", "char, long, float32 or float64.");
    page.close("objarg");
    page.open("objarg", attr("name", "dimensions") + attr("optional", "1") + attr("type", "int"));
    page.text("digest", "Dimensions of the matrices");
    page.text("description", "One size per dimension.");
    page.close("objarg");
    page.close("objarglist");
  }

  add_messages(page, d, r);

  page.open("attributelist");
  // Attributes appear in the order in which the host reports them, not that of the description,
  // with the wrapper's after the object's own.
  for (const host::AttributeValue& a : r.attributes) add_attribute(page, described_attribute(d, a.name), a);
  for (const host::AttributeValue& a : r.wrapper_attributes) add_wrapper_attribute(page, a);
  page.close("attributelist");

  if (*d.discussion) page.text("discussion", d.discussion);
  page.open("seealsolist");
  for (const std::string& name : see_also) page.empty("seealso", attr("name", name));
  page.close("seealsolist");
  page.close("c74object");
  return page.result();
}

}  // namespace cli
