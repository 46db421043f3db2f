// What an object is, said once: its names and the text a patch author reads, its ports with their
// settings, its attributes with their fields, defaults, ranges and inspector metadata, and its
// internal matrices. Registration, the Jitter constructor and destructor, the Max side, the
// reference text of `vepo info` and the suite over every deliverable all read this one record.
//
// A deliverable hands its description to the host stand-in's tools through the class method
// "vepo_description" (not callable by a message), so the tools read exactly what was registered.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "ext.h"

namespace vepo {

// How `vepo` draws a matrix of this port where a picture helps.
enum class Picture {
  none,
  image,       // a picture of the cells
  segments,    // two points (x, y, ...) per cell: line segments
  quads,       // four points per row: filled quadrilaterals
  cell_list,   // the listed cells marked over the picture of the first input
  point_rows,  // each row of points a line, over the picture of the first input
  bars,        // the values as a bar chart
  centres,     // points (x, y of each row) among the first input's points
  clusters,    // the first input's points coloured by these labels, with the previous outlet's
               // points as their centres
};

struct PortDescription {
  const char* name;    // a short name for files and pages ("points", "mask")
  const char* digest;  // one line: what a patch sends here, or what comes out
  // Port settings; the defaults are the host's (linked to the first input, any type).
  bool nolink = false;        // an input that does not follow the first input at all
  bool own_dim = false;       // "dimlink" 0
  bool own_type = false;      // "typelink" 0
  bool own_planes = false;    // "planelink" 0
  long minplanecount = 0;     // 0: none set
  bool copy_adapt = false;    // "ioproc" copy-adapt: takes the incoming matrix's own shape
  std::array<const char*, 4> types{};  // the accepted types, first the preferred one; none: any
  // What a patch typically sends (inputs), for examples and the suite over every deliverable.
  const char* sample_type = "char";
  long sample_planes = 1;
  Picture picture = Picture::image;
};

struct AttributeDescription {
  const char* name = "";
  const char* type = "long";     // "char", "long" or "float32"
  long max_count = 0;            // 0 for a single value, else the array's room
  std::size_t offset = 0;        // of the field in the operator record
  std::size_t count_offset = 0;  // of an array's count field
  std::array<double, 10> defaults{};
  long default_count = 1;        // values in `defaults` (1 for a single value)
  double minimum = 0, maximum = 0;  // the values it works with
  const char* outside = "";      // what a value outside them does
  const char* label = "";        // the inspector's label
  const char* style = "";        // "" (plain), "onoff", "enumindex"
  const char* enum_names = "";   // the menu of an "enumindex" attribute, as the host parses it
  const char* category = "";
  long order = 0;                // place in the inspector
  bool basic = false;            // one of the object's main attributes: on the inspector's Basic tab
  const char* description = "";
  method setter = nullptr;       // a custom setter, or the host's default
};

struct InternalMatrixDescription {
  const char* role;       // what it holds
  const char* type;
  long planes;
  long dimcount;          // 0: the host's default
  std::size_t name_offset;    // the symbol field in the operator record
  std::size_t matrix_offset;  // the matrix field right after it
  long code_without_it;   // what every calculation returns when it could not be made
};

// A demo run: the box text and where each input comes from (a generated input's name, or an
// earlier object's output as "object:outN").
struct DemoDescription {
  const char* box_text = nullptr;  // null: the object has no demo of its own
  std::array<const char*, 3> inputs{};
  const char* look_at = "";        // what a person should look at in the result
};

struct ObjectDescription {
  const char* object_name = "";     // "vepo.jit.crossproduct"
  const char* jit_class_name = "";  // "vepo_jit_crossproduct"; "" for a plain object
  const char* digest = "";          // one line
  const char* description = "";     // a short paragraph for a patch author
  const char* family = "";          // the group it belongs to ("cells", "contours", ...)
  std::size_t record_size = 0;
  bool single_planecount = false;   // jit_mop_single_planecount(adornment, 1)
  std::span<const PortDescription> inputs{};
  std::span<const PortDescription> outputs{};
  std::span<const AttributeDescription> attributes{};
  std::span<const InternalMatrixDescription> matrices{};
  const char* discussion = "";      // behaviour that needs more than a sentence
  std::span<const char* const> see_also{};
  DemoDescription demo{};
};

// The name of the class method that returns a deliverable's description.
inline constexpr char kDescriptionMethod[] = "vepo_description";

}  // namespace vepo
