// The vepo executable run as a shell would, in a scratch folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vt {

inline const std::string kVepo = VEPO_BINARY_DIR "/bin/vepo";

struct Result {
  int status;
  std::string out, err;
};

// Whether the build made this deliverable (a suite skips what it lacks).
inline bool is_built(const std::string& object) {
  return std::filesystem::exists(VEPO_EXTERNALS_DIR "/" + object + ".so");
}

inline std::string quoted(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder under the system's temporary folder, removed with the fixture.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vepo-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  // Runs vepo with the arguments; its standard output and error are kept apart.
  Result vepo(const std::vector<std::string>& args) const {
    std::string command = quoted(kVepo);
    for (const auto& a : args) command += " " + quoted(a);
    command += " >" + quoted(at(".stdout")) + " 2>" + quoted(at(".stderr"));
    const int raw = std::system(command.c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / ".stdout"), slurp(dir_ / ".stderr")};
    std::filesystem::remove(dir_ / ".stdout");
    std::filesystem::remove(dir_ / ".stderr");
    return r;
  }

  std::filesystem::path dir_;
};

}  // namespace vt
