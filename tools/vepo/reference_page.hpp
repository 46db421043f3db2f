// Reference pages for the host's reference window and object completion (NAME.maxref.xml): the
// texts come from an object's description, the ports and attributes from what its class
// registered in the host, so a page never lists what the object does not have.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vepo/description.hpp"
#include "vepo/runtime.hpp"

namespace cli {

struct RegisteredPort {
  bool matrix = false;
  std::string assist;           // the help text the object gives the host
  host::PortSettings settings;  // of a matrix port
};

// What the host reports for a box of the object.
struct RegisteredObject {
  std::string name;
  bool jitter = false;  // a matrix operator in the Max wrapper; otherwise a plain object
  std::vector<RegisteredPort> inlets, outlets;  // an operator's last outlet is its dump outlet
  std::vector<host::AttributeValue> attributes;
  // A matrix operator's wrapper's own: "adapt", "outputmode", the ports' "out_dim", ...
  std::vector<host::AttributeValue> wrapper_attributes;
};

RegisteredObject registered_object(const host::Box& box);

// The values an attribute works with, as the reference texts say them ("0 to 1", "from 0 up",
// "any value"); a bound at float32's limit or beyond is no bound.
std::string range_text(double minimum, double maximum);

// Text with the five characters that XML reserves written as entities, for element contents and
// attribute values alike; control characters other than tab and line ends are left out.
std::string xml_escaped(std::string_view text);

// The objects a page points to: the description's own see-also list, then every other object of
// the same family, each once.
std::vector<std::string> related_objects(const vepo::ObjectDescription& object,
                                         const std::vector<const vepo::ObjectDescription*>& all);

// The page of one object. A Failure (bad usage) when the description and the registered object
// disagree: another count of matrix ports or of attributes, or an attribute without its
// description. A plain object's port without a description takes its help text.
std::string reference_page(const vepo::ObjectDescription& description,
                           const RegisteredObject& registered,
                           const std::vector<std::string>& see_also);

}  // namespace cli
