#pragma once
// The plain exception every failure raises, apart from the rest of the run-time
// services so that the layers below them (the code page) can raise it too.
#include <stdexcept>
#include <string>

// Its message is 8-bit text.
class Exception : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Raises Exception with the message.
[[noreturn]] inline void RaiseException(const std::string& message) { throw Exception(message); }
