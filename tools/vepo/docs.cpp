/*
 * Works in two passes over the loaded objects: the first gathers the descriptions, the second
 * creates each object and writes its page, so one object's Failure does not stop the rest.
 */
#include "docs.hpp"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "demo.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "reference_page.hpp"

namespace cli {

int write_reference_pages(host::Runtime& rt, const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Thrown outside the loop's try, so this leaves the function before any object is created; an
  // existing folder is no error.
  if (ec) usage_error(folder + ": cannot create the folder (" + ec.message() + ")");
  std::vector<const vepo::ObjectDescription*> all;
  for (const std::string& name : rt.object_names()) {
    if (const vepo::ObjectDescription* d = rt.description(name)) all.push_back(d);
  }
  int written = 0, status = 0;
  for (const std::string& name : rt.object_names()) {
    const vepo::ObjectDescription* d = rt.description(name);
    host::Box box = rt.create(name);
    // Runs before the checks, so lines logged during creation precede that object's error.
    flush_console(rt);
    try {
      if (!d) usage_error(name + ": the object registered no description");
      if (!box) usage_error(name + ": could not be created");
      const std::string page = reference_page(*d, registered_object(box), related_objects(*d, all));
      write_file((std::filesystem::path(folder) / (name + ".maxref.xml")).string(),
                 std::vector<unsigned char>(page.begin(), page.end()));
      ++written;
    } catch (const Failure& f) {
      std::cerr << "vepo docs: " << f.message() << "\n";
      // Keeps the highest status: 2 then 1 stays 2.
      status = std::max(status, f.status());
    }
  }
  std::cout << written << " reference page(s) in " << folder << "\n";
  return status;
}

}  // namespace cli
