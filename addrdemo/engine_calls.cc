/*
 * Loads the binding as a shared library and fills a table of engine calls through the one symbol
 * it looks up, which turns a number into a function address. A step that fails puts a text in
 * error_ and ends the loading. The addresses in calls_ hold only while this object lives, since
 * its destructor unloads the library.
 */
#include "addrdemo/engine_calls.h"

#include <dlfcn.h>

#include <cstdint>

namespace addrdemo {
namespace {

using OrdinalFn = void* (*)(uint16_t);

template <typename Call>
bool Import(OrdinalFn ordinal, uint16_t number, Call* call) {
  *call = reinterpret_cast<Call>(ordinal(number));
  return *call != nullptr;
}

}  // namespace

BindingLibrary::BindingLibrary(const std::string& path)
    : library_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (library_ == nullptr) {
    const char* why = dlerror();
    error_ = why ? why : "cannot load " + path;
    return;
  }
  const auto ordinal = reinterpret_cast<OrdinalFn>(dlsym(library_, "kdxengc_ordinal"));
  if (ordinal == nullptr) {
    error_ = path + " has no kdxengc_ordinal";
    return;
  }
  // The chain stops at the first number without an address, so the entries after it are not filled
  // in.
  const bool all =
      Import(ordinal, KDXENGC_CREATE, &calls_.create) &&
      Import(ordinal, KDXENGC_OPEN, &calls_.open) &&
      Import(ordinal, KDXENGC_CLOSE, &calls_.close) && Import(ordinal, KDXENGC_GET, &calls_.get) &&
      Import(ordinal, KDXENGC_PUT, &calls_.put) &&
      Import(ordinal, KDXENGC_DELETE, &calls_.remove) &&
      Import(ordinal, KDXENGC_BOF, &calls_.bof) && Import(ordinal, KDXENGC_EOF, &calls_.eof) &&
      Import(ordinal, KDXENGC_RETURN_CODE, &calls_.return_code) &&
      Import(ordinal, KDXENGC_RELEASE_RECORD, &calls_.release_record);
  if (!all) error_ = path + " lacks a call the address book imports";
}

BindingLibrary::~BindingLibrary() {
  if (library_ != nullptr) dlclose(library_);
}

}  // namespace addrdemo
