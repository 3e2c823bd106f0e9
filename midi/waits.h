#pragma once

#include <chrono>

namespace tonvel {

/// The fixed blocking waits that pace the output. The real one sleeps the calling thread.
class Waits {
  public:
    virtual ~Waits() = default;
    virtual void wait(std::chrono::milliseconds duration) = 0;
};

/// Sleeps the user-interface thread, as the pacing of the output expects.
class ThreadWaits final : public Waits {
  public:
    void wait(std::chrono::milliseconds duration) override;
};

}  // namespace tonvel
