// addrdemo [--trace] [data-folder]: the address book. The dataset ADDRTEST.ISD lives in the data
// folder (default: the current directory). --trace writes each change of the status line, each
// warning and each beep to standard output.
#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "addrdemo/address_book.h"
#include "addrdemo/engine_calls.h"
#include "addrdemo/main_window.h"

namespace {

constexpr const char* kBinding = "libkdxengc.so";

// The binding beside the program, where the build puts it; else wherever the loader finds it.
std::string BindingPath() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return kBinding;
  std::string path(self, static_cast<size_t>(length));
  path.erase(path.rfind('/') + 1);
  path += kBinding;
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? path : kBinding;
}

int Usage() {
  std::fprintf(stderr, "usage: addrdemo [--trace] [data-folder]\n");
  return 2;
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  bool trace = false;
  std::string folder = ".";
  int folders = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trace") == 0) {
      trace = true;
    } else if (argv[i][0] == '-' || ++folders > 1) {
      return Usage();
    } else {
      folder = argv[i];
    }
  }
  if (!IsFolder(folder)) {
    std::fprintf(stderr, "addrdemo: %s is not a folder\n", folder.c_str());
    return 2;
  }
  addrdemo::BindingLibrary binding(BindingPath());
  if (!binding.loaded()) {
    std::fprintf(stderr, "addrdemo: %s\n", binding.error().c_str());
    return 1;
  }

  fl_close = "OK";
  addrdemo::MainWindow window(trace ? stdout : nullptr);
  addrdemo::AddressBook book(binding.calls(), window, folder + "/" + addrdemo::kDatasetName);
  window.set_book(&book);
  book.Startup();
  window.show();
  const int result = Fl::run();
  book.Shutdown();
  return result;
}
