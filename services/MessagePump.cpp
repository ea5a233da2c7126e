/*
 * Keeps one optional pump function and runs it on request.
 */
#include "services/MessagePump.h"

#include <utility>

namespace services {
namespace {

std::function<void()>& Pump() {
  static std::function<void()> pump;
  return pump;
}

}  // namespace

void PumpMessages(int32_t n) {
  const auto& pump = Pump();
  if (!pump) return;
  // Only odd values of i count: n = 5 runs the pump three times (1, 3, 5), and any n below 1 runs
  // it none.
  for (int32_t i = 1; i <= n; i += 2) pump();
}

void SetMessagePump(std::function<void()> pump) { Pump() = std::move(pump); }

}  // namespace services
