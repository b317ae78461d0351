#pragma once
// Work handed to another thread that comes back to the main thread: a transfer, a job on
// the worker pool, a video's first picture, and the camera's stream of pictures with their
// recognition and code decoding. Each piece holds a token for as long as it is out.
//
// Why the frame loop cares: on the virtual clock (tests), frames cost almost nothing, so
// player time runs far ahead of real time. While a token is held, Engine::RunUntil paces
// frames: a wait of ten seconds, and a timer of the player's (a download's stall
// allowance), give a transfer or a job ten real seconds, however loaded the machine is.
// A stream (pictures a camera screen takes for as long as it is open) holds player time
// to a few times real time only, so screens that run a camera for a long while do not
// take that long in tests, and every picture still gets its turn. Without work out,
// player time runs free.
#include <atomic>
#include <utility>

namespace arstage {

class OutsideWork {
 public:
  enum class Pace {
    RealTime,  // player time no faster than real time
    Stream,    // player time at most kStreamSpeedUp times real time
  };
  static constexpr int kStreamSpeedUp = 4;

  // Move-only; releases on destruction. A default one holds nothing.
  class Token {
   public:
    Token() = default;
    Token(Token&& other) noexcept : counter_(std::exchange(other.counter_, nullptr)) {}
    Token& operator=(Token&& other) noexcept {
      if (this != &other) {
        Release();
        counter_ = std::exchange(other.counter_, nullptr);
      }
      return *this;
    }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token() { Release(); }
    // Thread-safe against other tokens; one token is released by one thread at a time.
    void Release();
    bool Held() const { return counter_ != nullptr; }

   private:
    friend class OutsideWork;
    explicit Token(std::atomic<int>* counter) : counter_(counter) {}
    std::atomic<int>* counter_ = nullptr;
  };

  // Thread-safe.
  static Token Begin(Pace pace = Pace::RealTime);
  // Pieces out now, in the whole process (one engine runs at a time): all of them, and
  // those that hold player time to real time.
  static int InFlight();
  static int HeldToRealTime();
};

}  // namespace arstage
