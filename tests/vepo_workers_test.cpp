// The demo's files are the same bytes for every worker count, set by --workers or VEPO_WORKERS.
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "command.hpp"

namespace {

namespace fs = std::filesystem;

class VepoWorkers : public vt::ScratchFolder {
 protected:
  // Every file of a demo folder by name; the page without the times it measured.
  std::map<std::string, std::string> demo_files(const std::string& folder) const {
    static const std::regex time("<span class=\"time\">[^<]*</span>");
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(at(folder))) {
      const std::string name = entry.path().filename().string();
      const std::string bytes = vt::slurp(entry.path());
      files[name] = name == "index.html" ? std::regex_replace(bytes, time, "") : bytes;
    }
    return files;
  }
};

TEST_F(VepoWorkers, DemoFilesAreTheSameForEveryWorkerCount) {
  const int machine = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ASSERT_EQ(vepo({"--workers", "1", "demo", at("1")}).status, 0);
  const std::map<std::string, std::string> single = demo_files("1");
  ASSERT_FALSE(single.empty());
  for (const int workers : {2, 3, 7, std::min(machine, 64)}) {
    const std::string folder = std::to_string(workers);
    // Half of the counts come from the environment, half from the option.
    if (workers % 2) {
      ::setenv("VEPO_WORKERS", folder.c_str(), 1);
      EXPECT_EQ(vepo({"demo", at(folder)}).status, 0);
      ::unsetenv("VEPO_WORKERS");
    } else {
      EXPECT_EQ(vepo({"--workers", folder, "demo", at(folder)}).status, 0);
    }
    const std::map<std::string, std::string> files = demo_files(folder);
    ASSERT_EQ(files.size(), single.size()) << workers << " workers";
    for (const auto& [name, bytes] : single) {
      EXPECT_TRUE(files.at(name) == bytes) << name << " differs at " << workers << " workers";
    }
  }
}

TEST_F(VepoWorkers, WorkerCountOutsideItsRangeIsRefused) {
  for (const char* bad : {"0", "65", "-1", "two", ""}) {
    const vt::Result r = vepo({"--workers", bad, "list"});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--workers takes a count from 1 to 64"), std::string::npos) << r.err;
  }
}

}  // namespace
