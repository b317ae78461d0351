#pragma once
// Work handed to another thread that comes back to the main thread: a transfer, a job on
// the worker pool, a camera picture being recognised, a code being decoded. Each piece
// holds a token for as long as it is out.
//
// Why the frame loop cares: on the virtual clock (tests), frames cost almost nothing, so
// player time runs far ahead of real time. While a token is held, Engine::RunUntil lets
// player time pass no faster than real time: a wait of ten seconds, and a timer of the
// player's (a download's stall allowance), give the work on the other thread ten real
// seconds, however loaded the machine is. Without work out, player time runs free.
#include <atomic>
#include <utility>

namespace arstage {

class OutsideWork {
 public:
  // Move-only; releases on destruction. A default one holds nothing.
  class Token {
   public:
    Token() = default;
    Token(Token&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    Token& operator=(Token&& other) noexcept {
      if (this != &other) {
        Release();
        held_ = std::exchange(other.held_, false);
      }
      return *this;
    }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token() { Release(); }
    // Thread-safe against other tokens; one token is released by one thread at a time.
    void Release();
    bool Held() const { return held_; }

   private:
    friend class OutsideWork;
    struct Take {};
    explicit Token(Take) : held_(true) {}
    bool held_ = false;
  };

  // Thread-safe.
  static Token Begin();
  // Pieces out now, in the whole process (one engine runs at a time).
  static int InFlight();
};

}  // namespace arstage
