#include "box_text.hpp"
#include "run.hpp"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "demo.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "send.hpp"
#include "sequence.hpp"

namespace cli {

namespace {

namespace fs = std::filesystem;

bool stderr_is_terminal() {
#if defined(_WIN32)
  return ::_isatty(2) != 0;
#else
  return ::isatty(STDERR_FILENO) != 0;
#endif
}

// The path a name stands for once links and dots are resolved, so that two spellings of one
// file compare equal.
fs::path target_of(const std::string& path) {
  std::error_code ec;
  fs::path target = fs::absolute(path, ec);
  if (!ec) target = fs::weakly_canonical(target, ec);
  if (ec) usage_error(path + ": " + ec.message());
  return target;
}

// Checks an output's name before anything runs, so that no output is replaced by a run whose
// last write could not succeed: its format, that it is no folder, that no other -o names it.
FileFormat check_output(const std::string& path, std::set<fs::path>& seen, const std::string& twice) {
  const FileFormat format = format_of(path);
  if (fs::is_directory(examine(path))) usage_error(path + ": is a folder, not a file");
  if (!seen.insert(target_of(path)).second) usage_error(path + ": " + twice);
  return format;
}

// "frames done / total, frames per second" on standard error, rewritten in place.
class Progress {
 public:
  Progress(std::size_t total, bool shown) : total_(total), shown_(shown) { draw(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // Leaves the last count on its line, so that a message after it starts a line of its own.
  ~Progress() {
    if (drawn_) std::cerr << "\n" << std::flush;
  }

  void frame_done() {
    ++done_;
    const auto now = std::chrono::steady_clock::now();
    if (done_ == total_ || now - last_draw_ >= std::chrono::milliseconds(100)) draw();
  }

  // Clears the line before other text goes to standard error; the next count draws it again.
  void hide() {
    if (!drawn_) return;
    std::cerr << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    drawn_ = false;
    width_ = 0;
  }

 private:
  void draw() {
    if (!shown_) return;
    last_draw_ = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(last_draw_ - start_).count();
    char rate[64] = "";
    if (done_ > 0 && seconds > 0) {
      std::snprintf(rate, sizeof rate, ", %.1f frames/s", static_cast<double>(done_) / seconds);
    }
    const std::string text = "vepo: " + std::to_string(done_) + "/" + std::to_string(total_) + " frames" + rate;
    std::cerr << '\r' << text;
    if (text.size() < width_) std::cerr << std::string(width_ - text.size(), ' ');
    std::cerr << std::flush;
    width_ = std::max(width_, text.size());
    drawn_ = true;
  }

  std::size_t total_, done_ = 0, width_ = 0;
  bool shown_, drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_draw_ = start_;
};

struct Input {
  std::string word;
  std::vector<std::string> frames;  // for a pattern: the files it matches, in name order
  bool pattern = false;
};

}  // namespace

void require_object(const host::Runtime& rt, const std::string& name, const std::string& folder) {
  if (!rt.has_object(name)) usage_error("unknown object \"" + name + "\" (not among the objects in " + folder + ")");
}

int run(host::Runtime& rt, const std::string& folder, const std::vector<std::string>& words,
        const std::vector<std::string>& outputs) {
  if (words.empty()) usage_error("run needs the box text of an object");
  const std::string& box_text = words[0];
  std::vector<Input> inputs;
  bool sequence = false;
  for (auto w = words.begin() + 1; w != words.end(); ++w) {
    inputs.push_back({*w, {}, is_pattern(*w)});
    sequence = sequence || inputs.back().pattern;
  }
  const std::vector<t_atom> atoms = host::parse_atoms(box_text);
  if (atoms.empty() || atoms[0].a_type != A_SYM) usage_error("the box text must start with an object name");
  const std::string name = atoms[0].a_w.w_sym->s_name;
  require_object(rt, name, folder);

  // A single run checks its targets before anything runs; a sequence checks the form of its
  // output names here and every name once it knows how many frames there are.
  std::set<fs::path> seen;
  std::vector<FileFormat> formats;
  std::vector<NumberedName> numbered;
  for (const auto& out : outputs) {
    if (sequence) {
      numbered.emplace_back(out);
      formats.push_back(format_of(out));
    } else {
      if (has_number_field(out)) {
        usage_error(out + ": a number field needs an input given as a pattern, such as 'frames/*.png' (quoted, so "
                          "that vepo expands it, not the shell)");
      }
      formats.push_back(check_output(out, seen, "named by -o twice"));
    }
  }

  host::Box box = rt.create(box_text);
  flush_console(rt);
  if (!box) throw Failure(kCalculationFailed, name + ": could not be created");
  if (const auto unknown = unknown_attribute(box, atoms)) {
    usage_error(name + " has no attribute \"" + *unknown + "\"");
  }
  const int inlets = box.matrix_inlet_count();
  if (inlets == 0) usage_error(name + " has no matrix inlets to run");
  if (static_cast<int>(inputs.size()) != inlets) {
    usage_error(name + " takes " + std::to_string(inlets) + " input file(s), one per matrix inlet; " +
                std::to_string(inputs.size()) + " given");
  }
  if (static_cast<int>(outputs.size()) > box.matrix_outlet_count()) {
    usage_error(name + " has " + std::to_string(box.matrix_outlet_count()) + " matrix outlet(s); " +
                std::to_string(outputs.size()) + " -o given");
  }

  // The frames: every pattern matches as many files, the k-th of each going in at step k.
  std::size_t steps = 1;
  const Input* first_pattern = nullptr;
  std::set<fs::path> frames;
  for (Input& in : inputs) {
    if (!in.pattern) continue;
    in.frames = expand_pattern(in.word);
    for (const std::string& f : in.frames) format_of(f);
    if (first_pattern && in.frames.size() != steps) {
      usage_error("the patterns " + first_pattern->word + " and " + in.word + " match " + std::to_string(steps) +
                  " and " + std::to_string(in.frames.size()) +
                  " files; a sequence takes as many frames on every inlet");
    }
    if (!first_pattern) first_pattern = &in;
    steps = in.frames.size();
    for (const std::string& f : in.frames) frames.insert(target_of(f));
  }
  std::vector<std::vector<std::string>> targets(steps);  // [step][outlet]
  for (std::size_t step = 0; step < steps; ++step) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (!sequence) {
        targets[step].push_back(outputs[i]);
        continue;
      }
      const std::string path = numbered[i].name(step + 1);
      check_output(path, seen, "named twice by the -o patterns (" + outputs[i] + ")");
      if (frames.count(target_of(path))) {
        usage_error(path + ": would overwrite a frame of the sequence (-o " + outputs[i] + ")");
      }
      targets[step].push_back(path);
    }
  }

