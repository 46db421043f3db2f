// The demo's page: one HTML file that shows every run with its pictures, for a person to look at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// One input or output of a run.
struct PageFigure {
  std::string label;                // "in 1: heightfield"
  std::string shape;                // "float32 3p 64x48"
  std::vector<std::string> layers;  // picture files in the page's folder, the bottom one first
  std::int32_t width = 0, height = 0;  // of the bottom picture, in cells (0: unknown)
};

struct PageSection {
  std::string object, box_text, digest, look_at;
  double milliseconds = 0;
  std::vector<PageFigure> inputs, outputs;
};

// Text for HTML content and attribute values: & < > " and ' as character references.
std::string escape_html(std::string_view text);

// The whole page, plain HTML with its style inline and no script; `note` is a line under the title.
std::string render_page(const std::vector<PageSection>& sections, const std::string& note);

}  // namespace cli
