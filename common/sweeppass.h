#pragma once

#include <QStringList>
#include <functional>

// One pass of the window's discovery sweep, for a caller that wants an answer rather than a watch:
// every chain of LanSweep (the /24 of each local address, 169.254.0.0/16 in four chains for a
// link-local one) runs through its networks once, with fping as the sweep runs it. Waits in an
// event loop; returns the live addresses, each once, in the order they answered.
namespace SweepPass {

// `timeoutMs` ends the pass early (fping runs still going are ended); 0 waits for every chain.
// `onLive` gets each new batch of live addresses as fping reports them, while the pass goes on.
QStringList run(const QStringList &localAddresses, const QString &fpingProgram, int timeoutMs,
    const std::function<void(const QStringList &)> &onLive = nullptr);

} // namespace SweepPass