  // Where a sequence stopped, for its messages.
  auto stopped = [&](std::size_t step, const Failure& f, bool name_frame) {
    if (!sequence) return f;
    std::string where = " (frame " + std::to_string(step + 1) + " of " + std::to_string(steps);
    if (name_frame) where += ", " + first_pattern->frames[step];
    if (!outputs.empty()) {
      where += step == 0   ? std::string("; nothing written")
               : step == 1 ? std::string("; the outputs of frame 1 are written")
                           : "; the outputs of frames 1 to " + std::to_string(step) + " are written";
    }
    return Failure(f.status(), f.message() + where + ")");
  };

  // What each matrix outlet sent during the step that runs.
  std::vector<host::Matrix> sent(outputs.size());
  box.listen([&sent](const host::Output& o) {
    if (o.kind == host::Output::Kind::matrix && static_cast<std::size_t>(o.outlet) < sent.size()) {
      sent[static_cast<std::size_t>(o.outlet)] = o.matrix;
    }
  });

  std::vector<host::Matrix> matrices(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!inputs[i].pattern) matrices[i] = read_matrix_file(inputs[i].word);
  }
  Progress progress(steps, sequence && stderr_is_terminal());
  for (std::size_t step = 0; step < steps; ++step) {
    std::vector<bool> fresh(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      fresh[i] = step == 0 || inputs[i].pattern;
      if (!inputs[i].pattern) continue;
      matrices[i] = host::Matrix();  // the last frame's matrix goes before the next is read
      try {
        matrices[i] = read_matrix_file(inputs[i].frames[step]);
      } catch (const Failure& f) {
        throw stopped(step, f, false);
      }
    }
    std::fill(sent.begin(), sent.end(), host::Matrix());
    send_step(box, matrices, fresh);
    if (!rt.console().empty()) progress.hide();
    flush_console(rt);
    if (box.last_code() != JIT_ERR_NONE) {
      const std::string why = name + ": matrix_calc failed with " + describe_code(box.last_code());
      throw stopped(step, Failure(kCalculationFailed, why), true);
    }

    StagedFiles files;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      const host::Matrix& out = sent[i];
      if (!out) {
        throw stopped(step, Failure(kCalculationFailed, name + ": outlet " + std::to_string(i + 1) + " sent no matrix"),
                      true);
      }
      const std::string& path = targets[step][i];
      std::vector<unsigned char> bytes;
      try {
        bytes = encode_matrix(formats[i], out, geometry_of(rt.description(name), static_cast<int>(i)));
      } catch (const Failure& f) {
        throw stopped(step, Failure(f.status(), path + ": " + f.message()), true);
      }
      try {
        files.stage(path, bytes);
      } catch (const Failure& f) {
        throw stopped(step, f, true);
      }
    }
    try {
      files.commit();
    } catch (const Failure& f) {
      throw stopped(step, f, true);
    }
    progress.frame_done();
  }
  return 0;
}

}  // namespace cli
