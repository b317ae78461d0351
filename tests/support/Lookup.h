#pragma once
// Lookups that stop the test with a failure naming what was missing, instead of handing
// back null for the next line to dereference (a crash ends the whole test program and
// hides every later result). The failure is an exception the test framework reports:
//   C++ exception with description "tests/x/YTest.cpp:49: no active object at
//   "Canvas/Panel/0"" thrown in the test body.
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <source_location>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "engine/GameObject.h"

namespace arstage::test {

struct LookupFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <typename T>
std::string TypeName() {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? name.get() : typeid(T).name();
}

[[noreturn]] inline void FailLookup(const std::source_location& where, const std::string& what) {
  throw LookupFailed(std::string(where.file_name()) + ":" + std::to_string(where.line()) + ": " + what);
}

// The active object at that name or path.
inline GameObject& Found(const std::string& nameOrPath, std::source_location where = std::source_location::current()) {
  GameObject* g = GameObject::Find(nameOrPath);
  if (!g) FailLookup(where, "no active object at \"" + nameOrPath + "\"");
  return *g;
}

// A component of the active object at that name or path.
template <typename T>
T& Found(const std::string& nameOrPath, std::source_location where = std::source_location::current()) {
  T* c = Found(nameOrPath, where).template GetComponent<T>();
  if (!c) FailLookup(where, "\"" + nameOrPath + "\" has no " + TypeName<T>());
  return *c;
}

// The object at that name or path, active or not.
inline GameObject& FoundIncludingInactive(const std::string& nameOrPath,
                                          std::source_location where = std::source_location::current()) {
  GameObject* g = GameObject::FindIncludingInactive(nameOrPath);
  if (!g) FailLookup(where, "no object at \"" + nameOrPath + "\"");
  return *g;
}

template <typename T>
T& FoundIncludingInactive(const std::string& nameOrPath, std::source_location where = std::source_location::current()) {
  T* c = FoundIncludingInactive(nameOrPath, where).template GetComponent<T>();
  if (!c) FailLookup(where, "\"" + nameOrPath + "\" has no " + TypeName<T>());
  return *c;
}

// A descendant of a transform by its path below it.
inline Transform& FoundBelow(const Transform* parent, const std::string& path,
                             std::source_location where = std::source_location::current()) {
  if (!parent) FailLookup(where, "no parent to look for \"" + path + "\" under");
  Transform* t = parent->Find(path);
  if (!t) FailLookup(where, "nothing at \"" + path + "\" under \"" + parent->gameObject()->name + "\"");
  return *t;
}

}  // namespace arstage::test
