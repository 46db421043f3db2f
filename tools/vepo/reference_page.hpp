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

// What the host reports for a box of the object.
struct RegisteredObject {
  std::string name;
  bool jitter = false;  // a matrix operator in the Max wrapper; otherwise a plain object
  int inlets = 0, outlets = 0;
  int matrix_inlets = 0, matrix_outlets = 0;  // an operator's last outlet is its dump outlet
  std::vector<host::AttributeValue> attributes;
};

RegisteredObject registered_object(const host::Box& box);

// Text with the five characters that XML reserves written as entities, for element contents and
// attribute values alike.
std::string xml_escaped(std::string_view text);

// The objects a page points to: the description's own see-also list, then every other object of
// the same family, each once.
std::vector<std::string> related_objects(const vepo::ObjectDescription& object,
                                         const std::vector<const vepo::ObjectDescription*>& all);

// The page of one object. A Failure (bad usage) when the description and the registered object
// disagree: another port count, or an attribute without its description.
std::string reference_page(const vepo::ObjectDescription& description,
                           const RegisteredObject& registered,
                           const std::vector<std::string>& see_also);

}  // namespace cli
