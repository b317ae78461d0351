/*
 * Keeps one process-wide count per pace; a token points at the count it raised and lowers it once.
 */
#include "engine/OutsideWork.h"

namespace arstage {

namespace {
std::atomic<int> g_realTime{0};
std::atomic<int> g_streams{0};
}  // namespace

void OutsideWork::Token::Release() {
  if (counter_) {
    counter_->fetch_sub(1, std::memory_order_acq_rel);
    // Without this, the destructor would subtract again after an explicit Release.
    counter_ = nullptr;
  }
}

OutsideWork::Token OutsideWork::Begin(Pace pace) {
  std::atomic<int>* counter = pace == Pace::RealTime ? &g_realTime : &g_streams;
  counter->fetch_add(1, std::memory_order_acq_rel);
  return Token(counter);
}

int OutsideWork::InFlight() {
  // The two loads are separate, so the sum is not a single snapshot.
  return g_realTime.load(std::memory_order_acquire) + g_streams.load(std::memory_order_acquire);
}

int OutsideWork::HeldToRealTime() { return g_realTime.load(std::memory_order_acquire); }

}  // namespace arstage
