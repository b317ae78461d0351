#include "engine/OutsideWork.h"

namespace arstage {

namespace {
std::atomic<int> g_inFlight{0};
}

void OutsideWork::Token::Release() {
  if (held_) {
    g_inFlight.fetch_sub(1, std::memory_order_acq_rel);
    held_ = false;
  }
}

OutsideWork::Token OutsideWork::Begin() {
  g_inFlight.fetch_add(1, std::memory_order_acq_rel);
  return Token(Token::Take{});
}

int OutsideWork::InFlight() { return g_inFlight.load(std::memory_order_acquire); }

}  // namespace arstage
