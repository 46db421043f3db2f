// The fuzz targets as plain programs, for builds without libFuzzer (GCC, the sanitizer build):
//
//   fuzz_NAME [TARGET OPTIONS] --seed=N [--runs=K] [--max-len=L]
//       runs K inputs of up to L random bytes (4096 by default), input i drawn from seed N + i;
//   fuzz_NAME [TARGET OPTIONS] FILE|FOLDER...
//       runs the inputs in these files, as libFuzzer's own programs do.
//
// The inputs run in a child process; when it fails, the parent names the input that was running,
// so that a failure replays alone from one seed or one file. Target options are those the target
// reads in LLVMFuzzerInitialize (they start with "--", which libFuzzer passes over as well).
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Defined by the targets that set something up first, as libFuzzer allows.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

struct Options {
  bool seeded = false;
  std::uint64_t seed = 0;
  std::uint64_t runs = 1;
  std::size_t max_len = 4096;
  std::vector<std::string> files;
  std::string target_options;  // repeated in the replay line
};

[[noreturn]] void usage(const char* program, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\nusage: %s [TARGET OPTIONS] --seed=N [--runs=K] [--max-len=L]\n"
               "       %s [TARGET OPTIONS] FILE|FOLDER...\n", program, problem.c_str(), program, program);
  std::exit(2);
}

std::uint64_t number(const char* program, std::string_view arg, std::size_t prefix) {
  std::uint64_t value = 0;
  const std::string_view digits = arg.substr(prefix);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) usage(program, "not a number: " + std::string(arg));
  return value;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--seed=")) {
      o.seeded = true;
      o.seed = number(argv[0], arg, 7);
    } else if (arg.starts_with("--runs=")) {
      o.runs = number(argv[0], arg, 7);
    } else if (arg.starts_with("--max-len=")) {
      o.max_len = static_cast<std::size_t>(number(argv[0], arg, 10));
    } else if (arg.starts_with("--")) {
      o.target_options += " " + std::string(arg);
    } else {
      o.files.emplace_back(arg);
    }
  }
  if (o.seeded == !o.files.empty()) usage(argv[0], "give either --seed or input files");
  return o;
}

// The files named, a folder standing for the files in it, in name order.
std::vector<std::string> input_files(const std::vector<std::string>& named) {
  std::vector<std::string> files;
  for (const std::string& name : named) {
    std::error_code ec;
    if (!std::filesystem::is_directory(name, ec)) {
      files.push_back(name);
      continue;
    }
    std::vector<std::string> inside;
    for (std::filesystem::directory_iterator it(name, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec)) inside.push_back(it->path().string());
    }
    std::sort(inside.begin(), inside.end());
    files.insert(files.end(), inside.begin(), inside.end());
  }
  return files;
}

std::vector<std::uint8_t> seeded_input(std::uint64_t seed, std::size_t max_len) {
  std::mt19937_64 generator(seed);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(generator() % (max_len + 1)));
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

std::vector<std::uint8_t> file_input(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  const std::vector<std::string> files = input_files(options.files);
  const std::uint64_t count = options.seeded ? options.runs : files.size();

  // The index of the running input, where the parent can read it after the child has died.
  void* page = ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return 2;
  auto* running = new (page) std::atomic<std::uint64_t>(0);

  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return 2;
  if (child == 0) {
    for (std::uint64_t i = 0; i < count; ++i) {
      running->store(i);
      const std::vector<std::uint8_t> input =
          options.seeded ? seeded_input(options.seed + i, options.max_len) : file_input(files[i]);
      LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%s: %llu inputs, no fault\n", argv[0], static_cast<unsigned long long>(count));
    std::exit(0);
  }

  int status = 0;
  if (::waitpid(child, &status, 0) != child) return 2;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  const std::uint64_t failed = running->load();
  const std::string how = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                              : "exit status " + std::to_string(WEXITSTATUS(status));
  const std::string input = options.seeded ? "--seed=" + std::to_string(options.seed + failed) +
                                                 " --runs=1 --max-len=" + std::to_string(options.max_len)
                                           : files[static_cast<std::size_t>(failed)];
  std::fprintf(stderr, "%s: input %llu failed (%s); replay it alone:\n  %s%s %s\n", argv[0],
               static_cast<unsigned long long>(failed), how.c_str(), argv[0],
               options.target_options.c_str(), input.c_str());
  return 1;
}
