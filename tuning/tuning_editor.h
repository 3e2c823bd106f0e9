#pragma once

#include <functional>

#include "tuning/tuning_messages.h"

namespace tonvel {

/// What the tuning options window asks of the window that holds the twelve values.
class TuningEditor {
  public:
    virtual ~TuningEditor() = default;
    /// The whole cents the scroll bars show.
    virtual Tuning tuning() const = 0;
    /// The same with the exact cents of a Scala file while the scroll bars still show what it
    /// gave them.
    virtual FineTuning fineTuning() const = 0;
    /// Sets the scroll bars as a hand would, and keeps the exact cents behind them.
    virtual void setFromScala(const Tuning& whole, const FineTuning& fine) = 0;
    /// Calls `changed` whenever a value moves, by hand, a preset or a file, before it is sent.
    virtual void watchTuning(std::function<void()> changed) = 0;
    /// Sends the tuning again as the options now stand (a chosen preset on the root now set, the
    /// reference now set), as its button would, without storing it.
    virtual void retune() = 0;
};

}  // namespace tonvel
