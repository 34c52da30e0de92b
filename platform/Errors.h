#pragma once
// The error types shared by the run-time, the console and the IDE.
//
//  TrappableError  a numbered run-time error (1..15) that passed the trap mask;
//                  it ends the run and is shown with its text.
//  FatalRunError   any other run-time failure; always ends the run and is shown.
//  NotAvailableError  a FatalRunError for a feature not built yet.
//  StopRequest     ends a run silently (Stop, Ctrl-C, closing); never shown.
//  ConsoleError    raised by screen, bitmap and image code; the intrinsic
//                  wrappers turn it into run-time error 3.
#include <stdexcept>
#include <string>

namespace atov {

class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TrappableError : public RunError {
public:
    TrappableError(int number, const std::string& text) : RunError(text), number_(number) {}
    int number() const { return number_; }

private:
    int number_;
};

class FatalRunError : public RunError {
public:
    using RunError::RunError;
};

// A feature the program uses that this build does not have yet; shown as
// any other fatal run-time error.
class NotAvailableError : public FatalRunError {
public:
    using FatalRunError::FatalRunError;
};

class StopRequest : public std::exception {
public:
    const char* what() const noexcept override { return "stop requested"; }
};

class ConsoleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace atov
