// What an R error says for a C++ failure.
#ifndef TARNIVEL_REQUEST_FAILURE_TEXT_H
#define TARNIVEL_REQUEST_FAILURE_TEXT_H

#include <exception>
#include <new>

// Allocation failures in words a user can act on, the others as thrown.
inline const char* failure_text(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
    return "not enough memory: the system refused memory this call needs";
  return e.what();
}

#endif
