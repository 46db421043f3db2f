/*
 * Builds the demo's HTML page as one string, appended from top to bottom. render_page writes the
 * head with its inline style, a list of links and then one section per run, calling figure for
 * each input and output. figure takes its width and CSS class from the size helpers, and those
 * class names must match the rules in kStyle. Text from the caller passes through escape_html,
 * except that link targets are reduced by anchor to plain characters. Nothing is kept between
 * calls and no picture is opened: the page only refers to the files by name.
 */
#include "page.hpp"

#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

// Pictures of few cells are shown larger than their cells, so they keep sharp cells; a row or two
// of cells (a table, a mask row) gets the height of a strip.
bool is_strip(const PageFigure& f) { return f.width > 0 && f.height > 0 && f.height * 40 <= f.width; }

// The result starts with a space because it is appended straight to the class "picture". Strips
// are tested first: a 64x1 picture is a strip (1 * 40 <= 64) but is also under 400 wide, so the
// second test would claim it.
std::string picture_class(const PageFigure& f) {
  if (is_strip(f)) return " strip";
  if (f.width > 0 && f.width < 400) return " cells";
  return "";
}

// Pictures are 300 pixels wide, twice that for a wide picture such as a sheet of frames, and a
// tall picture is narrowed to 300 pixels of height.
long picture_width(const PageFigure& f) {
  // A strip is far wider than twice its height, so it has to leave here before the wide rule gives
  // it 616.
  if (f.width <= 0 || f.height <= 0 || is_strip(f)) return 300;
  if (f.width >= 2 * f.height) return 616;
  // A 30x120 picture gets 300 * 30 / 120 = 75 pixels. A 10x100 one would get 30 and is held at 60.
  if (f.height > f.width) return std::max(60L, 300L * f.width / f.height);
  return 300;
}

std::string figure(const PageFigure& f) {
  // The caption keeps room for a line of shape even beside a narrow picture.
  const long width = picture_width(f);
  std::string out = "<figure style=\"width: " + std::to_string(std::max(width, 160L)) + "px\">";
  if (f.layers.empty()) {
    out += "<div class=\"none\">no picture</div>";
  } else {
    out += "<div class=\"picture" + picture_class(f) + "\" style=\"width: " + std::to_string(width) + "px\">";
    for (std::size_t i = 0; i < f.layers.size(); ++i) {
      // The first layer stays in the normal flow and gives the box its height; later ones get the
      // class "layer", which places them over it, stretched to the same size.
      out += "<img src=\"" + escape_html(f.layers[i]) + "\" alt=\"" + escape_html(f.label) + "\"" +
             (i ? " class=\"layer\"" : "") + ">";
    }
    out += "</div>";
  }
  return out + "<figcaption><b>" + escape_html(f.label) + "</b> " + escape_html(f.shape) + "</figcaption></figure>\n";
}

// Turns "vepo.jit.distance" into "vepo-jit-distance"; capitals become hyphens too. The link and
// its section both call this, so the two match.
std::string anchor(const std::string& object) {
  std::string id;
  for (char c : object) id += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '-';
  return id;
}

// A raw string, so quotes and backslashes need no escaping, but the style must not contain a
// closing parenthesis followed by a double quote. It goes into the page unescaped.
constexpr const char* kStyle = R"(body { font: 15px/1.45 system-ui, sans-serif; margin: 0 auto; max-width: 1180px; padding: 1rem 1.5rem 3rem; color: #1d1d1f; background: #f6f6f4; }
h1 { font-size: 1.6rem; margin: 0.5rem 0 0.2rem; }
nav { columns: 3; margin: 1rem 0; font-size: 0.9rem; }
nav a { display: block; color: #00598c; }
section { background: #fff; border: 1px solid #ddd; border-radius: 6px; margin: 1.2rem 0; padding: 0.8rem 1.2rem 1rem; }
h2 { font-size: 1.15rem; margin: 0; font-family: ui-monospace, monospace; }
.box { font-family: ui-monospace, monospace; background: #eef1f4; padding: 0.15rem 0.4rem; border-radius: 3px; }
.digest { margin: 0.3rem 0 0.6rem; }
.time { color: #666; font-size: 0.9rem; }
.ports { display: flex; flex-wrap: wrap; align-items: flex-start; gap: 1rem; }
.side { display: flex; flex-wrap: wrap; gap: 0.8rem; }
.arrow { align-self: center; font-size: 1.6rem; color: #999; }
figure { margin: 0; }
figcaption { font-size: 0.85rem; margin-top: 0.25rem; }
figcaption b { font-weight: 600; }
.picture { position: relative; border: 1px solid #ccc; background: #fff; }
.picture img { display: block; width: 100%; height: auto; }
.picture img.layer { position: absolute; left: 0; top: 0; height: 100%; }
.cells img, .strip img { image-rendering: pixelated; }
.strip img { height: 48px; }
.none { border: 1px dashed #bbb; color: #888; font-size: 0.85rem; padding: 1.5rem 0; text-align: center; }
.look { margin: 0.7rem 0 0; padding-left: 0.6rem; border-left: 3px solid #edae49; }
)";

}  // namespace

// Each input character is looked at once, so the & of an inserted reference is not escaped again.
// Bytes not listed are copied unchanged, which keeps UTF-8 text whole.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string render_page(const std::vector<PageSection>& sections, const std::string& note) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                    "<title>vepo demo</title>\n<style>\n" + std::string(kStyle) + "</style>\n</head>\n<body>\n"
                    "<h1>vepo demo</h1>\n<p>" + escape_html(note) + "</p>\n<nav>\n";
  for (const PageSection& s : sections) {
    out += "<a href=\"#" + anchor(s.object) + "\">" + escape_html(s.object) + "</a>\n";
  }
  out += "</nav>\n";
  for (const PageSection& s : sections) {
    // snprintf cuts a number too long for the buffer instead of writing past it.
    char time[48];
    std::snprintf(time, sizeof time, "%.3f ms", s.milliseconds);
    out += "<section id=\"" + anchor(s.object) + "\">\n<h2>" + escape_html(s.object) + "</h2>\n<p><span class=\"box\">" +
           escape_html(s.box_text) + "</span> <span class=\"time\">" + time + "</span></p>\n<p class=\"digest\">" +
           escape_html(s.digest) + "</p>\n<div class=\"ports\">\n<div class=\"side\">\n";
    for (const PageFigure& f : s.inputs) out += figure(f);
    out += "</div>\n<div class=\"arrow\">&rarr;</div>\n<div class=\"side\">\n";
    for (const PageFigure& f : s.outputs) out += figure(f);
    out += "</div>\n</div>\n<p class=\"look\">Look at: " + escape_html(s.look_at) + "</p>\n</section>\n";
  }
  return out + "</body>\n</html>\n";
}

}  // namespace cli
